/*
 * Turns a run's class and measures into a colour, a legend or a line of text, and packs them into
 * four words and back. colour_of sends errors, silent runs and the sound measure to sound_colour,
 * which picks a hue by kind and period and a lightness by distinct tones; the other measures
 * become a share of a scale, which on_scale turns into a colour. The legends place their marks
 * with the same shares and colour their samples through the same functions, so a changed scale
 * changes its legend too. Nothing is kept between calls.
 */
#include "map/colours.h"

#include <algorithm>
#include <cmath>

#include "numeric/real48.h"

namespace pelnoro::map {
namespace {

// The sound colours. Errors are dark, and far from every sounding run's
// colour.
struct ErrorColour {
  std::uint16_t code;
  Rgb rgb;
  // Follows "run-time error N: " in the legend.
  std::string_view meaning;
};
// error_colour searches this table and add_common lists it in this order, so a new entry gets its
// colour and its legend line together. The array's count has to grow with it.
constexpr std::array<ErrorColour, 3> kErrors{{
    {pelnoro::kErrorDivisionByZero, {94, 21, 21}, "division by zero"},
    {pelnoro::kErrorRealOverflow, {21, 64, 94}, "real overflow"},
    {pelnoro::kErrorInvalidRealOp, {94, 74, 16}, "a value too large for a 32-bit integer"},
}};
// For an exit code that kErrors does not list.
constexpr Rgb kOtherError{70, 70, 70};
constexpr Rgb kSilent{0, 0, 0};
constexpr double kSettledHue = 95;            // period 1: green, apart from every other period
constexpr double kAperiodicHue = 30;          // orange
constexpr double kPeriodHues[] = {170, 320};  // period 2 to kLongestPeriod, on a log scale
constexpr double kSaturation = 90;
// Lightness grows with the number of distinct tones, on a log scale, up to
// kManyTones.
constexpr double kLightness[] = {24, 80};
// 256 is 2^8, so each doubling of the distinct tones adds an eighth of the lightness span: 7
// points of the 56 between 24 and 80.
constexpr int kManyTones = 256;

// The other measures' scale, from its low end to its high end: evenly spaced
// stops, blue through green to yellow, none as dark as the error colours.
constexpr std::array<Rgb, 5> kScale{
    {{72, 52, 164}, {40, 120, 206}, {30, 178, 158}, {132, 210, 80}, {250, 230, 64}}};
// A run the measure says nothing of (no sounding tone in the second half, or
// no period): light grey, apart from the scale and from the dark colours.
constexpr Rgb kNoValue{168, 168, 168};

// Pitch: a log scale over the tones most runs ask for (520 Hz + 50 Hz a
// unit of the value), wide enough for large bounds m; beyond, its ends.
constexpr double kLowestPitchHz = 40;
constexpr double kHighestPitchHz = 4000;
// Range: octaves, from one tone to six octaves and more.
constexpr double kWidestOctaves = 6;
// Settling: the tone a run is periodic from, on a log scale of 1 + t.
constexpr double kLastSettlingTone = 10000;

// Hue in degrees, saturation and lightness in percent. One formula serves all three channels, read
// at offsets 0, 8 and 4 around a circle of twelve 30-degree steps. For hsl(95, 90, 24), a run
// settled on one tone, red has k = 3.17 and gives 52, green is at its peak with 116 and blue at
// its floor with 6.
Rgb hsl(double hue, double saturation, double lightness) {
  const double s = saturation / 100;
  const double l = lightness / 100;
  auto f = [&](double n) {
    const double k = std::fmod(n + hue / 30, 12);
    const double v =
        255 * (l - s * std::min(l, 1 - l) * std::max(-1.0, std::min({k - 3, 9 - k, 1.0})));
    return static_cast<std::uint8_t>(std::floor(v + 0.5));
  };
  return {f(0), f(8), f(4)};
}

// 1 tone gives 24, 16 tones give 24 + 4/8 * 56 = 52, and 256 or more give 80. A count of 0 is
// treated as 1, which keeps the logarithm finite.
double lightness(int distinct) {
  const double share =
      std::min(1.0, std::log2(std::max(1, distinct)) / std::log2(static_cast<double>(kManyTones)));
  return kLightness[0] + share * (kLightness[1] - kLightness[0]);
}

// Precondition: period >= 2. Period 2 has share 0 and hue 170, kLongestPeriod has share 1 and hue
// 320; period 1 would fall below the range, so sound_colour gives it kSettledHue instead.
double period_hue(int period) {
  const double share = std::log(period / 2.0) / std::log(kLongestPeriod / 2.0);
  return kPeriodHues[0] + share * (kPeriodHues[1] - kPeriodHues[0]);
}

Rgb error_colour(std::uint16_t code) {
  for (const ErrorColour& e : kErrors) {
    if (e.code == code) return e.rgb;
  }
  return kOtherError;
}

// Errors and silence return first because their colours are fixed. Whatever is left and not
// aperiodic is taken as periodic, so its period must be at least 1.
Rgb sound_colour(const RunClass& c) {
  if (c.kind == RunKind::error) return error_colour(c.exit_code);
  if (c.kind == RunKind::silent) return kSilent;
  const double hue = c.kind == RunKind::aperiodic ? kAperiodicHue
                     : c.period == 1              ? kSettledHue
                                                  : period_hue(c.period);
  return hsl(hue, kSaturation, lightness(c.distinct));
}

Rgb on_scale(double share) {
  const double at = std::clamp(share, 0.0, 1.0) * (kScale.size() - 1);
  // Capped at the last stop but one, so that k + 1 exists at share 1: there k = 3 and t = 1 give
  // the last stop itself.
  const std::size_t k = std::min(static_cast<std::size_t>(at), kScale.size() - 2);
  const double t = at - static_cast<double>(k);
  auto mix = [t](std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::floor(a + (b - a) * t + 0.5));
  };
  return {mix(kScale[k].r, kScale[k + 1].r), mix(kScale[k].g, kScale[k + 1].g),
          mix(kScale[k].b, kScale[k + 1].b)};
}

// 40 Hz gives 0, 400 Hz gives 1/2 and 4000 Hz gives 1. Pitches outside these give shares below 0
// or above 1, which on_scale clamps; hz must be above 0.
double pitch_share(double hz) {
  return std::log(hz / kLowestPitchHz) / std::log(kHighestPitchHz / kLowestPitchHz);
}

// Adding 1 puts tone 0 at share 0 rather than at minus infinity; tone 99 lands close to the
// middle.
double settling_share(double tone) {
  return std::log10(1 + tone) / std::log10(1 + kLastSettlingTone);
}

// The share on a log scale from 1 to tones: 10 distinct of 1000 tones gives 1/3.
double distinct_share(int distinct, int tones) {
  // The logarithm of 1 is 0 and cannot divide, so a run of one tone counts as having all its tones
  // distinct.
  if (tones <= 1) return 1;
  return std::log(std::max(1, distinct)) / std::log(tones);
}

std::string tones_text(int count) {
  return std::to_string(count) + " distinct tone" + (count == 1 ? "" : "s");
}

// Drops fractions, so 1500 would read "1 kHz"; the marks that legend passes are whole in the unit
// they are shown in.
std::string hz_label(double hz) {
  return hz >= 1000 ? std::to_string(static_cast<int>(hz / 1000)) + " kHz"
                    : std::to_string(static_cast<int>(hz)) + " Hz";
}

std::vector<Rgb> scale_colours() {
  return {kScale.begin(), kScale.end()};
}

// Silent runs and errors, in every legend.
void add_common(std::vector<LegendEntry>& entries) {
  entries.push_back({{kSilent}, "silent (every tone 18 Hz or lower)", {}});
  for (const ErrorColour& e : kErrors) {
    entries.push_back(
        {{e.rgb}, "run-time error " + std::to_string(e.code) + ": " + std::string(e.meaning), {}});
  }
}

// The samples are invented runs put through sound_colour, so the hues and lightnesses are stated
// in one place.
std::vector<LegendEntry> sound_legend() {
  std::vector<LegendEntry> entries;
  auto periodic = [](int period) {
    // The tone count is held at 16, the middle lightness of 52, so that the periods differ in hue
    // alone.
    return sound_colour({RunKind::periodic, 0, static_cast<std::uint16_t>(period), 16});
  };
  auto aperiodic = [](int distinct) {
    return sound_colour({RunKind::aperiodic, 0, 0, static_cast<std::uint16_t>(distinct)});
  };
  entries.push_back({{periodic(1)}, "settles on one tone (period 1)", {}});
  LegendEntry periods{{}, "periodic, period 2 \u2192 64", {}};
  LegendEntry light{{}, "lighter: more distinct tones (1 \u2192 256 or more)", {}};
  // Both lists grow by a constant factor, so their log scales have evenly spaced marks: period 8
  // sits at log(8/2) / log(64/2) = 2/5. The divisors 5.0 and 4.0 below are the last indexes and
  // must change with the lists.
  constexpr int kPeriodStops[] = {2, 4, 8, 16, 32, 64};
  constexpr int kDistinctStops[] = {1, 4, 16, 64, 256};
  for (std::size_t k = 0; k < std::size(kPeriodStops); ++k) {
    periods.colours.push_back(periodic(kPeriodStops[k]));
    periods.marks.push_back({k / 5.0, std::to_string(kPeriodStops[k])});
  }
  for (std::size_t k = 0; k < std::size(kDistinctStops); ++k) {
    light.colours.push_back(aperiodic(kDistinctStops[k]));
    light.marks.push_back({k / 4.0, std::to_string(kDistinctStops[k])});
  }
  entries.push_back(periods);
  entries.push_back({{aperiodic(16)}, "aperiodic (no period up to 64)", {}});
  entries.push_back(light);
  add_common(entries);
  return entries;
}

}  // namespace

// The match is exact, including case. The index found is cast to the enum, so kMeasureNames and
// Measure must keep the same order.
std::optional<Measure> parse_measure(std::string_view name) {
  for (int k = 0; k < kMeasureCount; ++k) {
    if (kMeasureNames[static_cast<std::size_t>(k)] == name) return static_cast<Measure>(k);
  }
  return std::nullopt;
}

std::string_view measure_name(Measure m) {
  return kMeasureNames[static_cast<std::size_t>(m)];
}

Rgb colour_of(const RunMeasures& run, Measure m) {
  const RunClass& c = run.run;
  // Handled before the switch, so that the measures below see sounding runs only.
  if (m == Measure::sound || c.kind == RunKind::error || c.kind == RunKind::silent) {
    return sound_colour(c);
  }
  switch (m) {
    case Measure::pitch:
      // A median of 0 means that no tone sounds; it must not reach the logarithm in pitch_share.
      return run.median_hz == 0 ? kNoValue : on_scale(pitch_share(run.median_hz));
    case Measure::range:
      // The test keeps 0 out of the division, and the conversion to double keeps the fraction.
      // From 100 to 800 Hz is 3 octaves, share 1/2, the middle stop {30, 178, 158}.
      return run.low_hz == 0
                 ? kNoValue
                 : on_scale(std::log2(double(run.high_hz) / run.low_hz) / kWidestOctaves);
    case Measure::settling:
      return c.kind != RunKind::periodic ? kNoValue : on_scale(settling_share(run.settling));
    case Measure::distinct:
      // Measured against the run's own number of tones.
      return on_scale(distinct_share(c.distinct, run.tones));
    case Measure::sound:
      break;
  }
  return sound_colour(c);
}

// The scale comes first, then the grey swatch where colour_of can give kNoValue, then silence and
// the errors. tones alters the marks of the distinct scale but never the number of entries, which
// legend_height depends on.
std::vector<LegendEntry> legend(Measure m, int tones) {
  if (m == Measure::sound) return sound_legend();
  std::vector<LegendEntry> entries;
  LegendEntry scale{scale_colours(), "", {}};
  switch (m) {
    case Measure::pitch:
      scale.text = "pitch: median of the second half's tones";
      for (const double hz : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0}) {
        scale.marks.push_back({pitch_share(hz), hz_label(hz)});
      }
      entries.push_back(scale);
      entries.push_back({{kNoValue}, "no tone sounds in the second half", {}});
      break;
    case Measure::range:
      scale.text = "range: lowest to highest tone of the second half, in octaves";
      for (int octaves = 0; octaves <= kWidestOctaves; ++octaves) {
        scale.marks.push_back({octaves / kWidestOctaves, std::to_string(octaves)});
      }
      entries.push_back(scale);
      entries.push_back({{kNoValue}, "no tone sounds in the second half", {}});
      break;
    case Measure::settling:
      scale.text = "settling: the tone from which the run is periodic";
      for (const double tone : {0.0, 10.0, 100.0, 1000.0, 10000.0}) {
        scale.marks.push_back({settling_share(tone), std::to_string(static_cast<int>(tone))});
      }
      entries.push_back(scale);
      entries.push_back({{kNoValue}, "aperiodic (no period up to 64)", {}});
      break;
    case Measure::distinct:
      scale.text = "distinct tones, up to every tone of the run";
      scale.marks.push_back({0, "1"});
      if (tones > 1) {
        // Powers of ten strictly below tones, so the right end is not marked twice: for 1000
        // tones, 10 and 100 stand at 1/3 and 2/3, and 1000 at the end.
        for (int count = 10; count < tones; count *= 10) {
          scale.marks.push_back({distinct_share(count, tones), std::to_string(count)});
        }
      }
      // With tones at 0 (not known) or 1 the end has no useful number, so it is labelled "all".
      scale.marks.push_back({1, tones > 1 ? std::to_string(tones) : "all"});
      entries.push_back(scale);
      break;
    case Measure::sound:
      break;
  }
  add_common(entries);
  return entries;
}

// Errors and silent runs end early, as they have no pitches to tell of. The settling tone is added
// for periodic runs alone.
std::string readout(const RunMeasures& run) {
  const RunClass& c = run.run;
  if (c.kind == RunKind::error) return "run-time error " + std::to_string(c.exit_code);
  if (c.kind == RunKind::silent) return "silent";
  std::string text = c.kind == RunKind::aperiodic ? "aperiodic, " + tones_text(c.distinct)
                                                  : "periodic, period " + std::to_string(c.period) +
                                                        ", " + tones_text(c.distinct);
  if (run.low_hz == 0) {
    text += "; no tone sounds in the second half";
  } else {
    text += "; " + std::to_string(run.low_hz) + "\u2013" + std::to_string(run.high_hz) +
            " Hz, median " + std::to_string(run.median_hz) + " Hz";
  }
  if (c.kind == RunKind::periodic) text += "; periodic from tone " + std::to_string(run.settling);
  return text;
}

// Word 0 holds the kind in bits 0-7, the period in bits 8-15 and the exit code above; the other
// words hold two 16-bit values, the first-named in the low half. 37 distinct of 1000 tones pack to
// 0x03E80025. A period above 255 would run into the exit code.
Record to_record(const RunMeasures& m) {
  const RunClass& c = m.run;
  return {static_cast<std::uint32_t>(c.kind) | std::uint32_t{c.period} << 8 |
              std::uint32_t{c.exit_code} << 16,
          c.distinct | std::uint32_t{m.tones} << 16, m.low_hz | std::uint32_t{m.high_hz} << 16,
          m.median_hz | std::uint32_t{m.settling} << 16};
}

// Undoes to_record field by field, so a change of layout must be made in both. The kind is cast
// without a check: the words must be ones that to_record packed.
RunMeasures from_record(const Record& w) {
  RunMeasures m;
  m.run.kind = static_cast<RunKind>(w[0] & 0xFF);
  m.run.period = static_cast<std::uint16_t>((w[0] >> 8) & 0xFF);
  m.run.exit_code = static_cast<std::uint16_t>(w[0] >> 16);
  m.run.distinct = static_cast<std::uint16_t>(w[1] & 0xFFFF);
  m.tones = static_cast<std::uint16_t>(w[1] >> 16);
  m.low_hz = static_cast<std::uint16_t>(w[2] & 0xFFFF);
  m.high_hz = static_cast<std::uint16_t>(w[2] >> 16);
  m.median_hz = static_cast<std::uint16_t>(w[3] & 0xFFFF);
  m.settling = static_cast<std::uint16_t>(w[3] >> 16);
  return m;
}

}  // namespace pelnoro::map
