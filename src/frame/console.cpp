#include "frame/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "frame/checked.h"
#include "frame/frame.h"
#include "frame/painter.h"
#include "frame/screen.h"
#include "platform/terminal.h"

namespace pelnoro {

volatile std::sig_atomic_t break_pending = 0;

namespace {

// The PC's 80 x 25 colour text mode, for a terminal that gives no size.
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
// A terminal cannot be asked for the attribute under its cursor; its text
// shows in its default colours, which stand for the PC's grey on black.
constexpr std::uint8_t kTerminalAttribute = 0x07;
// The text file's error for output to a file not open for output.
constexpr std::uint16_t kFileNotOpenForOutput = 105;
constexpr std::uint16_t kBreakExitCode = 255;
constexpr std::string_view kBreakEcho = "^C\r\n";

struct Console {
  bool open = false;
  int fd = -1;  // where the screen is drawn
  bool is_terminal = false;
  TerminalStyle style = TerminalStyle::plain;
  std::optional<TextScreen> screen;
  std::optional<TerminalPainter> painter;
  OutputBuffer output;
};

Console console;
std::uint16_t io_result = 0;

// Read by the stop handler; set before it is installed.
bool modes_changed = false;
termios user_modes{};
termios running_modes{};
bool stop_handled = false;
struct sigaction saved_stop_action {};

extern "C" void on_break(int) {
  break_pending = 1;
}

// Ctrl-Z: the user's terminal settings while stopped, ours again once
// continued in the foreground.
extern "C" void on_stop(int) {
  const int saved_errno = errno;
  platform::terminal_set_modes(console.fd, user_modes);
  if (console.style != TerminalStyle::plain)
    platform::write_all(console.fd, platform::kResetAttributes, &os_break_pending);

  struct sigaction stop_now {};
  stop_now.sa_handler = SIG_DFL;
  sigemptyset(&stop_now.sa_mask);
  sigaction(SIGTSTP, &stop_now, nullptr);
  sigset_t stop_signal;
  sigemptyset(&stop_signal);
  sigaddset(&stop_signal, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
  raise(SIGTSTP);

  // Continued.
  sigprocmask(SIG_BLOCK, &stop_signal, nullptr);
  struct sigaction handler {};
  handler.sa_handler = on_stop;
  sigemptyset(&handler.sa_mask);
  sigaction(SIGTSTP, &handler, nullptr);
  if (platform::terminal_in_foreground(console.fd)) {
    platform::terminal_set_modes(console.fd, running_modes);
  }
  errno = saved_errno;
}

void install(int signal_number, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, previous);
}

void take_over_terminal() {
  if (!platform::terminal_in_foreground(console.fd) ||
      !platform::terminal_get_modes(console.fd, &user_modes)) {
    return;
  }
  running_modes = platform::run_modes(user_modes);
  modes_changed = platform::terminal_set_modes(console.fd, running_modes);
  if (!modes_changed) return;
  struct sigaction current {};
  sigaction(SIGTSTP, nullptr, &current);
  // A process started with stops ignored has no job control to cooperate with.
  if (current.sa_handler == SIG_IGN) return;
  install(SIGTSTP, on_stop, &saved_stop_action);
  stop_handled = true;
}

void give_back_terminal() {
  if (stop_handled) {
    sigaction(SIGTSTP, &saved_stop_action, nullptr);
    stop_handled = false;
  }
  console_restore_terminal_now();
  if (console.is_terminal) close(console.fd);
  console.fd = -1;
}

// Puts chars on the screen and shows them, in one write.
void draw(std::string_view chars) {
  if (chars.empty()) return;
  TextScreen& screen = *console.screen;
  if (console.style == TerminalStyle::plain) {
    screen.write(chars, nullptr);
    platform::write_all(console.fd, plain_lines(chars), &os_break_pending);
    return;
  }
  console.painter->begin();
  screen.write(chars, &*console.painter);
  platform::write_all(console.fd, console.painter->end(screen.cursor_row(), screen.cursor_column()),
                      &os_break_pending);
}

void poll_break() {
  if (break_pending == 0) return;
  break_pending = 0;
  if (console.is_terminal) platform::terminal_discard_input(console.fd);
  draw(kBreakEcho);
  halt(kBreakExitCode);
}

// The standard-output driver's write-out and flush.
void write_out(std::string_view chars) {
  draw(chars);
  poll_os_break();
  poll_break();
}

bool env_is(const char* name, std::string_view value) {
  const char* text = std::getenv(name);
  return text != nullptr && value == text;
}

bool env_set(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0';
}

}  // namespace

void console_init() {
  console.fd = platform::terminal_open();
  console.is_terminal = console.fd >= 0;
  if (!console.is_terminal) console.fd = STDERR_FILENO;

  if (!console.is_terminal || env_is("TERM", "dumb")) {
    console.style = TerminalStyle::plain;
  } else if (env_set("NO_COLOR")) {
    console.style = TerminalStyle::monochrome;
  } else {
    console.style = TerminalStyle::colour;
  }

  platform::TerminalSize size{0, 0};
  if (console.is_terminal) size = platform::terminal_size(console.fd);
  if (size.columns <= 0 || size.rows <= 0) size = {kDefaultColumns, kDefaultRows};
  console.screen.emplace(size.columns, size.rows, startup_attribute(kTerminalAttribute));
  if (console.style != TerminalStyle::plain) {
    console.painter.emplace(console.style, size.rows);
  }

  break_pending = 0;
  io_result = 0;
  if (console.is_terminal) take_over_terminal();
  install(SIGINT, on_break, nullptr);
  console.open = true;
}

void clear_screen() {
  if (!console.open) return;
  TextScreen& screen = *console.screen;
  if (console.style == TerminalStyle::plain) {
    screen.clear(nullptr);
    return;
  }
  console.painter->begin();
  screen.clear(&*console.painter);
  platform::write_all(console.fd, console.painter->end(screen.cursor_row(), screen.cursor_column()),
                      &os_break_pending);
}

void set_text_color(std::uint8_t colour) {
  if (console.open) console.screen->set_text_color(colour);
}

void write_line(std::string_view text) {
  if (io_result != 0) return;
  if (!console.open) {
    io_result = kFileNotOpenForOutput;
    return;
  }
  console.output.put_line(text, write_out);
}

void check_io(std::source_location where) {
  if (io_result != 0) run_error(io_result, location_of(where));
}

void console_close() {
  if (!console.open) return;
  // Every line ended with a flush, so nothing is left to write out; a break
  // still pending is acted on here, and its halt comes back through this
  // function, which then finishes below.
  poll_break();
  console.open = false;
  give_back_terminal();
}

void console_restore_terminal_now() {
  if (console.fd < 0) return;
  if (console.style != TerminalStyle::plain) {
    platform::write_all(console.fd, platform::kResetAttributes, &os_break_pending);
  }
  if (modes_changed) {
    platform::terminal_set_modes(console.fd, user_modes);
    modes_changed = false;
  }
}

}  // namespace pelnoro
