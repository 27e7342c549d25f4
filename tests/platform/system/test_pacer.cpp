#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <vector>

#include "platform/system/pacer.h"

namespace pelnoro::platform {
namespace {

volatile std::sig_atomic_t no_stop = 0;

// A clock of the test's own, in ns: a sleep takes it to its end at once,
// and every sleep's end is kept.
class TestClock final : public PacerClock {
 public:
  timespec now() const override { return at(now_ns_); }
  bool sleep_until(const timespec& until) const override {
    const std::uint64_t ns = std::uint64_t(until.tv_sec) * 1'000'000'000 + until.tv_nsec;
    EXPECT_GE(ns, now_ns_) << "a sleep into the past";
    sleeps_ns_.push_back(ns);
    now_ns_ = ns;
    return true;
  }
  void pass_ms(std::uint64_t ms) { now_ns_ += ms * 1'000'000; }
  std::uint64_t now_ms() const { return now_ns_ / 1'000'000; }
  std::vector<std::uint64_t>& sleeps_ns() { return sleeps_ns_; }

  static timespec at(std::uint64_t ns) {
    return {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
  }

 private:
  // Starts at 1000 s, as a monotonic clock would be well past 0.
  mutable std::uint64_t now_ns_ = 1000'000'000'000;
  mutable std::vector<std::uint64_t> sleeps_ns_;
};

constexpr std::uint64_t kStartMs = 1'000'000;

TEST(Pacer, KeepsAbsoluteDeadlinesAcrossWaits) {
  TestClock clock;
  Pacer pacer(clock);
  EXPECT_EQ(pacer.wait(0, 50, no_stop), sound::WaitEnd::elapsed);
  EXPECT_EQ(clock.now_ms(), kStartMs + 50);
  // Time spent between waits is taken from the next one, not added.
  clock.pass_ms(30);
  EXPECT_EQ(pacer.wait(50, 100, no_stop), sound::WaitEnd::elapsed);
  EXPECT_EQ(clock.now_ms(), kStartMs + 100);
  // Past its deadline (but less than 100 ms late): no sleep at all.
  clock.pass_ms(90);
  const std::size_t sleeps = clock.sleeps_ns().size();
  EXPECT_EQ(pacer.wait(100, 150, no_stop), sound::WaitEnd::elapsed);
  EXPECT_EQ(clock.sleeps_ns().size(), sleeps);
  EXPECT_EQ(clock.now_ms(), kStartMs + 190);
  EXPECT_EQ(pacer.wait(150, 250, no_stop), sound::WaitEnd::elapsed);
  EXPECT_EQ(clock.now_ms(), kStartMs + 250);
}

TEST(Pacer, StartsAfreshAfterTheProcessWasStopped) {
  TestClock clock;
  Pacer pacer(clock);
  pacer.wait(0, 50, no_stop);
  // As after Ctrl-Z and fg: far past the next deadline.
  clock.pass_ms(400);
  EXPECT_EQ(pacer.wait(50, 200, no_stop), sound::WaitEnd::elapsed);
  EXPECT_EQ(clock.now_ms(), kStartMs + 450 + 150) << "the tone keeps its length";
}

TEST(Pacer, SleepsAtMostFiftyMsAtATimeSoThatAStopIsSeenSoon) {
  TestClock clock;
  Pacer pacer(clock);
  pacer.wait(0, 180, no_stop);
  std::vector<std::uint64_t> want;
  for (std::uint64_t ms : {50, 100, 150, 180}) want.push_back((kStartMs + ms) * 1'000'000);
  EXPECT_EQ(clock.sleeps_ns(), want);
  // A stop already asked for: no sleep.
  volatile std::sig_atomic_t stop = 1;
  EXPECT_EQ(pacer.wait(180, 1000, stop), sound::WaitEnd::stop_requested);
  EXPECT_EQ(clock.now_ms(), kStartMs + 180);
}

TEST(Pacer, TiedToAPointTheRestOfTheRunFollowsFromThere) {
  TestClock clock;
  Pacer pacer(clock);
  pacer.wait(0, 100, no_stop);
  // The device was last heard at 1000 ms of the run, 30 ms ago.
  clock.pass_ms(500);
  pacer.tie(1000, TestClock::at((kStartMs + 570) * 1'000'000));
  EXPECT_EQ(pacer.wait(1050, 1200, no_stop), sound::WaitEnd::elapsed);
  EXPECT_EQ(clock.now_ms(), kStartMs + 570 + 200);
  // A heard point in samples: 48 kHz, 24000 samples = 500 ms.
  pacer.tie(HeardPoint{24000, TestClock::at((kStartMs + 800) * 1'000'000)}, 48000);
  EXPECT_EQ(pacer.wait(500, 600, no_stop), sound::WaitEnd::elapsed);
  EXPECT_EQ(clock.now_ms(), kStartMs + 900);
}

// On the real clock a wait never ends before its deadline.
TEST(Pacer, OnTheMonotonicClockWaitsAtLeastUntilTheDeadline) {
  using Clock = std::chrono::steady_clock;
  Pacer pacer;
  const auto start = Clock::now();
  pacer.wait(0, 30, no_stop);
  pacer.wait(30, 60, no_stop);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
}

}  // namespace
}  // namespace pelnoro::platform
