// The console seen from outside: the driver run without a terminal (plain
// lines on standard error) and inside tmux panes, whose screens must match
// the text-screen model cell by cell.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/screen.h"
#include "support/pane.h"

extern char** environ;

namespace pelnoro {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = 20s;

// Returns this process's environment with extra laid over it. An inherited entry whose name also
// occurs in extra is left out and extra is appended whole, so a name from extra is not followed or
// preceded by an older value of the same variable.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    bool replaced = false;
    for (const std::string& e : extra) {
      // Both prefixes keep their '=', so that the whole name has to match: "TERM=xterm" is cut to
      // "TERM=", which does not match the "TERMINFO=" of another entry.
      if (text.substr(0, text.find('=') + 1) == e.substr(0, e.find('=') + 1)) replaced = true;
    }
    // A NO_COLOR set in the shell that runs the tests would change what the driver draws. A test
    // that wants it passes it in extra, which is added below without this filter.
    if (!replaced && !text.starts_with("NO_COLOR=")) env.emplace_back(text);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Builds the null-ended array that argv and envp have to be. The pointers lead into the strings'
// own buffers, so the vector passed in must stay alive and unchanged until the program has been
// started; that is also why it is taken by non-const reference.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

struct DriverRun {
  // Stays -1 if the driver could not be started, and is set to -1 if a signal ended it, so neither
  // can be taken for an exit code of 0 to 255.
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the driver in a session of its own, so that it has no controlling
// terminal; sends SIGINT once its standard error holds interrupt_after.
DriverRun run_without_terminal(std::vector<std::string> args,
                               const std::string& interrupt_after = "") {
  int out_pipe[2];
  int err_pipe[2];
  // The close-on-exec flag keeps the pipes' own descriptors out of the driver. The copies that
  // dup2 makes on 1 and 2 do not carry the flag and stay open there.
  EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  args.insert(args.begin(), CONSOLE_DRIVER);
  std::vector<std::string> env = environment_with({"PELNORO_AUDIO=none"});
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, CONSOLE_DRIVER, &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent has to give up its write ends: a pipe reports end of file only when its last writer
  // is closed, and the loop below would otherwise run until the deadline.
  close(out_pipe[1]);
  close(err_pipe[1]);
  DriverRun run;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << CONSOLE_DRIVER;
    close(out_pipe[0]);
    close(err_pipe[0]);
    return run;
  }

  const auto deadline = Clock::now() + kDeadline;
  // With no text to wait for, the interrupt counts as already sent: no signal goes out and the
  // check at the end passes.
  bool interrupted = interrupt_after.empty();
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_pipes = 2;
  // Both pipes are drained together, since a driver blocked on one full pipe would never finish
  // the other. End of file on both ends the loop; the 100 ms poll limit makes sure the deadline is
  // looked at even when nothing arrives.
  while (open_pipes > 0 && Clock::now() < deadline) {
    if (poll(fds, 2, 100) < 0) break;
    for (int k = 0; k < 2; ++k) {
      // Any event leads to a read, not just POLLIN, because a closed pipe may report only a
      // hang-up. The read then returns 0 and the pipe is counted out.
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(fds[k].fd, chunk, sizeof chunk);
      if (n <= 0) {
        close(fds[k].fd);
        // poll skips negative descriptors, so the array can keep its two places and k still picks
        // the right sink.
        fds[k].fd = -1;
        --open_pipes;
      } else {
        sinks[k]->append(chunk, static_cast<std::size_t>(n));
      }
    }
    // The search covers all of standard error so far, as the awaited text may arrive split over
    // two reads.
    if (!interrupted && run.err.find(interrupt_after) != std::string::npos) {
      kill(pid, SIGINT);
      interrupted = true;
    }
  }
  // The kill has to come before waitpid, which would otherwise block for as long as a stuck driver
  // runs.
  if (open_pipes > 0) {
    ADD_FAILURE() << "the driver did not finish in time";
    kill(pid, SIGKILL);
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Fails when the driver ended, or ran out of time, before it printed the text that should have
  // triggered the signal.
  EXPECT_TRUE(interrupted) << "the expected output never came";
  return run;
}

TEST(ConsoleWithoutTerminal, WritesPlainLinesToStandardError) {
  const DriverRun run = run_without_terminal({"--", "one", "", "two"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "one\n\ntwo\n");
  EXPECT_EQ(run.out, "");
}

// The 200 characters do not fit one write-out. The first 128 appear, then the pending break is
// acted on: the other 72 and the second line are missing, and ^C takes their place.
TEST(ConsoleWithoutTerminal, PendingBreakStopsTheLineAtTheFirstWriteOut) {
  const DriverRun run =
      run_without_terminal({"--raise-break", "--", std::string(200, 'x'), "never"});
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.err, std::string(128, 'x') + "^C\n");
  EXPECT_EQ(run.out, "");
}

// "first" fits in a single write-out together with its line end, so here the whole line shows
// before ^C, unlike the 200-character line above.
TEST(ConsoleWithoutTerminal, BreakBeforeTheConsoleIsUpIsActedOnAtTheFirstWriteOut) {
  const DriverRun run = run_without_terminal({"--raise-early-break", "--", "first", "never"});
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.err, "first\n^C\n");
}

// The pause of a second after each line leaves time for the signal to land. Up to three lines are
// accepted to allow for a slow machine, but L4 must not appear.
TEST(ConsoleWithoutTerminal, BreakStopsOutputAfterTheLineBeingWritten) {
  const DriverRun run =
      run_without_terminal({"--pause-ms", "1000", "--", "L1", "L2", "L3", "L4"}, "L1\n");
  EXPECT_EQ(run.exit_code, 255);
  // The break is seen right after L1's write-out or, landing in a pause,
  // after the next line, which still shows whole.
  EXPECT_THAT(run.err, testing::AnyOf("L1\n^C\n", "L1\nL2\n^C\n", "L1\nL2\nL3\n^C\n"));
}

// "done" is the last line, so no later write-out can notice the signal that arrives during the
// wait. It must still turn the exit code into 255 and leave ^C.
TEST(ConsoleWithoutTerminal, BreakDuringAWaitIsActedOnAtExit) {
  const DriverRun run = run_without_terminal({"--wait-ms", "1500", "--", "done"}, "done\n");
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.err, "done\n^C\n");
}

// The same error is run with and without a break. Alone it exits with 200 and puts its line, ended
// by CR LF, on standard output; with the break pending that line is gone, and only ^C on standard
// error and code 255 remain.
TEST(ConsoleWithoutTerminal, PendingBreakReplacesTheRunTimeErrorLine) {
  const DriverRun with_break = run_without_terminal({"--raise-break", "--error", "200"});
  EXPECT_EQ(with_break.exit_code, 255);
  EXPECT_EQ(with_break.err, "^C\n");
  EXPECT_EQ(with_break.out, "");

  const DriverRun without = run_without_terminal({"--error", "200"});
  EXPECT_EQ(without.exit_code, 200);
  EXPECT_EQ(without.out, "Runtime error 200 at 0ABC:0123.\r\n");
  EXPECT_EQ(without.err, "");
}

TEST(ConsoleWithoutTerminal, OutputCheckStopsWhenTheConsoleIsClosed) {
  const DriverRun run = run_without_terminal({"--closed", "--", "lost"});
  EXPECT_EQ(run.exit_code, 105);
  EXPECT_THAT(run.out,
              testing::MatchesRegex("Runtime error 105 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
  // The pattern above would accept an all-zero address too, so this line rules it out: the error
  // has to name a real location.
  EXPECT_EQ(run.out.find("0000:0000"), std::string::npos);
  EXPECT_EQ(run.err, "");
}

// Runs the driver with a fresh pseudo-terminal of the given size as its
// controlling terminal and standard output to a pipe; returns what reached
// the terminal.
std::string run_on_pty(unsigned short columns, unsigned short rows,
                       const std::vector<std::string>& lines, DriverRun* run, termios* modes_before,
                       termios* modes_after) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process itself;
  // it is meant for the child.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  const std::string slave_path = ptsname(master);
  // The parent keeps the slave side open through the whole run. It reads the modes through it
  // before and after, and an open slave keeps the master from reporting a hang-up once the driver
  // has gone.
  const int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(slave, 0);
  winsize size{};
  size.ws_col = columns;
  size.ws_row = rows;
  // The size is set before the fork, so the driver finds it in place at its first look.
  EXPECT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
  EXPECT_EQ(tcgetattr(slave, modes_before), 0);
  int out_pipe[2];
  EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);

  std::vector<std::string> args = {CONSOLE_DRIVER, "--"};
  args.insert(args.end(), lines.begin(), lines.end());
  std::vector<std::string> env = environment_with({"PELNORO_AUDIO=none", "TERM=xterm"});
  // Arguments and environment are laid out before the fork, so that the child needs only plain
  // system calls between fork and execve.
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  const pid_t pid = fork();
  if (pid == 0) {
    // Opening the terminal in a new session makes it the controlling one.
    setsid();
    const int tty = open(slave_path.c_str(), O_RDWR);
    if (tty < 0) _exit(127);
    dup2(tty, 0);
    dup2(out_pipe[1], 1);
    dup2(tty, 2);
    execve(CONSOLE_DRIVER, argv.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers that the child copied from the test process,
    // which exit would run and flush a second time. The parent sees 127 if the terminal or the
    // driver could not be opened.
    _exit(127);
  }
  close(out_pipe[1]);
  std::string screen_bytes;
  const auto deadline = Clock::now() + kDeadline;
  pollfd fds[2] = {{master, POLLIN, 0}, {out_pipe[0], POLLIN, 0}};
  bool out_open = true;
  while (Clock::now() < deadline) {
    if (poll(fds, 2, 100) < 0) break;
    char chunk[4096];
    if (fds[0].revents != 0) {
      const ssize_t n = read(master, chunk, sizeof chunk);
      if (n > 0) screen_bytes.append(chunk, static_cast<std::size_t>(n));
    }
    if (out_open && fds[1].revents != 0) {
      const ssize_t n = read(out_pipe[0], chunk, sizeof chunk);
      if (n > 0) {
        run->out.append(chunk, static_cast<std::size_t>(n));
      } else {
        out_open = false;
        // Takes the pipe out of the poll set; a pipe at end of file would otherwise be ready at
        // once each time and make the loop spin.
        fds[1].fd = -1;
      }
    }
    // Standard output closes when the driver ends; the terminal's bytes are
    // all in by then, and a last read takes what is left.
    if (!out_open && (fds[0].revents & POLLIN) == 0) break;
  }
  int status = 0;
  if (out_open) {
    ADD_FAILURE() << "the driver did not finish in time";
    kill(pid, SIGKILL);
  }
  waitpid(pid, &status, 0);
  run->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read only after waitpid, so that whatever the driver restores on its way out is included.
  EXPECT_EQ(tcgetattr(slave, modes_after), 0);
  close(out_pipe[0]);
  close(slave);
  close(master);
  return screen_bytes;
}

// A size of 0 by 0 is what a terminal reports when nobody has set one. The 81 characters then show
// the assumed width: 80 on the first row, one on the second, and the cursor on the third. Rows and
// columns in the escape sequences count from 1.
TEST(ConsoleOnPty, TerminalWithoutASizeIsDrawnAsEightyByTwentyFive) {
  DriverRun run;
  termios before{};
  termios after{};
  const std::string bytes = run_on_pty(0, 0, {std::string(81, 'w')}, &run, &before, &after);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  // The 81st character goes to the second row; the terminal's own wrap is
  // never relied on.
  EXPECT_THAT(bytes, testing::HasSubstr(std::string(80, 'w') + "\x1b[2;1Hw\x1b[3;1H"));
  // The last thing sent is the attribute reset, so text printed after the driver does not inherit
  // its colour.
  EXPECT_THAT(bytes, testing::EndsWith("\x1b[0m"));
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// With 33 columns the 34th character must move down. A width this odd cannot be mistaken for the
// fallback of 80.
TEST(ConsoleOnPty, TerminalSizeDecidesWhereLinesWrap) {
  DriverRun run;
  termios before{};
  termios after{};
  const std::string bytes = run_on_pty(33, 7, {std::string(34, 'v')}, &run, &before, &after);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(bytes, testing::HasSubstr(std::string(33, 'v') + "\x1b[2;1Hv\x1b[3;1H"));
}

// The console driver in a pane of its own.
class DriverPane : public test::Pane {
 public:
  DriverPane(int columns, int rows, const std::vector<std::string>& args,
             const std::string& environment = "")
      : Pane(CONSOLE_DRIVER, columns, rows, args, environment) {}
};

using test::command_output;
using test::expect_pane_shows;
using test::model_of;
using test::PaneCells;
using test::parse_capture;
using test::quoted;
using test::tmux_available;

// Lines picked for their lengths. Those of 40 and 80 characters exactly fill rows of the two pane
// widths used below, empty ones check bare line ends, and the whole set is too long for a pane of
// ten rows, so it scrolls there.
std::vector<std::string> sample_lines() {
  std::vector<std::string> lines = {
      "Welcome to the Generalized-Tribonacci sound generator",
      "Usage: pelnoro a b c x0 x1 x2 n m l",
      "      \\a*GT(x-3)+b*GT(x-2)+c*GT(x-1) if x>2",
      "",
      std::string(40, '4'),
      std::string(80, '8'),
      "e.g.: pelnoro 1 -1.1 1 1 1 6 100 9.42477 0",
  };
  // Lengths go from 30 to 177 in steps of 21, each with its own letter. At 80 columns the last
  // line takes three rows: 80, 80 and 17 characters.
  for (int k = 0; k < 8; ++k) lines.push_back(std::string(30 + 21 * k, static_cast<char>('a' + k)));
  lines.push_back("");
  return lines;
}

class ConsoleInTmux : public testing::TestWithParam<std::pair<int, int>> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running, so no pane is opened without tmux.
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_P(ConsoleInTmux, ScreenMatchesTheModelAndTheTerminalIsGivenBack) {
  const auto [columns, rows] = GetParam();
  const std::vector<std::string> lines = sample_lines();
  std::vector<std::string> args = {"--"};
  args.insert(args.end(), lines.begin(), lines.end());
  DriverPane pane(columns, rows, args);
  ASSERT_EQ(pane.wait_for_exit(), 0);
  // No --colour is passed, so the model is given 9, the text colour expected of the driver by
  // default.
  expect_pane_shows(pane, model_of(columns, rows, 9, lines), true);
  EXPECT_EQ(pane.file("out"), "") << "redirected standard output must not capture the console";
  EXPECT_EQ(pane.file("err"), "");
  EXPECT_EQ(pane.file("before"), pane.file("after"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConsoleInTmux,
                         testing::Values(std::make_pair(80, 25), std::make_pair(40, 10)));

class ConsoleInTmuxPane : public testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(ConsoleInTmuxPane, NoColorKeepsTheLayoutWithoutColours) {
  const std::vector<std::string> lines = sample_lines();
  // Colour 12 is asked for on purpose: NO_COLOR has to win over an explicit choice as well as over
  // the default.
  std::vector<std::string> args = {"--colour", "12", "--"};
  args.insert(args.end(), lines.begin(), lines.end());
  DriverPane pane(40, 10, args, "NO_COLOR=1");
  ASSERT_EQ(pane.wait_for_exit(), 0);
  expect_pane_shows(pane, model_of(40, 10, 12, lines), false);
}

TEST_F(ConsoleInTmuxPane, DumbTerminalGetsPlainLines) {
  DriverPane pane(40, 10, {"--", "first line", "", "third"}, "TERM=dumb");
  ASSERT_EQ(pane.wait_for_exit(), 0);
  const std::string capture = pane.capture();
  // Not one escape character may reach a dumb terminal, neither for colour nor for cursor moves.
  EXPECT_EQ(capture.find('\x1b'), std::string::npos) << capture;
  EXPECT_THAT(capture, testing::StartsWith("first line\n\nthird\n"));
}

TEST_F(ConsoleInTmuxPane, CtrlCDuringOutputStopsAfterTheLineBeingWritten) {
  DriverPane pane(40, 10, {"--pause-ms", "1000", "--", "L1", "L2", "L3", "L4"});
  // Waits until L1 is really on the screen; a key sent sooner could arrive before the driver has
  // set up its console.
  ASSERT_TRUE(pane.wait_for_screen("L1"));
  // tmux types the key into the pane, so the break comes from the terminal's own handling of
  // Ctrl-C and not from a kill as in the tests without a terminal.
  pane.tmux("send-keys -t 0 C-c");
  ASSERT_EQ(pane.wait_for_exit(), 255);
  const PaneCells cells = parse_capture(pane.capture(), 40, 10);
  // Counts the lines shown from the top, which depends on when the key lands. With L1 and L2 on
  // the screen it is 2, so row 2 must hold ^C, the rows from 3 on must be blank and the cursor
  // must stand at row 3, column 0.
  int shown = 0;
  while (shown < 4 && cells.text[shown].starts_with("L" + std::to_string(shown + 1))) ++shown;
  ASSERT_GE(shown, 1);
  ASSERT_LT(shown, 4) << "output must stop before the last line";
  EXPECT_EQ(cells.text[shown], "^C" + std::string(38, ' '));
  EXPECT_EQ(cells.attr[shown][0], 0x09);  // in the text attribute
  for (int row = shown + 1; row < 10; ++row) EXPECT_EQ(cells.text[row], std::string(40, ' '));
  EXPECT_EQ(pane.cursor(), std::make_pair(shown + 1, 0));
  EXPECT_EQ(pane.file("before"), pane.file("after"));
}

TEST_F(ConsoleInTmuxPane, CtrlCDuringAWaitIsActedOnAtExitAndKeysAreNotEchoed) {
  DriverPane pane(40, 10, {"--wait-ms", "1500", "--", "A", "B"});
  ASSERT_TRUE(pane.wait_for_screen("B"));
  // The modes are read while the driver is still in its wait of 1500 ms, as they are put back when
  // it ends. Splitting at white space lets each setting be looked up as one word.
  std::istringstream settings(command_output("stty -a -F " + quoted(pane.pane_tty())));
  const std::vector<std::string> running{std::istream_iterator<std::string>(settings), {}};
  // With isig Ctrl-C still raises the signal, while -echo and -echoctl keep typed keys and the
  // terminal's own ^C off the screen. With noflsh the signal does not throw away input already
  // typed.
  EXPECT_THAT(running, testing::IsSupersetOf({"-echo", "-echoctl", "noflsh", "isig", "icanon"}));
  // The letters go first: had they been echoed, they would stand on row 2 ahead of the driver's
  // ^C, and the check of that row would fail.
  pane.tmux("send-keys -t 0 xyz C-c");
  ASSERT_EQ(pane.wait_for_exit(), 255);
  const PaneCells cells = parse_capture(pane.capture(), 40, 10);
  EXPECT_EQ(cells.text[0].substr(0, 2), "A ");
  EXPECT_EQ(cells.text[1].substr(0, 2), "B ");
  EXPECT_EQ(cells.text[2].substr(0, 3), "^C ");
  for (int row = 3; row < 10; ++row) EXPECT_EQ(cells.text[row], std::string(40, ' '));
  EXPECT_EQ(pane.file("before"), pane.file("after"));
}

}  // namespace
}  // namespace pelnoro
