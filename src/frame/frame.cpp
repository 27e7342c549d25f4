#include "frame/frame.h"

#include <string>

#include "frame/console.h"
#include "frame/host.h"
#include "sound/audio.h"

namespace pelnoro {

volatile std::sig_atomic_t os_break_pending = 0;

namespace {

struct Frame {
  std::string tail;
  std::string program_path;
  CommandLine line;
  bool audio_closed = false;
  bool sound_whole = false;  // every tone was heard, or its file kept, whole
  std::string diagnostics;   // lines for standard error, shown last
  std::uint16_t exit_code = 0;
  Location error_location{0, 0};
};

Frame frame;

std::string diagnostic_line(const std::string& message) {
  return "pelnoro: " + message + "\n";
}

void add_diagnostic(const std::string& message) {
  if (!message.empty()) frame.diagnostics += diagnostic_line(message);
}

[[noreturn]] void exit_sequence(std::uint16_t code, Location where) {
  frame.exit_code = code;
  frame.error_location = where;

  // The tones already started are heard (or written) whole before anything
  // else is shown; a stop by the operating system silences them at once.
  if (!frame.audio_closed) {
    frame.audio_closed = true;
    sound::AudioStatus status = sound::audio_close(os_break_pending == 0, os_break_pending);
    add_diagnostic(status.message);
    if (!status.ok && frame.exit_code == 0) frame.exit_code = kExitEnvironment;
    frame.sound_whole = status.ok && !status.stopped;
  }
  // The operating system's break signal ends any run silently with 255, also
  // one that came while the last tones were still to be heard; once they
  // were heard or their file kept, it comes too late to change the end.
  if (os_break_pending && !frame.sound_whole) {
    frame.exit_code = 255;
    frame.error_location = Location{0, 0};
  }
  // Closing standard output lets the console act on a pending break; it
  // then re-enters here with halt(255) and this sequence never resumes.
  console_close();
  host::restore_process();
  if (frame.error_location.segment != 0 || frame.error_location.offset != 0) {
    char line[kErrorLineCapacity];
    host::write_error_line({line, format_error_line(frame.exit_code, frame.error_location, line)});
  }
  host::write_diagnostics(frame.diagnostics);
  host::exit_process(frame.exit_code & 0xFF);
}

}  // namespace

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

void frame_init(int argc, char** argv) {
  host::prepare_process();
  frame.tail = make_command_tail(argc, argv);
  frame.program_path = host::program_path(argc > 0 ? argv[0] : nullptr);
  frame.line = CommandLine{frame.tail, frame.program_path};

  sound::AudioStatus status = sound::audio_open(host::audio_spec(), frame.tail);
  if (!status.ok) {
    frame.audio_closed = true;
    host::restore_process();
    host::write_diagnostics(diagnostic_line(status.message));
    host::exit_process(kExitEnvironment);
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
  if (host::diagnostics_shown_at_once()) {
    host::write_diagnostics(diagnostic_line(message));
  } else {
    add_diagnostic(message);
  }
}

void stop_for_output_failure(const std::string& message) {
  add_diagnostic(message);
  if (!frame.audio_closed) {
    frame.audio_closed = true;
    add_diagnostic(sound::audio_close(false).message);
  }
  exit_sequence(kExitEnvironment, Location{0, 0});
}

}  // namespace pelnoro
