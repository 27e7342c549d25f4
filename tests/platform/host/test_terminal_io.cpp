/*
 * Checks the terminal helpers at two levels. The attribute, cursor and mode functions are pure, so
 * their tests compare the strings or flag words they produce. The helpers that take a descriptor
 * run against a pseudo-terminal opened afresh for each test: the code under test gets the slave
 * end, while the test acts through the master as the user's side, setting the size, typing keys or
 * reading output. A pipe serves as the descriptor that is no terminal.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/terminal_io.h"

namespace pelnoro::platform {
namespace {

struct AttributeCase {
  std::uint8_t attr;
  const char* colour;
  const char* monochrome;
};

class AppendAttribute : public testing::TestWithParam<AttributeCase> {};

TEST_P(AppendAttribute, MapsThePcPaletteAndKeepsTheTerminalsDefaults) {
  const AttributeCase& c = GetParam();
  std::string colour;
  append_attribute(colour, c.attr, true);
  EXPECT_EQ(colour, c.colour);
  std::string monochrome;
  append_attribute(monochrome, c.attr, false);
  EXPECT_EQ(monochrome, c.monochrome);
}

// The low four bits pick the foreground and bits 4 to 6 the background, with PC colour order
// turned into ANSI order: PC blue is 1 but ANSI blue is 4, so 0x01 gives 34. Foreground 7 and
// background 0 become the defaults 39 and 49, yet grey as a background stays 47. Bit 7 means
// blink, not a bright background: 0x89 gives 94 for light blue, 49, then 5, and blink alone
// survives in monochrome.
INSTANTIATE_TEST_SUITE_P(
    Palette, AppendAttribute,
    testing::Values(AttributeCase{0x07, "\x1b[0;39;49m", "\x1b[0m"},  // grey on black: defaults
                    AttributeCase{0x09, "\x1b[0;94;49m", "\x1b[0m"},  // light blue
                    AttributeCase{0x01, "\x1b[0;34;49m", "\x1b[0m"},  // blue
                    AttributeCase{0x04, "\x1b[0;31;49m", "\x1b[0m"},  // red
                    AttributeCase{0x03, "\x1b[0;36;49m", "\x1b[0m"},  // cyan
                    AttributeCase{0x06, "\x1b[0;33;49m", "\x1b[0m"},  // brown
                    AttributeCase{0x00, "\x1b[0;30;49m", "\x1b[0m"},  // black
                    AttributeCase{0x08, "\x1b[0;90;49m", "\x1b[0m"},  // dark grey
                    AttributeCase{0x0E, "\x1b[0;93;49m", "\x1b[0m"},  // yellow
                    AttributeCase{0x0F, "\x1b[0;97;49m", "\x1b[0m"},  // white
                    AttributeCase{0x17, "\x1b[0;39;44m", "\x1b[0m"},  // grey on blue
                    AttributeCase{0x70, "\x1b[0;30;47m", "\x1b[0m"},  // black on grey
                    AttributeCase{0x4E, "\x1b[0;93;41m", "\x1b[0m"},  // yellow on red
                    AttributeCase{0x89, "\x1b[0;94;49;5m", "\x1b[0;5m"}));

TEST(AppendCursorTo, CountsFromOneOnTheWire) {
  std::string out;
  // Arguments are row, then column, both from zero: 24, 79 is the last cell of an 80 by 25 screen
  // and goes out as 25;80.
  append_cursor_to(out, 0, 0);
  append_cursor_to(out, 24, 79);
  EXPECT_EQ(out, "\x1b[1;1H\x1b[25;80H");
}

TEST(RunModes, StopsEchoAndTheInterruptEchoButKeepsSignalsAndTheRest) {
  // NOFLSH starts clear here, so finding it set below shows that run_modes adds it.
  termios user{};
  user.c_lflag = ECHO | ECHOCTL | ECHOE | ICANON | ISIG | IEXTEN;
  user.c_oflag = OPOST | ONLCR;
  user.c_iflag = ICRNL;
  const termios run = run_modes(user);
  EXPECT_EQ(run.c_lflag & (ECHO | ECHOCTL), 0u);
  EXPECT_NE(run.c_lflag & ISIG, 0u);
  EXPECT_NE(run.c_lflag & NOFLSH, 0u);  // Ctrl-C must not drop text already written
  EXPECT_EQ(run.c_lflag & (ECHOE | ICANON | IEXTEN), ECHOE | ICANON | IEXTEN);
  EXPECT_EQ(run.c_oflag, user.c_oflag);
  EXPECT_EQ(run.c_iflag, user.c_iflag);
}

// A pseudo-terminal pair, standing in for the user's terminal.
class Pty : public testing::Test {
 protected:
  // The slave can be opened only after grantpt and unlockpt. O_NOCTTY keeps the pair from becoming
  // the test process's controlling terminal.
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  // -1 marks an end not opened, so TearDown closes only what a SetUp that failed midway had
  // obtained.
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(Pty, SizeIsReadFromTheTerminal) {
  winsize size{};
  size.ws_col = 33;
  size.ws_row = 7;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  const TerminalSize read = terminal_size(slave_);
  EXPECT_EQ(read.columns, 33);
  EXPECT_EQ(read.rows, 7);
}

TEST_F(Pty, ModesSetAreModesRead) {
  termios user{};
  ASSERT_TRUE(terminal_get_modes(slave_, &user));
  ASSERT_TRUE(terminal_set_modes(slave_, run_modes(user)));
  termios now{};
  ASSERT_TRUE(terminal_get_modes(slave_, &now));
  // One comparison covers three flags: both echo flags must be clear and NOFLSH set.
  EXPECT_EQ(now.c_lflag & (ECHO | ECHOCTL | NOFLSH), static_cast<tcflag_t>(NOFLSH));
  ASSERT_TRUE(terminal_set_modes(slave_, user));
  ASSERT_TRUE(terminal_get_modes(slave_, &now));
  EXPECT_EQ(now.c_lflag, user.c_lflag);
}

TEST_F(Pty, WriteAllDeliversEveryByte) {
  termios modes{};
  ASSERT_TRUE(terminal_get_modes(slave_, &modes));
  cfmakeraw(&modes);  // no output processing: bytes arrive as written
  ASSERT_TRUE(terminal_set_modes(slave_, modes));
  // These 1004 bytes need at least four reads of 256. They are written before the first read on
  // the same thread, so they must fit in what the pseudo-terminal buffers, or the write would
  // block for good.
  const std::string bytes = std::string(1000, 'q') + "\x1b[0m";
  ASSERT_TRUE(write_all(slave_, bytes));
  std::string received;
  char chunk[256];
  while (received.size() < bytes.size()) {
    const ssize_t n = read(master_, chunk, sizeof chunk);
    ASSERT_GT(n, 0);
    received.append(chunk, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(received, bytes);
}

TEST_F(Pty, DiscardInputDropsTypedKeys) {
  // The newline completes the line. In canonical mode an unfinished line is not readable, so
  // without it the read below would find nothing even if no input had been discarded.
  ASSERT_EQ(write(master_, "abc\n", 4), 4);
  terminal_discard_input(slave_);
  const int flags = fcntl(slave_, F_GETFL);
  // Non-blocking, so that an empty queue shows as EAGAIN instead of hanging the test.
  ASSERT_EQ(fcntl(slave_, F_SETFL, flags | O_NONBLOCK), 0);
  char ch;
  EXPECT_EQ(read(slave_, &ch, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
}

TEST(TerminalSize, IsZeroForSomethingThatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const TerminalSize size = terminal_size(fds[1]);
  EXPECT_EQ(size.columns, 0);
  EXPECT_EQ(size.rows, 0);
  EXPECT_FALSE(write_all(fds[0], "x"));  // the read end cannot be written
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace pelnoro::platform
