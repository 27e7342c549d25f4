// What the tests of the system-audio streams share: a private sound server
// (a null sink whose monitor can be recorded) for each test, sine tones to
// play into it, writes in the emulated speaker's blocks, and the checks that
// every stream keeping the contract (contract.h) must pass.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "e2e/pulse_harness.h"
#include "e2e/pulse_tones.h"
#include "platform/outputs/stream/contract.h"

namespace pelnoro::platform::test_streams {

using Clock = std::chrono::steady_clock;

// Sine tones, each restarting at phase zero as the speaker does.
inline std::vector<float> render(const std::vector<test::ExpectedTone>& tones) {
  std::vector<float> out;
  for (const test::ExpectedTone& t : tones) {
    const auto n = static_cast<std::size_t>(t.length_ms * test::kPulseRateHz / 1000);
    for (std::size_t i = 0; i < n; ++i)
      out.push_back(0.4f * static_cast<float>(
                               std::sin(2 * std::numbers::pi * t.hz * i / test::kPulseRateHz)));
  }
  return out;
}

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Writes samples to stream in blocks of block_samples, as the emulated
// speaker hands them over; the first result other than queued ends it.
template <AudioStream Stream, class Stop>
StreamResult write_blocks(Stream& stream, const std::vector<float>& samples,
                          std::size_t block_samples, const Stop& stop) {
  for (std::size_t at = 0; at < samples.size(); at += block_samples) {
    const std::span<const float> block(samples.data() + at,
                                       std::min(block_samples, samples.size() - at));
    const StreamResult result = stream.write(block, stop);
    if (result != StreamResult::queued) return result;
  }
  return StreamResult::queued;
}

// A sound server of the test's own, which the streams it opens reach
// through the environment.
class PrivateServerTest : public test::PrivateServerTest {
 protected:
  void SetUp() override {
    test::PrivateServerTest::SetUp();
    if (!server_) return;
    for (const auto& [key, value] : server_->client_env()) setenv(key.c_str(), value.c_str(), 1);
  }
  void TearDown() override {
    if (server_)
      for (const auto& entry : server_->client_env()) unsetenv(entry.first.c_str());
  }
};

inline constexpr sound::StopFlag kNoStop = 0;

// A test of one stream against the test's own server: open_stream opens it,
// failing the test with the reason when it does not open, and write_blocks
// writes in blocks of block_samples.
template <AudioStream Stream, class Config, std::size_t block_samples>
class StreamTest : public PrivateServerTest {
 protected:
  static std::unique_ptr<Stream> open_stream(const Config& config = {}) {
    std::string error;
    auto stream = Stream::open(config, &error);
    EXPECT_TRUE(stream) << error;
    return stream;
  }

  static StreamResult write_blocks(Stream& stream, const std::vector<float>& samples,
                                   const sound::StopFlag& stop) {
    return test_streams::write_blocks(stream, samples, block_samples, stop);
  }
};

// As in the program: after a while a signal handler's work sets the stop
// flag, and the signal interrupts the waiting thread (the one that made
// this).
class StopBySignal {
 public:
  explicit StopBySignal(std::chrono::milliseconds delay) {
    struct sigaction wake {};
    wake.sa_handler = [](int) {};
    sigemptyset(&wake.sa_mask);
    sigaction(SIGUSR1, &wake, &saved_);
    stopper_ = std::thread([this, delay, waiter = pthread_self()] {
      std::this_thread::sleep_for(delay);
      stop_ = 1;
      pthread_kill(waiter, SIGUSR1);
    });
  }
  ~StopBySignal() {
    stopper_.join();
    sigaction(SIGUSR1, &saved_, nullptr);
  }
  StopBySignal(const StopBySignal&) = delete;
  StopBySignal& operator=(const StopBySignal&) = delete;

  const sound::StopFlag& flag() const { return stop_; }

 private:
  struct sigaction saved_ {};
  volatile std::sig_atomic_t stop_ = 0;
  std::thread stopper_;
};

// Stream tests play these tones, 810 ms in all.
inline const std::vector<test::ExpectedTone> kTones{{440, 100}, {660, 150}, {660, 150},
                                                    {820, 60},  {815, 150}, {523, 200}};
inline constexpr double kTonesMs = 810;

// What open() opens: a stream that keeps the contract.
template <class Open>
concept OpensAStream = AudioStream<typename std::invoke_result_t<Open&>::element_type>;

// A stop by signal 300 ms into a 6 s write ends it at once, and
// silence(stream) drops what the device holds: hardly more than those
// 300 ms is heard. open() opens the stream once the recording runs.
template <OpensAStream Open, class Silence>
void expect_a_stop_to_end_the_write_and_the_sound(test::PulseServer& server, Open open,
                                                  Silence silence) {
  test::Recorder recorder(server);
  ASSERT_TRUE(recorder.wait_started());
  auto stream = open();
  ASSERT_TRUE(stream);
  const std::vector<float> samples = render({{440, 6000}});
  {
    const Clock::time_point start = Clock::now();
    const StopBySignal stop(std::chrono::milliseconds(300));
    EXPECT_EQ(write_blocks(*stream, samples, 4096, stop.flag()), StreamResult::stopped);
    EXPECT_GT(ms_since(start), 300 - 5);
    // Ended at the stop, not once the 6 s were handed over: a write that
    // waited for that would return with all but the device's buffer heard.
    EXPECT_LT(stream->heard().samples, samples.size() / 2);
  }
  // Seconds were with the device.
  silence(std::move(stream));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const std::vector<test::HeardTone> heard = test::find_tones(recorder.stop(), test::kPulseRateHz);
  ASSERT_FALSE(heard.empty());
  EXPECT_LT(test::heard_span_ms(heard), 300 + 150) << test::describe(heard);
}

// The server killed 1200 ms into an 8 s write: the write ends lost within
// notice_ms, with a reason, and where the sound was heard up to is no more
// than it was given and no later than heard_by_ms; a drain then is lost too.
template <OpensAStream Open>
void expect_a_killed_server_to_be_noticed(test::PulseServer& server, Open open, double notice_ms,
                                          std::uint64_t heard_by_ms) {
  // Recorded, so that the null sink plays the stream from the start.
  test::Recorder recorder(server);
  ASSERT_TRUE(recorder.wait_started());
  auto stream = open();
  ASSERT_TRUE(stream);
  const std::vector<float> samples = render({{440, 8000}});
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    server.kill_now();
  });
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(write_blocks(*stream, samples, 4096, kNoStop), StreamResult::lost);
  EXPECT_LT(ms_since(start), notice_ms);
  killer.join();
  EXPECT_NE(stream->lost_reason(), "");
  const HeardPoint heard = stream->heard();
  EXPECT_GT(heard.samples, 0u);
  EXPECT_LE(heard.samples, std::uint64_t{test::kPulseRateHz} * heard_by_ms / 1000);
  EXPECT_EQ(stream->drain(kNoStop), StreamResult::lost);
}

}  // namespace pelnoro::platform::test_streams
