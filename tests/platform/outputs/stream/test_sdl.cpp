// The system-audio stream against a real sound server (a private one with a
// null sink), its monitor recorded: what is written is heard whole, in order,
// in time; a stop and a vanished server end a blocked write.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/outputs/stream/sdl.h"
#include "platform/outputs/stream/stream_test.h"

// The sound library keeps one small allocation of its own after the last
// device is closed; that is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpulse.so\n";
}

namespace pelnoro::platform::test_streams {
namespace {

// Writes in blocks of 10 ms, a sixth of the queue, so that writes wait and
// wake again as the device takes them.
using SdlStreamTest = StreamTest<SdlStream, SdlStreamConfig, 480>;

TEST_F(SdlStreamTest, PlaysEveryToneWholeInOrderAndInTime) {
  const std::vector<float> samples = render(kTones);
  test::Recorder recorder(*server_);
  ASSERT_TRUE(recorder.wait_started());
  auto stream = open_stream();
  ASSERT_TRUE(stream);

  const Clock::time_point start = Clock::now();
  ASSERT_EQ(write_blocks(*stream, samples, kNoStop), SdlStream::Result::queued);
  ASSERT_EQ(stream->drain(kNoStop), SdlStream::Result::queued);
  const double played_ms = ms_since(start);
  EXPECT_EQ(stream->heard().samples, samples.size());
  stream.reset();
  const std::vector<test::HeardTone> heard = test::find_tones(recorder.stop(), test::kPulseRateHz);

  EXPECT_EQ(test::compare_tones(heard, kTones, 0.01, 10), "");
  // The writer keeps pace with the device: it cannot finish much before the
  // sound has been played.
  EXPECT_GT(played_ms, kTonesMs - 5);
}

TEST_F(SdlStreamTest, StopEndsABlockedWrite) {
  auto stream = open_stream();
  ASSERT_TRUE(stream);
  const std::vector<float> samples = render({{440, 3000}});
  volatile std::sig_atomic_t stop = 0;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = 1;
  });
  EXPECT_EQ(write_blocks(*stream, samples, stop), SdlStream::Result::stopped);
  // Ended at the stop, not once the 3 s were taken.
  EXPECT_LT(stream->heard().samples, samples.size() / 2);
  stopper.join();
}

TEST_F(SdlStreamTest, AServerThatGoesAwayIsNoticed) {
  auto stream = open_stream();
  ASSERT_TRUE(stream);
  const std::vector<float> samples = render({{440, 5000}});
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server_->kill_now();
  });
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(write_blocks(*stream, samples, kNoStop), SdlStream::Result::lost);
  EXPECT_LT(ms_since(start), 2000);
  EXPECT_NE(stream->lost_reason(), "");
  killer.join();
  EXPECT_EQ(stream->drain(kNoStop), SdlStream::Result::lost);
}

TEST(SdlOutputOpen, RejectsWhatItCannotUse) {
  EXPECT_NE(open_sdl({"sdl", {{"rate", "1000"}}, std::nullopt}).message, "");
  EXPECT_NE(open_sdl({"sdl", {{"buffer", "64"}}, std::nullopt}).message, "");
  EXPECT_NE(open_sdl({"sdl", {}, std::string("out.wav")}).message, "");
}

}  // namespace
}  // namespace pelnoro::platform::test_streams
