/*
 * Turns tone requests into timer and speaker port writes, noting each with the sound layer first.
 */
#include "app/speaker.h"

#include "sound/audio.h"
#include "sound/pc_speaker.h"

namespace pelnoro {
namespace {

constexpr std::uint8_t kSpeakerBits = sound::kSpeakerGateBit | sound::kSpeakerDataBit;
// Channel 2, low byte then high byte, mode 3 (square wave), binary counting.
constexpr std::uint8_t kChannel2SquareWave = 0xB6;

}  // namespace

void speaker_tone(std::uint16_t hz) {
  sound::note_speaker_tone(hz);
  const std::uint16_t divisor = sound::tone_divisor(hz);
  // A zero divisor leaves the ports as they were.
  if (divisor == 0) return;
  const std::uint8_t bits = sound::port_in(sound::kPortSpeaker);
  // With either bit already set, the mode stands and only the count is reloaded.
  if ((bits & kSpeakerBits) == 0) {
    sound::port_out(sound::kPortSpeaker, bits | kSpeakerBits);
    sound::port_out(sound::kPortTimerControl, kChannel2SquareWave);
  }
  // Low byte first, as the control word sets: 1193 (0x04A9) goes out as 0xA9, then 0x04.
  sound::port_out(sound::kPortTimer2Count, static_cast<std::uint8_t>(divisor & 0xFF));
  sound::port_out(sound::kPortTimer2Count, static_cast<std::uint8_t>(divisor >> 8));
}

void speaker_off() {
  sound::note_speaker_off();
  const std::uint8_t bits = sound::port_in(sound::kPortSpeaker);
  sound::port_out(sound::kPortSpeaker, bits & ~kSpeakerBits);
}

}  // namespace pelnoro
