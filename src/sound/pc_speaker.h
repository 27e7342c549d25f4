// A model of the PC speaker hardware: channel 2 of the interval timer and the
// speaker bits of port 61h. Driven by port accesses and nothing else; it knows
// no time, so what it reports is the sound from the moment of the last access.
#pragma once

#include <cstdint>

namespace pelnoro::sound {

// The interval timer's input clock (the PC's 14.31818 MHz crystal / 12).
inline constexpr std::uint32_t kTimerInputHz = 1193181;

// Requests up to this rate are silence: below 19 Hz the timer divisor would
// not fit in 16 bits.
inline constexpr std::uint16_t kHighestSilentHz = 18;

// The timer divisor that sounds hz, or 0 for a silent request.
constexpr std::uint16_t tone_divisor(std::uint16_t hz) {
  return hz <= kHighestSilentHz ? 0 : static_cast<std::uint16_t>(kTimerInputHz / hz);
}

// I/O port numbers of the PC.
inline constexpr std::uint16_t kPortTimer2Count = 0x42;
inline constexpr std::uint16_t kPortTimerControl = 0x43;
inline constexpr std::uint16_t kPortSpeaker = 0x61;

// Port 61h: bit 0 gates timer 2, bit 1 lets its output reach the speaker.
inline constexpr std::uint8_t kSpeakerGateBit = 0x01;
inline constexpr std::uint8_t kSpeakerDataBit = 0x02;

// The value port 61h holds when the machine starts: speaker off.
inline constexpr std::uint8_t kPort61AtStart = 0x00;

// What the speaker does.
struct SpeakerSound {
  // Timer 2 runs as a square wave: counting in mode 3 with its gate on.
  bool running = false;
  // The data bit lets the timer's output move the speaker.
  bool audible = false;
  // Timer ticks per period, 1 to 65536 (a count of 0 means 65536).
  std::uint32_t period_ticks = 0;
  // Changes whenever the counter starts a new period from the beginning with
  // its output high; a new period_ticks under the same value takes effect at
  // the next edge of the wave.
  std::uint32_t restarts = 0;

  friend bool operator==(const SpeakerSound&, const SpeakerSound&) = default;
};

class PcSpeaker {
 public:
  // Port 61h returns the stored bits; ports the model does not hold read as
  // an open bus (FFh). The counter's value cannot be read back.
  std::uint8_t in(std::uint16_t port) const;
  void out(std::uint16_t port, std::uint8_t value);
  SpeakerSound sound() const;

 private:
  void load_count();

  std::uint8_t port61_ = kPort61AtStart;
  std::uint8_t mode_ = 0;
  // Control word bits 5-4: 1 low byte only, 2 high byte only, 3 low then high.
  std::uint8_t access_ = 3;
  bool expect_high_byte_ = false;
  std::uint8_t low_byte_ = 0;
  std::uint32_t count_ = 0;
  bool counting_ = false;
  std::uint32_t restarts_ = 0;
};

}  // namespace pelnoro::sound
