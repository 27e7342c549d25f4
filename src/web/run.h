// One run of the program in the page, and what it leaves for the page.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/timeline.h"

namespace pelnoro::web {

// What the user did, and when, relative to the run: flags.
enum Interruption : std::uint32_t {
  kBreakBeforeStart = 1,   // the break key, while the page opened the sound
  kBreakWhilePlaying = 2,  // the break key, while the tones played
  kStopWhilePlaying = 4,   // stopped, as the operating system stops a process
};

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

// Resets the result and the break flags for a new run.
void prepare_run(std::uint32_t interruptions);
const RunResult& run_result();

}  // namespace pelnoro::web
