// The generalised Tribonacci sequence and its fold onto the 10^-6 grid.
//
// The steps are written once, over an arithmetic policy: the program's policy
// stops the run at the failing call, a tool's may report the failure instead.
// A policy provides real_add, real_mul, real_div, trunc_real and int32_divmod
// as static functions returning plain values.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <source_location>

#include "numeric/real48.h"

namespace pelnoro {

inline constexpr int kGtLast = 10000;
using GtTable = std::array<Real48, kGtLast + 1>;

// Exactly 1000000: the scale of the grid.
inline constexpr Real48 kMillion{{0x94, 0x00, 0x00, 0x00, 0x24, 0x74}};

// sign(v) * ((trunc(|v| * 10^6) mod trunc(m * 10^6)) / 10^6); M comes first.
template <class Arith>
Real48 bound_with(Real48 v, Real48 m) {
  const std::int32_t M = Arith::trunc_real(Arith::real_mul(m, kMillion));
  std::int32_t R;
  if (real_compare(v, Real48{}) == Order::less) {
    const std::int32_t K = Arith::trunc_real(Arith::real_mul(real_negate(v), kMillion));
    // 0 <= remainder < |M|, so the negation cannot overflow.
    R = -Arith::int32_divmod(K, M).remainder;
  } else {
    const std::int32_t K = Arith::trunc_real(Arith::real_mul(v, kMillion));
    R = Arith::int32_divmod(K, M).remainder;
  }
  return Arith::real_div(real_from_int(R), kMillion);
}

// GT[x] = a*GT[x-3] + b*GT[x-2] + c*GT[x-1], products formed from the right,
// summed from the left, then folded.
// Precondition: 3 <= x <= kGtLast.
template <class Arith>
void sequence_step(GtTable& gt, int x, Real48 a, Real48 b, Real48 c, Real48 m) {
  const Real48 t_c = Arith::real_mul(gt[x - 1], c);
  const Real48 t_b = Arith::real_mul(gt[x - 2], b);
  const Real48 t_a = Arith::real_mul(gt[x - 3], a);
  const Real48 s = Arith::real_add(Arith::real_add(t_a, t_b), t_c);
  gt[x] = bound_with<Arith>(s, m);
}

// The last index that generate_sequence computes for n: never beyond the table.
constexpr int sequence_last(std::int16_t n) {
  return std::min<int>(n, kGtLast);
}

// The program's fold and generator: a failing operation stops the run with
// the run-time error line, located at its call here.
Real48 Bound(Real48 v, Real48 m);
// Fills GT[3..n] (nothing for n < 3); GT[0..2] are the start values, unfolded.
void generate_sequence(GtTable& gt, Real48 a, Real48 b, Real48 c, Real48 m, std::int16_t n);

// An n above the table's last index has had its message: nothing is computed
// or played, as for a negative n.
constexpr bool computes_sequence(std::int16_t n) {
  return n <= kGtLast;
}

}  // namespace pelnoro
