// Reference model of the Real48 arithmetic, see real48_model.h. Slow on purpose and
// literal on purpose: each procedure step is one visible piece of code.
#include "numeric/real48_model.h"

namespace model {
namespace {

// ---- A tiny unsigned bignum: 8 limbs of 16 bits, least significant first.

constexpr int kLimbs = 8;  // 128 bits, more than the 81 bits ever needed

// Limbs sit in 32-bit words so that a sum with carry, at most 0x1FFFF, fits. Each operation hands
// back limbs within 16 bits, which cmp and bit rely on.
struct Nat {
  std::array<std::uint32_t, kLimbs> limb{};  // each holds 0 .. 0xFFFF
};

Nat nat(std::uint64_t v) {
  Nat n;
  for (int i = 0; i < kLimbs && v != 0; ++i) {
    n.limb[i] = static_cast<std::uint32_t>(v & 0xFFFF);
    v >>= 16;
  }
  return n;
}

// i must be 0 to 127; the same holds for power_of_two.
bool bit(const Nat& a, int i) {
  return (a.limb[i / 16] >> (i % 16)) & 1;
}

Nat power_of_two(int i) {
  Nat n;
  n.limb[i / 16] = 1u << (i % 16);
  return n;
}

int cmp(const Nat& a, const Nat& b) {
  // The highest limb that differs decides.
  for (int i = kLimbs - 1; i >= 0; --i) {
    if (a.limb[i] < b.limb[i]) return -1;
    if (a.limb[i] > b.limb[i]) return 1;
  }
  return 0;
}

// A carry out of the top limb is dropped, so the sum is modulo 2^128.
Nat plus(const Nat& a, const Nat& b) {
  Nat r;
  std::uint32_t carry = 0;
  for (int i = 0; i < kLimbs; ++i) {
    std::uint32_t s = a.limb[i] + b.limb[i] + carry;
    r.limb[i] = s & 0xFFFF;
    carry = s >> 16;
  }
  return r;
}

// a - b with a >= b.
Nat minus(const Nat& a, const Nat& b) {
  Nat r;
  std::uint32_t borrow = 0;
  for (int i = 0; i < kLimbs; ++i) {
    std::uint32_t need = b.limb[i] + borrow;
    if (a.limb[i] >= need) {
      r.limb[i] = a.limb[i] - need;
      borrow = 0;
    } else {
      // Borrows from the next limb: for 0x10000 - 1 the low limb becomes 0xFFFF and the next goes
      // from 1 to 0.
      r.limb[i] = a.limb[i] + 0x10000 - need;
      borrow = 1;
    }
  }
  return r;
}

Nat times(const Nat& a, const Nat& b) {
  // A column sums at most 8 products below 2^32, so 64 bits hold it before carries are passed on.
  // Columns past the eighth are dropped; two 40-bit mantissas need only 80 bits.
  std::array<std::uint64_t, 2 * kLimbs> acc{};
  for (int i = 0; i < kLimbs; ++i)
    for (int j = 0; j < kLimbs; ++j) acc[i + j] += std::uint64_t{a.limb[i]} * b.limb[j];
  Nat r;
  std::uint64_t carry = 0;
  for (int i = 0; i < kLimbs; ++i) {
    std::uint64_t v = acc[i] + carry;
    r.limb[i] = static_cast<std::uint32_t>(v & 0xFFFF);
    carry = v >> 16;
  }
  return r;
}

Nat twice(const Nat& a) {
  return plus(a, a);
}

Nat half(const Nat& a) {
  Nat r;
  for (int i = 0; i < kLimbs; ++i) {
    // The lowest bit of the limb above becomes bit 15 here; the lowest bit of the whole number is
    // lost.
    std::uint32_t from_above = i + 1 < kLimbs ? (a.limb[i + 1] & 1) << 15 : 0;
    r.limb[i] = (a.limb[i] >> 1) | from_above;
  }
  return r;
}

Nat shifted_up(Nat a, int n) {
  for (int i = 0; i < n; ++i) a = twice(a);
  return a;
}

Nat shifted_down(Nat a, int n) {
  for (int i = 0; i < n; ++i) a = half(a);
  return a;
}

// Restoring long division, one quotient bit per step from the top.
// Precondition: dividend < 2^top_bits.
Nat quotient(const Nat& dividend, const Nat& divisor, int top_bits) {
  // r stays below the divisor between steps, so after doubling and adding a bit one subtraction is
  // enough. For 7 / 2 with 3 bits, r goes 1, 1, 1 and q goes 0, 1, 3. The final remainder is
  // dropped.
  Nat q, r;
  for (int i = top_bits - 1; i >= 0; --i) {
    r = twice(r);
    if (bit(dividend, i)) r = plus(r, nat(1));
    q = twice(q);
    if (cmp(r, divisor) >= 0) {
      r = minus(r, divisor);
      q = plus(q, nat(1));
    }
  }
  return q;
}

std::uint64_t low_bits(const Nat& a) {
  std::uint64_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 16) | a.limb[i];
  return v;
}

// ---- Unpacked numbers.

struct Num {
  bool negative = false;
  int exponent = 0;  // the exponent byte, 0 for zero
  Nat mantissa;      // 40 bits with the leading 1, meaningful when exponent != 0
};

// The leading 1 is set even when the exponent byte is 0, so callers test for zero before
// unpacking.
Num unpack(const Bytes& b) {
  Num n;
  n.exponent = b[0];
  n.negative = b[5] >= 0x80;
  // Fraction bits 32..38 come from byte 5, then bytes 4 down to 1; then the
  // hidden bit on top, at bit 39.
  Nat m = nat(b[5] % 0x80);
  for (int i = 4; i >= 1; --i) m = plus(shifted_up(m, 8), nat(b[i]));
  n.mantissa = plus(m, power_of_two(39));
  return n;
}

// Precondition: 1 <= exponent <= 255 and 2^39 <= mantissa < 2^40.
Bytes pack(bool negative, int exponent, const Nat& mantissa) {
  std::uint64_t fraction = low_bits(minus(mantissa, power_of_two(39)));
  Bytes b{};
  b[0] = static_cast<std::uint8_t>(exponent);
  for (int i = 1; i <= 5; ++i) {
    b[i] = static_cast<std::uint8_t>(fraction % 256);
    fraction /= 256;
  }
  // The fraction is below 2^39, so byte 5 is at most 0x7F here and adding 0x80 only sets the sign
  // bit.
  if (negative) b[5] = static_cast<std::uint8_t>(b[5] + 0x80);
  return b;
}

const Bytes kZeroBytes{};

Result ok(const Bytes& b) {
  return Result{b, 0};
}
Result fail(int error) {
  return Result{kZeroBytes, error};
}

// Round to nearest, ties away: keep the top bits, then add one when the
// highest dropped bit is set; a mantissa that becomes 2^40 is 2^39 one
// exponent higher.
struct Rounded {
  Nat mantissa;
  int exponent;
};

// dropped_bits must be at least 1. The exponent comes back unchecked and may be out of range, so
// callers test it afterwards.
Rounded round_off(const Nat& value, int dropped_bits, int exponent) {
  Nat m = shifted_down(value, dropped_bits);
  if (bit(value, dropped_bits - 1)) m = plus(m, nat(1));
  if (cmp(m, power_of_two(40)) == 0) {
    m = power_of_two(39);
    exponent = exponent + 1;
  }
  return {m, exponent};
}

}  // namespace

Result add(const Bytes& xb, const Bytes& yb) {
  // The exponent byte alone marks zero; the other operand is returned byte for byte.
  if (yb[0] == 0) return ok(xb);
  if (xb[0] == 0) return ok(yb);
  // L: the larger exponent byte; on a tie L is y.
  const bool y_is_large = yb[0] >= xb[0];
  const Bytes& lb = y_is_large ? yb : xb;
  const Bytes& sb = y_is_large ? xb : yb;
  const Num l = unpack(lb);
  const Num s = unpack(sb);
  const int d = l.exponent - s.exponent;
  // Shifted by 41 or more, the smaller mantissa is under half a unit of the larger one's last
  // place.
  if (d > 40) return ok(lb);
  // Eight guard bits below the mantissa put its leading 1 at bit 47.
  Nat wl = shifted_up(l.mantissa, 8);
  Nat ws = shifted_up(s.mantissa, 8);
  for (int i = 0; i < d; ++i) ws = half(ws);  // bits below the guard bits fall away
  int e = l.exponent;
  bool negative;
  Nat w;
  if (l.negative == s.negative) {
    negative = l.negative;
    w = plus(wl, ws);
    // A carry moved the leading 1 to bit 48. For 1 + 1, both with exponent 129, the halved sum has
    // exponent 130, which is 2.
    if (bit(w, 48)) {
      w = half(w);
      e = e + 1;
      if (e == 256) return fail(205);
    }
  } else {
    // ws can reach wl only when the exponents are equal, as any shift leaves it below 2^47.
    const int c = cmp(ws, wl);
    if (c == 0) return ok(kZeroBytes);
    if (c > 0) {
      w = minus(ws, wl);
      negative = s.negative;
    } else {
      w = minus(wl, ws);
      negative = l.negative;
    }
    // Ends because w is not zero here. 1.5 - 1 leaves 2^46, so one doubling gives exponent 128,
    // which is 0.5.
    while (!bit(w, 47)) {
      w = twice(w);
      e = e - 1;
      if (e == 0) return ok(kZeroBytes);
    }
  }
  const Rounded r = round_off(w, 8, e);
  // Rounding up can lift exponent 255 to 256, so the range is tested again.
  if (r.exponent == 256) return fail(205);
  return ok(pack(negative, r.exponent, r.mantissa));
}

Result sub(const Bytes& x, const Bytes& y) {
  Bytes flipped = y;
  // If y is zero its exponent byte stays 0, so add still returns x unchanged.
  flipped[5] = static_cast<std::uint8_t>(flipped[5] ^ 0x80);
  return add(x, flipped);
}

Result mul(const Bytes& xb, const Bytes& yb) {
  if (xb[0] == 0 || yb[0] == 0) return ok(kZeroBytes);
  const Num x = unpack(xb);
  const Num y = unpack(yb);
  const bool negative = x.negative != y.negative;
  const Nat p = times(x.mantissa, y.mantissa);
  // The product of two mantissas lies from 2^78 up to 2^80, so its leading 1 is at bit 78 or 79.
  // For 1 * 1 it is 2^78: dropping 39 bits leaves 2^39, with exponent 129 + 129 - 129 = 129.
  Rounded r = bit(p, 79) ? round_off(p, 40, x.exponent + y.exponent - 128)
                         : round_off(p, 39, x.exponent + y.exponent - 129);
  // Tested after rounding, so a result that rounds up from exponent 0 to 1 is kept.
  if (r.exponent <= 0) return ok(kZeroBytes);
  if (r.exponent >= 256) return fail(205);
  return ok(pack(negative, r.exponent, r.mantissa));
}

Result div(const Bytes& xb, const Bytes& yb) {
  // Comes before the test of x, so 0 / 0 is error 200 too.
  if (yb[0] == 0) return fail(200);
  if (xb[0] == 0) return ok(kZeroBytes);
  const Num x = unpack(xb);
  const Num y = unpack(yb);
  const bool negative = x.negative != y.negative;
  // The quotient lies between 2^40 and 2^42, and bit 41 is set when x's mantissa is at least y's.
  // This leaves one or two bits to round off. The shifted dividend is below 2^81, as quotient
  // requires.
  const Nat q = quotient(shifted_up(x.mantissa, 41), y.mantissa, 81);
  Rounded r = bit(q, 41) ? round_off(q, 2, x.exponent - y.exponent + 129)
                         : round_off(q, 1, x.exponent - y.exponent + 128);
  if (r.exponent <= 0) return ok(kZeroBytes);
  if (r.exponent >= 256) return fail(205);
  return ok(pack(negative, r.exponent, r.mantissa));
}

int compare(const Bytes& xb, const Bytes& yb) {
  const bool xn = xb[5] >= 0x80;
  const bool yn = yb[5] >= 0x80;
  if (xn && !yn) return -1;
  if (!xn && yn) return 1;
  // Magnitudes: exponent byte, then the fraction from its top byte down.
  int magnitude = 0;
  // With equal exponent bytes of 0 the fractions are not looked at.
  if (xb[0] != yb[0]) {
    magnitude = xb[0] < yb[0] ? -1 : 1;
  } else if (xb[0] != 0) {
    const int xt = xb[5] % 0x80, yt = yb[5] % 0x80;
    if (xt != yt) {
      magnitude = xt < yt ? -1 : 1;
    } else {
      for (int i = 4; i >= 1 && magnitude == 0; --i)
        if (xb[i] != yb[i]) magnitude = xb[i] < yb[i] ? -1 : 1;
    }
  }
  // Of two negative numbers the one with the larger magnitude is the lesser.
  return xn ? -magnitude : magnitude;
}

Bytes negate(const Bytes& x) {
  // Keeps zero from gaining a sign bit.
  if (x[0] == 0) return x;
  Bytes r = x;
  r[5] = static_cast<std::uint8_t>(r[5] ^ 0x80);
  return r;
}

Bytes from_int(std::int32_t n) {
  if (n == 0) return kZeroBytes;
  const bool negative = n < 0;
  // Widened before negating, since 2^31, the magnitude of the lowest int32, does not fit 32 bits.
  const std::int64_t k = negative ? -std::int64_t{n} : std::int64_t{n};
  int b = 0;
  while ((std::int64_t{1} << b) <= k) ++b;  // significant bits of k
  // At most 32 bits are significant, so nothing is rounded. For 5, b is 3: exponent 131 and
  // mantissa 5 * 2^37, with its leading 1 at bit 39.
  return pack(negative, 128 + b, shifted_up(nat(static_cast<std::uint64_t>(k)), 40 - b));
}

IntResult trunc(const Bytes& xb) {
  // Exponent 161 starts at 2^32, out of range for either sign; 128 and below means a magnitude
  // under 1.
  if (xb[0] > 160) return {0, 207};
  if (xb[0] <= 128) return {0, 0};
  const Num x = unpack(xb);
  // The shift drops the fraction: 5.5 has exponent 131, so 37 bits go and 5 remains.
  const std::int64_t k =
      static_cast<std::int64_t>(low_bits(shifted_down(x.mantissa, 168 - x.exponent)));
  const std::int64_t two_31 = std::int64_t{1} << 31;
  if (!x.negative) {
    if (k >= two_31) return {0, 207};
    return {k, 0};
  }
  // -2^31 itself is in range, though +2^31 is not.
  if (k > two_31) return {0, 207};
  return {-k, 0};
}

DivModResult divmod(std::int32_t n, std::int32_t d) {
  if (d == 0) return {0, 0, 200};
  const std::int64_t wn = n, wd = d;
  const std::int64_t an = wn < 0 ? -wn : wn;
  const std::int64_t ad = wd < 0 ? -wd : wd;
  // Dividing magnitudes truncates toward zero, and the remainder takes the sign of n: -7 by 2
  // gives -3 and -1. The lowest int32 by -1 gives 2^31, which the 64-bit quotient holds.
  std::int64_t q = an / ad;
  if ((wn < 0) != (wd < 0)) q = -q;
  return {q, wn - q * wd, 0};
}

}  // namespace model
