// The port contract of speaker_tone / speaker_off, against recorded port
// accesses: this test stands in for the platform's ports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/speaker.h"
#include "sound/audio.h"

namespace pelnoro::sound {
namespace {

// Plays the state of port 61: port_out stores into it and port_in returns it. Tests preset it
// before a call.
std::uint8_t port61_value = 0;
std::vector<std::string> accesses;

// Formats the low byte only, which is enough for the port numbers and values recorded here.
std::string hex(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[(value >> 4) & 15], kDigits[value & 15]};
}

}  // namespace

std::uint8_t port_in(std::uint16_t port) {
  accesses.push_back("in " + hex(port));
  return port == 0x61 ? port61_value : 0xFF;
}

void port_out(std::uint16_t port, std::uint8_t value) {
  accesses.push_back("out " + hex(port) + " " + hex(value));
  if (port == 0x61) port61_value = value;
}

// These satisfy the linker and stay out of the log, which holds port accesses only.
void note_speaker_tone(std::uint16_t) {}
void note_speaker_off() {}

}  // namespace pelnoro::sound

namespace pelnoro {
namespace {

using Accesses = std::vector<std::string>;

// Clears the log after presetting the port, so the result holds the accesses of this one call.
Accesses tone(std::uint16_t hz, std::uint8_t port61) {
  sound::port61_value = port61;
  sound::accesses.clear();
  speaker_tone(hz);
  return sound::accesses;
}

TEST(SpeakerTone, BelowNineteenHertzTouchesNoPort) {
  // 1193181 div 18 = 66287 does not fit a 16-bit divisor; 19 Hz, with 62799, is the first that
  // does.
  for (std::uint16_t hz : {0, 1, 2, 8, 18}) EXPECT_EQ(tone(hz, 0x00), Accesses{}) << hz;
}

struct DivisorCase {
  std::uint16_t hz;
  const char* low;
  const char* high;
};

TEST(SpeakerTone, FromSilenceSetsBitsThenControlWordThenDivisor) {
  // divisor = 1193181 div hz
  const DivisorCase cases[] = {
      {19, "4F", "F5"},     // 62799
      {20, "0B", "E9"},     // 59659
      {520, "F6", "08"},    // 2294
      {1000, "A9", "04"},   // 1193
      {65531, "12", "00"},  // 18
      {65535, "12", "00"},  // 18
  };
  for (const auto& c : cases) {
    // For 520 Hz the divisor 2294 is 0x08F6, sent low byte F6 first and then high byte 08.
    const Accesses expected = {"in 61", "out 61 03", "out 43 B6", std::string{"out 42 "} + c.low,
                               std::string{"out 42 "} + c.high};
    EXPECT_EQ(tone(c.hz, 0x00), expected) << c.hz;
  }
}

TEST(SpeakerTone, KeepsTheOtherBitsOfPort61) {
  // 0xFC has only bits 0 and 1 clear, so setting them gives FF.
  const Accesses expected = {"in 61", "out 61 FF", "out 43 B6", "out 42 F6", "out 42 08"};
  EXPECT_EQ(tone(520, 0xFC), expected);
}

TEST(SpeakerTone, WithEitherBitAlreadySetOnlyTheDivisorIsWritten) {
  // A single set bit is enough to skip both the port 61 write and the control word.
  const Accesses expected = {"in 61", "out 42 F6", "out 42 08"};
  for (std::uint8_t port61 : {0x01, 0x02, 0x03, 0xFF}) EXPECT_EQ(tone(520, port61), expected);
}

TEST(SpeakerOff, ClearsOnlyBitsZeroAndOne) {
  const struct {
    std::uint8_t before;
    const char* written;
  } cases[] = {{0x03, "out 61 00"}, {0xFF, "out 61 FC"}, {0x4E, "out 61 4C"}, {0x00, "out 61 00"}};
  // 0x4E with bits 0 and 1 cleared is 0x4C. The write happens even when both were clear already.
  for (const auto& c : cases) {
    sound::port61_value = c.before;
    sound::accesses.clear();
    speaker_off();
    EXPECT_EQ(sound::accesses, (Accesses{"in 61", c.written}));
  }
}

}  // namespace
}  // namespace pelnoro
