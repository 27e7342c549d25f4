#include "sound/pc_speaker.h"

namespace pelnoro::sound {
namespace {

// Control word fields of the interval timer.
constexpr std::uint8_t kSelectShift = 6;
constexpr std::uint8_t kSelectChannel2 = 2;
constexpr std::uint8_t kAccessShift = 4;
constexpr std::uint8_t kAccessLatch = 0;
constexpr std::uint8_t kAccessLow = 1;
constexpr std::uint8_t kAccessHigh = 2;
constexpr std::uint8_t kModeShift = 1;
constexpr std::uint8_t kModeMask = 7;
// Mode 3 (square wave); 7 is its undocumented alias.
constexpr std::uint8_t kModeSquare = 3;
constexpr std::uint8_t kModeSquareAlias = 7;
// A count of 0 stands for 2^16.
constexpr std::uint32_t kFullCount = 65536;

}  // namespace

std::uint8_t PcSpeaker::in(std::uint16_t port) const {
  return port == kPortSpeaker ? port61_ : std::uint8_t{0xFF};
}

void PcSpeaker::out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kPortSpeaker: {
      const bool gate_rises = (port61_ & kSpeakerGateBit) == 0 && (value & kSpeakerGateBit) != 0;
      port61_ = value;
      // In mode 3 a rising gate reloads the counter: the wave starts afresh.
      if (gate_rises && counting_) ++restarts_;
      break;
    }
    case kPortTimerControl: {
      if (value >> kSelectShift != kSelectChannel2) break;
      const std::uint8_t access = (value >> kAccessShift) & 3;
      if (access == kAccessLatch) break;  // latches the count for reading: no effect on the sound
      access_ = access;
      mode_ = (value >> kModeShift) & kModeMask;
      expect_high_byte_ = access_ == kAccessHigh;
      counting_ = false;  // a control word stops the counter until a count is written
      break;
    }
    case kPortTimer2Count:
      if (access_ == kAccessLow) {
        count_ = value;
        load_count();
      } else if (access_ == kAccessHigh) {
        count_ = std::uint32_t{value} << 8;
        load_count();
      } else if (!expect_high_byte_) {
        low_byte_ = value;
        expect_high_byte_ = true;
      } else {
        count_ = std::uint32_t{low_byte_} | std::uint32_t{value} << 8;
        expect_high_byte_ = false;
        load_count();
      }
      break;
    default:
      break;
  }
}

void PcSpeaker::load_count() {
  if (count_ == 0) count_ = kFullCount;
  // The first count after a control word starts the counter; a later one
  // only changes the period from the next edge on.
  if (!counting_) {
    counting_ = true;
    ++restarts_;
  }
}

SpeakerSound PcSpeaker::sound() const {
  SpeakerSound s;
  s.running = counting_ && (mode_ == kModeSquare || mode_ == kModeSquareAlias) &&
              (port61_ & kSpeakerGateBit) != 0;
  s.audible = (port61_ & kSpeakerDataBit) != 0;
  s.period_ticks = count_;
  s.restarts = restarts_;
  return s;
}

}  // namespace pelnoro::sound
