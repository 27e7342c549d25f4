#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "app/classify.h"
#include "app/program.h"
#include "numeric/convert.h"
#include "support/process.h"

namespace pelnoro {
namespace {

// want lists kind, exit code, period and distinct, in that order. The period is 0 unless the run
// is periodic. An error sets distinct to 0 as well, even when tones were asked for: {570, 570}
// with exit code 200 gives {error, 200, 0, 0}.
struct ClassCase {
  const char* name;
  std::vector<std::uint16_t> hz;
  std::uint16_t exit_code;
  RunClass want;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// ClassCase. Without it a failing case is printed as raw bytes.
void PrintTo(const ClassCase& c, std::ostream* os) {
  *os << c.name;
}

class Classify : public testing::TestWithParam<ClassCase> {};

TEST_P(Classify, NamesTheRun) {
  const ClassCase& c = GetParam();
  const RunClass got = classify_run(c.hz, c.exit_code);
  EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(c.want.kind));
  EXPECT_EQ(got.exit_code, c.want.exit_code);
  EXPECT_EQ(got.period, c.want.period);
  EXPECT_EQ(got.distinct, c.want.distinct);
}

using K = RunKind;
// With N tones, the smallest p counts for which every tone i >= N/2 equals tone i - p. In
// "settles", N = 6 and tones 3 to 5 each equal the one before, so p = 1, while distinct covers the
// whole run: 900, 800, 570 make 3. In "rising_pair", p = 1 fails at tone 4 (540 after 530), p = 2
// and p = 3 already at tone 3 (530 against 520). The names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, Classify,
    testing::Values(
        ClassCase{"constant", {570, 570, 570, 570, 570}, 0, {K::periodic, 0, 1, 1}},
        // Settles on one tone just before its second half.
        ClassCase{"settles", {900, 800, 570, 570, 570, 570}, 0, {K::periodic, 0, 1, 3}},
        ClassCase{"settles_too_late", {900, 800, 700, 570, 570, 570}, 0, {K::aperiodic, 0, 0, 4}},
        // Seven tones: the comparison starts at tone 3, which differs from tone 2.
        ClassCase{"odd_count_from_the_middle",
                  {520, 600, 700, 570, 570, 570, 570},
                  0,
                  {K::aperiodic, 0, 0, 4}},
        ClassCase{"one_tone", {820}, 0, {K::periodic, 0, 1, 1}},
        ClassCase{"loop_of_three",
                  {520, 600, 700, 520, 600, 700, 520, 600, 700},
                  0,
                  {K::periodic, 0, 3, 3}},
        // The start need not repeat: only i >= N/2 is compared with i - p.
        ClassCase{"loop_after_a_start",
                  {1, 2, 3, 520, 600, 520, 600, 520, 600, 520},
                  0,
                  {K::periodic, 0, 2, 5}},
        // A period of exactly N/2 is found; one past it would need more tones.
        ClassCase{"half_the_run", {520, 600, 700, 520, 600, 700}, 0, {K::periodic, 0, 3, 3}},
        ClassCase{"two_tones", {520, 600}, 0, {K::aperiodic, 0, 0, 2}},
        ClassCase{
            "aperiodic", {520, 521, 522, 523, 524, 525, 526, 527}, 0, {K::aperiodic, 0, 0, 8}},
        ClassCase{"rising_pair", {520, 520, 530, 530, 540, 540}, 0, {K::aperiodic, 0, 0, 3}},
        ClassCase{"silent", {18, 0, 5, 18}, 0, {K::silent, 0, 0, 3}},
        ClassCase{"no_tone", {}, 0, {K::silent, 0, 0, 0}},
        // 19 Hz sounds (divisor 62799): not silent.
        ClassCase{"one_sounding_tone", {18, 19, 18, 19}, 0, {K::periodic, 0, 2, 2}},
        ClassCase{"error_200", {570, 570}, 200, {K::error, 200, 0, 0}},
        ClassCase{"error_205", {}, 205, {K::error, 205, 0, 0}},
        ClassCase{"error_207", {570}, 207, {K::error, 207, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The longest period recognised is 64. Four rounds of 65 tones make 260, so a period of 65 lies
// well within half the run (130), and only that limit can make the result aperiodic.
TEST(Classify, PeriodsBeyondTheLongestAreAperiodic) {
  std::vector<std::uint16_t> loop;
  for (int round = 0; round < 4; ++round) {
    for (std::uint16_t k = 0; k < 65; ++k) loop.push_back(static_cast<std::uint16_t>(600 + k));
  }
  EXPECT_EQ(classify_run(loop, 0).kind, RunKind::aperiodic);
  loop.resize(4 * 64);
  // Goes upwards so that each tone read is already rewritten: tone 128 copies tone 64, itself a
  // copy of tone 0. This also removes the 664 left at tone 64, so 600 to 663 remain, 64 distinct
  // values.
  for (std::size_t i = 64; i < loop.size(); ++i) loop[i] = loop[i - 64];
  const RunClass c = classify_run(loop, 0);
  EXPECT_EQ(c.kind, RunKind::periodic);
  EXPECT_EQ(c.period, 64);
  EXPECT_EQ(c.distinct, 64);
}

// low, high and median cover the sounding tones of the second half and are 0 if there are none.
// settling is the first tone from which the period holds, and 0 for an aperiodic run.
struct MeasureCase {
  const char* name;
  std::vector<std::uint16_t> hz;
  std::uint16_t low, high, median, settling;
};

void PrintTo(const MeasureCase& c, std::ostream* os) {
  *os << c.name;
}

class Measure : public testing::TestWithParam<MeasureCase> {};

TEST_P(Measure, TheSecondHalfAndTheSettling) {
  const MeasureCase& c = GetParam();
  const RunMeasures m = measure_run(c.hz, 0);
  EXPECT_EQ(m.run, classify_run(c.hz, 0));
  EXPECT_EQ(m.tones, c.hz.size());
  EXPECT_EQ(m.low_hz, c.low);
  EXPECT_EQ(m.high_hz, c.high);
  EXPECT_EQ(m.median_hz, c.median);
  EXPECT_EQ(m.settling, c.settling);
}

// For an odd count the second half includes the middle tone: "loop_of_three" has nine, so tones 4
// to 8 count, which sorted are 520, 600, 600, 700, 700 with median 600. In "second_half_silent"
// the zeros still count for the period: they repeat from tone 2 on, so settling is 2 although no
// frequency is left to measure.
INSTANTIATE_TEST_SUITE_P(
    Runs, Measure,
    testing::Values(
        MeasureCase{"one_tone", {820}, 820, 820, 820, 0},
        // Periodic from its start: tone 0 on.
        MeasureCase{
            "loop_of_three", {520, 600, 700, 520, 600, 700, 520, 600, 700}, 520, 700, 600, 0},
        // hz[i] = hz[i - 2] from i = 5 on: t + 2 = 5.
        MeasureCase{
            "loop_after_a_start", {1, 2, 3, 520, 600, 520, 600, 520, 600, 520}, 520, 600, 520, 3},
        // Settles on one tone at tone 2; the first half's 900 is not counted.
        MeasureCase{"settles", {900, 800, 570, 570, 570, 570}, 570, 570, 570, 2},
        // The lower of the two middles of 600, 700, 800, 900.
        MeasureCase{"even_count", {1, 1, 1, 1, 900, 600, 800, 700}, 600, 900, 700, 0},
        // Silent requests (18 Hz and below) are no tones of the scale.
        MeasureCase{"silent_tones_left_out", {5, 18, 5, 18, 5, 18, 1000, 18}, 1000, 1000, 1000, 0},
        MeasureCase{"second_half_silent", {600, 700, 0, 0, 0, 0}, 0, 0, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The median against a sorted copy, on seeded tones of every spread: within
// one high byte, across a few, and across the whole range.
TEST(Measure, MedianIsTheSortedLowerMiddle) {
  std::mt19937 random(20261226);
  for (int round = 0; round < 300; ++round) {
    const int spread = std::array{16, 700, 65536}[round % 3];
    const int base = std::uniform_int_distribution<int>(0, 65536 - spread)(random);
    std::vector<std::uint16_t> hz(std::uniform_int_distribution<std::size_t>(2, 600)(random));
    for (auto& f : hz) f = static_cast<std::uint16_t>(base + random() % spread);
    std::vector<std::uint16_t> second(hz.begin() + static_cast<std::ptrdiff_t>(hz.size() / 2),
                                      hz.end());
    std::erase_if(second, [](std::uint16_t f) { return f <= 18; });
    std::sort(second.begin(), second.end());
    const RunMeasures m = measure_run(hz, 0);
    ASSERT_EQ(m.median_hz, second.empty() ? 0 : second[(second.size() - 1) / 2])
        << "round " << round;
  }
}

// The program's own run, through its trace.
test::TracedTones traced(const std::vector<std::string>& args) {
  return test::traced_tones(PELNORO_BINARY, args);
}

// The quiet run of a command line gives the program's tones and ending.
TEST(QuietRun, AsksForWhatTheProgramPlays) {
  const std::vector<std::vector<std::string>> runs = {
      {"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"},
      {"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "1"},
      {"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "$1F"},
      {},
      {"1", "x", "1", "1", "1", "6", "20", "9.42477", "0"},
      // A text holding a blank is two arguments.
      {"1 -1.1", "1", "1", "1", "6", "30", "9.42477", "0", ""},
      {"1", "-1.1", "1", "1", "1", "6", "10001", "9.42477", "0"},
      {"1", "-1.1", "1", "1", "1", "6", "-1", "9.42477", "0"},
      {"1", "-1.1", "1", "1", "1", "6", "70000", "9.42477", "0"},
      {"0", "0", "1", "0", "0", "5", "3", "0.000001", "0"},
      {"0", "0", "1", "0", "0", "1e33", "3", "5", "0"},
      {"0", "0", "1", "0", "0", "3000", "3", "5", "0"},
      {"0", "0", "1e38", "0", "0", "10", "3", "5", "0"},
      {"0", "0", "0", "1", "1e8", "0", "2", "5", "0"},
      {"1", "1", "1", "1", "1", "1", "40", "2147.4836481", "0"},
      {"0", "0", "0", "-10.3", "1", "1", "2", "1", "1"},
      {"1", std::string(300, '1'), "1", "1", "1", "6", "50", "9.42477", "0"},
      // The fold's modulus fails (3000 * 10^6 is past the integers) ...
      {"1", "1", "1", "1", "1", "1", "10", "3000", "0"},
      // ... but a product of the same step fails before it.
      {"0", "0", "1e38", "0", "0", "10", "3", "3000", "0"},
      // A step fails after a start value whose tone would: no tone is played.
      {"0", "0", "1e38", "1e8", "0", "10", "3", "5", "0"},
  };
  QuietRun quiet;
  for (const auto& args : runs) {
    std::vector<const char*> argv{"pelnoro"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    quiet_run(make_command_tail(static_cast<int>(argv.size()), argv.data()), quiet);
    const test::TracedTones want = traced(args);
    const std::string line = testing::PrintToString(args);
    EXPECT_EQ(quiet.exit_code, want.exit_code) << line;
    EXPECT_EQ(quiet.hz, want.hz) << line;
  }
}

}  // namespace
}  // namespace pelnoro
