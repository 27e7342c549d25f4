#include "app/classify.h"

#include <algorithm>
#include <array>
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
  // Kept clear between runs: only the frequencies a run marked are cleared,
  // not the whole table, which is far larger than most runs. Counted
  // without a branch, which would be mispredicted at every new tone.
  thread_local std::array<std::uint8_t, 65536> seen{};
  unsigned count = 0;
  for (const std::uint16_t f : hz) {
    count += seen[f] ^ 1u;
    seen[f] = 1;
  }
  for (const std::uint16_t f : hz) seen[f] = 0;
  return static_cast<std::uint16_t>(count);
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

// The k-th smallest of values (from 0), by counting: the high byte first,
// then the low byte among the values of that high byte. Two passes without a
// branch on the values, where a selection by comparisons mispredicts at
// random.
// Precondition: k < values.size().
std::uint16_t kth_smallest(std::span<const std::uint16_t> values, std::size_t k) {
  std::array<std::uint32_t, 256> count{};
  for (const std::uint16_t v : values) ++count[v >> 8];
  unsigned high = 0;
  while (k >= count[high]) k -= count[high++];
  count.fill(0);
  for (const std::uint16_t v : values) count[v & 0xFFu] += (v >> 8) == high ? 1u : 0u;
  unsigned low = 0;
  while (k >= count[low]) k -= count[low++];
  return static_cast<std::uint16_t>(high << 8 | low);
}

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
    m.median_hz = kth_smallest(heard, (heard.size() - 1) / 2);
  }
  if (m.run.kind == RunKind::periodic) m.settling = settling_of(hz, m.run.period);
  return m;
}

}  // namespace pelnoro
