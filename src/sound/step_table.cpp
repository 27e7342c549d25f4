#include "sound/step_table.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace pelnoro::sound {
namespace {

// Kaiser window shape: about 90 dB of stopband for the 64-tap kernel.
constexpr double kKaiserBeta = 9.0;
// Integration steps per table phase.
constexpr int kSubsteps = 2;

double bessel_i0(double x) {
  double sum = 1;
  double term = 1;
  for (int k = 1; term > 1e-17 * sum; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The windowed-sinc impulse response at t samples from its centre;
// i0_beta is bessel_i0(kKaiserBeta).
double kernel(double t, double i0_beta) {
  const double u = t / kStepHalfWidth;
  if (u <= -1 || u >= 1) return 0;
  const double x = 2 * kStepCutoff * t;
  const double sinc = x == 0 ? 1 : sine(std::numbers::pi * x) / (std::numbers::pi * x);
  return 2 * kStepCutoff * sinc * bessel_i0(kKaiserBeta * std::sqrt(1 - u * u)) / i0_beta;
}

}  // namespace

StepTable compute_step_table() {
  // The running integral of the kernel on a grid of 1 / kStepPhases from
  // -kStepHalfWidth, by Simpson's rule on each grid interval.
  constexpr int kPoints = kStepTaps * kStepPhases + 1;
  constexpr int kFine = (kPoints - 1) * 2 * kSubsteps + 1;
  const double h = 1.0 / (kStepPhases * kSubsteps);
  std::vector<double> f(kFine);
  // The grid is symmetric about the centre and every point on it is exact,
  // and the kernel is even, so the second half is the first mirrored, bit
  // for bit.
  const double i0_beta = bessel_i0(kKaiserBeta);
  for (int i = 0; i <= kFine / 2; ++i) f[i] = kernel(-kStepHalfWidth + i * h / 2, i0_beta);
  for (int i = kFine / 2 + 1; i < kFine; ++i) f[i] = f[kFine - 1 - i];
  std::vector<double> integral(kPoints, 0.0);
  for (int m = 1; m < kPoints; ++m) {
    double area = 0;
    for (int s = 0; s < kSubsteps; ++s) {
      const int i = ((m - 1) * kSubsteps + s) * 2;
      area += h / 6 * (f[i] + 4 * f[i + 1] + f[i + 2]);
    }
    integral[m] = integral[m - 1] + area;
  }
  const double total = integral[kPoints - 1];
  StepTable t{};
  for (int q = 0; q <= kStepPhases; ++q) {
    for (int j = 0; j < kStepTaps; ++j) {
      // x = (j - kStepHalfWidth + 1) - q / kStepPhases, as a grid index.
      const int m = (j + 1) * kStepPhases - q;
      t[q][j] = static_cast<float>(integral[m] / total);
    }
  }
  return t;
}

double sine(double a) {
  // pi/2 in three parts; the first two end in enough zero bits that k times
  // them is exact.
  constexpr double kHalfPiHigh = 0x1.921fb544p+0;
  constexpr double kHalfPiMiddle = 0x1.0b4611a6p-34;
  constexpr double kHalfPiLow = 0x1.3198a2e037073p-69;
  constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
  const double quarter_turns = a * kTwoOverPi;
  const auto k = static_cast<std::int64_t>(quarter_turns + (quarter_turns < 0 ? -0.5 : 0.5));
  const double kd = static_cast<double>(k);
  const double r = ((a - kd * kHalfPiHigh) - kd * kHalfPiMiddle) - kd * kHalfPiLow;
  const double r2 = r * r;
  // Taylor series of sin and cos on |r| <= pi/4, to r^17 and r^16: their
  // remainders lie below 1e-19.
  double s = 1.0 / 355687428096000.0;
  for (double coefficient : {-1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0,
                             1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0}) {
    s = s * r2 + coefficient;
  }
  double c = 1.0 / 20922789888000.0;
  for (double coefficient : {-1.0 / 87178291200.0, 1.0 / 479001600.0, -1.0 / 3628800.0,
                             1.0 / 40320.0, -1.0 / 720.0, 1.0 / 24.0, -1.0 / 2.0}) {
    c = c * r2 + coefficient;
  }
  const double sin_r = r + r * r2 * s;
  const double cos_r = 1.0 + r2 * c;
  switch (k & 3) {
    case 0:
      return sin_r;
    case 1:
      return cos_r;
    case 2:
      return -sin_r;
    default:
      return -cos_r;
  }
}

}  // namespace pelnoro::sound
