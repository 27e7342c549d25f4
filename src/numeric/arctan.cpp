// The Real48 arctangent: a reduction by one of three table rows or by
// the reciprocal, and a fixed polynomial series, all in Real48 operations.
#include <array>

#include "numeric/real48.h"

namespace pelnoro {
namespace {

constexpr Real48 kOne{{0x81, 0x00, 0x00, 0x00, 0x00, 0x00}};
constexpr Real48 kP = kHalfPi;                              // 81 21 A2 DA 0F 49
constexpr Real48 kG{{0x7E, 0x4A, 0x8E, 0xE9, 0x6F, 0x0C}};  // below G: the series alone

struct ReductionRow {
  Real48 limit;   // the row is taken when a is below it (the last row has none)
  Real48 centre;  // C
  Real48 offset;  // A, close to arctan(C)
};

constexpr std::array<ReductionRow, 3> kRows{{
    {{{0x7F, 0xE7, 0xCF, 0xCC, 0x13, 0x54}},
     {{0x7F, 0xF6, 0xF4, 0xA2, 0x30, 0x09}},
     {{0x7F, 0x6A, 0xC1, 0x91, 0x0A, 0x06}}},
    {{{0x80, 0xB5, 0x9E, 0x8A, 0x6F, 0x44}},
     {{0x80, 0x82, 0x2C, 0x3A, 0xCD, 0x13}},
     {{0x80, 0x6A, 0xC1, 0x91, 0x0A, 0x06}}},
    {{}, {{0x81, 0x00, 0x00, 0x00, 0x00, 0x00}}, {{0x80, 0x21, 0xA2, 0xDA, 0x0F, 0x49}}},
}};

// c0 first; c0 starts the evaluation, c1..c4 are added in this order.
constexpr std::array<Real48, 5> kCoefficients{{
    {{0x7D, 0xE8, 0xA2, 0x8B, 0x2E, 0xBA}},  // c0 -0.0909090909090082
    {{0x7D, 0x8E, 0xE3, 0x38, 0x8E, 0x63}},  // c1  0.111111111111086
    {{0x7E, 0x49, 0x92, 0x24, 0x49, 0x92}},  // c2 -0.142857142857110
    {{0x7E, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},  // c3  0.200000000000045
    {{0x7F, 0xAB, 0xAA, 0xAA, 0xAA, 0xAA}},  // c4 -0.333333333333485
}};

// No step of arctan can fail (every operand stays below 2 in
// magnitude and no divisor is zero), so the error field is never set here.
// Precondition: r.ok().
constexpr Real48 value_of(Checked<Real48> r) {
  return r.value;
}

Real48 mul(Real48 x, Real48 y) {
  return value_of(real_mul(x, y));
}
Real48 add(Real48 x, Real48 y) {
  return value_of(real_add(x, y));
}
Real48 sub(Real48 x, Real48 y) {
  return value_of(real_sub(x, y));
}
Real48 div(Real48 x, Real48 y) {
  return value_of(real_div(x, y));
}

bool less(Real48 x, Real48 y) {
  return real_compare(x, y) == Order::less;
}

// Precondition: a is positive and not below G.
const ReductionRow& row_for(Real48 a) {
  if (less(a, kRows[0].limit)) return kRows[0];
  if (less(a, kRows[1].limit)) return kRows[1];
  return kRows[2];
}

}  // namespace

Real48 arctan_series(Real48 u) {
  const Real48 z = mul(u, u);                               // 1.
  Real48 h = mul(kCoefficients[0], z);                      // 2.
  for (std::size_t i = 1; i < kCoefficients.size(); ++i) {  // 3.
    h = add(h, kCoefficients[i]);
    h = mul(h, z);
  }
  h = add(h, kOne);  // 4.
  return mul(h, u);  // 5.
}

Real48 arctan(Real48 x) {
  if (x.is_zero()) return x;           // 1.
  const bool negative = x.negative();  // 2.
  Real48 a = x.with_sign_cleared();
  const bool reciprocal = !less(a, kOne);  // 3. exactly 1 takes this branch too
  if (reciprocal) a = div(kOne, a);
  Real48 y;
  if (less(a, kG)) {  // 4.
    y = arctan_series(a);
  } else {  // 5. equality with a limit: next row
    const ReductionRow& row = row_for(a);
    const Real48 num = sub(a, row.centre);
    const Real48 den = add(mul(a, row.centre), kOne);
    const Real48 u = div(num, den);
    y = add(arctan_series(u), row.offset);
  }
  if (reciprocal) y = sub(kP, y);    // 6.
  if (negative) y = real_negate(y);  // 7.
  return y;                          // 8.
}

}  // namespace pelnoro
