#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/sequence.h"

namespace pelnoro {

// The whole run: banner, the nine arguments, the sequence, the tones. Every
// way out goes through halt or run_error, so it never returns.
[[noreturn]] void run_program(int argc, char** argv);

// The sequence as the run computed it, for a display of the run: entries
// 0 to n are meaningful once the tones have begun.
const GtTable& program_sequence();

// What a run would ask the speaker for and how it would end, without its
// screen, its messages or its time: for surveying many runs at once.
struct QuietRun {
  std::vector<std::uint16_t> hz;  // every tone's request, in order
  std::uint16_t exit_code = 0;    // 0, or the number of the run-time error
  // The last index of the sequence the run computed: below the run's last
  // when a repeat made the rest known.
  std::int32_t computed_to = 0;
};

// A run whose last three values equal three earlier ones, bit for bit,
// repeats them from there on: its later values and tones are copies, and no
// run-time error can follow. off computes every value, for comparison.
enum class Shortcut : std::uint8_t { on, off };

// The run of the program on the command tail (the arguments joined by
// spaces), as run_program reads and computes it. The tones before a
// run-time error are kept.
void quiet_run(std::string_view command_tail, QuietRun& out, Shortcut shortcut = Shortcut::on);

}  // namespace pelnoro
