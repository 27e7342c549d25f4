#include "app/instrument_run.h"

#include "app/arguments.h"
#include "app/keep_first_error.h"
#include "app/player.h"

namespace pelnoro {

void InstrumentRun::compute(std::string_view command_tail) {
  const RunArguments args = read_run_arguments(command_tail, scratch_);
  gt_[0] = args.x0;
  gt_[1] = args.x1;
  gt_[2] = args.x2;
  l_ = args.l;
  tones_ = 0;
  error_ = 0;
  if (!computes_sequence(args.n)) return;

  // The program computes every value first: a step's error ends the run
  // before its first tone.
  const KeepFirstError arith{error_};
  const auto fold = [&args, arith](word::Word s) { return bound_with(s, args.m, arith); };
  for (int x = 3; x <= sequence_last(args.n) && error_ == 0; ++x) {
    sequence_step_folded(gt_, x, args.a, args.b, args.c, fold, arith);
  }
  if (error_ != 0) return;
  const std::int32_t count = pelnoro::tone_count(args.n, args.l);
  std::int32_t played = 0;
  for (; played < count; ++played) {
    const std::uint16_t hz = tone_frequency_with(gt_[played], arith);
    if (error_ != 0) break;
    hz_[played] = hz;
  }
  tones_ = played;
}

RunTone InstrumentRun::tone(std::int32_t i) const {
  if (l_ == 0) return {hz_[i], kUniformLengthMs};
  // The length cannot fail: the value's frequency has been taken.
  std::uint16_t unused = 0;
  return {hz_[i], tone_length_with(gt_[i + 1], gt_[i], KeepFirstError{unused})};
}

}  // namespace pelnoro
