/*
 * Runs a small driver program once for each way of ending and checks the exit code and the exact
 * bytes on its outputs: plain halts, run-time errors with their address, a divide fault, an
 * operating-system break and a stop during the close. Every run goes through end_with, which
 * starts a new process, so no state passes from one to the next. The last test calls location_of
 * directly, to check the segment and offset it makes from a source position.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "frame/checked.h"
#include "support/process.h"

namespace pelnoro {
namespace {

test::ProcessResult end_with(const std::vector<std::string>& args) {
  return test::run_process(PELNORO_EXIT_DRIVER, args, {{"PELNORO_AUDIO", "none"}});
}

struct ErrorLineCase {
  std::vector<std::string> args;
  int exit_code;
  const char* out;
};

// GoogleTest finds this by name and uses it to show a failing case by its arguments instead of as
// raw bytes.
void PrintTo(const ErrorLineCase& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << a << ' ';
}

class ExitSequence : public testing::TestWithParam<ErrorLineCase> {};

TEST_P(ExitSequence, PrintsTheErrorLineByteForByte) {
  const ErrorLineCase& c = GetParam();
  test::ProcessResult r = end_with(c.args);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, "");
}

// Exit codes keep only their low eight bits: 300 becomes 44, and error 456 becomes 200 in the
// printed line too. The line pads the number to three digits and gives the address as four hex
// digits a side, so 171 and 1 print as 00AB:0001.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitSequence,
    testing::Values(
        ErrorLineCase{{"halt", "0"}, 0, ""}, ErrorLineCase{{"halt", "255"}, 255, ""},
        ErrorLineCase{{"halt", "300"}, 44, ""},
        ErrorLineCase{
            {"error", "200", "0x1234", "0xABCD"}, 200, "Runtime error 200 at 1234:ABCD.\r\n"},
        ErrorLineCase{{"error", "5", "171", "1"}, 5, "Runtime error 005 at 00AB:0001.\r\n"},
        ErrorLineCase{{"error", "456", "0", "0x10"}, 200, "Runtime error 200 at 0000:0010.\r\n"}));

TEST(ExitSequence, DivideFaultIsErrorTwoHundred) {
  test::ProcessResult r = end_with({"divide"});
  EXPECT_EQ(r.exit_code, 200);
  EXPECT_TRUE(
      std::regex_match(r.out, std::regex("Runtime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << r.out;
  EXPECT_EQ(r.out.find("0000:0000"), std::string::npos);
}

TEST(ExitSequence, CheckedOperationStopsAtItsCall) {
  test::ProcessResult first = end_with({"checked-div"});
  EXPECT_EQ(first.exit_code, 200);
  EXPECT_TRUE(std::regex_match(first.out,
                               std::regex("Runtime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << first.out;
  // A second process must report the same address, so it cannot depend on where the program was
  // loaded.
  EXPECT_EQ(end_with({"checked-div"}).out, first.out) << "the location is stable";
}

TEST(ExitSequence, OperatingSystemBreakEndsSilentlyWith255) {
  test::ProcessResult r = end_with({"os-break"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, "");
}

TEST(ExitSequence, StopDuringTheCloseCountsOnlyIfItCutTheSoundShort) {
  // A file already renamed over its target must not be reported as stopped.
  EXPECT_EQ(end_with({"stop-after-close"}).exit_code, 0);
  EXPECT_EQ(end_with({"stop-cuts-close"}).exit_code, 255);
}

TEST(Location, NamesTheFileAndLine) {
  // These two lines must stay next to each other, as the last check expects their offsets to
  // differ by exactly one.
  const auto here = std::source_location::current();
  const auto later = std::source_location::current();
  const Location a = location_of(here), b = location_of(later);
  EXPECT_NE(a.segment, 0);
  EXPECT_EQ(a.segment, b.segment) << "one number per source file";
  EXPECT_EQ(a.offset, here.line());
  EXPECT_EQ(b.offset, a.offset + 1);
}

}  // namespace
}  // namespace pelnoro
