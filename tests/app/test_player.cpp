/*
 * Checks the step from sequence values to sound: each value's frequency, each tone's length, and
 * the trace that playing a whole table leaves. The frequency and length tests call the functions
 * directly. The PlayerTrace tests open the trace output, play, close it and compare the file's
 * text. The failing case runs the built program instead, because the failure ends the process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/player.h"
#include "app/sequence.h"
#include "numeric/convert.h"
#include "sound/audio.h"
#include "support/process.h"

namespace pelnoro {
namespace {

// Uses the program's own conversion, so the tests see the same 48-bit rounding as a typed
// argument.
Real48 real(const char* text) {
  const RealConversion r = parse_real(make_text(text));
  EXPECT_EQ(r.code, 0) << text;
  return r.value;
}

struct FrequencyCase {
  const char* v;
  std::uint16_t hz;
};

// The frequency is 50 v with its fraction dropped, plus 520, kept to 16 bits. The fraction goes
// before the addition: -10.25 gives -512.5, then -512, then 8. For 1400 the sum 70520 wraps to
// 4984, and for -10.5 the sum -5 wraps to 65531.
TEST(ToneFrequency, MatchesTheTable) {
  const FrequencyCase cases[] =
      {
          {"0", 520},        {"-10", 20},     {"-10.25", 8},  {"-10.375", 2},
          {"-10.5", 65531},  {"1300", 65520}, {"1400", 4984}, {"-2147.483647", 24218},
          {"42949672", 472},  // 2147483600 + 520 = 2147484120, wrapped
      };
  for (const auto& c : cases) EXPECT_EQ(tone_frequency(real(c.v)), c.hz) << "v = " << c.v;
}

struct LengthCase {
  const char* s;
  std::uint16_t ms;
};

// The table fits 300 - (500 / pi) * arctan(s) with the fraction dropped: for s = 2 that is 300 -
// 176.2 = 123.8, so 123. Lengths stay within 50 to 550 ms, and 550 itself appears only once the
// sum is so large that rounding reaches the limit.
TEST(ToneLength, MatchesTheTableBySum) {
  const LengthCase cases[] = {
      {"0", 300},
      {"1", 175},
      {"-1", 425},
      {"2", 123},
      {"100", 51},
      {"159.2", 50},
      {"1e6", 50},
      {"-159.2", 549},
      {"-1e11", 549},
      {"-1e12", 550},
      {"-1090988281826", 550},
      {"1090988281826", 50},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tone_length(real(c.s), Real48{}), c.ms) << "s = " << c.s;
  }
  // The sum is v_next + v, whichever side carries it.
  EXPECT_EQ(tone_length(real("1.5"), real("0.5")), 123);
  EXPECT_EQ(tone_length(real("-3"), real("1")), tone_length(real("-2"), Real48{}));
}

// The three start values have to be in place before generate_sequence, which continues the table
// from them up to index 100.
GtTable banner_sequence() {
  GtTable gt{};
  gt[0] = real("1");
  gt[1] = real("1");
  gt[2] = real("6");
  generate_sequence(gt, real("1"), real("-1.1"), real("1"), real("9.42477"), 100);
  return gt;
}

TEST(Player, BannerExampleFrequenciesAndLengths) {
  const GtTable gt = banner_sequence();
  const std::uint16_t hz[] = {570, 570, 820, 815, 534, 511, 789, 814, 510, 455, 760, 822};
  const std::uint16_t ms[] = {123, 72, 63, 75, 282, 80, 64, 77, 458, 94, 64, 78};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(tone_frequency(gt[i]), hz[i]) << "tone " << i;
    EXPECT_EQ(tone_length(gt[i + 1], gt[i]), ms[i]) << "tone " << i;
  }
}

// Plays through the real speaker and the trace output; returns the trace.
class PlayerTrace : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = test::make_temp_dir(); }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Every call reuses the same path, so opening the output must start the file afresh. The file is
  // read only after audio_close, when the trace is complete. The checks are EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  std::string play(const GtTable& gt, std::int16_t n, std::int16_t l) {
    const std::string path = folder_ + "/trace.txt";
    const std::string spec = "trace:" + path;
    EXPECT_TRUE(sound::audio_open(spec.c_str()).ok);
    play_sequence(gt, n, l);
    EXPECT_TRUE(sound::audio_close(true).ok);
    return test::read_file(path);
  }

  std::string folder_;
};

// Keeps the last newline, and returns the whole text if it has fewer lines than asked for.
std::string first_lines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count; ++i) {
    end = text.find('\n', end);
    if (end == std::string::npos) return text;
    ++end;
  }
  return text.substr(0, end);
}

struct PlayCase {
  std::int16_t n;
  std::int16_t l;
  const char* trace;
};

// With l = 0, tones 0 to n play for 150 ms each, n + 1 in all. Any other l takes each length from
// the value and its successor, so the last value only serves as a successor and n tones play. A
// negative n plays nothing.
TEST_F(PlayerTrace, ToneCountsByNAndMode) {
  // GT[i] = i: frequencies 520 + 50 i; sums 2i + 1 give 175, 101, 81 ms.
  GtTable gt{};
  for (int i = 0; i <= 3; ++i) gt[i] = real_from_int(i);
  const PlayCase cases[] = {
      {-1, 0, ""},
      {-32768, 0, ""},
      {-1, 1, ""},
      {0, 0, "0 tone 520\n150 off\n"},
      {0, 1, ""},
      {1, 1, "0 tone 520\n175 off\n"},
      {2, 0, "0 tone 520\n150 off\n150 tone 570\n300 off\n300 tone 620\n450 off\n"},
      {3, 1, "0 tone 520\n175 off\n175 tone 570\n276 off\n276 tone 620\n357 off\n"},
      {3, 2, "0 tone 520\n175 off\n175 tone 570\n276 off\n276 tone 620\n357 off\n"},
      {3, -1, "0 tone 520\n175 off\n175 tone 570\n276 off\n276 tone 620\n357 off\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(play(gt, c.n, c.l), c.trace) << "n = " << c.n << ", l = " << c.l;
  }
}

TEST_F(PlayerTrace, BannerExampleBothModes) {
  const GtTable gt = banner_sequence();
  const std::string uniform = play(gt, 100, 0);
  EXPECT_EQ(first_lines(uniform, 6),
            "0 tone 570\n150 off\n150 tone 570\n300 off\n300 tone 820\n450 off\n");
  // Each tone writes two lines, its start and its "off": 101 tones here, 100 in the other mode.
  EXPECT_EQ(std::count(uniform.begin(), uniform.end(), '\n'), 2 * 101);
  // GT(100) = 3.005745: 520 + 150 Hz.
  EXPECT_TRUE(uniform.ends_with("15000 tone 670\n15150 off\n"));

  const std::string arctangent = play(gt, 100, 1);
  EXPECT_EQ(first_lines(arctangent, 7),
            "0 tone 570\n123 off\n123 tone 570\n195 off\n195 tone 820\n258 off\n258 tone 815\n");
  EXPECT_EQ(std::count(arctangent.begin(), arctangent.end(), '\n'), 2 * 100);
}

// n = 32767 lies past the table's end, so the count must stop at kGtLast. Filling every entry with
// 1 keeps all frequencies valid, so nothing else can end the run early.
TEST_F(PlayerTrace, NeverReadsBeyondTheTable) {
  GtTable gt{};
  for (Real48& v : gt) v = real_from_int(1);
  for (std::int16_t l : {0, 1}) {
    const std::string trace = play(gt, 32767, l);
    const auto tones = std::count(trace.begin(), trace.end(), '\n') / 2;
    EXPECT_EQ(tones, l == 0 ? kGtLast + 1 : kGtLast) << "l = " << l;
  }
}

// A start value too large for a frequency stops the run with 207 before its
// tone, after the previous tone has been switched off.
TEST(PlayerStop, FailingFrequencyStopsBeforeItsTone) {
  // The first value, 1, plays as 570 Hz. The second, 100000000, times 50 is 5000000000, beyond a
  // signed 32-bit integer.
  const std::string folder = test::make_temp_dir();
  const std::string path = folder + "/trace.txt";
  const test::ProcessResult r =
      test::run_process(PELNORO_BINARY, {"0", "0", "0", "1", "100000000", "0", "1", "1", "0"},
                        {{"PELNORO_AUDIO", "trace:" + path}});
  EXPECT_EQ(r.exit_code, 207);
  EXPECT_EQ(test::read_file(path), "0 tone 570\n150 off\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pelnoro
