#include "frame/console.h"

#include <optional>
#include <string_view>

#include "frame/checked.h"
#include "frame/frame.h"
#include "frame/host.h"
#include "frame/screen.h"

namespace pelnoro {

volatile std::sig_atomic_t break_pending = 0;

namespace {

// The PC's 80 x 25 colour text mode, for a display that gives no size.
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
// The text file's error for output to a file not open for output.
constexpr std::uint16_t kFileNotOpenForOutput = 105;
constexpr std::uint16_t kBreakExitCode = 255;
constexpr std::string_view kBreakEcho = "^C\r\n";

struct Console {
  bool open = false;
  std::optional<TextScreen> screen;
  OutputBuffer output;
};

Console console;
std::uint16_t io_result = 0;

void poll_break() {
  if (break_pending == 0) return;
  break_pending = 0;
  host::console_discard_input();
  host::console_write(*console.screen, kBreakEcho);
  halt(kBreakExitCode);
}

// The standard-output driver's write-out and flush.
void write_out(std::string_view chars) {
  if (!chars.empty()) host::console_write(*console.screen, chars);
  poll_os_break();
  poll_break();
}

}  // namespace

void console_init() {
  const host::ConsoleStart start = host::console_open();
  int columns = start.columns;
  int rows = start.rows;
  if (columns <= 0 || rows <= 0) {
    columns = kDefaultColumns;
    rows = kDefaultRows;
  }
  console.screen.emplace(columns, rows, startup_attribute(start.attribute));
  // A break that came since frame_init (say, while the sound device opened)
  // is kept: the first write-out acts on it.
  io_result = 0;
  console.open = true;
}

void clear_screen() {
  if (console.open) host::console_clear(*console.screen);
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
  host::console_close();
}

}  // namespace pelnoro
