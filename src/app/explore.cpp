/*
 * Finds new argument texts by trial: explore draws a candidate set, has quiet_run play it
 * silently, and returns it once worth_hearing accepts the class of the run, or gives up when the
 * draws are spent. Values are moved as whole numbers of decimal units rather than in floating
 * point, so steps and bounds are exact. One generator, seeded per call, serves all draws, so equal
 * inputs give equal draws.
 */
#include "app/explore.h"

#include <algorithm>
#include <cstdlib>

#include "app/program.h"

namespace pelnoro {
namespace {

constexpr int kMostDecimals = 9;
// Keeps units below 10^15, which leaves ample room in 64 bits for the percentage in mutate_text.
constexpr int kMostDigits = 15;
// Mutate's relative step: 2 % of the value.
constexpr std::int64_t kStepPercent = 2;

std::int64_t power_of_ten(int exponent) {
  std::int64_t p = 1;
  for (int k = 0; k < exponent; ++k) p *= 10;
  return p;
}

// A bound of range in units of 10^-decimals, rounded into the range when
// those units are coarser than the range's.
std::int64_t scaled(std::int64_t bound, const ArgumentRange& range, int decimals, bool is_low) {
  if (decimals >= range.decimals) return bound * power_of_ten(decimals - range.decimals);
  const std::int64_t unit = power_of_ten(range.decimals - decimals);
  // Division truncates towards zero, so a negative remainder takes one off to reach the floor: -15
  // in units of 10 gives -2. As a low bound that would lie outside the range, so the next line
  // raises it to -1.
  const std::int64_t down = bound / unit - (bound % unit < 0 ? 1 : 0);
  return is_low && down * unit != bound ? down + 1 : down;
}

std::string joined(const ArgumentTexts& texts) {
  std::string tail;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k > 0) tail += ' ';
    tail += texts[k];
  }
  return tail;
}

}  // namespace

// a, b, c: -2 to 2 in thousandths; x0 to x2: -10 to 10 in hundredths; n: 30
// to 300; m: 0.5 to 20 in hundredths; l: 0 or 1.
const std::array<ArgumentRange, kArgumentCount> kExploreRanges{{
    {-2000, 2000, 3},
    {-2000, 2000, 3},
    {-2000, 2000, 3},
    {-1000, 1000, 2},
    {-1000, 1000, 2},
    {-1000, 1000, 2},
    {30, 300, 0},
    {50, 2000, 2},
    {0, 1, 0},
}};

std::uint64_t ExploreRng::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

std::int64_t ExploreRng::between(std::int64_t low, std::int64_t high) {
  // low must not exceed high. The + 1 makes both ends reachable: 0 to 1 gives a span of 2.
  const auto span = static_cast<std::uint64_t>(high - low) + 1;
  return low + static_cast<std::int64_t>(next() % span);
}

std::optional<Decimal> parse_decimal(std::string_view text) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
  Decimal d;
  int digits = 0;
  bool point = false;
  for (; at < text.size(); ++at) {
    const char ch = text[at];
    if (ch == '.' && !point) {
      point = true;
      continue;
    }
    // A second point also ends up here and is refused.
    if (ch < '0' || ch > '9') return std::nullopt;
    // Leading zeros count towards the limit too.
    if (++digits > kMostDigits) return std::nullopt;
    d.units = d.units * 10 + (ch - '0');
    if (point && ++d.decimals > kMostDecimals) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  if (negative) d.units = -d.units;
  return d;
}

std::string format_decimal(Decimal d) {
  const std::int64_t scale = power_of_ten(d.decimals);
  const std::int64_t magnitude = std::llabs(d.units);
  std::string text = d.units < 0 ? "-" : "";
  text += std::to_string(magnitude / scale);
  if (d.decimals > 0) {
    // The remainder loses its leading zeros, so they are put back: -1005 units with 3 decimals
    // leave "5", padded to "-1.005". The sign comes from units, since the whole part may be 0.
    std::string fraction = std::to_string(magnitude % scale);
    text +=
        '.' + std::string(static_cast<std::size_t>(d.decimals) - fraction.size(), '0') + fraction;
  }
  return text;
}

bool worth_hearing(const RunClass& c) {
  if (c.kind == RunKind::silent || c.kind == RunKind::error) return false;
  return !(c.kind == RunKind::periodic && c.period == 1);
}

std::string random_text(const ArgumentRange& range, ExploreRng& rng) {
  Decimal d{rng.between(range.low, range.high), range.decimals};
  // 1500 with 3 decimals becomes 15 with 1, written "1.5". Stopping at 0 decimals keeps the zeros
  // of a whole number such as 300.
  while (d.decimals > 0 && d.units % 10 == 0) {
    d.units /= 10;
    --d.decimals;
  }
  return format_decimal(d);
}

std::string mutate_text(std::string_view text, const ArgumentRange& range, bool up,
                        ExploreRng& rng) {
  const std::optional<Decimal> parsed = parse_decimal(text);
  if (!parsed) return random_text(range, rng);
  Decimal d = *parsed;
  const std::int64_t low = scaled(range.low, range, d.decimals, true);
  const std::int64_t high = scaled(range.high, range, d.decimals, false);
  d.units = std::clamp(d.units, low, high);
  // Adding 50 rounds to the nearest unit. "1.000" gives (2000 + 50) / 100 = 20, a step of 0.020;
  // "1.5" gives 80 / 100 = 0, so the minimum of one unit applies.
  const std::int64_t share = (std::llabs(d.units) * kStepPercent + 50) / 100;
  const std::int64_t step = std::max<std::int64_t>(1, share);
  // At an edge the move turns round instead of being lost: "2" going up in -2 to 2 becomes "1".
  // The clamp below covers a range too narrow for the step either way.
  if (up ? d.units + step > high : d.units - step < low) up = !up;
  d.units = std::clamp(up ? d.units + step : d.units - step, low, high);
  return format_decimal(d);
}

ExploreResult explore(ExploreMode mode, const ArgumentTexts& current, std::uint16_t locked,
                      std::uint64_t seed) {
  ExploreRng rng(seed);
  QuietRun run;
  ExploreResult result;
  const auto is_locked = [locked](std::size_t k) { return ((locked >> k) & 1u) != 0; };
  while (result.draws < kExploreDraws) {
    // Counted before anything can skip the round, so the loop ends even when every movable
    // argument is locked.
    ++result.draws;
    // Each draw starts from the current texts again, so mutations do not pile up over rejected
    // draws.
    ArgumentTexts texts = current;
    bool moved = false;
    for (std::size_t k = 0; k < kArgumentCount; ++k) {
      if (is_locked(k)) continue;
      if (mode == ExploreMode::random) {
        texts[k] = random_text(kExploreRanges[k], rng);
      } else if (k < kMutatedCount && (rng.next() & 1u) != 0) {
        texts[k] = mutate_text(current[k], kExploreRanges[k], (rng.next() & 1u) != 0, rng);
        moved = moved || texts[k] != current[k];
      }
    }
    // A mutation that moved nothing is no new run.
    if (mode == ExploreMode::mutate && !moved) continue;
    quiet_run(joined(texts), run);
    if (worth_hearing(classify_run(run.hz, run.exit_code))) {
      result.texts = std::move(texts);
      return result;
    }
  }
  return result;
}

}  // namespace pelnoro
