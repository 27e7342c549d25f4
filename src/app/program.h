#pragma once

namespace pelnoro {

// The whole run: banner, the nine arguments, the sequence, the tones. Never
// returns normally; every way out goes through halt or run_error.
[[noreturn]] int run_program(int argc, char** argv);

}  // namespace pelnoro
