// The Real48 arithmetic in its six-byte form: each operation is its word
// form (numeric/real48_word.h) between two conversions.
#include "numeric/real48.h"

#include "numeric/real48_word.h"

namespace pelnoro {

using word::checked_of;
using word::word_of;

Checked<Real48> real_add(Real48 x, Real48 y) {
  return checked_of(word::add(word_of(x), word_of(y)));
}

// The sign bit of y is inverted even for a zero y, which add then ignores:
// x - 0 is x unchanged, and 0 - y is y with its sign bit inverted.
Checked<Real48> real_sub(Real48 x, Real48 y) {
  return checked_of(word::add(word_of(x), word::flip_sign(word_of(y))));
}

Checked<Real48> real_mul(Real48 x, Real48 y) {
  return checked_of(word::mul(word_of(x), word_of(y)));
}

Checked<Real48> real_div(Real48 x, Real48 y) {
  return checked_of(word::div(word_of(x), word_of(y)));
}

Order real_compare(Real48 x, Real48 y) {
  return word::compare(word_of(x), word_of(y));
}

Real48 real_negate(Real48 x) {
  return word::real_of(word::negate(word_of(x)));
}

Real48 real_from_int(std::int32_t n) {
  return word::real_of(word::from_int(n));
}

Checked<std::int32_t> trunc_real(Real48 x) {
  return word::trunc(word_of(x));
}

Checked<DivMod> int32_divmod(std::int32_t n, std::int32_t d) {
  if (d == 0) return {{0, 0}, kErrorDivisionByZero};  // 1.
  // 2. |n| div |d|, negated when exactly one is negative. Done in unsigned
  // 32-bit arithmetic, so nothing traps: for (-2147483648, -1) the quotient
  // 2^31 wraps to -2147483648 and the remainder is 0 (a choice of ours: Bound
  // never divides a negative number).
  const auto magnitude = [](std::int32_t v) {
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  };
  std::uint32_t q = magnitude(n) / magnitude(d);
  if ((n < 0) != (d < 0)) q = 0u - q;
  // 3. r = n - q * d, modulo 2^32 (exact, since |r| < |d|).
  const std::uint32_t r = static_cast<std::uint32_t>(n) - q * static_cast<std::uint32_t>(d);
  return {{static_cast<std::int32_t>(q), static_cast<std::int32_t>(r)}, 0};
}

}  // namespace pelnoro
