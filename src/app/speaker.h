// The speaker as the tone player drives it: through the timer and speaker ports.
#pragma once

#include <cstdint>

#include "sound/pc_speaker.h"

namespace pelnoro {

inline constexpr std::uint8_t kSpeakerBits = sound::kSpeakerGateBit | sound::kSpeakerDataBit;
// Channel 2, low byte then high byte, mode 3 (square wave), binary counting.
inline constexpr std::uint8_t kChannel2SquareWave = 0xB6;

// The port accesses of a tone and of silence, on any ports with in(port)
// and out(port, value): the program's own, or an instrument voice's speaker.
template <class Ports>
void speaker_tone_on(Ports& ports, std::uint16_t hz) {
  const std::uint16_t divisor = sound::tone_divisor(hz);
  if (divisor == 0) return;
  const std::uint8_t bits = ports.in(sound::kPortSpeaker);
  if ((bits & kSpeakerBits) == 0) {
    ports.out(sound::kPortSpeaker, bits | kSpeakerBits);
    ports.out(sound::kPortTimerControl, kChannel2SquareWave);
  }
  ports.out(sound::kPortTimer2Count, static_cast<std::uint8_t>(divisor & 0xFF));
  ports.out(sound::kPortTimer2Count, static_cast<std::uint8_t>(divisor >> 8));
}

template <class Ports>
void speaker_off_on(Ports& ports) {
  const std::uint8_t bits = ports.in(sound::kPortSpeaker);
  ports.out(sound::kPortSpeaker, bits & ~kSpeakerBits);
}

void speaker_tone(std::uint16_t hz);
void speaker_off();

}  // namespace pelnoro
