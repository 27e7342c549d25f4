// What the frame needs from the system it runs on. The frame's own rules (the
// order of the exit sequence, the run-time error line, the console's buffer,
// wrap, scroll and break key) are the same everywhere; each system's
// outermost layer defines these functions: platform/ for Linux, web/ for the
// browser. The frame calls them only from the places its comments name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/screen.h"

namespace pelnoro::host {

// The first step of frame_init: the process's standard streams and its
// signal handling. May end the process (exit code kExitEnvironment) when it
// cannot run safely.
void prepare_process();
// param_str(0): the path of the running program.
std::string program_path(const char* argv0);
// Where the sound goes, in the grammar of sound/audio_spec.h; null for auto.
const char* audio_spec();
// The exit sequence: puts back what prepare_process changed.
void restore_process();
// The run-time error line, to wherever standard output goes.
void write_error_line(std::string_view line);
// Lines about the environment, each "pelnoro: ..." and a line end.
void write_diagnostics(std::string_view lines);
// False when such lines would mix with the screen: they wait for the end.
bool diagnostics_shown_at_once();
[[noreturn]] void exit_process(int code);

// The screen as the console finds it at start-up.
struct ConsoleStart {
  int columns;             // 0 when the display does not tell
  int rows;                // 0 when the display does not tell
  std::uint8_t attribute;  // the attribute under the cursor
};

// console_init: opens the display and installs the break key's hook, which
// sets break_pending (frame/console.h).
ConsoleStart console_open();
// Shows screen after screen.clear / screen.write(chars), which these make.
void console_clear(TextScreen& screen);
void console_write(TextScreen& screen, std::string_view chars);
// Drops keys typed but not yet read; when a break is acted on.
void console_discard_input();
// The exit sequence: gives the display back as the user had it.
void console_close();

}  // namespace pelnoro::host
