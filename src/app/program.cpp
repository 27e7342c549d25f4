#include "app/program.h"

#include <array>
#include <string_view>

#include "app/arguments.h"
#include "app/keep_first_error.h"
#include "app/player.h"
#include "app/sequence.h"
#include "frame/console.h"
#include "frame/frame.h"
#include "numeric/convert.h"
#include "numeric/real48_word.h"

namespace pelnoro {
namespace {

constexpr std::array<std::string_view, 15> kBanner{
    "Welcome to the Generalized-Tribonacci sound generator",
    "Copyright (C) 2026 the pelnoro developers; free to use, copy and change",
    "Usage: pelnoro a b c x0 x1 x2 n m l",
    "for iterating n times (n<10000) the Generalized-Tribonacci formula:",
    "      /x0 if x=0",
    "GT(x)=|x1 if x=1",
    "      |x2 if x=2",
    "      \\a*GT(x-3)+b*GT(x-2)+c*GT(x-1) if x>2",
    "",
    "We bound GT to the interval +-m",
    "if l=0, then there is a uniform length of the notes",
    "if l=1, then there is an atangencial length of the notes",
    "",
    "e.g.: pelnoro 1 -1.1 1 1 1 6 100 9.42477 0",
    "",
};

// The program's variables: one instance each for the whole run.
Real48 a, b, c, x0, x1, x2, m;
std::int16_t n, l;
std::int16_t code;
Text argument;
GtTable GT;

void report(std::string_view message) {
  write_line(message);
  check_io();
}

Real48 real_argument(std::uint16_t k, std::string_view message) {
  const RealConversion r = convert_real(command_line(), k, argument);
  code = r.code;
  if (code != 0) report(message);
  return r.value;
}

std::int16_t int_argument(std::uint16_t k) {
  const ShortConversion r = convert_int(command_line(), k, argument);
  code = r.code;
  return r.value;
}

// Quiet runs are independent of the program's run and of each other: each
// thread has its own table and text.
thread_local std::array<word::Word, kGtLast + 1> quiet_gt;
thread_local Text quiet_argument;

}  // namespace

void run_program(int argc, char** argv) {
  frame_init(argc, argv);
  console_init();
  clear_screen();
  set_text_color(9);
  for (std::string_view line : kBanner) report(line);

  a = real_argument(1, "ERROR: a should be a real number");
  b = real_argument(2, "ERROR: b should be a real number");
  c = real_argument(3, "ERROR: c should be a real number");
  x0 = real_argument(4, "ERROR: x0 should be a real number");
  x1 = real_argument(5, "ERROR: x1 should be a real number");
  x2 = real_argument(6, "ERROR: x2 should be a real number");
  n = int_argument(7);
  if (code != 0 || n < 0 || n > kGtLast) report("ERROR: n should be a positive integer < 10000");
  m = real_argument(8, "ERROR: m should be a real number");
  l = int_argument(9);
  if (code != 0) report("ERROR: l should be an integer");

  GT[0] = x0;
  GT[1] = x1;
  GT[2] = x2;
  if (computes_sequence(n)) {
    generate_sequence(GT, a, b, c, m, n);
    play_sequence(GT, n, l);
  }
  halt(0);
}

const GtTable& program_sequence() {
  return GT;
}

[[gnu::flatten]] void quiet_run(std::string_view command_tail, QuietRun& out, Shortcut shortcut) {
  out.hz.clear();
  out.exit_code = 0;
  out.computed_to = 0;
  // The arguments as run_program reads them, into the run's own variables.
  const RunArguments args = read_run_arguments(command_tail, quiet_argument);
  quiet_gt[0] = args.x0;
  quiet_gt[1] = args.x1;
  quiet_gt[2] = args.x2;
  if (!computes_sequence(args.n)) return;

  // The fold's modulus is the same at every step: computed once, and its
  // error (if any) kept where each step would have met it, after the sum.
  std::uint16_t modulus_error = 0;
  const std::int32_t modulus = fold_modulus_with(args.m, KeepFirstError{modulus_error});
  std::uint16_t error = 0;
  const KeepFirstError arith{error};
  const auto fold = [modulus, modulus_error, arith](word::Word s) {
    arith.keep(modulus_error);
    return fold_with(s, modulus, arith);
  };

  // A value depends only on the three before it, so once three values equal
  // an earlier three the run repeats them with that period. The repeat is
  // looked for against one kept position, moved on at doubling distances:
  // one comparison a step, and a repeat is seen within a few periods.
  int period = 0;
  int kept = 2;
  int distance = 1;
  int x = 3;
  for (; x <= sequence_last(args.n) && error == 0; ++x) {
    sequence_step_folded(quiet_gt, x, args.a, args.b, args.c, fold, arith);
    if (shortcut == Shortcut::off || error != 0) continue;
    // Bit for bit; the newest value last: it is seldom needed, and read back
    // at once it would wait for its own store.
    if (quiet_gt[x - 2] == quiet_gt[kept - 2] && quiet_gt[x - 1] == quiet_gt[kept - 1] &&
        quiet_gt[x] == quiet_gt[kept]) {
      period = x - kept;
      ++x;
      break;
    }
    if (x - kept == distance) {
      kept = x;
      distance *= 2;
    }
  }
  out.computed_to = x - 1;
  // The tones in a pass of their own, as the program plays them after
  // computing every value (a step's error ends the run without tones): a
  // loop of the steps and the tones together would hold more values than
  // there are registers.
  const std::int32_t count = tone_count(args.n, args.l);
  out.hz.resize(static_cast<std::size_t>(count));
  std::int32_t played = 0;
  for (; played < count && played <= out.computed_to && error == 0; ++played) {
    const std::uint16_t hz = tone_frequency_with(quiet_gt[played], arith);
    if (error != 0) break;
    out.hz[static_cast<std::size_t>(played)] = hz;
  }
  // Past the repeat, each tone is the one a period before it: no tone there
  // can fail that did not fail a period earlier.
  for (; played < count && error == 0; ++played) {
    out.hz[static_cast<std::size_t>(played)] = out.hz[static_cast<std::size_t>(played - period)];
  }
  out.hz.resize(static_cast<std::size_t>(played));
  out.exit_code = error;
}

std::uint16_t argument_errors(std::string_view command_tail) {
  const CommandLine line{command_tail, ""};
  std::uint16_t errors = 0;
  for (const std::uint16_t k : {1, 2, 3, 4, 5, 6, 8}) {
    if (convert_real(line, k, argument).code != 0) errors |= 1u << (k - 1);
  }
  const ShortConversion count = convert_int(line, 7, argument);
  if (count.code != 0 || count.value < 0 || count.value > kGtLast) errors |= 1u << 6;
  if (convert_int(line, 9, argument).code != 0) errors |= 1u << 8;
  return errors;
}

}  // namespace pelnoro
