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

// What a map can colour a run by, beside its class. Frequencies are the
// tones' requests in Hz, as the page's plot places them on its log scale;
// only sounding tones (above 18 Hz) count for pitch and range.
struct RunMeasures {
  RunClass run;
  std::uint16_t tones = 0;      // how many tones the run played
  std::uint16_t low_hz = 0;     // lowest sounding tone of the second half; 0: none
  std::uint16_t high_hz = 0;    // highest sounding tone of the second half
  std::uint16_t median_hz = 0;  // the lower middle of the second half's sounding tones
  // Periodic runs: the first tone from which the run is periodic, the
  // smallest t with hz[i] = hz[i - period] for every i >= t + period.
  std::uint16_t settling = 0;
  friend bool operator==(const RunMeasures&, const RunMeasures&) = default;
};

// The second half: tones N / 2 to N - 1, as classify_run compares them.
RunMeasures measure_run(std::span<const std::uint16_t> hz, std::uint16_t exit_code);

}  // namespace pelnoro
