#pragma once

#include "app/sequence.h"

namespace pelnoro {

// The whole run: banner, the nine arguments, the sequence, the tones. Every
// way out goes through halt or run_error, so it never returns.
[[noreturn]] void run_program(int argc, char** argv);

// The sequence as the run computed it, for a display of the run: entries
// 0 to n are meaningful once the tones have begun.
const GtTable& program_sequence();

}  // namespace pelnoro
