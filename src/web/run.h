// One run of the program in the page, and what it leaves for the page.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/timeline.h"
#include "web/layout.h"

namespace pelnoro::web {

struct ScreenSnapshot {
  std::vector<std::uint8_t> cells;  // per cell, row by row: character, attribute
  int cursor_row = 0;
  int cursor_column = 0;
};

struct RunResult {
  int exit_code = 0;
  ScreenSnapshot while_playing;   // from the first tone on
  ScreenSnapshot at_exit;         // when the process ended
  sound::SoundTimeline timeline;  // the speaker's sound and calls
};

// Resets the result and the break flags for a new run; interruptions: the
// flags of web/layout.h.
void prepare_run(std::uint32_t interruptions);
const RunResult& run_result();

}  // namespace pelnoro::web
