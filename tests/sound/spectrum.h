// Spectrum measurements on rendered sound, for the synthesis tests and the
// render benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace pelnoro::testing {

// Precondition: x.size() is a power of two.
inline void fft(std::vector<std::complex<double>>& x) {
  const std::size_t n = x.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * std::numbers::pi / double(len);
    const std::complex<double> w_len(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = x[i + k];
        const auto v = x[i + k + len / 2] * w;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
        w *= w_len;
      }
    }
  }
}

// Power per bin of the first power-of-two run of samples, under a 4-term
// Blackman-Harris window (side lobes near -92 dB, main lobe +-4 bins).
// Precondition: samples.size() >= 2.
inline std::vector<double> power_spectrum(std::span<const float> samples) {
  std::size_t n = 1;
  while (n * 2 <= samples.size()) n *= 2;
  std::vector<std::complex<double>> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * double(i) / double(n - 1);
    const double w =
        0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
    x[i] = samples[i] * w;
  }
  fft(x);
  std::vector<double> power(n / 2);
  for (std::size_t i = 0; i < n / 2; ++i) power[i] = std::norm(x[i]);
  return power;
}

struct AliasMeasure {
  double fundamental_db;  // of the fundamental's peak bin, against full scale
  double worst_db;        // the strongest other component, against the fundamental
  double worst_hz;
};

// Everything that is neither DC nor a harmonic of f0_hz counts as an alias
// product (and as noise, if any).
// Precondition: samples hold a steady tone of f0_hz, at least 2^12 of them.
inline AliasMeasure measure_aliases(std::span<const float> samples, double rate_hz, double f0_hz) {
  const std::vector<double> power = power_spectrum(samples);
  const double bin_hz = rate_hz / (2.0 * double(power.size()));
  constexpr double kGuardBins = 8;
  std::vector<bool> harmonic(power.size(), false);
  for (double f = 0; f < rate_hz / 2 + f0_hz; f += f0_hz) {
    const double centre = f / bin_hz;
    for (double b = std::max(0.0, centre - kGuardBins); b <= centre + kGuardBins; b += 1) {
      if (std::size_t(b) < harmonic.size()) harmonic[std::size_t(b)] = true;
    }
  }
  const std::size_t f0_bin = std::size_t(std::lround(f0_hz / bin_hz));
  double fundamental = 0;
  for (std::size_t b = f0_bin > 4 ? f0_bin - 4 : 0; b <= f0_bin + 4 && b < power.size(); ++b) {
    fundamental = std::max(fundamental, power[b]);
  }
  double worst = 1e-300;
  std::size_t worst_bin = 0;
  for (std::size_t b = 0; b < power.size(); ++b) {
    if (!harmonic[b] && power[b] > worst) {
      worst = power[b];
      worst_bin = b;
    }
  }
  // The window's coherent gain: sum of the coefficients is 0.35875 n.
  const double full_scale = std::pow(0.35875 * double(power.size()), 2);
  return {10 * std::log10(fundamental / full_scale), 10 * std::log10(worst / fundamental),
          double(worst_bin) * bin_hz};
}

}  // namespace pelnoro::testing
