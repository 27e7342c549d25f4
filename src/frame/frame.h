// Start-up, the normal exit and the run-time error stop. Every way out of the
// program goes through the exit sequence here.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

#include "numeric/convert.h"

namespace pelnoro {

// Where a run-time error was raised: a 16-bit number for the source file and
// the line of the call. 0000:0000 means "no run-time error".
struct Location {
  std::uint16_t segment;
  std::uint16_t offset;
};

// Exit code for a problem with the process's environment (e.g. the sound
// output could not be opened), reported before the screen is touched.
inline constexpr int kExitEnvironment = 2;

// Prepares the process (signal hooks, standard streams), records the command
// line, opens the sound output (exits with kExitEnvironment if that fails,
// before anything is shown).
void frame_init(int argc, char** argv);

// The command line recorded by frame_init.
const CommandLine& command_line();

// The only ways the program ends: the exit sequence, then the process ends
// with the low 8 bits of code. run_error's sequence prints the run-time error
// line.
[[noreturn]] void halt(std::uint16_t code);
[[noreturn]] void run_error(std::uint16_t code, Location where);

// Set (only) by the handler of SIGTERM, SIGHUP and SIGQUIT: the operating
// system asks the run to end now, silently, with exit code 255.
extern volatile std::sig_atomic_t os_break_pending;

// "Runtime error NNN at SSSS:OOOO." and CR LF, into out (at least
// kErrorLineCapacity bytes); returns its length. Async-signal-safe.
inline constexpr std::size_t kErrorLineCapacity = 40;
std::size_t format_error_line(std::uint16_t code, Location where, char* out);

// Ends the run with halt(255) if the operating system's break signal came.
void poll_os_break();

// A warning about the process's environment (e.g. the sound output fell
// back to silence): shown at once when standard error is not the terminal,
// else after the terminal is restored at exit.
void report_warning(const std::string& message);

// The sound output cannot go on (e.g. the disk is full): ends the run with
// exit code kExitEnvironment, the message on standard error.
[[noreturn]] void stop_for_output_failure(const std::string& message);

}  // namespace pelnoro
