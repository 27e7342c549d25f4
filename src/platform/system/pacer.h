// Real-time pacing for outputs that do not get their timing from a device:
// emulated ms mapped onto absolute CLOCK_MONOTONIC deadlines, so no drift
// builds up however many waits there are.
#pragma once

#include <cstdint>
#include <ctime>

#include "sound/output.h"

namespace pelnoro::platform {

// How many samples of a stream had been heard, and when (CLOCK_MONOTONIC);
// at is zero until the device has taken any.
struct HeardPoint {
  std::uint64_t samples = 0;
  timespec at{};

  bool known() const { return at.tv_sec != 0 || at.tv_nsec != 0; }
  std::uint64_t ms(std::uint32_t rate_hz) const { return samples * 1000 / rate_hz; }
};

inline timespec monotonic_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

// Whole ms from one CLOCK_MONOTONIC time to a later one; 0 if not later.
inline std::uint64_t ms_between(const timespec& from, const timespec& to) {
  const std::int64_t ns = (std::int64_t{to.tv_sec} - from.tv_sec) * 1'000'000'000 +
                          (std::int64_t{to.tv_nsec} - from.tv_nsec);
  return ns <= 0 ? 0 : static_cast<std::uint64_t>(ns / 1'000'000);
}

// What a pacer reads the time from and sleeps on: CLOCK_MONOTONIC
// (monotonic_clock()), or a test's own.
class PacerClock {
 public:
  virtual ~PacerClock() = default;
  virtual timespec now() const = 0;
  // Sleeps until at, or less when a signal comes; false on any other error.
  virtual bool sleep_until(const timespec& at) const = 0;
};
const PacerClock& monotonic_clock();

class Pacer {
 public:
  explicit Pacer(const PacerClock& clock = monotonic_clock()) : clock_(&clock) {}

  // Sleeps until emulated time to_ms is due. The first call ties from_ms to
  // now, so the time the program spends before its first wait is not
  // counted against the sound; so does a call that starts more than 100 ms
  // after its due time (the process was stopped).
  sound::WaitEnd wait(std::uint64_t from_ms, std::uint64_t to_ms, const sound::StopFlag& stop);

  // Ties emulated time ms to the real time at (CLOCK_MONOTONIC), as if the
  // clock had been running from there: a device that stopped playing hands
  // the rest of the run over at the point it was last heard.
  void tie(std::uint64_t ms, const timespec& at);
  // The same at the point a device was last heard, when it was heard at all.
  void tie(const HeardPoint& heard, std::uint32_t rate_hz);

 private:
  const PacerClock* clock_;
  bool started_ = false;
  // The real time at which emulated time origin_ms_ was due.
  timespec origin_{};
  std::uint64_t origin_ms_ = 0;
};

}  // namespace pelnoro::platform
