#include "frame/frame.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/console.h"
#include "platform/audio.h"

namespace pelnoro {

volatile std::sig_atomic_t os_break_pending = 0;

namespace {

// The dispositions the frame saves at start and writes back at exit: the
// break key, the operating system's break signals, the divide fault, and the
// ones the console or the frame change for their own use.
constexpr std::array kSavedSignals{SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGFPE,
                                   SIGPIPE, SIGTSTP, SIGCONT, SIGTTOU, SIGWINCH};

struct Frame {
  std::string tail;
  std::string program_path;
  CommandLine line;
  std::array<struct sigaction, kSavedSignals.size()> saved{};
  bool saved_valid = false;
  bool audio_closed = false;
  std::string diagnostics;  // lines for standard error, printed last
  std::uint16_t exit_code = 0;
  Location error_location{0, 0};
};

Frame frame;

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing sensible left to do with a failing stream
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void add_diagnostic(const std::string& message) {
  if (!message.empty()) frame.diagnostics += "pelnoro: " + message + "\n";
}

// Formats "Runtime error NNN at SSSS:OOOO." CR LF into out; returns its length.
// Async-signal-safe: no allocation, no locale.
std::size_t format_error_line(std::uint16_t code, Location where, char* out) {
  constexpr const char* kHex = "0123456789ABCDEF";
  std::size_t n = 0;
  auto put = [&](const char* s) {
    while (*s) out[n++] = *s++;
  };
  auto put_hex4 = [&](std::uint16_t v) {
    for (int shift = 12; shift >= 0; shift -= 4) out[n++] = kHex[(v >> shift) & 0xF];
  };
  const unsigned low = code & 0xFFu;
  put("Runtime error ");
  out[n++] = static_cast<char>('0' + low / 100);
  out[n++] = static_cast<char>('0' + low / 10 % 10);
  out[n++] = static_cast<char>('0' + low % 10);
  put(" at ");
  put_hex4(where.segment);
  out[n++] = ':';
  put_hex4(where.offset);
  put(".\r\n");
  return n;
}

void restore_dispositions() {
  if (!frame.saved_valid) return;
  for (std::size_t i = 0; i < kSavedSignals.size(); ++i)
    sigaction(kSavedSignals[i], &frame.saved[i], nullptr);
  frame.saved_valid = false;
}

extern "C" void on_os_break(int) { os_break_pending = 1; }

// Until the console installs its own, the break key is only remembered; the
// console acts on it at its first write-out.
extern "C" void on_early_break(int) { break_pending = 1; }

// A processor divide fault: the arithmetic checks every divisor, so this
// only happens on a defect. Report it as error 200 at the faulting
// instruction (its offset from the program's first instruction) and end.
extern "C" void on_divide_fault(int, siginfo_t* info, void*) {
  const auto pc = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const auto base = reinterpret_cast<std::uintptr_t>(&on_divide_fault);
  const auto delta = static_cast<std::uint32_t>(pc - base);
  Location where{static_cast<std::uint16_t>(delta >> 16), static_cast<std::uint16_t>(delta)};
  if (where.segment == 0 && where.offset == 0) where.offset = 1;
  console_restore_terminal_now();
  char line[40];
  write_all(STDOUT_FILENO, line, format_error_line(200, where, line));
  _exit(200);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a sleeping wait must wake on the signal
  sigaction(sig, &sa, nullptr);
}

std::string own_path(const char* argv0) {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
  return argv0 ? argv0 : "";
}

[[noreturn]] void exit_sequence(std::uint16_t code, Location where) {
  // The operating system's break signal ends any run, silently, with 255.
  if (os_break_pending) {
    code = 255;
    where = Location{0, 0};
  }
  frame.exit_code = code;
  frame.error_location = where;

  // The tones already started are heard (or written) whole before anything
  // else is shown; a stop by the operating system silences them at once.
  if (!frame.audio_closed) {
    frame.audio_closed = true;
    platform::AudioStatus status = platform::audio_close(os_break_pending == 0);
    add_diagnostic(status.message);
    if (!status.ok && frame.exit_code == 0) frame.exit_code = kExitEnvironment;
    // A break that came while the last tones were still to be heard ends
    // the run as any other: the sound stopped, silently, with 255.
    if (os_break_pending) {
      frame.exit_code = 255;
      frame.error_location = Location{0, 0};
    }
  }
  // Closing standard output lets the console act on a pending break; it
  // then re-enters here with halt(255) and this sequence never resumes.
  console_close();
  restore_dispositions();
  if (frame.error_location.segment != 0 || frame.error_location.offset != 0) {
    char line[40];
    write_all(STDOUT_FILENO, line, format_error_line(frame.exit_code, frame.error_location, line));
  }
  write_all(STDERR_FILENO, frame.diagnostics.data(), frame.diagnostics.size());
  _exit(frame.exit_code & 0xFF);
}

}  // namespace

void frame_init(int argc, char** argv) {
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
  frame.tail = make_command_tail(argc, argv);
  frame.program_path = own_path(argc > 0 ? argv[0] : nullptr);
  frame.line = CommandLine{frame.tail, frame.program_path};

  // The program opens devices and writes files on the user's behalf; it must
  // never do so with borrowed privileges.
  if (getuid() != geteuid() || getgid() != getegid()) {
    static constexpr char kMessage[] = "pelnoro: refusing to run set-user-ID or set-group-ID\n";
    write_all(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(kExitEnvironment);
  }

  for (std::size_t i = 0; i < kSavedSignals.size(); ++i)
    sigaction(kSavedSignals[i], nullptr, &frame.saved[i]);
  frame.saved_valid = true;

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

  platform::AudioStatus status = platform::audio_open(std::getenv("PELNORO_AUDIO"));
  if (!status.ok) {
    frame.audio_closed = true;
    restore_dispositions();
    std::string line = "pelnoro: " + status.message + "\n";
    write_all(STDERR_FILENO, line.data(), line.size());
    _exit(kExitEnvironment);
  }
  report_warning(status.message);
}

const CommandLine& command_line() {
  return frame.line;
}

void halt(std::uint16_t code) {
  exit_sequence(code, Location{0, 0});
}

void run_error(std::uint16_t code, Location where) {
  exit_sequence(code, where);
}

void poll_os_break() {
  if (os_break_pending) halt(255);
}

void report_warning(const std::string& message) {
  if (message.empty()) return;
  // Seen at once where it cannot mix with the screen.
  if (!isatty(STDERR_FILENO)) {
    std::string line = "pelnoro: " + message + "\n";
    write_all(STDERR_FILENO, line.data(), line.size());
  } else {
    add_diagnostic(message);
  }
}

void stop_for_output_failure(const std::string& message) {
  add_diagnostic(message);
  if (!frame.audio_closed) {
    frame.audio_closed = true;
    add_diagnostic(platform::audio_close(false).message);
  }
  exit_sequence(kExitEnvironment, Location{0, 0});
}

}  // namespace pelnoro
