// The tone player: one speaker tone per value of the sequence.
#pragma once

#include <cstdint>

#include "app/sequence.h"

namespace pelnoro {

std::uint16_t tone_frequency(Real48 v);
std::uint16_t tone_length(Real48 v_next, Real48 v);
// l = 0: n + 1 tones of 150 ms; otherwise n tones with arctangent lengths.
// An n beyond the table plays only up to its last entry (the program never
// passes one).
void play_sequence(const GtTable& gt, std::int16_t n, std::int16_t l);

}  // namespace pelnoro
