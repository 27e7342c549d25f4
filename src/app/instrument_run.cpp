#include "app/instrument_run.h"

#include <algorithm>
#include <cmath>

#include "app/arguments.h"
#include "app/keep_first_error.h"
#include "app/player.h"

namespace pelnoro {

namespace {

// |v| exactly: its 40-bit significand and its exponent fit a double's.
double magnitude(word::Word v) {
  return v.is_zero() ? 0.0 : std::ldexp(static_cast<double>(v.significand()), v.exponent() - 168);
}

// Whether no step after the first three can fail, known from the
// arguments alone. From GT[6] on a step's three values are folded ones,
// each below |m|, so its sum is at most (|a| + |b| + |c|) |m|, give or take
// its three roundings (a few parts in 2^40). Below 2146 its product with
// 10^6 stays below 2^31, where trunc fails, and nothing comes near an
// overflow; the modulus is taken, so a division by zero is known. A folded
// value's frequency, 50 v + 520 with |v| below 2148, cannot fail either,
// and a length cannot fail once its frequency was taken. The bound is
// worked out in doubles, far inside their precision: it decides only which
// way the run is computed, never a value.
bool later_steps_cannot_fail(const RunArguments& args, std::uint16_t modulus_error, std::int32_t modulus) {
  if (modulus_error != 0 || modulus == 0) return false;
  return (magnitude(args.a) + magnitude(args.b) + magnitude(args.c)) * magnitude(args.m) < 2146;
}

// The steps that take a start value: GT[3], GT[4] and GT[5].
constexpr int kLastStartStep = 5;
// The tones of the start values.
constexpr std::int32_t kStartTones = 3;

}  // namespace

void InstrumentRun::compute(std::string_view command_tail, std::int32_t ready_tones) {
  const RunArguments args = read_run_arguments(command_tail, scratch_);
  gt_[0] = args.x0;
  gt_[1] = args.x1;
  gt_[2] = args.x2;
  a_ = args.a;
  b_ = args.b;
  c_ = args.c;
  m_ = args.m;
  computed_ = 2;
  l_ = args.l;
  tones_ = 0;
  error_ = 0;
  if (!computes_sequence(args.n)) return;
  last_ = sequence_last(args.n);
  const std::int32_t count = pelnoro::tone_count(args.n, args.l);

  std::uint16_t modulus_error = 0;
  const std::int32_t modulus = fold_modulus_with(args.m, KeepFirstError{modulus_error});
  const bool as_played = later_steps_cannot_fail(args, modulus_error, modulus);
  // The program computes every value first: a step's error ends the run
  // before its first tone. Only the steps that could fail are computed now.
  compute_values_to(as_played ? std::min(kLastStartStep, last_) : last_);
  if (error_ != 0) return;
  tones_ = playable_tones(as_played ? std::min(kStartTones, count) : count);
  if (!as_played || error_ != 0) return;
  tones_ = count;
  compute_values_to(std::min(std::max(ready_tones, 0), last_));
}

std::int32_t InstrumentRun::playable_tones(std::int32_t count) {
  const KeepFirstError arith{error_};
  std::int32_t played = 0;
  for (; played < count; ++played) {
    tone_frequency_with(gt_[played], arith);
    if (error_ != 0) break;
  }
  return played;
}

// Flattened, as the quiet runs are: every call of the arithmetic inlined, a
// value stays in a register from one operation to the next.
[[gnu::flatten]] void InstrumentRun::compute_values_to(int last) {
  const KeepFirstError arith{error_};
  const auto fold = run_fold(m_, arith);
  int x = computed_ + 1;
  for (; x <= last && error_ == 0; ++x) sequence_step_folded(gt_, x, a_, b_, c_, fold, arith);
  computed_ = x - 1;
}

RunTone InstrumentRun::tone(std::int32_t i) {
  const int needed = std::min(l_ == 0 ? i : i + 1, last_);
  if (needed > computed_) compute_values_to(needed);
  // Neither can fail: the run's tones were known to play before any was
  // asked for.
  std::uint16_t unused = 0;
  const KeepFirstError arith{unused};
  const std::uint16_t hz = tone_frequency_with(gt_[i], arith);
  if (l_ == 0) return {hz, kUniformLengthMs};
  return {hz, tone_length_with(gt_[i + 1], gt_[i], arith)};
}

}  // namespace pelnoro
