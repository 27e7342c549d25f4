#include "sound/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pelnoro::sound {
namespace {

constexpr int kTaps = kStepTaps;
constexpr int kPhases = kStepPhases;
// Waves above the step kernel's passband (its cut-off, kStepCutoff, less half
// its transition band) are not rendered: their own alias products could not
// be kept 60 dB below them.
constexpr double kHighestAudible = 0.41;

constexpr std::uint64_t kMsUnits = SquareSynth::kMsUnits;
constexpr int kFinerBits = SquareSynth::kFinerBits;
constexpr std::uint64_t kPositionDenominator = SquareSynth::kPositionDenominator;

}  // namespace

SquareSynth::SquareSynth(std::uint32_t rate_hz, float level) : rate_hz_(rate_hz), level_(level) {}

double SquareSynth::highest_audible_hz() const {
  return kHighestAudible * rate_hz_;
}

std::uint64_t SquareSynth::samples_before(std::uint64_t time_ms, std::uint32_t rate_hz) {
  return (time_ms * rate_hz + 999) / 1000;
}

SquareSynth::Position SquareSynth::position_of_ms(std::uint64_t time_ms, std::uint32_t rate_hz) {
  const std::uint64_t scaled = time_ms * rate_hz;
  return {scaled / 1000, (scaled % 1000 * kTimerInputHz) << kFinerBits};
}

SquareSynth::Position SquareSynth::position_of(std::uint64_t time_ms) const {
  return position_of_ms(time_ms, rate_hz_);
}

SquareSynth::Position SquareSynth::advanced(Position p, double samples) {
  const double whole = std::floor(samples);
  const auto rest = static_cast<std::uint64_t>((samples - whole) * double(kPositionDenominator) + 0.5);
  return added(p, {static_cast<std::uint64_t>(whole), std::min(rest, kPositionDenominator - 1)});
}

SquareSynth::Position SquareSynth::ticks_length(std::uint32_t ticks) const {
  if (pitch_ratio_ == 1) {
    // Exact: ticks * rate_hz samples of kTimerInputHz ticks each.
    const std::uint64_t units = std::uint64_t{ticks} * rate_hz_ * 1000;
    return {units / kMsUnits, (units % kMsUnits) << kFinerBits};
  }
  return advanced({}, double(ticks) * rate_hz_ / (double(kTimerInputHz) * pitch_ratio_));
}

void SquareSynth::update_half_periods() {
  if (half_length_period_ == period_ticks_ && half_length_ratio_ == pitch_ratio_) return;
  // Mode 3 with an odd count stays high one tick longer than low.
  half_length_[1] = ticks_length(std::max<std::uint32_t>((period_ticks_ + 1) / 2, 1));
  half_length_[0] = ticks_length(std::max<std::uint32_t>(period_ticks_ / 2, 1));
  half_length_period_ = period_ticks_;
  half_length_ratio_ = pitch_ratio_;
}

SquareSynth::Position SquareSynth::added(Position a, Position b) {
  a.whole += b.whole;
  a.rest += b.rest;
  if (a.rest >= kPositionDenominator) {
    a.rest -= kPositionDenominator;
    ++a.whole;
  }
  return a;
}

SquareSynth::Position SquareSynth::after_half_period(Position p) const {
  return added(p, half_length_[high_ ? 1 : 0]);
}

void SquareSynth::set_pitch_ratio(double ratio) {
  pitch_ratio_ = ratio;
}

void SquareSynth::reset() {
  running_ = false;
  audible_ = false;
  restarts_ = 0;
  period_ticks_ = 0;
  next_period_ticks_ = 0;
  high_ = true;
  next_edge_ = {};
  wave_limit_ = {};
  target_ = 0;
  skip_before_ = 0;
  std::fill(pending_.begin(), pending_.end(), 0.0f);
  pending_head_ = 0;
  emitted_ = 0;
  settles_.clear();
  settles_head_ = 0;
  settled_ = 0;
}

void SquareSynth::reserve_room(std::size_t max_samples) {
  // A render reaches kStepHalfWidth samples past its end, and every step
  // adds kStepTaps samples beyond its start; reserve() keeps twice the
  // room it needs.
  const std::size_t reach = max_samples + 2 * kTaps;
  if (pending_.size() < 2 * reach) pending_.resize(2 * reach, 0.0f);
  // At most one edge a sample (the highest tone that sounds has a period
  // of more than two samples), and one step for each change of the sound.
  settles_.reserve(2 * reach);
}

bool SquareSynth::tone_audible(std::uint32_t period_ticks) const {
  return kTimerInputHz * pitch_ratio_ < highest_audible_hz() * period_ticks;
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
  if (steps_ == nullptr) steps_ = &step_table();
  const auto& lo = (*steps_)[q];
  const auto& hi = (*steps_)[q + 1];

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
    update_half_periods();
    next_edge_ = after_half_period(at);
  }
  wave_limit_ = std::max(wave_limit_, limit);
}

void SquareSynth::set_sound(std::uint64_t time_ms, const SpeakerSound& sound) {
  set_sound_at(position_of(time_ms), sound);
}

void SquareSynth::set_sound_at(Position at, const SpeakerSound& sound) {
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
    update_half_periods();
    next_edge_ = after_half_period(at);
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

std::size_t SquareSynth::render_to_sample(std::uint64_t end_sample, std::span<float> out) {
  run_wave_until(sample_limit(end_sample));
  return emit(end_sample, out);
}

std::size_t SquareSynth::render_end(std::uint64_t end_ms, std::span<float> out) {
  Position beyond = position_of(end_ms);
  beyond.whole += kStepHalfWidth + 1;
  run_wave_until(beyond);
  return emit(samples_before(end_ms, rate_hz_), out);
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
