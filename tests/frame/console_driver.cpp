// Runs the console the way the program does, for the tests that watch it from
// outside (a tmux pane, a process without a terminal):
//
//   console_driver [--colour N] [--pause-ms N] [--wait-ms N] [--raise-break]
//                  [--raise-early-break] [--closed] [--error N] [--] LINE...
//
// frame_init, console_init, clear_screen, set_text_color(N, default 9), then
// each LINE with write_line and check_io, pausing between lines; then a wait,
// then run_error(N) or halt(0). --raise-break raises SIGINT before the first
// line, --raise-early-break before console_init; --closed closes the console before writing, so
// check_io must fail.
#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "frame/console.h"
#include "frame/frame.h"

namespace {

// Sleeps ms milliseconds whatever signals arrive: like the program's waits,
// a key does not end it early.
void sleep_ms(long ms) {
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// A location that no real source line has, so a test can tell it apart.
constexpr pelnoro::Location kDriverErrorLocation{0x0ABC, 0x0123};

}  // namespace

int main(int argc, char** argv) {
  std::uint8_t colour = 9;
  long pause_ms = 0;
  long wait_ms = 0;
  bool raise_break = false;
  bool raise_early_break = false;
  bool closed = false;
  int error = 0;
  std::vector<std::string_view> lines;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--raise-break") {
      raise_break = true;
    } else if (arg == "--raise-early-break") {
      raise_early_break = true;
    } else if (arg == "--closed") {
      closed = true;
    } else if (i + 1 < argc && arg == "--colour") {
      colour = static_cast<std::uint8_t>(std::atoi(argv[++i]));
    } else if (i + 1 < argc && arg == "--pause-ms") {
      pause_ms = std::atol(argv[++i]);
    } else if (i + 1 < argc && arg == "--wait-ms") {
      wait_ms = std::atol(argv[++i]);
    } else if (i + 1 < argc && arg == "--error") {
      error = std::atoi(argv[++i]);
    } else {
      break;
    }
  }
  for (; i < argc; ++i) lines.emplace_back(argv[i]);

  pelnoro::frame_init(argc, argv);
  if (raise_early_break) std::raise(SIGINT);
  pelnoro::console_init();
  pelnoro::clear_screen();
  pelnoro::set_text_color(colour);
  if (raise_break) std::raise(SIGINT);
  if (closed) pelnoro::console_close();
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) sleep_ms(pause_ms);
    pelnoro::write_line(lines[k]);
    pelnoro::check_io();
  }
  sleep_ms(wait_ms);
  if (error != 0) pelnoro::run_error(static_cast<std::uint16_t>(error), kDriverErrorLocation);
  pelnoro::halt(0);
}
