// The ALSA stream against a real device: ALSA's plugin for PulseAudio in
// front of a private sound server with a null sink, its monitor recorded.
// What is written is heard whole, in order and in time although seconds are
// handed over at once, with few wake-ups; a stop ends a blocked write and
// drops what the device holds; a device that goes away is noticed with where
// it was heard; a device that does not exist is named in the error.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "platform/outputs/stream/alsa.h"
#include "platform/outputs/stream/stream_test.h"

// The sound server's client library keeps one small allocation of its own
// after the last stream is closed; that is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpulse.so\nleak:libasound.so\n";
}

namespace pelnoro::platform::test_streams {
namespace {

AlsaStreamConfig through_server() {
  AlsaStreamConfig config;
  config.device = "pulse";
  return config;
}

// Writes in blocks as the emulated speaker hands them over.
class AlsaStreamTest : public StreamTest<AlsaStream, AlsaStreamConfig, 4096> {
 protected:
  // Through ALSA's plugin for the test's own server unless told otherwise.
  static std::unique_ptr<AlsaStream> open_stream(
      const AlsaStreamConfig& config = through_server()) {
    return StreamTest::open_stream(config);
  }
};

// Voluntary context switches of this thread so far: how often it waited.
long waits_so_far() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

TEST_F(AlsaStreamTest, PlaysEveryToneWholeInOrderAndInTime) {
  const std::vector<float> samples = render(kTones);
  test::Recorder recorder(*server_);
  ASSERT_TRUE(recorder.wait_started());
  auto stream = open_stream();
  ASSERT_TRUE(stream);
  // The buffer asked for, about: it holds all of these tones.
  EXPECT_GE(stream->buffer_frames(), test::kPulseRateHz * 19 / 10);

  const Clock::time_point start = Clock::now();
  ASSERT_EQ(write_blocks(*stream, samples, kNoStop), AlsaStream::Result::queued);
  // Handed over before most of it is heard, and drained once all of it is.
  EXPECT_LT(stream->heard().samples, samples.size() / 2);
  ASSERT_EQ(stream->drain(kNoStop), AlsaStream::Result::queued);
  const double played_ms = ms_since(start);
  EXPECT_EQ(stream->heard().samples, samples.size());
  stream.reset();
  const std::vector<test::HeardTone> heard = test::find_tones(recorder.stop(), test::kPulseRateHz);

  EXPECT_EQ(test::compare_tones(heard, kTones, 0.01, 10), "") << test::describe(heard);
  EXPECT_NEAR(test::heard_span_ms(heard), kTonesMs, 3.0) << test::describe(heard);
  EXPECT_GT(played_ms, kTonesMs - 5);
}

TEST_F(AlsaStreamTest, ALongRunIsHandedOverInFewLargePieces) {
  test::Recorder recorder(*server_);
  ASSERT_TRUE(recorder.wait_started());
  auto stream = open_stream();
  ASSERT_TRUE(stream);
  const std::vector<float> samples = render({{440, 5000}, {660, 1000}});
  const long waits_before = waits_so_far();
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(write_blocks(*stream, samples, kNoStop), AlsaStream::Result::queued);
  // Ahead by the buffer, less at most the half that a refill waits for.
  const double written_ms = ms_since(start);
  EXPECT_GT(written_ms, 6000 - 2000 - 50);
  EXPECT_LT(written_ms, 6000 - 1000 + 300);
  // A refill about once a second, not one per device period (5 ms here):
  // some 4 s of waiting in a handful of waits.
  EXPECT_LT(waits_so_far() - waits_before, 40);
  ASSERT_EQ(stream->drain(kNoStop), AlsaStream::Result::queued);
  stream.reset();
  const std::vector<test::HeardTone> heard = test::find_tones(recorder.stop(), test::kPulseRateHz);
  EXPECT_EQ(test::compare_tones(heard, {{440, 5000}, {660, 1000}}, 0.01, 10), "")
      << test::describe(heard);
}

TEST_F(AlsaStreamTest, StopEndsABlockedWriteAndSilencesWhatTheDeviceHolds) {
  test_streams::expect_a_stop_to_end_the_write_and_the_sound(
      *server_, [] { return open_stream(); },
      [](std::unique_ptr<AlsaStream> stream) { silence_and_close(std::move(stream)); });
}

TEST_F(AlsaStreamTest, ADeviceThatGoesAwayIsNoticedWithWhereItWasHeard) {
  // ALSA's plugin notices a server gone at its next look, and tells where
  // it was heard as it last knew, which may run a little past the end.
  test_streams::expect_a_killed_server_to_be_noticed(
      *server_, [] { return open_stream(); }, 1200 + 1300, 1300);
}

TEST(AlsaStreamWithoutDevice, ADeviceThatDoesNotExistIsNamedAtOnce) {
  AlsaStreamConfig config;
  config.device = "no_such_device";
  std::string error;
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(AlsaStream::open(config, &error));
  EXPECT_LT(ms_since(start), 500);
  EXPECT_NE(error.find("\"no_such_device\""), std::string::npos) << error;
}

TEST(AlsaOutputOpen, RejectsWhatItCannotUse) {
  EXPECT_NE(open_alsa({"alsa", {{"rate", "1000"}}, std::nullopt}).message, "");
  EXPECT_NE(open_alsa({"alsa", {{"buffer", "64"}}, std::nullopt}).message, "");
  // The path names the device.
  const std::string named = open_alsa({"alsa", {}, std::string("no_such_device")}).message;
  EXPECT_NE(named.find("\"no_such_device\""), std::string::npos) << named;
}

}  // namespace
}  // namespace pelnoro::platform::test_streams
