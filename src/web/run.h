// One run of the program in the page, and what it leaves for the page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sound/timeline.h"

namespace pelnoro::web {

// When the user's break key comes, relative to the run.
enum class BreakAt : std::uint32_t {
  never = 0,
  before_start = 1,   // while the page opened the sound
  while_playing = 2,  // while the tones played
};

struct ScreenSnapshot {
  std::vector<std::uint8_t> cells;  // per cell, row by row: character, attribute
  int cursor_row = 0;
  int cursor_column = 0;
};

struct RunResult {
  int exit_code = 0;
  bool played = false;            // a tone began
  ScreenSnapshot while_playing;   // from the first tone on
  ScreenSnapshot at_exit;         // when the process ended
  sound::SoundTimeline timeline;  // the speaker's sound and calls
  std::string diagnostics;        // what would have gone to standard error
};

// Resets the result and the break key for a new run.
void prepare_run(BreakAt when);
const RunResult& run_result();

}  // namespace pelnoro::web
