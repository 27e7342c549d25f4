// Speed of the Real48 arithmetic: the single operations, the arctangent, and
// 10000 steps of the recurrence of generate_sequence next to the same loop in
// double.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "numeric/real48.h"

namespace pelnoro {
namespace {

constexpr std::size_t kOperands = 1024;  // operands (or pairs) per benchmark iteration
constexpr int kSteps = 10000;            // GT[3..10000] as in a full run

// Values of magnitude about 2^-10 .. 2^10 with random fractions and signs.
std::vector<Real48> random_operands(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<Real48> v(kOperands);
  for (Real48& x : v) {
    const std::uint64_t r = rng();
    x = Real48::from_parts(r & 1, static_cast<std::uint8_t>(119 + (r >> 1) % 21),
                           (r >> 8) & ((std::uint64_t{1} << 39) - 1));
  }
  return v;
}

// Each iteration runs the operation over all kOperands operand pairs into an
// output array, so that the loop's own cost is small; "per_op" is the time
// of one operation.
void count_operations(benchmark::State& state) {
  const auto n = static_cast<double>(state.iterations()) * kOperands;
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
  state.counters["per_op"] =
      benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <Checked<Real48> (*Op)(Real48, Real48)>
void BM_binary(benchmark::State& state) {
  const std::vector<Real48> x = random_operands(1);
  const std::vector<Real48> y = random_operands(2);
  std::vector<Checked<Real48>> out(kOperands);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kOperands; ++i) out[i] = Op(x[i], y[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  count_operations(state);
}

void BM_real_add(benchmark::State& state) {
  BM_binary<real_add>(state);
}
void BM_real_mul(benchmark::State& state) {
  BM_binary<real_mul>(state);
}
void BM_real_div(benchmark::State& state) {
  BM_binary<real_div>(state);
}
BENCHMARK(BM_real_add);
BENCHMARK(BM_real_mul);
BENCHMARK(BM_real_div);

template <Real48 (*Op)(Real48)>
void BM_unary(benchmark::State& state) {
  const std::vector<Real48> x = random_operands(3);
  std::vector<Real48> out(kOperands);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kOperands; ++i) out[i] = Op(x[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  count_operations(state);
}

void BM_arctan(benchmark::State& state) {
  BM_unary<arctan>(state);
}
BENCHMARK(BM_arctan);

// The banner example's coefficients and start values: a = 1, b = -1.1, c = 1,
// x0 = 1, x1 = 1, x2 = 6. Without Bound the sequence grows by about 2.7% a
// step and would overflow Real48 after some 3000 steps, so a simple fold
// stands in for it: a value of 2^10 or more in magnitude (exponent byte 139
// or more) is scaled by 2^-10, the same in both loops. Every Real48 result is
// checked, as the program's checked arithmetic does.
constexpr std::uint8_t kFoldExponent = 129 + 10;

struct Coefficients {
  Real48 a, b, c, x0, x1, x2, scale;
};

Coefficients banner_coefficients() {
  return {real_from_int(1),
          real_div(real_from_int(-11), real_from_int(10)).value,
          real_from_int(1),
          real_from_int(1),
          real_from_int(1),
          real_from_int(6),
          real_div(real_from_int(1), real_from_int(1024)).value};
}

// Precondition: none. False when an operation failed (it never does here).
bool recurrence_real48(std::array<Real48, kSteps + 1>& gt, const Coefficients& k) {
  std::uint16_t errors = 0;
  auto value = [&errors](Checked<Real48> r) {
    errors |= r.error;
    return r.value;
  };
  gt[0] = k.x0;
  gt[1] = k.x1;
  gt[2] = k.x2;
  for (int x = 3; x <= kSteps; ++x) {
    const Real48 t_c = value(real_mul(gt[x - 1], k.c));
    const Real48 t_b = value(real_mul(gt[x - 2], k.b));
    const Real48 t_a = value(real_mul(gt[x - 3], k.a));
    Real48 s = value(real_add(value(real_add(t_a, t_b)), t_c));
    if (s.exponent() >= kFoldExponent) s = value(real_mul(s, k.scale));
    gt[x] = s;
  }
  return errors == 0;
}

void BM_recurrence_real48(benchmark::State& state) {
  const Coefficients k = banner_coefficients();
  static std::array<Real48, kSteps + 1> gt;
  bool ok = true;
  for (auto _ : state) {
    ok &= recurrence_real48(gt, k);
    benchmark::DoNotOptimize(gt.data());
    benchmark::ClobberMemory();
  }
  if (!ok) state.SkipWithError("an operation of the recurrence failed");
  state.SetItemsProcessed(state.iterations() * (kSteps - 2));
}
BENCHMARK(BM_recurrence_real48);

void BM_recurrence_double(benchmark::State& state) {
  double a = 1, b = -1.1, c = 1, x0 = 1, x1 = 1, x2 = 6;
  // Keep the compiler from folding the constants into the loop.
  benchmark::DoNotOptimize(a);
  benchmark::DoNotOptimize(b);
  benchmark::DoNotOptimize(c);
  static std::array<double, kSteps + 1> gt;
  for (auto _ : state) {
    gt[0] = x0;
    gt[1] = x1;
    gt[2] = x2;
    for (int x = 3; x <= kSteps; ++x) {
      const double t_c = gt[x - 1] * c;
      const double t_b = gt[x - 2] * b;
      const double t_a = gt[x - 3] * a;
      double s = (t_a + t_b) + t_c;
      if (std::fabs(s) >= 1024.0) s = s * (1.0 / 1024.0);
      gt[x] = s;
    }
    benchmark::DoNotOptimize(gt.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (kSteps - 2));
}
BENCHMARK(BM_recurrence_double);

}  // namespace
}  // namespace pelnoro
