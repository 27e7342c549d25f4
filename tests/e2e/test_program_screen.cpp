// The program on a real terminal: a tmux pane's screen, colours and cursor
// against the text-screen model, the terminal settings given back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/expected_banner.h"
#include "support/pane.h"

namespace pelnoro {
namespace {

const std::vector<std::string>& kBanner = test::kExpectedBanner;

// Takes the first list by value, so kBanner is not modified when messages are appended.
std::vector<std::string> plus(std::vector<std::string> lines,
                              const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

class ProgramOnTerminal : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no pane is created without tmux.
    if (!test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(ProgramOnTerminal, NoArgumentsAtEightyByTwentyFive) {
  test::Pane pane(PELNORO_BINARY, 80, 25, {}, "PELNORO_AUDIO=trace:trace");
  ASSERT_EQ(pane.wait_for_exit(), 0);
  const std::vector<std::string> errors{"ERROR: a should be a real number",
                                        "ERROR: b should be a real number",
                                        "ERROR: c should be a real number",
                                        "ERROR: x0 should be a real number",
                                        "ERROR: x1 should be a real number",
                                        "ERROR: x2 should be a real number",
                                        "ERROR: n should be a positive integer < 10000",
                                        "ERROR: m should be a real number",
                                        "ERROR: l should be an integer"};
  test::expect_pane_shows(pane, test::model_of(80, 25, 9, plus(kBanner, errors)), true);
  // The trace path given to the program is relative; the pane reads the file back under the same
  // name.
  EXPECT_EQ(pane.file("trace"), "0 tone 520\n150 off\n");
  EXPECT_EQ(pane.file("out"), "");
  // On a terminal the messages go to the screen, so standard error stays empty, unlike in a run
  // without one.
  EXPECT_EQ(pane.file("err"), "");
  // Compares the terminal settings saved before and after the program.
  EXPECT_EQ(pane.file("before"), pane.file("after"));
}

TEST_F(ProgramOnTerminal, BannerExampleWrapsAndScrollsOnASmallTerminal) {
  test::Pane pane(PELNORO_BINARY, 40, 12, {"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"},
                  "PELNORO_AUDIO=trace:trace");
  ASSERT_EQ(pane.wait_for_exit(), 0);
  test::expect_pane_shows(pane, test::model_of(40, 12, 9, kBanner), true);
  const std::string trace = pane.file("trace");
  // The expected text is exactly 40 characters long; changing it means changing the substr length
  // too.
  EXPECT_EQ(trace.substr(0, 40), "0 tone 570\n150 off\n150 tone 570\n300 off\n");
  // The 101st tone starts at 100 * 150 = 15000 ms and ends at 15150. The leading newline makes the
  // number match as a whole timestamp, not as the tail of a longer one.
  EXPECT_NE(trace.find("\n15000 tone "), std::string::npos);
  EXPECT_TRUE(trace.ends_with("\n15150 off\n"));
  EXPECT_EQ(pane.file("before"), pane.file("after"));
}

TEST_F(ProgramOnTerminal, CtrlCWhileTonesPlayLetsEveryTonePlay) {
  // 11 tones of 150 ms in real time.
  test::Pane pane(PELNORO_BINARY, 80, 25, {"1", "-1.1", "1", "1", "1", "6", "10", "9.42477", "0"});
  // The key must not be sent before the program is up and showing its banner.
  ASSERT_TRUE(pane.wait_for_screen("e.g.: pelnoro"));
  // Taken before the key is sent, so the measured time also includes the tmux command itself.
  const auto pressed = std::chrono::steady_clock::now();
  pane.tmux("send-keys -t 0 C-c");
  ASSERT_EQ(pane.wait_for_exit(), 255);
  // The tones last 11 * 150 = 1650 ms in all. Asking for 1000 leaves 650 ms for the delay between
  // the start of the sound and the key, yet still fails if the key ends the tones early.
  EXPECT_GE(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(1000))
      << "the tones go on after the key";
  // The terminal's echo of the key is part of the expected screen, on its own line after the
  // banner.
  test::expect_pane_shows(pane, test::model_of(80, 25, 9, plus(kBanner, {"^C"})), true);
  EXPECT_EQ(pane.file("out"), "");
  EXPECT_EQ(pane.file("before"), pane.file("after"));
}

}  // namespace
}  // namespace pelnoro
