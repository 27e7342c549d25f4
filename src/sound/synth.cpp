#include "sound/synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace pelnoro::sound {
namespace {

constexpr int kTaps = 2 * kStepHalfWidth;
// Sub-sample phases of the step table; linear interpolation between them
// keeps the table error near -100 dB.
constexpr int kPhases = 256;
// Kaiser window shape: about 90 dB of stopband for the 64-tap kernel.
constexpr double kKaiserBeta = 9.0;
// Cut-off in cycles per sample: the kernel's transition band, about 0.09 wide
// for this length and window, then ends at the output's Nyquist frequency.
constexpr double kCutoff = 0.455;
// Waves above the kernel's passband (its cut-off less half the transition
// band) are not rendered: their own alias products could not be kept 60 dB
// below them.
constexpr double kHighestAudible = 0.41;
// Integration steps per table phase when building the step table.
constexpr int kSubsteps = 2;

constexpr std::uint64_t kPositionDenominator = std::uint64_t{1000} * kTimerInputHz;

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
  const double x = 2 * kCutoff * t;
  const double sinc = x == 0 ? 1 : sine(std::numbers::pi * x) / (std::numbers::pi * x);
  return 2 * kCutoff * sinc * bessel_i0(kKaiserBeta * std::sqrt(1 - u * u)) / i0_beta;
}

// Row q holds the band-limited unit step, centred q / kPhases of a sample
// after sample kStepHalfWidth - 1, at the kTaps samples of its window.
using StepTable = std::array<std::array<float, kTaps>, kPhases + 1>;

const StepTable& step_table() {
  static const StepTable table = [] {
    // The running integral of the kernel on a grid of 1 / kPhases from
    // -kStepHalfWidth, by Simpson's rule on each grid interval.
    constexpr int kPoints = kTaps * kPhases + 1;
    constexpr int kFine = (kPoints - 1) * 2 * kSubsteps + 1;
    const double h = 1.0 / (kPhases * kSubsteps);
    std::vector<double> f(kFine);
    // The table is built before the first sound, so its cost is start-up
    // latency. The grid is symmetric about the centre and every point on it
    // is exact, and the kernel is even, so the second half is the first
    // mirrored, bit for bit.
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
    for (int q = 0; q <= kPhases; ++q) {
      for (int j = 0; j < kTaps; ++j) {
        // x = (j - kStepHalfWidth + 1) - q / kPhases, as a grid index.
        const int m = (j + 1) * kPhases - q;
        t[q][j] = static_cast<float>(integral[m] / total);
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

// The step table is built at the first edge, not here: a real-time output
// builds it ahead (prepare) on a thread of its own while it connects.
SquareSynth::SquareSynth(std::uint32_t rate_hz, float level) : rate_hz_(rate_hz), level_(level) {}

void SquareSynth::prepare() {
  step_table();
}

double SquareSynth::highest_audible_hz() const {
  return kHighestAudible * rate_hz_;
}

std::uint64_t SquareSynth::samples_before(std::uint64_t time_ms, std::uint32_t rate_hz) {
  return (time_ms * rate_hz + 999) / 1000;
}

SquareSynth::Position SquareSynth::position_of(std::uint64_t time_ms) const {
  const std::uint64_t scaled = time_ms * rate_hz_;
  return {scaled / 1000, scaled % 1000 * kTimerInputHz};
}

SquareSynth::Position SquareSynth::after_ticks(Position p, std::uint32_t ticks) const {
  p.rest += std::uint64_t{ticks} * rate_hz_ * 1000;
  p.whole += p.rest / kPositionDenominator;
  p.rest %= kPositionDenominator;
  return p;
}

bool SquareSynth::tone_audible(std::uint32_t period_ticks) const {
  return kTimerInputHz < highest_audible_hz() * period_ticks;
}

std::uint32_t SquareSynth::half_period_ticks() const {
  // Mode 3 with an odd count stays high one tick longer than low.
  const std::uint32_t half = high_ ? (period_ticks_ + 1) / 2 : period_ticks_ / 2;
  return std::max<std::uint32_t>(half, 1);
}

double SquareSynth::wave_level() const {
  // Centred: an odd count's longer high half is offset so the wave has no DC.
  const double n = period_ticks_;
  if (period_ticks_ % 2 == 0) return high_ ? 1.0 : -1.0;
  return high_ ? (n - 1) / n : -(n + 1) / n;
}

void SquareSynth::step_to(Position at, double level) {
  const double delta = level - target_;
  if (delta == 0) return;
  target_ = level;
  if (at.whole + kStepHalfWidth < skip_before_) {
    // Its window ends before the first sample kept: only its level counts.
    // It settles at or before that sample, and every step before it was
    // left out too, so the level holds from now on for every sample kept.
    settled_ = level;
    return;
  }

  const double phase = double(at.rest) / double(kPositionDenominator) * kPhases;
  const int q = std::min(static_cast<int>(phase), kPhases - 1);
  const auto t = static_cast<float>(phase - q);
  const auto& lo = step_table()[q];
  const auto& hi = step_table()[q + 1];

  const std::int64_t first = std::int64_t(at.whole) - kStepHalfWidth + 1;
  const std::int64_t offset = first - std::int64_t(emitted_);
  float* __restrict dst = reserve(std::size_t(std::max<std::int64_t>(offset, 0)));
  const float* __restrict a = lo.data();
  const float* __restrict b = hi.data();
  const auto d = static_cast<float>(delta);
  if (offset >= 0) {
    // The common case, in a fixed-length loop the compiler vectorises.
    for (int j = 0; j < kTaps; ++j) dst[j] += d * (a[j] + t * (b[j] - a[j]));
  } else {
    // Only a step within kStepHalfWidth samples of time 0: its start is lost.
    for (int j = int(-offset); j < kTaps; ++j) dst[j + offset] += d * (a[j] + t * (b[j] - a[j]));
  }
  settles_.push_back({at.whole + kStepHalfWidth + 1, level});
}

void SquareSynth::run_wave_until(Position limit) {
  while (running_ && next_edge_ < limit) {
    const Position at = next_edge_;
    period_ticks_ = next_period_ticks_;
    high_ = !high_;
    step_to(at, audible_ && tone_audible(period_ticks_) ? wave_level() : 0.0);
    next_edge_ = after_ticks(at, half_period_ticks());
  }
}

void SquareSynth::set_sound(std::uint64_t time_ms, const SpeakerSound& sound) {
  const Position at = position_of(time_ms);
  run_wave_until(at);
  const bool running = sound.running && sound.period_ticks >= 2;
  const bool restart = running && (!running_ || sound.restarts != restarts_);
  running_ = running;
  audible_ = sound.audible;
  restarts_ = sound.restarts;
  next_period_ticks_ = sound.period_ticks;
  if (restart) {
    period_ticks_ = sound.period_ticks;
    high_ = true;
    next_edge_ = after_ticks(at, half_period_ticks());
  }
  step_to(at, running_ && audible_ && tone_audible(period_ticks_) ? wave_level() : 0.0);
}

float* SquareSynth::reserve(std::size_t offset) {
  const std::size_t needed = pending_head_ + offset + kTaps;
  if (needed > pending_.size()) {
    if (pending_head_ > 0) {
      // Move the live part to the front; what it leaves behind must be zero.
      std::copy(pending_.begin() + std::ptrdiff_t(pending_head_), pending_.end(), pending_.begin());
      std::fill(pending_.end() - std::ptrdiff_t(pending_head_), pending_.end(), 0.0f);
      pending_head_ = 0;
    }
    if (offset + kTaps > pending_.size()) pending_.resize(2 * (offset + kTaps), 0.0f);
  }
  return pending_.data() + pending_head_ + offset;
}

std::size_t SquareSynth::emit(std::uint64_t limit, std::span<float> out) {
  if (limit <= emitted_) return 0;
  const std::size_t count = std::min<std::uint64_t>(limit - emitted_, out.size());
  reserve(count);
  float* __restrict pending = pending_.data() + pending_head_;
  float* __restrict dst = out.data();
  std::size_t k = 0;
  while (k < count) {
    while (settles_head_ < settles_.size() && settles_[settles_head_].sample <= emitted_ + k) {
      settled_ = settles_[settles_head_++].level;
    }
    std::size_t run_end = count;
    if (settles_head_ < settles_.size()) {
      run_end = std::min<std::uint64_t>(count, settles_[settles_head_].sample - emitted_);
    }
    const auto base = static_cast<float>(settled_);
    for (; k < run_end; ++k) {
      dst[k] = level_ * (base + pending[k]);
      pending[k] = 0;
    }
  }
  pending_head_ += count;
  settles_.erase(settles_.begin(), settles_.begin() + std::ptrdiff_t(settles_head_));
  settles_head_ = 0;
  emitted_ += count;
  return count;
}

std::uint64_t SquareSynth::skip_to(std::uint64_t time_ms) {
  const Position at = position_of(time_ms);
  run_wave_until(at);
  // No step wrote to pending_: every one so far was left out.
  emitted_ = std::max(emitted_, at.whole);
  return emitted_;
}

std::size_t SquareSynth::render(std::uint64_t until_ms, std::span<float> out) {
  run_wave_until(position_of(until_ms));
  const std::uint64_t known = samples_before(until_ms, rate_hz_);
  return known > kStepHalfWidth ? emit(known - kStepHalfWidth, out) : 0;
}

std::size_t SquareSynth::render_end(std::uint64_t end_ms, std::span<float> out) {
  Position beyond = position_of(end_ms);
  beyond.whole += kStepHalfWidth + 1;
  run_wave_until(beyond);
  return emit(samples_before(end_ms, rate_hz_), out);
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

void to_pcm16(std::span<const float> in, std::int16_t* out) {
  constexpr float kFullScale = 32767.0f;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // An offset of 2^15 + 0.5 makes truncation round to nearest; clipping on
    // the integer keeps the loop free of branches.
    const int rounded = static_cast<int>(in[i] * kFullScale + 32768.5f) - 32768;
    out[i] = static_cast<std::int16_t>(std::clamp(rounded, -32767, 32767));
  }
}

}  // namespace pelnoro::sound
