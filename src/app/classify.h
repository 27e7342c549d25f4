// What a run sounds like, from the tones it asks the speaker for: the map of
// runs in the page colours and names each run by this.
#pragma once

#include <cstdint>
#include <span>

namespace pelnoro {

enum class RunKind : std::uint8_t {
  silent,     // no tone sounds (every request is 18 Hz or less), or no tone
  periodic,   // the second half repeats with a short period
  aperiodic,  // no such period
  error,      // the run ended with a run-time error
};

// The longest period looked for.
inline constexpr int kLongestPeriod = 64;

struct RunClass {
  RunKind kind = RunKind::silent;
  std::uint16_t exit_code = 0;  // kind error: the run's exit code
  std::uint16_t period = 0;     // kind periodic: 1 to kLongestPeriod
  std::uint16_t distinct = 0;   // distinct frequencies among the tones
  friend bool operator==(const RunClass&, const RunClass&) = default;
};

// hz: every tone's request in order; exit_code: how the run ended (0, or a
// run-time error's). Periodic with period p: the smallest p from 1 to
// min(kLongestPeriod, N / 2) with hz[i] = hz[i - p] for i = N / 2 ... N - 1;
// a single tone has period 1.
RunClass classify_run(std::span<const std::uint16_t> hz, std::uint16_t exit_code);

}  // namespace pelnoro
