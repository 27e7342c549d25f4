// The PulseAudio-protocol stream against a real sound server (a private one
// with a null sink), its monitor recorded: what is written is heard whole, in
// order and in time although seconds are handed over at once; a stop drops
// what the server holds; a server that starts the stream late is waited for;
// one that dies, freezes or never starts the stream is noticed.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/outputs/stream/pulse.h"
#include "platform/outputs/stream/stream_test.h"

namespace pelnoro::platform::test_streams {
namespace {

// Writes in blocks as the emulated speaker hands them over.
using PulseStreamTest = StreamTest<PulseStream, PulseStreamConfig, 4096>;

TEST_F(PulseStreamTest, PlaysEveryToneWholeInOrderAndInTime) {
  const std::vector<float> samples = render(kTones);
  test::Recorder recorder(*server_);
  ASSERT_TRUE(recorder.wait_started());
  auto stream = open_stream();
  ASSERT_TRUE(stream);

  const Clock::time_point start = Clock::now();
  ASSERT_EQ(write_blocks(*stream, samples, kNoStop), PulseStream::Result::queued);
  // All of it fits in the server's buffer: handed over before most of it
  // is heard ...
  EXPECT_LT(stream->heard().samples, samples.size() / 2);
  ASSERT_EQ(stream->drain(kNoStop), PulseStream::Result::queued);
  // ... and the drain returns once all of it has been heard, not before.
  const double played_ms = ms_since(start);
  EXPECT_EQ(stream->heard().samples, samples.size());
  EXPECT_GT(stream->start_wait_ms(), 0u);
  EXPECT_LT(stream->start_wait_ms(), 1000u);
  stream.reset();
  const std::vector<test::HeardTone> heard = test::find_tones(recorder.stop(), test::kPulseRateHz);

  EXPECT_EQ(test::compare_tones(heard, kTones, 0.01, 10), "") << test::describe(heard);
  // Within what finding sine tones in a recording resolves.
  EXPECT_NEAR(test::heard_span_ms(heard), kTonesMs, 3.0);
  EXPECT_GT(played_ms, kTonesMs - 5);
}

TEST_F(PulseStreamTest, StopEndsABlockedWriteAndSilencesWhatTheServerHolds) {
  // The flush drops what the server holds.
  test_streams::expect_a_stop_to_end_the_write_and_the_sound(
      *server_, [] { return open_stream(); },
      [](std::unique_ptr<PulseStream> stream) { stream->silence_now(); });
}

TEST_F(PulseStreamTest, AServerThatGoesAwayIsNoticedWithWhereItWasHeard) {
  // The server says how far it has played.
  test_streams::expect_a_killed_server_to_be_noticed(
      *server_, [] { return open_stream(); }, 1200 + 300, 1200);
}

TEST_F(PulseStreamTest, AServerThatFreezesIsTakenForStalled) {
  test::Recorder recorder(*server_);
  ASSERT_TRUE(recorder.wait_started());
  auto stream = open_stream();
  ASSERT_TRUE(stream);
  const std::vector<float> samples = render({{440, 8000}});
  std::thread freezer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    server_->freeze();
  });
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(write_blocks(*stream, samples, kNoStop), PulseStream::Result::lost);
  // Noticed within the stall timeout of the last sign of progress.
  EXPECT_LT(ms_since(start), 600 + 1000 + 600);
  freezer.join();
  EXPECT_NE(stream->lost_reason().find("stopped playing"), std::string::npos)
      << stream->lost_reason();
  server_->thaw();
}

TEST_F(PulseStreamTest, AStreamTheServerStartsLateStillPlaysEverySample) {
  test::Recorder recorder(*server_);
  ASSERT_TRUE(recorder.wait_started());
  server_->suspend_sink(true);
  auto stream = open_stream();
  ASSERT_TRUE(stream);
  std::thread resumer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    server_->suspend_sink(false);
  });
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(write_blocks(*stream, render(kTones), kNoStop), PulseStream::Result::queued);
  ASSERT_EQ(stream->drain(kNoStop), PulseStream::Result::queued) << stream->lost_reason();
  const double played_ms = ms_since(start);
  resumer.join();
  EXPECT_GT(stream->start_wait_ms(), 2000u);
  EXPECT_LT(stream->start_wait_ms(), 3000u);
  EXPECT_GT(played_ms, 2500 + kTonesMs - 5);
  EXPECT_LT(played_ms, 2500 + kTonesMs + 300);
  stream.reset();
  const std::vector<test::HeardTone> heard = test::find_tones(recorder.stop(), test::kPulseRateHz);
  EXPECT_EQ(test::compare_tones(heard, kTones, 0.01, 10), "") << test::describe(heard);
}

TEST_F(PulseStreamTest, AStreamTheServerNeverStartsIsGivenUpOn) {
  server_->suspend_sink(true);
  PulseStreamConfig config;
  config.start_timeout_ms = 1500;
  auto stream = open_stream(config);
  ASSERT_TRUE(stream);
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(write_blocks(*stream, render(kTones), kNoStop), PulseStream::Result::queued);
  EXPECT_EQ(stream->drain(kNoStop), PulseStream::Result::lost);
  EXPECT_GT(ms_since(start), 1500 - 5);
  EXPECT_LT(ms_since(start), 1500 + 700);
  EXPECT_NE(stream->lost_reason().find("did not start playing within 1.5 s"), std::string::npos)
      << stream->lost_reason();
  EXPECT_EQ(stream->start_wait_ms(), 0u);
}

TEST_F(PulseStreamTest, AServerThatNeverAnswersIsGivenUpOn) {
  server_->freeze();
  PulseStreamConfig config;
  config.open_timeout_ms = 500;
  std::string error;
  bool unanswered = false;
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(PulseStream::open(config, &error, &unanswered));
  EXPECT_GT(ms_since(start), 500 - 5);
  EXPECT_LT(ms_since(start), 500 + 300);
  EXPECT_TRUE(unanswered);
  EXPECT_NE(error.find("does not answer"), std::string::npos) << error;
  server_->thaw();
}

TEST(PulseStreamWithoutServer, NoServerIsAnErrorAtOnce) {
  setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
  std::string error;
  bool unanswered = true;
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(PulseStream::open({}, &error, &unanswered));
  EXPECT_LT(ms_since(start), 500);
  EXPECT_FALSE(unanswered);
  EXPECT_NE(error.find("no PulseAudio sound server"), std::string::npos) << error;
  unsetenv("PULSE_SERVER");
}

TEST(PulseOutputOpen, RejectsWhatItCannotUse) {
  EXPECT_NE(open_pulse({"pulse", {{"rate", "1000"}}, std::nullopt}).message, "");
  EXPECT_NE(open_pulse({"pulse", {{"buffer", "64"}}, std::nullopt}).message, "");
  EXPECT_NE(open_pulse({"pulse", {}, std::string("out.wav")}).message, "");
}

}  // namespace
}  // namespace pelnoro::platform::test_streams
