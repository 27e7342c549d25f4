// The whole program as a script meets it: no terminal, the tones read back
// from a trace, the exit code and the two output streams checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/expected_banner.h"
#include "support/process.h"

namespace pelnoro {
namespace {

using test::ProcessResult;

const std::vector<std::string>& kBanner = test::kExpectedBanner;

// Argument order, as the error messages show, is a, b, c, x0, x1, x2, n, m, l. Tests replace
// single entries by index, so 3 is x0, 6 is n and 8 is l; reordering this list would silently
// change what those tests exercise.
const std::vector<std::string> kExample{"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"};

struct Tone {
  long start_ms;
  int hz;
  // Stays -1 until an "off" line supplies the end time, so -1 at the end of a run means the
  // speaker was left on.
  long length_ms;
};

// The raw output stays in process, since splitting into lines loses the line endings some checks
// need.
struct Played {
  ProcessResult process;
  std::vector<std::string> lines;  // console lines (standard error without a terminal)
  std::vector<Tone> tones;
  std::string trace;
};

// Accepts both LF and CRLF endings. A final newline adds no empty last line, and empty text gives
// no lines at all.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Pairs each "T tone HZ" with the "T off" after it.
std::vector<Tone> tones_of(const std::string& trace) {
  std::vector<Tone> tones;
  std::istringstream in(trace);
  long t;
  std::string word;
  // An "off" line has two fields and a "tone" line three, so the frequency is read only after the
  // word is known. For "0 tone 520" then "150 off" the result is one tone: start 0, 520 Hz, length
  // 150 - 0 = 150.
  while (in >> t >> word) {
    if (word == "tone") {
      int hz;
      in >> hz;
      tones.push_back({t, hz, -1});
    } else {
      EXPECT_EQ(word, "off");
      EXPECT_FALSE(tones.empty());
      // EXPECT does not stop the function, so this guard keeps a stray leading "off" from calling
      // back() on an empty vector.
      if (!tones.empty()) tones.back().length_ms = t - tones.back().start_ms;
    }
  }
  return tones;
}

// Each call gets its own temporary directory, so traces of different runs cannot mix. The trace
// makes the tones checkable as text, with times taken from the file rather than from a clock.
Played run(const std::vector<std::string>& args) {
  const std::string dir = test::make_temp_dir();
  const std::string trace = dir + "/trace.txt";
  Played r;
  r.process = test::run_process(PELNORO_BINARY, args, {{"PELNORO_AUDIO", "trace:" + trace}});
  r.lines = split_lines(r.process.err);
  // The trace has to be read before its directory is removed below.
  r.trace = test::read_file(trace);
  // Selects the overload of remove_all that does not throw; a failed clean-up must not fail the
  // test.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  r.tones = tones_of(r.trace);
  return r;
}

// Takes args by value, so the caller's list, usually kExample, stays unchanged. The index is not
// checked and must be below args.size().
std::vector<std::string> with(std::vector<std::string> args, std::size_t i, std::string value) {
  args[i] = std::move(value);
  return args;
}

// The console lines after the banner.
std::vector<std::string> messages(const Played& r) {
  // ASSERT cannot be used in a function that returns a value, so a short output is recorded as a
  // failure here and the loop bound and the early return below keep the indexing in range.
  EXPECT_GE(r.lines.size(), kBanner.size());
  for (std::size_t i = 0; i < kBanner.size() && i < r.lines.size(); ++i)
    EXPECT_EQ(r.lines[i], kBanner[i]) << "banner line " << i + 1;
  if (r.lines.size() <= kBanner.size()) return {};
  return {r.lines.begin() + kBanner.size(), r.lines.end()};
}

TEST(Program, NoArgumentsGivesAllNineMessagesAndOneTone) {
  Played r = run({});
  EXPECT_EQ(r.process.exit_code, 0);
  EXPECT_EQ(r.process.out, "");
  EXPECT_EQ(messages(r),
            (std::vector<std::string>{
                "ERROR: a should be a real number", "ERROR: b should be a real number",
                "ERROR: c should be a real number", "ERROR: x0 should be a real number",
                "ERROR: x1 should be a real number", "ERROR: x2 should be a real number",
                "ERROR: n should be a positive integer < 10000", "ERROR: m should be a real number",
                "ERROR: l should be an integer"}));
  EXPECT_EQ(r.trace, "0 tone 520\n150 off\n");
}

TEST(Program, BannerHasAOneLineCopyrightAndNoTrailingBlanks) {
  Played r = run(kExample);
  ASSERT_GE(r.lines.size(), 2u);
  EXPECT_NE(r.lines[1].find("Copyright"), std::string::npos);
  for (const std::string& line : r.lines)
    EXPECT_TRUE(line.empty() || line.back() != ' ') << '"' << line << '"';
}

TEST(Program, BannerExamplePlaysItsTones) {
  Played r = run(kExample);
  EXPECT_EQ(r.process.exit_code, 0);
  EXPECT_EQ(r.process.out, "");
  EXPECT_TRUE(messages(r).empty());
  // With l = 0 there is one tone more than n: n = 100 gives 101.
  ASSERT_EQ(r.tones.size(), 101u);
  const int first[] = {570, 570, 820, 815, 534, 511, 789, 814, 510, 455, 760, 822};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(r.tones[i].hz, first[i]) << i;
  for (std::size_t i = 0; i < r.tones.size(); ++i) {
    // Tones follow each other without a gap: tone 11, the last with a listed frequency, starts at
    // 150 * 11 = 1650 ms.
    EXPECT_EQ(r.tones[i].start_ms, static_cast<long>(150 * i));
    EXPECT_EQ(r.tones[i].length_ms, 150);
  }
}

TEST(Program, ArctangentModeLengths) {
  Played r = run(with(kExample, 8, "1"));
  EXPECT_EQ(r.process.exit_code, 0);
  // One tone fewer than the same input gives with l = 0. The twelve leading frequencies are the
  // same as there; what differs is the lengths.
  ASSERT_EQ(r.tones.size(), 100u);
  const int first_hz[] = {570, 570, 820, 815, 534, 511, 789, 814, 510, 455, 760, 822};
  const long first_ms[] = {123, 72, 63, 75, 282, 80, 64, 77, 458, 94, 64, 78};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(r.tones[i].hz, first_hz[i]) << i;
    EXPECT_EQ(r.tones[i].length_ms, first_ms[i]) << i;
  }
  for (const Tone& t : r.tones) {
    EXPECT_GE(t.length_ms, 50);
    EXPECT_LE(t.length_ms, 550);
  }
}

// One change to kExample: value replaces the argument at index. message tells whether exactly one
// error line is expected, and tones is the full count, which can be above zero even when a message
// appears.
struct ArgumentCase {
  const char* name;
  std::size_t index;
  const char* value;
  bool message;
  std::size_t tones;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ArgumentCase. Failures then show the case name instead of the struct's bytes.
void PrintTo(const ArgumentCase& c, std::ostream* os) {
  *os << c.name;
}

class Arguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, MessagesAndToneCounts) {
  const ArgumentCase& c = GetParam();
  Played r = run(with(kExample, c.index, c.value));
  EXPECT_EQ(r.process.exit_code, 0);
  EXPECT_EQ(r.process.out, "");
  const std::vector<std::string> m = messages(r);
  if (c.message) {
    ASSERT_EQ(m.size(), 1u);
    // Only n, l and a have their text here. A case that expects a message for another index needs
    // its own branch, or it would be compared with the text for a.
    const char* expected = c.index == 6   ? "ERROR: n should be a positive integer < 10000"
                           : c.index == 8 ? "ERROR: l should be an integer"
                                          : "ERROR: a should be a real number";
    EXPECT_EQ(m[0], expected);
  } else {
    EXPECT_TRUE(m.empty());
  }
  EXPECT_EQ(r.tones.size(), c.tones);
  // ASSERT rather than EXPECT, so that a wrong length in the case with 10001 tones gives one
  // failure and not thousands.
  for (const Tone& t : r.tones) ASSERT_EQ(t.length_ms, 150) << "uniform mode";
}

// The large values of n behave as if reduced modulo 65536: 70000 becomes 4464 and gives 4465
// tones, 65536 becomes 0 and gives one. The limit lies between 10000, which is accepted, and
// 10001. A refused whole number plays nothing, while the unreadable 1.5 still plays one tone.
// Likewise 65536 for l counts as 0 and keeps the uniform lengths.
INSTANTIATE_TEST_SUITE_P(Cases, Arguments,
                         testing::Values(ArgumentCase{"n_10000", 6, "10000", false, 10001},
                                         ArgumentCase{"n_minus_1", 6, "-1", true, 0},
                                         ArgumentCase{"n_70000", 6, "70000", false, 4465},
                                         ArgumentCase{"n_65536", 6, "65536", false, 1},
                                         ArgumentCase{"n_32768", 6, "32768", true, 0},
                                         ArgumentCase{"n_10001", 6, "10001", true, 0},
                                         ArgumentCase{"n_1_5", 6, "1.5", true, 1},
                                         ArgumentCase{"l_65536", 8, "65536", false, 101},
                                         ArgumentCase{"l_1_5", 8, "1.5", true, 101},
                                         ArgumentCase{"a_abc", 0, "abc", true, 101}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Program, EightArgumentsLeaveLAtZero) {
  std::vector<std::string> eight(kExample.begin(), kExample.end() - 1);
  Played r = run(eight);
  EXPECT_EQ(messages(r), std::vector<std::string>{"ERROR: l should be an integer"});
  EXPECT_EQ(r.tones.size(), 101u);
  // Arguments past the ninth are ignored without a message.
  std::vector<std::string> eleven = kExample;
  eleven.push_back("junk");
  eleven.push_back("more");
  EXPECT_TRUE(messages(run(eleven)).empty());
}

TEST(Program, ATooLongArgumentIsNotReadAsItsPrefix) {
  // 300 digits of 1: its first 255 would read as a (wrong) number.
  Played r = run(with(kExample, 3, "1." + std::string(298, '0')));
  EXPECT_EQ(messages(r), std::vector<std::string>{"ERROR: x0 should be a real number"});
  ASSERT_FALSE(r.tones.empty());
  // With x0 = 1 the first tone is 570 Hz, as in the banner example, so 520 shows that no part of
  // the long text was used.
  EXPECT_EQ(r.tones[0].hz, 520) << "x0 is 0";
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  // Expected both as the exit code and as the number in the printed line.
  int error;
  std::size_t tones;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class RunTimeErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(RunTimeErrors, PrintTheLineAndExitWithTheNumber) {
  const ErrorCase& c = GetParam();
  Played first = run(c.args);
  EXPECT_EQ(first.process.exit_code, c.error);
  // Matched against the raw output because the line must end in CR LF. regex_match covers the
  // whole text, so anything else on standard output fails too. The address may vary, but the check
  // below rules out all zeros.
  const std::regex line("Runtime error " + std::to_string(c.error) +
                        " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  EXPECT_TRUE(std::regex_match(first.process.out, line)) << first.process.out;
  EXPECT_EQ(first.process.out.find("0000:0000"), std::string::npos);
  EXPECT_EQ(first.tones.size(), c.tones);
  if (!first.tones.empty()) {
    EXPECT_NE(first.tones.back().length_ms, -1) << "the speaker is off at the end";
  }
  // The same input stops at the same place.
  EXPECT_EQ(run(c.args).process.out, first.process.out);
}

// Four cases stop before any sound. tone_too_high plays one tone first, with x0 = 1, and fails
// with x1 = 1e8, which makes it the case that exercises the speaker check above.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunTimeErrors,
    testing::Values(
        ErrorCase{"division_by_zero", {"0", "0", "1", "0", "0", "5", "3", "0.000001", "0"}, 200, 0},
        ErrorCase{"overflow", {"0", "0", "1", "0", "0", "1e33", "3", "5", "0"}, 205, 0},
        ErrorCase{"truncation", {"0", "0", "1", "0", "0", "3000", "3", "5", "0"}, 207, 0},
        ErrorCase{"tone_too_high", {"0", "0", "0", "1", "1e8", "0", "2", "5", "0"}, 207, 1},
        ErrorCase{"products", {"0", "0", "1e38", "0", "0", "10", "3", "5", "0"}, 205, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Program, BadSoundOutputIsReportedBeforeAnythingElse) {
  // Calls run_process directly because run() would set its own trace output and then read a file
  // that this setting never names.
  ProcessResult r =
      test::run_process(PELNORO_BINARY, kExample, {{"PELNORO_AUDIO", "no-such-output"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("PELNORO_AUDIO"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Welcome"), std::string::npos) << "nothing is shown";
}

}  // namespace
}  // namespace pelnoro
