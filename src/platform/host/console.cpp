/*
 * Shows a text screen on a terminal, or sends plain lines to standard error when no terminal can
 * be opened. Opening chooses the descriptor and style, then changes the terminal modes and
 * installs the signal handlers. Clears and writes then pass through draw, which applies each
 * change to the screen and paints it unless the style is plain. The signal handlers share the
 * file's static state with this code, so the order of setup and teardown matters.
 */
#include "platform/host/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "frame/console.h"
#include "frame/frame.h"
#include "frame/host.h"
#include "platform/host/screen_painter.h"
#include "platform/host/terminal_io.h"

namespace pelnoro::platform {
namespace {

// A terminal cannot be asked for the attribute under its cursor; its text
// shows in its default colours, which stand for the PC's grey on black.
constexpr std::uint8_t kTerminalAttribute = 0x07;

struct Display {
  int fd = -1;  // where the screen is drawn
  bool is_terminal = false;
  TerminalStyle style = TerminalStyle::plain;
  std::optional<TerminalPainter> painter;
};

Display display;

// Read by the stop handler; set before it is installed.
bool modes_changed = false;
// Both are filled by take_over_terminal and hold real settings only once it has read the terminal.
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
  // The calls below may change errno, which the interrupted code may be about to read.
  const int saved_errno = errno;
  terminal_set_modes(display.fd, user_modes);
  if (display.style != TerminalStyle::plain)
    write_all(display.fd, kResetAttributes, &os_break_pending);

  // SIGTSTP is blocked while its own handler runs, so raising it stops the process only after the
  // default action is back and the signal is unblocked.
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
  // The signal is blocked again by now, so a second Ctrl-Z waits for this handler instead of
  // taking the default action.
  struct sigaction handler {};
  handler.sa_handler = on_stop;
  sigemptyset(&handler.sa_mask);
  sigaction(SIGTSTP, &handler, nullptr);
  // In the background the terminal belongs to another job, whose modes must not be disturbed.
  if (terminal_in_foreground(display.fd)) {
    terminal_set_modes(display.fd, running_modes);
  }
  errno = saved_errno;
}

// No SA_RESTART flag is set, so a blocking call that a signal interrupts can fail with EINTR. A
// null previous discards the old action.
void install(int signal_number, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, previous);
}

void take_over_terminal() {
  if (!terminal_in_foreground(display.fd) || !terminal_get_modes(display.fd, &user_modes)) {
    return;
  }
  running_modes = run_modes(user_modes);
  modes_changed = terminal_set_modes(display.fd, running_modes);
  if (!modes_changed) return;
  struct sigaction current {};
  sigaction(SIGTSTP, nullptr, &current);
  // A process started with stops ignored has no job control to cooperate with.
  if (current.sa_handler == SIG_IGN) return;
  install(SIGTSTP, on_stop, &saved_stop_action);
  stop_handled = true;
}

bool env_is(const char* name, std::string_view value) {
  const char* text = std::getenv(name);
  return text != nullptr && value == text;
}

// An empty value counts as unset: "NO_COLOR=" keeps colour.
bool env_set(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0';
}

// Runs change (a TextScreen operation told of by an observer) and shows its
// effect in one write.
template <class Change>
void draw(TextScreen& screen, Change change) {
  if (display.style == TerminalStyle::plain) {
    change(nullptr);
    return;
  }
  // Built on the first draw, because the row count comes from the screen, which console_open does
  // not receive.
  if (!display.painter) display.painter.emplace(display.style, screen.rows());
  display.painter->begin();
  change(&*display.painter);
  write_all(display.fd, display.painter->end(screen.cursor_row(), screen.cursor_column()),
            &os_break_pending);
}

}  // namespace

void console_restore_terminal_now() {
  if (display.fd < 0) return;
  if (display.style != TerminalStyle::plain) {
    write_all(display.fd, kResetAttributes, &os_break_pending);
  }
  if (modes_changed) {
    terminal_set_modes(display.fd, user_modes);
    modes_changed = false;
  }
}

}  // namespace pelnoro::platform

namespace pelnoro::host {

using namespace platform;

ConsoleStart console_open() {
  display.fd = terminal_open();
  display.is_terminal = display.fd >= 0;
  if (!display.is_terminal) display.fd = STDERR_FILENO;

  if (!display.is_terminal || env_is("TERM", "dumb")) {
    display.style = TerminalStyle::plain;
  } else if (env_set("NO_COLOR")) {
    display.style = TerminalStyle::monochrome;
  } else {
    display.style = TerminalStyle::colour;
  }

  TerminalSize size{0, 0};
  if (display.is_terminal) size = terminal_size(display.fd);
  // on_stop reads the descriptor and style, so both are settled before this call can install it.
  if (display.is_terminal) take_over_terminal();
  install(SIGINT, on_break, nullptr);
  return {size.columns, size.rows, kTerminalAttribute};
}

void console_clear(TextScreen& screen) {
  draw(screen, [&](ScreenObserver* observer) { screen.clear(observer); });
}

void console_write(TextScreen& screen, std::string_view chars) {
  draw(screen, [&](ScreenObserver* observer) { screen.write(chars, observer); });
  if (display.style == TerminalStyle::plain) {
    write_all(display.fd, plain_lines(chars), &os_break_pending);
  }
}

void console_discard_input() {
  if (display.is_terminal) terminal_discard_input(display.fd);
}

void console_close() {
  // The handler goes first: a stop after the modes were restored would otherwise apply
  // running_modes again on continuing.
  if (stop_handled) {
    sigaction(SIGTSTP, &saved_stop_action, nullptr);
    stop_handled = false;
  }
  console_restore_terminal_now();
  // Standard error, the fallback descriptor, was not opened here and stays open.
  if (display.is_terminal) close(display.fd);
  display.fd = -1;
}

}  // namespace pelnoro::host
