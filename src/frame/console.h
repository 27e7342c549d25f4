// The text console: a PC-style text screen (cells, cursor, window, attribute)
// shown on the system's display (frame/host.h), the break key and the output
// check.
#pragma once

#include <csignal>
#include <cstdint>
#include <source_location>
#include <string_view>

#include "frame/screen.h"

namespace pelnoro {

// Opens the display, takes its size (80 x 25 when it does not tell) and the
// start-up attribute; the break key's hook is in place from here on.
void console_init();
void clear_screen();
void set_text_color(std::uint8_t colour);
// Writes 0 to 255 characters and CR LF through the 128-byte output buffer.
void write_line(std::string_view text);
// Stops the run with run_error(io_result) when an output error is pending.
void check_io(std::source_location where = std::source_location::current());

// Part of the exit sequence: flushes, acts on a pending break ("^C", then
// halt(255)), gives the display back.
void console_close();

// Set only by the break key's hook; consumed when the console acts on it.
extern volatile std::sig_atomic_t break_pending;

}  // namespace pelnoro
