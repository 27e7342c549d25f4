// An independent reference model of the Real48 procedures.
//
// Deliberately simple and written differently from src/numeric: numbers are
// little bignums of 16-bit limbs, every shift is a loop of single-bit steps,
// division is restoring long division one quotient bit at a time, the
// normalisation walks bit by bit, and rounding looks at the guard bits
// instead of adding a half. It shares no code with src/ (only the plain
// six-byte array crosses the boundary, so that results can be compared byte
// for byte).
#pragma once

#include <array>
#include <cstdint>

namespace model {

using Bytes = std::array<std::uint8_t, 6>;

struct Result {
  Bytes bytes{};
  int error = 0;  // 0, 200, 205 or 207
};

struct IntResult {
  std::int64_t value = 0;
  int error = 0;
};

Result add(const Bytes& x, const Bytes& y);
Result sub(const Bytes& x, const Bytes& y);
Result mul(const Bytes& x, const Bytes& y);
Result div(const Bytes& x, const Bytes& y);
// -1 less, 0 equal, +1 greater.
int compare(const Bytes& x, const Bytes& y);
Bytes negate(const Bytes& x);
Bytes from_int(std::int32_t n);
IntResult trunc(const Bytes& x);
// quotient and remainder as 64-bit values before any wrap to 32 bits.
struct DivModResult {
  std::int64_t quotient = 0;
  std::int64_t remainder = 0;
  int error = 0;
};
DivModResult divmod(std::int32_t n, std::int32_t d);

}  // namespace model
