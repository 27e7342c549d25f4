#include "platform/system/pacer.h"

#include <cerrno>

namespace pelnoro::platform {

using sound::StopFlag;
using sound::WaitEnd;

namespace {

constexpr long kNanosPerSecond = 1'000'000'000;
// The longest single sleep: bounds how late a stop is seen if its signal
// slips in between the check of the flag and the sleep.
constexpr long kLongestSleepNs = 50'000'000;
// A wait that starts this much after its due time follows a stop of the
// process (Ctrl-Z) or a stall of the machine: the clock starts afresh there
// rather than rushing through the tones to catch up.
constexpr std::uint64_t kRestartLateNs = 100'000'000;

timespec plus_ns(timespec t, std::uint64_t ns) {
  t.tv_sec += time_t(ns / kNanosPerSecond);
  t.tv_nsec += long(ns % kNanosPerSecond);
  if (t.tv_nsec >= kNanosPerSecond) {
    t.tv_nsec -= kNanosPerSecond;
    ++t.tv_sec;
  }
  return t;
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

class MonotonicClock final : public PacerClock {
 public:
  timespec now() const override { return monotonic_now(); }
  bool sleep_until(const timespec& at) const override {
    const int result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    return result == 0 || result == EINTR;
  }
};

}  // namespace

const PacerClock& monotonic_clock() {
  static const MonotonicClock clock;
  return clock;
}

WaitEnd Pacer::wait(std::uint64_t from_ms, std::uint64_t to_ms, const StopFlag& stop) {
  timespec now = clock_->now();
  // Times before a tied origin are due at the origin.
  auto since_origin_ns = [&](std::uint64_t ms) {
    return ms > origin_ms_ ? (ms - origin_ms_) * 1'000'000 : 0;
  };
  if (!started_ || !before(now, plus_ns(origin_, since_origin_ns(from_ms) + kRestartLateNs))) {
    // origin = now - from_ms, kept as now and an offset to avoid negatives.
    origin_ = now;
    origin_ms_ = from_ms;
    started_ = true;
  }
  const timespec deadline = plus_ns(origin_, since_origin_ns(to_ms));
  while (stop == 0) {
    if (!before(now, deadline)) return WaitEnd::elapsed;
    timespec wake = plus_ns(now, kLongestSleepNs);
    if (before(deadline, wake)) wake = deadline;
    if (!clock_->sleep_until(wake)) return WaitEnd::elapsed;
    now = clock_->now();
  }
  return WaitEnd::stop_requested;
}

void Pacer::tie(std::uint64_t ms, const timespec& at) {
  origin_ = at;
  origin_ms_ = ms;
  started_ = true;
}

void Pacer::tie(const HeardPoint& heard, std::uint32_t rate_hz) {
  if (heard.known()) tie(heard.ms(rate_hz), heard.at);
}

}  // namespace pelnoro::platform
