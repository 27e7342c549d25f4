#include "e2e/pulse_tones.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace pelnoro::test {

namespace {

// Periods within this fraction of the tone's mean period belong to it: well
// above the jitter of interpolated crossings, well below the 0.6 % between
// the closest neighbouring tones.
constexpr double kSamePeriod = 0.002;
// Fewer periods than this are a restart's stray period, not a tone.
constexpr std::size_t kFewestPeriods = 4;

// Upward crossings of the level halfway between the local extremes, with
// hysteresis, interpolated between samples; in samples.
std::vector<double> upward_crossings(const std::vector<float>& x) {
  float peak = 0;
  for (float s : x) peak = std::max(peak, std::fabs(s));
  const float hysteresis = 0.2f * peak;
  std::vector<double> crossings;
  bool armed = false;  // the wave has been low since the last crossing
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i] < -hysteresis) armed = true;
    if (armed && x[i - 1] < 0 && x[i] >= 0) {
      crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
      armed = false;
    }
  }
  return crossings;
}

}  // namespace

std::vector<HeardTone> find_tones(const std::vector<float>& samples, int rate_hz) {
  // The speaker's rest level may sit off zero: take the mean of the sound.
  double sum = 0;
  std::size_t loud = 0;
  for (float s : samples) {
    if (s != 0) {
      sum += s;
      ++loud;
    }
  }
  std::vector<float> centred(samples);
  const float mean = loud ? static_cast<float>(sum / loud) : 0.0f;
  for (float& s : centred) s = s == 0 ? 0 : s - mean;

  const std::vector<double> c = upward_crossings(centred);
  std::vector<HeardTone> tones;
  const double ms_per_sample = 1000.0 / rate_hz;
  std::size_t first = 0;  // index in c of the run's first crossing
  auto close_run = [&](std::size_t last) {
    const std::size_t periods = last - first;
    if (periods < kFewestPeriods) return;
    const double period = (c[last] - c[first]) / static_cast<double>(periods);
    // A tone fills its periods and the stray one at its end.
    tones.push_back({c[first] * ms_per_sample, (c[last] - c[first] + period) * ms_per_sample,
                     rate_hz / period});
  };
  for (std::size_t i = 1; i < c.size(); ++i) {
    const double p = c[i] - c[i - 1];
    const std::size_t periods = i - 1 - first;
    const double mean_period = periods > 0 ? (c[i - 1] - c[first]) / periods : p;
    if (std::fabs(p - mean_period) > kSamePeriod * mean_period) {
      close_run(i - 1);
      first = i - 1;
    }
  }
  if (!c.empty()) close_run(c.size() - 1);
  return tones;
}

double heard_span_ms(const std::vector<HeardTone>& heard) {
  if (heard.empty()) return 0;
  return heard.back().start_ms + heard.back().length_ms - heard.front().start_ms;
}

std::string describe(const std::vector<HeardTone>& heard) {
  std::ostringstream out;
  out.precision(6);
  for (const HeardTone& t : heard)
    out << "  at " << t.start_ms << " ms: " << t.hz << " Hz for " << t.length_ms << " ms\n";
  return out.str();
}

std::string compare_tones(const std::vector<HeardTone>& heard,
                          const std::vector<ExpectedTone>& expected, double hz_tolerance,
                          double length_tolerance_ms) {
  std::ostringstream problems;
  std::size_t k = 0;
  for (std::size_t h = 0; h < heard.size(); ++h, ++k) {
    if (k >= expected.size()) {
      problems << "tone " << h << " heard beyond the " << expected.size() << " expected\n";
      break;
    }
    const HeardTone& t = heard[h];
    const ExpectedTone& e = expected[k];
    if (std::fabs(t.hz - e.hz) > hz_tolerance * e.hz) {
      problems << "tone " << k << ": " << t.hz << " Hz, expected " << e.hz << "\n";
      continue;
    }
    double length = e.length_ms;
    if (k + 1 < expected.size() && expected[k + 1].hz == e.hz &&
        std::fabs(t.length_ms - length - expected[k + 1].length_ms) <= length_tolerance_ms) {
      length += expected[++k].length_ms;
    }
    if (std::fabs(t.length_ms - length) > length_tolerance_ms)
      problems << "tone " << k << " (" << e.hz << " Hz): " << t.length_ms << " ms, expected "
               << length << "\n";
  }
  if (k < expected.size()) problems << "heard " << k << " of " << expected.size() << " tones\n";
  const std::string text = problems.str();
  return text.empty() ? "" : text + "heard:\n" + describe(heard);
}

}  // namespace pelnoro::test
