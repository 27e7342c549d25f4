// The 6-byte software real and its arithmetic. Pure functions: a failing
// operation hands its run-time error number back in the result and never
// prints or ends the program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelnoro {

// Run-time error numbers raised by the arithmetic.
inline constexpr std::uint16_t kErrorDivisionByZero = 200;
inline constexpr std::uint16_t kErrorRealOverflow = 205;
inline constexpr std::uint16_t kErrorInvalidRealOp = 207;

// Six bytes in storage order: exponent (bias 129, 0 = zero), fraction bits
// 0-7, 8-15, 16-23, 24-31, then fraction bits 32-38 with the sign in bit 7.
// Aligned to 2 (the size stays 6): compilers then move a value as 16- and
// 32-bit pieces instead of single bytes, which keeps the calls of the
// arithmetic free of store-forwarding stalls.
struct alignas(2) Real48 {
  std::array<std::uint8_t, 6> bytes{};

  constexpr std::uint8_t exponent() const { return bytes[0]; }
  constexpr bool negative() const { return (bytes[5] & 0x80) != 0; }
  constexpr bool is_zero() const { return bytes[0] == 0; }
  // The stored 39-bit fraction, without the hidden bit.
  constexpr std::uint64_t fraction() const {
    return std::uint64_t{bytes[1]} | std::uint64_t{bytes[2]} << 8 | std::uint64_t{bytes[3]} << 16 |
           std::uint64_t{bytes[4]} << 24 | std::uint64_t{bytes[5] & 0x7Fu} << 32;
  }
  // 2^39 + fraction; meaningful only for a non-zero value.
  constexpr std::uint64_t significand() const { return (std::uint64_t{1} << 39) | fraction(); }
  // The same bytes with the sign bit inverted / cleared (a zero included).
  constexpr Real48 with_sign_flipped() const {
    Real48 r = *this;
    r.bytes[5] ^= 0x80u;
    return r;
  }
  constexpr Real48 with_sign_cleared() const {
    Real48 r = *this;
    r.bytes[5] &= 0x7Fu;
    return r;
  }

  // Precondition: exponent != 0 or (fraction == 0 and !negative); fraction < 2^39.
  static constexpr Real48 from_parts(bool negative, std::uint8_t exponent, std::uint64_t fraction) {
    Real48 r;
    r.bytes[0] = exponent;
    for (int i = 0; i < 4; ++i) r.bytes[1 + i] = static_cast<std::uint8_t>(fraction >> (8 * i));
    r.bytes[5] = static_cast<std::uint8_t>(((fraction >> 32) & 0x7Fu) | (negative ? 0x80u : 0u));
    return r;
  }

  friend constexpr bool operator==(const Real48&, const Real48&) = default;
};
static_assert(sizeof(Real48) == 6);

// A result, or the run-time error number of the failure (0 means success).
template <class T>
struct Checked {
  T value{};
  std::uint16_t error = 0;
  constexpr bool ok() const { return error == 0; }
};

enum class Order { less, equal, greater };

struct DivMod {
  std::int32_t quotient;
  std::int32_t remainder;
};

Checked<Real48> real_add(Real48 x, Real48 y);
Checked<Real48> real_sub(Real48 x, Real48 y);
Checked<Real48> real_mul(Real48 x, Real48 y);
Checked<Real48> real_div(Real48 x, Real48 y);
Order real_compare(Real48 x, Real48 y);
Real48 real_negate(Real48 x);
Real48 real_from_int(std::int32_t n);
Checked<std::int32_t> trunc_real(Real48 x);
Checked<DivMod> int32_divmod(std::int32_t n, std::int32_t d);

// Precondition: |u| < 0.138 (the series is only evaluated there).
Real48 arctan_series(Real48 u);
Real48 arctan(Real48 x);

// The nearest Real48 below pi/2: the largest arctangent and the tone-length scale.
inline constexpr Real48 kHalfPi{{0x81, 0x21, 0xA2, 0xDA, 0x0F, 0x49}};

// "81 21 A2 DA 0F 49" (spaced) or "8121A2DA0F49"; upper-case digits.
std::string real_to_hex(Real48 x, bool spaced = true);
// Accepts 12 hex digits, either case, with or without single spaces between bytes.
std::optional<Real48> real_from_hex(std::string_view text);

}  // namespace pelnoro
