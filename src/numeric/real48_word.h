// The Real48 arithmetic on values held as one 48-bit word: the operations
// themselves, in exact integer arithmetic on the significands and exponents.
// Each follows the numbered steps of its procedure; the host floating-point
// unit is never used. real48.cpp gives them their Real48 form; code that runs
// many operations on one value after another (the quiet runs) uses them
// directly, so that a value stays in a register from one to the next.
//
// An operation hands its outcome back as one 64-bit word (Outcome). Within a
// Word the fraction sits in bits 8-46, exactly where a working value
// W = m * 256 keeps the bits of m below its leading 1, so W and the packed
// result are one mask apart.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "numeric/real48.h"

namespace pelnoro::word {

using u64 = std::uint64_t;

inline constexpr u64 kHiddenBit = u64{1} << 39;       // the leading 1 of a significand m
inline constexpr u64 kFractionMask = kHiddenBit - 1;  // the 39 stored bits of m
inline constexpr u64 kTopBitW = u64{1} << 47;         // a working value W is normalised when set
inline constexpr u64 kCarryW = u64{1} << 48;          // W has overflowed its 48 bits
inline constexpr u64 kSignBit = u64{1} << 47;         // the sign, in a Word
inline constexpr u64 kFractionField = kFractionMask << 8;  // the fraction, in a Word and in W
inline constexpr int kExponentLimit = 256;                 // E at or above this overflows (205)

// The six bytes as one 48-bit word, byte 0 lowest: exponent in bits 0-7,
// fraction in bits 8-46, sign in bit 47 (the same data as Real48's
// accessors).
struct Word {
  u64 bits;

  constexpr int exponent() const { return static_cast<int>(bits & 0xFF); }
  constexpr bool is_zero() const { return (bits & 0xFF) == 0; }
  constexpr bool negative() const { return (bits & kSignBit) != 0; }
  constexpr u64 sign_bit() const { return bits & kSignBit; }
  constexpr u64 fraction() const { return (bits >> 8) & kFractionMask; }
  // 2^39 + fraction; meaningful only for a non-zero value.
  constexpr u64 significand() const { return kHiddenBit | fraction(); }
  // W = m * 256: the significand with eight zero guard bits.
  constexpr u64 working() const { return kTopBitW | (bits & kFractionField); }

  friend constexpr bool operator==(Word, Word) = default;
};

inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The six bytes as a 32-bit and a 16-bit piece, in memory order.
struct [[gnu::packed]] Pieces {
  std::uint32_t low;
  std::uint16_t high;
};
static_assert(sizeof(Pieces) == 6);

// Precondition: none.
constexpr Word word_of(Real48 x) {
  u64 bits = 0;
  if constexpr (kLittleEndian) {  // register moves only, no trip through memory
    const Pieces p = std::bit_cast<Pieces>(x);
    bits = u64{p.low} | u64{p.high} << 32;
  } else {
    for (std::size_t i = 0; i < x.bytes.size(); ++i) bits |= u64{x.bytes[i]} << (8 * i);
  }
  return {bits};
}

// Precondition: w.bits < 2^48.
constexpr Real48 real_of(Word w) {
  if constexpr (kLittleEndian) {
    return std::bit_cast<Real48>(
        Pieces{static_cast<std::uint32_t>(w.bits), static_cast<std::uint16_t>(w.bits >> 32)});
  } else {
    Real48 r;
    for (std::size_t i = 0; i < r.bytes.size(); ++i)
      r.bytes[i] = static_cast<std::uint8_t>(w.bits >> (8 * i));
    return r;
  }
}

// An operation's outcome as one 64-bit word: the result's six bytes in bits
// 0-47 (as in Word) and the error number in bits 48-63. That is the layout of
// Checked<Real48> on a little-endian host.
struct Outcome {
  u64 bits;

  constexpr std::uint16_t error() const { return static_cast<std::uint16_t>(bits >> 48); }
  // The result's word; zero for a failure.
  constexpr Word value() const { return {bits & (kCarryW - 1)}; }
};

static_assert(sizeof(Checked<Real48>) == 8 && offsetof(Checked<Real48>, error) == 6);

// Precondition: none.
constexpr Checked<Real48> checked_of(Outcome o) {
  if constexpr (kLittleEndian) {
    return std::bit_cast<Checked<Real48>>(o.bits);
  } else {
    return {real_of(o.value()), o.error()};
  }
}

// Precondition: none (a zero result of any operation is six zero bytes).
constexpr Outcome zero_result() {
  return {0};
}

// Precondition: none.
constexpr Outcome failure(std::uint16_t error) {
  return {u64{error} << 48};
}

// Precondition: x.bits < 2^48.
constexpr Outcome success(Word x) {
  return {x.bits};
}

// Precondition: 2^39 <= m < 2^40 and 1 <= e <= 255.
constexpr Word pack(bool negative, int e, u64 m) {
  return {static_cast<u64>(e) | (m - kHiddenBit) << 8 | (negative ? kSignBit : 0)};
}

// Precondition: none; a zero's sign bit is flipped too.
constexpr Word flip_sign(Word x) {
  return {x.bits ^ kSignBit};
}

// The shared rounding step, then the range checks that follow it in every
// operation: an E of 0 or less gives zero (it cannot occur in real_add), an E
// of 256 or more fails with 205; otherwise the packed result.
// Precondition: W is normalised, 2^47 <= W < 2^48; sign is 0 or kSignBit.
constexpr Outcome round_and_pack(u64 sign, int e, u64 w) {
  w += 128;            // 1. round the eight guard bits, ties away from zero
  if (w >= kCarryW) {  // 2. the carry ran out of the top: W = 2^47, E + 1
    w = kTopBitW;
    ++e;
  }
  // 3. m = W div 256, and f = m - 2^39: f is W's bits 8-46, already where
  // the packed result keeps it.
  if (static_cast<unsigned>(e - 1) >= kExponentLimit - 1) {  // E outside 1 .. 255
    return e <= 0 ? zero_result() : failure(kErrorRealOverflow);
  }
  return {(w & kFractionField) | sign | static_cast<u64>(e)};
}

// The significands' exact product and quotient in 64-bit pieces: a 128-bit
// product or dividend is a slow library call in WebAssembly, and no faster
// natively.
inline constexpr u64 kLow20 = (u64{1} << 20) - 1;

// P div 2^31 for P = x * y, from two products of 40 by 20 bits (each under
// 2^60): P div 2^20 = x * (y div 2^20) + (x * (y mod 2^20)) div 2^20.
// Precondition: x, y < 2^40.
constexpr u64 product_div_2_31(u64 x, u64 y) {
  return (x * (y >> 20) + ((x * (y & kLow20)) >> 20)) >> 11;
}

// (x * 2^41) div y in two long-division steps of 20 and 21 bits, each
// dividend under 2^61.
// Precondition: x < 2^40, 2^39 <= y < 2^40.
constexpr u64 quotient_times_2_41(u64 x, u64 y) {
  const u64 high = (x << 20) / y;  // under 2^21
  const u64 rest = (x << 20) % y;
  return high << 21 | (rest << 21) / y;
}

// Precondition: none.
constexpr Outcome add(Word x, Word y) {
  if (y.is_zero()) return success(x);                 // 1. x + 0 is x, all six bytes
  if (x.is_zero()) return success(y);                 // 2. 0 + y is y, all six bytes
  const bool x_larger = x.exponent() > y.exponent();  // 3. on a tie S = x, L = y
  const Word l = x_larger ? x : y;
  const Word s = x_larger ? y : x;
  const int d = l.exponent() - s.exponent();  // 4. S too small to matter
  if (d >= 41) return success(l);
  const u64 wl = l.working();  // 5. align, truncating S
  const u64 ws = s.working() >> d;
  int e = l.exponent();  // 6.
  u64 sign;
  u64 w;
  if (s.sign_bit() == l.sign_bit()) {  // 7. magnitudes add
    sign = l.sign_bit();
    w = wl + ws;
    if (w >= kCarryW) {
      w >>= 1;
      if (++e == kExponentLimit) return failure(kErrorRealOverflow);
    }
  } else {  // 8. magnitudes subtract
    sign = s.sign_bit();
    if (ws >= wl) {
      w = ws - wl;
    } else {
      w = wl - ws;
      sign = l.sign_bit();
    }
    if (w == 0) return zero_result();
    // The loop "W = W * 2, E = E - 1 while bit 47 is clear" in one shift; E
    // reaches 0 on the way exactly when E - shift <= 0.
    const int shift = std::countl_zero(w) - 16;
    e -= shift;
    if (e <= 0) return zero_result();
    w <<= shift;
  }
  return round_and_pack(sign, e, w);  // 9., 10.
}

// Precondition: none.
constexpr Outcome mul(Word x, Word y) {
  if (x.is_zero() || y.is_zero()) return zero_result();              // 1.
  const u64 sign = x.sign_bit() ^ y.sign_bit();                      // 2.
  const u64 p = product_div_2_31(x.significand(), y.significand());  // 3. exact P, 79 or 80 bits
  // 4.-7. m = (P + 2^39) div 2^40 equals (P div 2^32 + 128) div 256, so the
  // top 48 bits of P are the working value W of the shared rounding step,
  // and the step's carry is step 5. top is 1 when P >= 2^79, else 0
  // (chosen without a branch: the two cases are equally likely).
  const int top = static_cast<int>(p >> 48);
  const int e = x.exponent() + y.exponent() - 129 + top;
  return round_and_pack(sign, e, p >> top);  // P div 2^(31 + top)
}

// Precondition: none.
constexpr Outcome div(Word x, Word y) {
  if (y.is_zero()) return failure(kErrorDivisionByZero);                // 1. before anything else
  if (x.is_zero()) return zero_result();                                // 2.
  const u64 sign = x.sign_bit() ^ y.sign_bit();                         // 3.
  const u64 q = quotient_times_2_41(x.significand(), y.significand());  // 4.
  // 5.-7. m = (Q + 2) div 4 equals (Q * 64 + 128) div 256, and m = (Q + 1)
  // div 2 equals (Q * 128 + 128) div 256: W is Q shifted up to bit 47. top
  // is 1 when Q >= 2^41, else 0.
  const int top = static_cast<int>(q >> 41);
  const int e = x.exponent() - y.exponent() + 128 + top;
  return round_and_pack(sign, e, q << (7 - top));
}

// Precondition: none; a zero keeps its bytes.
constexpr Word negate(Word x) {
  return x.is_zero() ? x : flip_sign(x);
}

// Precondition: none.
constexpr Order compare(Word x, Word y) {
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

// Precondition: none.
constexpr Word from_int(std::int32_t n) {
  if (n == 0) return {0};       // 1.
  const bool negative = n < 0;  // 2.
  const std::uint32_t k =
      negative ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  const int b = std::bit_width(k);  // 3.
  return pack(negative, 128 + b, u64{k} << (40 - b));
}

// Precondition: none.
constexpr Checked<std::int32_t> trunc(Word x) {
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

}  // namespace pelnoro::word
