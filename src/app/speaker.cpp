#include "app/speaker.h"

#include "platform/audio.h"
#include "platform/pc_speaker.h"

namespace pelnoro {
namespace {

// Below 19 Hz the timer's divisor would not fit in 16 bits.
constexpr std::uint16_t kHighestSilentHz = 18;
constexpr std::uint8_t kSpeakerBits = platform::kSpeakerGateBit | platform::kSpeakerDataBit;
// Channel 2, low byte then high byte, mode 3 (square wave), binary counting.
constexpr std::uint8_t kChannel2SquareWave = 0xB6;

}  // namespace

void speaker_tone(std::uint16_t hz) {
  platform::note_speaker_tone(hz);
  if (hz <= kHighestSilentHz) return;
  const auto divisor = static_cast<std::uint16_t>(platform::kTimerInputHz / hz);
  const std::uint8_t bits = platform::port_in(platform::kPortSpeaker);
  if ((bits & kSpeakerBits) == 0) {
    platform::port_out(platform::kPortSpeaker, bits | kSpeakerBits);
    platform::port_out(platform::kPortTimerControl, kChannel2SquareWave);
  }
  platform::port_out(platform::kPortTimer2Count, static_cast<std::uint8_t>(divisor & 0xFF));
  platform::port_out(platform::kPortTimer2Count, static_cast<std::uint8_t>(divisor >> 8));
}

void speaker_off() {
  platform::note_speaker_off();
  const std::uint8_t bits = platform::port_in(platform::kPortSpeaker);
  platform::port_out(platform::kPortSpeaker, bits & ~kSpeakerBits);
}

}  // namespace pelnoro
