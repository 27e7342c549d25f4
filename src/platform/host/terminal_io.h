// The user's terminal: the controlling tty, its size and settings, the control
// sequences that draw on it, and writing bytes to it. Nothing here prints to
// the process's own streams or exits.
#pragma once

#include <termios.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelnoro::platform {

// The controlling terminal, read-write and close-on-exec, never becoming the
// controlling terminal of a process that has none; -1 when there is none.
int terminal_open();

struct TerminalSize {
  int columns;
  int rows;
};

// Size in character cells; 0 x 0 when the terminal does not tell.
TerminalSize terminal_size(int fd);

// Only a foreground process may change the terminal's settings; a background
// one would be stopped for trying.
bool terminal_in_foreground(int fd);

bool terminal_get_modes(int fd, termios* modes);
// From the user's settings: typed keys not echoed, the interrupt key not shown
// as "^C" and not discarding output already written; signals still raised.
termios run_modes(const termios& user_modes);
// Async-signal-safe.
bool terminal_set_modes(int fd, const termios& modes);

// Drops the keys typed but not yet read.
void terminal_discard_input(int fd);

// Writes all of bytes, going on after interruptions; false on an error.
// Once *give_up is set, the rest is written only as far as the terminal
// takes it without waiting: a terminal whose output is held (Ctrl-S) must
// not keep a run that is asked to end. Async-signal-safe.
bool write_all(int fd, std::string_view bytes, const volatile std::sig_atomic_t* give_up = nullptr);

// Control sequences. Rows and columns count from 0.
void append_cursor_to(std::string& out, int row, int column);
// Moves the screen's contents up one row when the cursor is on the bottom row.
inline constexpr std::string_view kIndex =
    "\x1b"
    "D";
// Blank in the current background: the cursor's row, and the whole screen.
inline constexpr std::string_view kEraseRow = "\x1b[2K";
inline constexpr std::string_view kEraseScreen = "\x1b[2J";
inline constexpr std::string_view kResetAttributes = "\x1b[0m";

// Selects a PC attribute: foreground 7 and background 0 as the terminal's own
// default colours, every other colour as itself from the 16-colour palette,
// bit 7 as blinking. Without colour only the blinking is kept.
void append_attribute(std::string& out, std::uint8_t attr, bool colour);

}  // namespace pelnoro::platform
