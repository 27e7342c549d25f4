// The generalised Tribonacci sequence and its fold onto the 10^-6 grid.
//
// The steps are written once, over an arithmetic policy: the program's policy
// stops the run at the failing call, a tool's may report the failure instead.
// A policy provides real_add, real_sub, real_mul, real_div, trunc_real and
// int32_divmod returning plain values, over its own Value type, with the
// operations that cannot fail over it too (real_compare, real_negate,
// real_from_int, arctan) and value_of(Real48) for the constants. Most policies
// hold Real48s (Real48Values); a policy may hold a form that is faster to
// compute on. The steps call them through a policy object, passed last and
// empty by default, so that a policy may keep what it reports in an object
// of its caller's rather than in a global.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <source_location>

#include "numeric/real48.h"

namespace pelnoro {

// The operations that cannot fail, for a policy whose values are Real48s.
struct Real48Values {
  using Value = Real48;
  static constexpr Real48 value_of(Real48 x) { return x; }
  static Order real_compare(Real48 x, Real48 y) { return pelnoro::real_compare(x, y); }
  static Real48 real_negate(Real48 x) { return pelnoro::real_negate(x); }
  static Real48 real_from_int(std::int32_t n) { return pelnoro::real_from_int(n); }
  static Real48 arctan(Real48 x) { return pelnoro::arctan(x); }
};

inline constexpr int kGtLast = 10000;
using GtTable = std::array<Real48, kGtLast + 1>;

// Exactly 1000000: the scale of the grid.
inline constexpr Real48 kMillion{{0x94, 0x00, 0x00, 0x00, 0x24, 0x74}};

// The fold's modulus trunc(m * 10^6): the same for every value of a run.
template <class Arith, class V = typename Arith::Value>
std::int32_t fold_modulus_with(V m, Arith arith = {}) {
  return arith.trunc_real(arith.real_mul(m, Arith::value_of(kMillion)));
}

// sign(v) * ((trunc(|v| * 10^6) mod M) / 10^6), for M = trunc(m * 10^6).
template <class Arith, class V = typename Arith::Value>
V fold_with(V v, std::int32_t M, Arith arith = {}) {
  const V million = Arith::value_of(kMillion);
  std::int32_t R;
  if (Arith::real_compare(v, Arith::value_of(Real48{})) == Order::less) {
    const std::int32_t K = arith.trunc_real(arith.real_mul(Arith::real_negate(v), million));
    // 0 <= remainder < |M|, so the negation cannot overflow.
    R = -arith.int32_divmod(K, M).remainder;
  } else {
    const std::int32_t K = arith.trunc_real(arith.real_mul(v, million));
    R = arith.int32_divmod(K, M).remainder;
  }
  return arith.real_div(Arith::real_from_int(R), million);
}

// The fold as the program calls it: M comes first, at every call.
template <class Arith, class V = typename Arith::Value>
V bound_with(V v, V m, Arith arith = {}) {
  return fold_with<Arith>(v, fold_modulus_with<Arith>(m, arith), arith);
}

// GT[x] = a*GT[x-3] + b*GT[x-2] + c*GT[x-1], products formed from the right,
// summed from the left, then folded by fold(sum). The table holds the
// policy's values.
// Precondition: 3 <= x <= kGtLast.
template <class Arith, class Table, class V, class Fold>
void sequence_step_folded(Table& gt, int x, V a, V b, V c, Fold fold, Arith arith = {}) {
  const V t_c = arith.real_mul(gt[x - 1], c);
  const V t_b = arith.real_mul(gt[x - 2], b);
  const V t_a = arith.real_mul(gt[x - 3], a);
  const V s = arith.real_add(arith.real_add(t_a, t_b), t_c);
  gt[x] = fold(s);
}

// Precondition: 3 <= x <= kGtLast.
template <class Arith, class Table, class V = typename Arith::Value>
void sequence_step(Table& gt, int x, V a, V b, V c, V m) {
  sequence_step_folded<Arith>(gt, x, a, b, c, [m](V s) { return bound_with<Arith>(s, m); });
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
