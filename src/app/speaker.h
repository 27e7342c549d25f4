// The speaker as the tone player drives it: through the timer and speaker ports.
#pragma once

#include <cstdint>

namespace pelnoro {

void speaker_tone(std::uint16_t hz);
void speaker_off();

}  // namespace pelnoro
