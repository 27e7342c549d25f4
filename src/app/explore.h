// Random and Mutate: new argument texts for the page's explorer, drawn so
// that a run is usually worth hearing, and kept only when it is (neither
// silent, nor settling on one tone, nor ending in a run-time error).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/classify.h"

namespace pelnoro {

inline constexpr std::size_t kArgumentCount = 9;  // a b c x0 x1 x2 n m l
using ArgumentTexts = std::array<std::string, kArgumentCount>;

// Draws before a press gives up.
inline constexpr int kExploreDraws = 200;

enum class ExploreMode : std::uint8_t { random, mutate };

// What a field may hold after Random or Mutate, in units of 10^-decimals.
struct ArgumentRange {
  std::int64_t low;
  std::int64_t high;
  int decimals;
};
// Random's range of each argument; Mutate moves a, b, c, x0, x1, x2 within
// the same ranges.
extern const std::array<ArgumentRange, kArgumentCount> kExploreRanges;
// The arguments Mutate moves: a to x2.
inline constexpr std::size_t kMutatedCount = 6;

// A small, fast generator (splitmix64): the page seeds each press.
class ExploreRng {
 public:
  explicit ExploreRng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in low..high.
  std::int64_t between(std::int64_t low, std::int64_t high);

 private:
  std::uint64_t state_;
};

// A decimal text as an integer count of units of 10^-decimals.
struct Decimal {
  std::int64_t units = 0;
  int decimals = 0;
};
// Sign, digits and at most one point, nothing else; at most 9 decimals and
// 15 digits in all. Otherwise nullopt.
std::optional<Decimal> parse_decimal(std::string_view text);
// With exactly its decimals; "-0..." is written without the sign.
std::string format_decimal(Decimal d);

// A run is worth hearing when it sounds, does not settle on one tone, and
// ends without a run-time error.
bool worth_hearing(const RunClass& c);

// Mutate's move of one text: by one unit of its last decimal or 2 % of its
// value (rounded to that unit), whichever is larger, up or down, kept within
// range (clamped there first). A text that is no plain decimal is drawn anew.
std::string mutate_text(std::string_view text, const ArgumentRange& range, bool up,
                        ExploreRng& rng);

// Random's draw of one argument: within range, trailing zeros dropped.
std::string random_text(const ArgumentRange& range, ExploreRng& rng);

struct ExploreResult {
  std::optional<ArgumentTexts> texts;  // nullopt: no draw was worth hearing
  int draws = 0;
};

// A press of Random or Mutate: fields whose bit (argument k: bit k) is set
// in locked keep their texts; up to kExploreDraws draws, each run quietly
// (as the program would run it) and classified.
ExploreResult explore(ExploreMode mode, const ArgumentTexts& current, std::uint16_t locked,
                      std::uint64_t seed);

}  // namespace pelnoro
