// The frame's process on Linux: standard streams, signal dispositions, the
// processor's divide fault, standard output and error, the exit.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>

#include "frame/console.h"
#include "frame/frame.h"
#include "frame/host.h"
#include "platform/host/console.h"
#include "platform/host/terminal_io.h"

namespace pelnoro::host {
namespace {

// The dispositions saved at start and written back at exit: the break key,
// the operating system's break signals, the divide fault, and the ones the
// console or the frame change for their own use.
constexpr std::array kSavedSignals{SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGFPE,
                                   SIGPIPE, SIGTSTP, SIGCONT, SIGTTOU, SIGWINCH};

std::array<struct sigaction, kSavedSignals.size()> saved{};
bool saved_valid = false;

extern "C" void on_os_break(int) {
  os_break_pending = 1;
}

// Until the console is up the break key is only remembered; the console acts
// on it at its first write-out.
extern "C" void on_early_break(int) {
  break_pending = 1;
}

// A processor divide fault: the arithmetic checks every divisor, so this
// only happens on a defect. Report it as error 200 at the faulting
// instruction (its offset from the program's first instruction) and end.
extern "C" void on_divide_fault(int, siginfo_t* info, void*) {
  const auto pc = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const auto base = reinterpret_cast<std::uintptr_t>(&on_divide_fault);
  const auto delta = static_cast<std::uint32_t>(pc - base);
  Location where{static_cast<std::uint16_t>(delta >> 16), static_cast<std::uint16_t>(delta)};
  if (where.segment == 0 && where.offset == 0) where.offset = 1;
  platform::console_restore_terminal_now();
  char line[kErrorLineCapacity];
  platform::write_all(STDOUT_FILENO, {line, format_error_line(200, where, line)});
  _exit(200);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a sleeping wait must wake on the signal
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void prepare_process() {
  // A standard stream the caller closed must not lend its number to a file
  // the program opens (console lines would land in a trace).
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
      }
    }
  }

  // The program opens devices and writes files on the user's behalf; it must
  // never do so with borrowed privileges.
  if (getuid() != geteuid() || getgid() != getegid()) {
    platform::write_all(STDERR_FILENO, "pelnoro: refusing to run set-user-ID or set-group-ID\n");
    _exit(kExitEnvironment);
  }

  for (std::size_t i = 0; i < kSavedSignals.size(); ++i)
    sigaction(kSavedSignals[i], nullptr, &saved[i]);
  saved_valid = true;

  install(SIGINT, on_early_break);
  install(SIGTERM, on_os_break);
  install(SIGHUP, on_os_break);
  install(SIGQUIT, on_os_break);
  // A vanished reader must not kill the process before it has cleaned up.
  install(SIGPIPE, SIG_IGN);
  struct sigaction fault {};
  fault.sa_sigaction = on_divide_fault;
  sigemptyset(&fault.sa_mask);
  fault.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigaction(SIGFPE, &fault, nullptr);
}

std::string program_path(const char* argv0) {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
  return argv0 ? argv0 : "";
}

const char* audio_spec() {
  return std::getenv("PELNORO_AUDIO");
}

void restore_process() {
  if (!saved_valid) return;
  for (std::size_t i = 0; i < kSavedSignals.size(); ++i)
    sigaction(kSavedSignals[i], &saved[i], nullptr);
  saved_valid = false;
}

void write_error_line(std::string_view line) {
  // A failing stream is not worth more than the exit code that follows.
  platform::write_all(STDOUT_FILENO, line);
}

void write_diagnostics(std::string_view lines) {
  platform::write_all(STDERR_FILENO, lines);
}

bool diagnostics_shown_at_once() {
  // Standard error on the terminal would write into the screen.
  return !isatty(STDERR_FILENO);
}

void exit_process(int code) {
  _exit(code);
}

}  // namespace pelnoro::host
