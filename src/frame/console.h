// The text console: a PC-style text screen (cells, cursor, window, attribute)
// drawn on the user's terminal, the break key (Ctrl-C) and the output check.
#pragma once

#include <csignal>
#include <cstdint>
#include <source_location>
#include <string_view>

namespace pelnoro {

// Opens the controlling terminal (plain lines on standard error when there is
// none), reads its size, takes the start-up attribute, installs the break hook.
void console_init();
void clear_screen();
void set_text_color(std::uint8_t colour);
// Writes 0 to 255 characters and CR LF through the 128-byte output buffer.
void write_line(std::string_view text);
// Stops the run with run_error(io_result) when an output error is pending.
void check_io(std::source_location where = std::source_location::current());

// Part of the exit sequence: flushes, acts on a pending break ("^C", then
// halt(255)), restores the terminal settings and resets its attributes.
void console_close();

// Puts the terminal settings back at once; async-signal-safe, for a fault
// handler that cannot run the exit sequence.
void console_restore_terminal_now();

// Set only by the SIGINT handler; consumed by poll_break.
extern volatile std::sig_atomic_t break_pending;

}  // namespace pelnoro
