/*
 * Checks the speaker model by itself: tests write ports through out and read the resulting state
 * from sound, with no output and no waiting. Each test builds its own PcSpeaker, so no state
 * passes between them.
 */
#include <gtest/gtest.h>

#include "sound/pc_speaker.h"

namespace pelnoro::sound {
namespace {

void start_square(PcSpeaker& pc, std::uint16_t divisor) {
  pc.out(kPortSpeaker, pc.in(kPortSpeaker) | 0x03);
  pc.out(kPortTimerControl, 0xB6);
  pc.out(kPortTimer2Count, divisor & 0xFF);
  pc.out(kPortTimer2Count, divisor >> 8);
}

TEST(PcSpeakerModel, StartsSilentAndPort61HoldsWhatWasWritten) {
  PcSpeaker pc;
  EXPECT_EQ(pc.in(kPortSpeaker), kPort61AtStart);
  EXPECT_FALSE(pc.sound().running);
  EXPECT_FALSE(pc.sound().audible);
  pc.out(kPortSpeaker, 0xA4);
  EXPECT_EQ(pc.in(kPortSpeaker), 0xA4);
}

TEST(PcSpeakerModel, SquareWaveRunsOnlyOnceBothCountBytesAreWritten) {
  PcSpeaker pc;
  pc.out(kPortSpeaker, 0x03);
  pc.out(kPortTimerControl, 0xB6);
  // Low byte first: 0xF6 and then 0x08 make 0x08F6, which is 2294. Until the second byte the count
  // is incomplete and no wave runs.
  pc.out(kPortTimer2Count, 0xF6);
  EXPECT_FALSE(pc.sound().running);
  pc.out(kPortTimer2Count, 0x08);
  const SpeakerSound s = pc.sound();
  EXPECT_TRUE(s.running);
  EXPECT_TRUE(s.audible);
  EXPECT_EQ(s.period_ticks, 2294u);
}

TEST(PcSpeakerModel, GateAndDataBitsSwitchTheSound) {
  PcSpeaker pc;
  start_square(pc, 2294);
  pc.out(kPortSpeaker, 0x01);  // gate only: the wave runs but cannot move the speaker
  EXPECT_TRUE(pc.sound().running);
  EXPECT_FALSE(pc.sound().audible);
  pc.out(kPortSpeaker, 0x02);  // data only: no wave
  EXPECT_FALSE(pc.sound().running);
  EXPECT_TRUE(pc.sound().audible);
}

TEST(PcSpeakerModel, NewCountKeepsThePhaseControlWordOrGateRestartsIt) {
  PcSpeaker pc;
  start_square(pc, 2294);
  // Compared for change only; a new value means that the wave began again from its start.
  const std::uint32_t first = pc.sound().restarts;
  pc.out(kPortTimer2Count, 0x00);
  pc.out(kPortTimer2Count, 0x10);
  EXPECT_EQ(pc.sound().period_ticks, 0x1000u);
  EXPECT_EQ(pc.sound().restarts, first);

  // A count of 0 stands for 65536, the longest period.
  start_square(pc, 0);  // bits already set: only the control word restarts it
  EXPECT_EQ(pc.sound().period_ticks, 65536u);
  EXPECT_NE(pc.sound().restarts, first);

  const std::uint32_t second = pc.sound().restarts;
  // Dropping the gate and raising it again restarts the wave with the count already loaded.
  pc.out(kPortSpeaker, 0x00);
  pc.out(kPortSpeaker, 0x03);
  EXPECT_NE(pc.sound().restarts, second);
  EXPECT_TRUE(pc.sound().running);
}

TEST(PcSpeakerModel, OtherTimerChannelsAndModesDoNotSoundChannel2) {
  PcSpeaker pc;
  start_square(pc, 2294);
  pc.out(kPortTimerControl, 0x36);  // channel 0, mode 3
  EXPECT_TRUE(pc.sound().running);
  pc.out(kPortTimerControl, 0xB0);  // channel 2, mode 0: a one-shot, no tone
  // A complete count is loaded, so it is the mode that keeps the wave from running.
  pc.out(kPortTimer2Count, 0x10);
  pc.out(kPortTimer2Count, 0x00);
  EXPECT_FALSE(pc.sound().running);
}

}  // namespace
}  // namespace pelnoro::sound
