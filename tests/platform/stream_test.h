// What the tests of the system-audio streams share: a private sound server
// (a null sink whose monitor can be recorded) for each test, sine tones to
// play into it, and writes in the emulated speaker's blocks.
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
#include <vector>

#include "e2e/pulse_harness.h"
#include "e2e/pulse_tones.h"
#include "platform/outputs.h"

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
template <class Stream, class Stop>
typename Stream::Result write_blocks(Stream& stream, const std::vector<float>& samples,
                                     std::size_t block_samples, const Stop& stop) {
  for (std::size_t at = 0; at < samples.size(); at += block_samples) {
    const std::span<const float> block(samples.data() + at,
                                       std::min(block_samples, samples.size() - at));
    const typename Stream::Result result = stream.write(block, stop);
    if (result != Stream::Result::queued) return result;
  }
  return Stream::Result::queued;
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

inline constexpr StopFlag kNoStop = 0;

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

  const StopFlag& flag() const { return stop_; }

 private:
  struct sigaction saved_ {};
  volatile std::sig_atomic_t stop_ = 0;
  std::thread stopper_;
};

// Stream tests play these tones, 810 ms in all.
inline const std::vector<test::ExpectedTone> kTones{{440, 100}, {660, 150}, {660, 150},
                                                    {820, 60},  {815, 150}, {523, 200}};
inline constexpr double kTonesMs = 810;

}  // namespace pelnoro::platform::test_streams
