// What the tests of the system-audio streams share: a private sound server
// (a null sink whose monitor can be recorded) for each test, sine tones to
// play into it, and writes in the emulated speaker's blocks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "e2e/pulse_harness.h"
#include "e2e/pulse_tones.h"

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

// Each test plays into a sound server of its own, which the streams it opens
// reach through the environment.
class PrivateServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = test::PulseServer::start(&why);
    if (!server_ && test::sound_server_required()) FAIL() << why;
    if (!server_) GTEST_SKIP() << why;
    for (const auto& [key, value] : server_->client_env()) setenv(key.c_str(), value.c_str(), 1);
  }

  std::unique_ptr<test::PulseServer> server_;
};

}  // namespace pelnoro::platform::test_streams
