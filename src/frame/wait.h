#pragma once

#include <cstdint>

namespace pelnoro {

// Lets ms milliseconds of the emulated PC's time pass on the sound output's
// clock; 0 returns at once. Ends the run (halt(255)) if the operating system's
// break signal arrives while waiting.
void wait_ms(std::uint16_t ms);

}  // namespace pelnoro
