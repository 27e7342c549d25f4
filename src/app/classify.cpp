/*
 * Sorts a run's tone requests into kinds and measures the pitch of its second half. classify_run
 * tries periods from 1 upwards against that half only, so a run may wander before it settles.
 * measure_run starts from this class and uses its period to find where the repetition begins.
 */
#include "app/classify.h"

#include <algorithm>
#include <bitset>
#include <vector>

#include "sound/pc_speaker.h"

namespace pelnoro {
namespace {

// p must not exceed half the size, or hz[i - p] would start before the first tone; classify_run's
// `longest` keeps to that.
bool repeats_with(std::span<const std::uint16_t> hz, std::size_t p) {
  for (std::size_t i = hz.size() / 2; i < hz.size(); ++i) {
    if (hz[i] != hz[i - p]) return false;
  }
  return true;
}

std::uint16_t distinct_of(std::span<const std::uint16_t> hz) {
  // Kept clear between runs: only the frequencies a run set are cleared,
  // not the whole set, which is far larger than most runs.
  thread_local std::bitset<65536> seen;
  std::uint16_t count = 0;
  for (const std::uint16_t f : hz) {
    if (!seen.test(f)) {
      seen.set(f);
      ++count;
    }
  }
  for (const std::uint16_t f : hz) seen.reset(f);
  return count;
}

}  // namespace

RunClass classify_run(std::span<const std::uint16_t> hz, std::uint16_t exit_code) {
  RunClass c;
  if (exit_code != 0) {
    c.kind = RunKind::error;
    c.exit_code = exit_code;
    return c;
  }
  c.distinct = distinct_of(hz);
  const bool sounds = std::any_of(hz.begin(), hz.end(),
                                  [](std::uint16_t f) { return sound::tone_divisor(f) != 0; });
  // An empty list also ends here, as silent with no distinct frequencies.
  if (!sounds) return c;
  // Half of one is 0, so the search below would try no period at all.
  if (hz.size() == 1) {
    c.kind = RunKind::periodic;
    c.period = 1;
    return c;
  }
  const std::size_t longest = std::min<std::size_t>(kLongestPeriod, hz.size() / 2);
  for (std::size_t p = 1; p <= longest; ++p) {
    if (repeats_with(hz, p)) {
      c.kind = RunKind::periodic;
      c.period = static_cast<std::uint16_t>(p);
      return c;
    }
  }
  c.kind = RunKind::aperiodic;
  return c;
}

}  // namespace pelnoro

namespace pelnoro {
namespace {

// The smallest t with hz[i] = hz[i - p] for every i >= t + p.
std::uint16_t settling_of(std::span<const std::uint16_t> hz, std::size_t p) {
  // Walks back from the end to the last mismatch. For 5 7 9 7 9 with p = 2, i = 2 is the first to
  // differ (9 against 5), which gives 2 - 2 + 1 = 1.
  for (std::size_t i = hz.size(); i-- > p;) {
    if (hz[i] != hz[i - p]) return static_cast<std::uint16_t>(i - p + 1);
  }
  return 0;
}

}  // namespace

RunMeasures measure_run(std::span<const std::uint16_t> hz, std::uint16_t exit_code) {
  RunMeasures m;
  m.run = classify_run(hz, exit_code);
  m.tones = static_cast<std::uint16_t>(hz.size());
  std::vector<std::uint16_t> heard;
  heard.reserve(hz.size() - hz.size() / 2);
  for (std::size_t i = hz.size() / 2; i < hz.size(); ++i) {
    if (sound::tone_divisor(hz[i]) != 0) heard.push_back(hz[i]);
  }
  if (!heard.empty()) {
    const auto [low, high] = std::minmax_element(heard.begin(), heard.end());
    m.low_hz = *low;
    m.high_hz = *high;
    // With four tones the index is 1, the lower of the middle two. low and high are copied out
    // beforehand because nth_element reorders `heard`.
    const auto middle = heard.begin() + static_cast<std::ptrdiff_t>((heard.size() - 1) / 2);
    std::nth_element(heard.begin(), middle, heard.end());
    m.median_hz = *middle;
  }
  if (m.run.kind == RunKind::periodic) m.settling = settling_of(hz, m.run.period);
  return m;
}

}  // namespace pelnoro
