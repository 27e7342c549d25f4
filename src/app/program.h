#pragma once

namespace pelnoro {

// The whole run: banner, the nine arguments, the sequence, the tones. Every
// way out goes through halt or run_error, so it never returns.
[[noreturn]] void run_program(int argc, char** argv);

}  // namespace pelnoro
