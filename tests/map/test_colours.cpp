/*
 * Checks how a run's measures become colours, legends, readout text and packed records. with_class
 * builds a RunMeasures by hand and the tests fill in the frequencies and the settling point they
 * need, so no sound is computed. Colours under the sound measure are compared with a stored table;
 * those of the other measures are compared with the sound colours and with the ends of their own
 * legends.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "map/colours.h"

namespace pelnoro::map {
namespace {

// Takes plain ints, so that the tests can pass literals and table values without casts. Each is
// narrowed to 16 bits here and must therefore lie between 0 and 65535; the other measures keep
// their defaults.
RunMeasures with_class(RunKind kind, int period, int distinct, int exit_code = 0) {
  RunMeasures m;
  m.run.kind = kind;
  m.run.period = static_cast<std::uint16_t>(period);
  m.run.distinct = static_cast<std::uint16_t>(distinct);
  m.run.exit_code = static_cast<std::uint16_t>(exit_code);
  return m;
}

// data/sound_colours.txt holds the page's colours as its script computed
// them before they moved here: "kind period-or-code distinct r g b".
TEST(SoundColours, AreThePagesColours) {
  std::ifstream in(PELNORO_SOURCE_DIR "/tests/map/data/sound_colours.txt");
  ASSERT_TRUE(in) << "missing table";
  int rows = 0;
  std::string kind;
  int number, distinct, r, g, b;
  while (in >> kind >> number >> distinct >> r >> g >> b) {
    const RunKind k = kind == "periodic"    ? RunKind::periodic
                      : kind == "aperiodic" ? RunKind::aperiodic
                      : kind == "silent"    ? RunKind::silent
                                            : RunKind::error;
    // The table's second column has two meanings: the exit code in an error row, the period in the
    // others.
    const RunMeasures m =
        k == RunKind::error ? with_class(k, 0, 0, number) : with_class(k, number, distinct);
    const Rgb want{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                   static_cast<std::uint8_t>(b)};
    EXPECT_EQ(colour_of(m, Measure::sound), want) << kind << " " << number << " " << distinct;
    ++rows;
  }
  // The reading loop ends without complaint at the first row it cannot parse. The count makes a
  // cut or damaged table fail instead of passing on the few rows before the damage.
  EXPECT_GT(rows, 1400);
}

// Under every other measure, silence and errors keep their sound colours and
// a run without the measure's value is grey, apart from every scale colour.
TEST(MeasureColours, KeepSilenceAndErrors) {
  const RunMeasures silent = with_class(RunKind::silent, 0, 1);
  const RunMeasures error = with_class(RunKind::error, 0, 0, 205);
  RunMeasures aperiodic = with_class(RunKind::aperiodic, 0, 40);
  aperiodic.tones = 101;
  for (const Measure m : {Measure::pitch, Measure::range, Measure::settling, Measure::distinct}) {
    EXPECT_EQ(colour_of(silent, m), colour_of(silent, Measure::sound));
    EXPECT_EQ(colour_of(error, m), colour_of(error, Measure::sound));
  }
  // An aperiodic run has no tone from which it repeats, so it has no settling value and its colour
  // here is the grey to compare with.
  const Rgb grey = colour_of(aperiodic, Measure::settling);
  EXPECT_EQ(colour_of(aperiodic, Measure::pitch), grey);  // no sounding tone in the second half
  aperiodic.low_hz = 300;
  aperiodic.high_hz = 1200;
  aperiodic.median_hz = 600;
  EXPECT_NE(colour_of(aperiodic, Measure::pitch), grey);
  EXPECT_NE(colour_of(aperiodic, Measure::range), grey);
}

// Each scale runs from its low end to its high end: values at the legend's
// marks get the legend's colours there.
TEST(MeasureColours, FollowTheirLegends) {
  RunMeasures low = with_class(RunKind::periodic, 2, 1);
  low.tones = 1001;
  // Equal lowest and highest frequencies span zero octaves, the low end of the range scale.
  low.low_hz = low.high_hz = low.median_hz = 20;
  low.settling = 0;
  // Starts as a copy of low, so both runs have the same 1001 tones and differ only in the measured
  // values set below.
  RunMeasures high = low;
  high.run.distinct = 1001;
  high.low_hz = 20;
  high.high_hz = 65535;  // 11.7 octaves: beyond the range scale's end
  high.median_hz = 20000;
  high.settling = 10000;
  for (const Measure m : {Measure::pitch, Measure::range, Measure::settling, Measure::distinct}) {
    // The legend is asked for the same 1001 tones as the runs have, since the upper end of the
    // distinct scale depends on that number, as the label check at the end shows.
    const std::vector<LegendEntry> l = legend(m, 1001);
    ASSERT_FALSE(l.empty());
    const LegendEntry& scale = l.front();
    ASSERT_GT(scale.colours.size(), 1u) << measure_name(m);
    EXPECT_EQ(colour_of(low, m), scale.colours.front()) << measure_name(m);
    EXPECT_EQ(colour_of(high, m), scale.colours.back()) << measure_name(m);
    EXPECT_FALSE(scale.marks.empty());
    for (const LegendMark& mark : scale.marks) {
      // A mark's share is its place along the scale, from 0 at the first colour to 1 at the last.
      EXPECT_GE(mark.share, 0);
      EXPECT_LE(mark.share, 1);
    }
  }
  const std::vector<LegendEntry> distinct = legend(Measure::distinct, 1001);
  EXPECT_EQ(distinct.front().marks.back().label, "1001");
  EXPECT_EQ(distinct.front().marks[1].label, "10");
}

// Kind, period and number of tones come first, then the frequencies, then the settling point,
// which only periodic runs have. A single distinct tone is written in the singular, and a run with
// no frequencies set says that nothing sounds in the second half. Silence and errors stop after
// their first words, even when other values are set.
TEST(Readout, BeginsWithTodaysTextThenTheMeasures) {
  RunMeasures p = with_class(RunKind::periodic, 12, 37);
  p.low_hz = 310;
  p.high_hz = 1290;
  p.median_hz = 640;
  p.settling = 43;
  EXPECT_EQ(readout(p),
            "periodic, period 12, 37 distinct tones; 310\u20131290 Hz, median 640 Hz; periodic "
            "from tone 43");
  RunMeasures a = with_class(RunKind::aperiodic, 0, 1);
  a.low_hz = a.high_hz = a.median_hz = 520;
  EXPECT_EQ(readout(a), "aperiodic, 1 distinct tone; 520\u2013520 Hz, median 520 Hz");
  RunMeasures quiet_end = with_class(RunKind::periodic, 1, 2);
  EXPECT_EQ(readout(quiet_end),
            "periodic, period 1, 2 distinct tones; no tone sounds in the second half; periodic "
            "from tone 0");
  EXPECT_EQ(readout(with_class(RunKind::silent, 0, 3)), "silent");
  EXPECT_EQ(readout(with_class(RunKind::error, 0, 0, 207)), "run-time error 207");
}

// The values lie near or at the edges of what 16 bits hold, such as 65535 for a frequency and an
// exit code, so a field packed too narrowly would not come back equal.
TEST(Record, KeepsEveryMeasure) {
  RunMeasures m = with_class(RunKind::periodic, 64, 10001);
  m.tones = 10001;
  m.low_hz = 19;
  m.high_hz = 65535;
  m.median_hz = 4000;
  m.settling = 9999;
  EXPECT_EQ(from_record(to_record(m)), m);
  const RunMeasures e = with_class(RunKind::error, 0, 0, 65535);
  EXPECT_EQ(from_record(to_record(e)), e);
}

TEST(Measures, Names) {
  // Goes through every enumerator by number, which needs them to run from 0 without gaps. The
  // names are case-sensitive: "Sound" is refused.
  for (int k = 0; k < kMeasureCount; ++k) {
    const auto m = static_cast<Measure>(k);
    EXPECT_EQ(parse_measure(measure_name(m)), m);
  }
  EXPECT_FALSE(parse_measure("Sound").has_value());
  EXPECT_FALSE(parse_measure("").has_value());
}

}  // namespace
}  // namespace pelnoro::map
