// The Real48 arithmetic of Part 2.1, in exact integer arithmetic on the
// significands and exponents. Each operation follows the numbered steps of its
// procedure; the host floating-point unit is never used.
#include "numeric/real48.h"

#include <bit>

namespace pelnoro {
namespace {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;  // exact 80-bit products, 81-bit dividends

constexpr u64 kHiddenBit = u64{1} << 39;     // the leading 1 of a significand m
constexpr u64 kTopBitW = u64{1} << 47;       // a working value W is normalised when set
constexpr u64 kCarryW = u64{1} << 48;        // W has overflowed its 48 bits
constexpr u128 kProductTop = u128{1} << 79;  // an 80-bit product of two significands
constexpr u64 kQuotientTop = u64{1} << 41;   // a 42-bit quotient in real_div
constexpr int kExponentLimit = 256;          // E at or above this overflows (205)

constexpr Real48 kZero{};

// Precondition: none (a zero result of any operation is six zero bytes).
constexpr Checked<Real48> zero_result() {
  return {kZero, 0};
}

// Precondition: none.
constexpr Checked<Real48> failure(std::uint16_t error) {
  return {kZero, error};
}

// Precondition: none.
constexpr Checked<Real48> success(Real48 x) {
  return {x, 0};
}

// Precondition: 2^39 <= m < 2^40 and 1 <= e <= 255.
constexpr Real48 pack(bool negative, int e, u64 m) {
  return Real48::from_parts(negative, static_cast<std::uint8_t>(e), m - kHiddenBit);
}

// The shared rounding step, then the range checks that follow it in every
// operation: an E of 0 or less gives zero (it cannot occur in real_add), an E
// of 256 or more fails with 205; otherwise the packed result.
// Precondition: W is normalised, 2^47 <= W < 2^48.
constexpr Checked<Real48> round_and_pack(bool negative, int e, u64 w) {
  w += 128;            // 1. round the eight guard bits, ties away from zero
  if (w >= kCarryW) {  // 2. the carry ran out of the top: W = 2^47, E + 1
    w = kTopBitW;
    ++e;
  }
  const u64 m = w >> 8;  // 3. m = W div 256
  if (e <= 0) return zero_result();
  if (e >= kExponentLimit) return failure(kErrorRealOverflow);
  return success(pack(negative, e, m));
}

}  // namespace

Checked<Real48> real_add(Real48 x, Real48 y) {
  if (y.is_zero()) return success(x);                 // 1. x + 0 is x, all six bytes
  if (x.is_zero()) return success(y);                 // 2. 0 + y is y, all six bytes
  const bool x_larger = x.exponent() > y.exponent();  // 3. on a tie S = x, L = y
  const Real48 l = x_larger ? x : y;
  const Real48 s = x_larger ? y : x;
  const int d = l.exponent() - s.exponent();  // 4. S too small to matter
  if (d >= 41) return success(l);
  const u64 wl = l.significand() << 8;  // 5. align, truncating S
  const u64 ws = (s.significand() << 8) >> d;
  int e = l.exponent();  // 6.
  bool negative;
  u64 w;
  if (s.negative() == l.negative()) {  // 7. magnitudes add
    negative = l.negative();
    w = wl + ws;
    if (w >= kCarryW) {
      w >>= 1;
      if (++e == kExponentLimit) return failure(kErrorRealOverflow);
    }
  } else {  // 8. magnitudes subtract
    negative = s.negative();
    if (ws >= wl) {
      w = ws - wl;
    } else {
      w = wl - ws;
      negative = l.negative();
    }
    if (w == 0) return zero_result();
    // The loop "W = W * 2, E = E - 1 while bit 47 is clear" in one shift; E
    // reaches 0 on the way exactly when E - shift <= 0.
    const int shift = std::countl_zero(w) - 16;
    e -= shift;
    if (e <= 0) return zero_result();
    w <<= shift;
  }
  return round_and_pack(negative, e, w);  // 9., 10.
}

Checked<Real48> real_sub(Real48 x, Real48 y) {
  // The sign bit of y is inverted even for a zero y, which real_add then
  // ignores: x - 0 is x unchanged, and 0 - y is y with its sign bit inverted.
  return real_add(x, y.with_sign_flipped());
}

Checked<Real48> real_mul(Real48 x, Real48 y) {
  if (x.is_zero() || y.is_zero()) return zero_result();    // 1.
  const bool negative = x.negative() != y.negative();      // 2.
  const u128 p = u128{x.significand()} * y.significand();  // 3. exact, 79 or 80 bits
  // 4.-7. m = (P + 2^39) div 2^40 equals (P div 2^32 + 128) div 256, so the
  // top 48 bits of P are the working value W of the shared rounding step,
  // and the step's carry is step 5.
  const int sum = x.exponent() + y.exponent();
  if (p >= kProductTop) return round_and_pack(negative, sum - 128, static_cast<u64>(p >> 32));
  return round_and_pack(negative, sum - 129, static_cast<u64>(p >> 31));
}

Checked<Real48> real_div(Real48 x, Real48 y) {
  if (y.is_zero()) return failure(kErrorDivisionByZero);  // 1. before anything else
  if (x.is_zero()) return zero_result();                  // 2.
  const bool negative = x.negative() != y.negative();     // 3.
  const u64 q = static_cast<u64>((u128{x.significand()} << 41) / y.significand());  // 4.
  // 5.-7. m = (Q + 2) div 4 equals (Q * 64 + 128) div 256, and m = (Q + 1)
  // div 2 equals (Q * 128 + 128) div 256: W = Q shifted up to bit 47.
  const int diff = x.exponent() - y.exponent();
  if (q >= kQuotientTop) return round_and_pack(negative, diff + 129, q << 6);
  return round_and_pack(negative, diff + 128, q << 7);
}

Order real_compare(Real48 x, Real48 y) {
  if (x.negative() != y.negative()) return x.negative() ? Order::less : Order::greater;  // 1.
  Order magnitude = Order::equal;                                                        // 2.
  if (x.exponent() != y.exponent()) {
    magnitude = x.exponent() < y.exponent() ? Order::less : Order::greater;
  } else if (x.exponent() != 0 && x.fraction() != y.fraction()) {
    magnitude = x.fraction() < y.fraction() ? Order::less : Order::greater;
  }
  if (!x.negative() || magnitude == Order::equal) return magnitude;
  return magnitude == Order::less ? Order::greater : Order::less;
}

Real48 real_negate(Real48 x) {
  return x.is_zero() ? x : x.with_sign_flipped();
}

Real48 real_from_int(std::int32_t n) {
  if (n == 0) return kZero;     // 1.
  const bool negative = n < 0;  // 2.
  const std::uint32_t k =
      negative ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  const int b = std::bit_width(k);  // 3.
  return pack(negative, 128 + b, u64{k} << (40 - b));
}

Checked<std::int32_t> trunc_real(Real48 x) {
  constexpr u64 kTwoTo31 = u64{1} << 31;
  if (x.exponent() > 160) return {0, kErrorInvalidRealOp};  // 1. |x| >= 2^32
  if (x.exponent() <= 128) return {0, 0};                   // 2. |x| < 1
  const u64 k = x.significand() >> (168 - x.exponent());    // 3. integer part
  if (!x.negative()) {                                      // 4.
    if (k >= kTwoTo31) return {0, kErrorInvalidRealOp};
    return {static_cast<std::int32_t>(k), 0};
  }
  if (k > kTwoTo31) return {0, kErrorInvalidRealOp};
  return {static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(k)), 0};
}

Checked<DivMod> int32_divmod(std::int32_t n, std::int32_t d) {
  if (d == 0) return {{0, 0}, kErrorDivisionByZero};  // 1.
  // 2. |n| div |d|, negated when exactly one is negative. Done in unsigned
  // 32-bit arithmetic, so nothing traps: for (-2147483648, -1) the quotient
  // 2^31 wraps to -2147483648 and the remainder is 0 (Part 2.1 leaves this
  // one case to the implementer; Bound never divides a negative number).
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
