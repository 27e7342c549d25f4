#include "app/program.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "app/player.h"
#include "app/sequence.h"
#include "frame/console.h"
#include "frame/frame.h"
#include "numeric/convert.h"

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

// An argument too long for a text cannot be read as a number: converting its
// first 255 characters would give a plainly wrong value.
constexpr std::int16_t kTooLongCode = 256;

void report(std::string_view message) {
  write_line(message);
  check_io();
}

RealConversion convert_real(const CommandLine& line, std::uint16_t k, Text& text = argument) {
  RealConversion r{Real48{}, kTooLongCode};
  if (param_str(line, k, text) == ParamStatus::ok) r = parse_real(text);
  return r;
}

// The low 16 bits of the converted value, read as signed.
struct ShortConversion {
  std::int16_t value;
  std::int16_t code;
};

ShortConversion convert_int(const CommandLine& line, std::uint16_t k, Text& text = argument) {
  IntConversion r{0, kTooLongCode};
  if (param_str(line, k, text) == ParamStatus::ok) r = parse_int(text);
  return {static_cast<std::int16_t>(static_cast<std::uint16_t>(r.value)), r.code};
}

Real48 real_argument(std::uint16_t k, std::string_view message) {
  const RealConversion r = convert_real(command_line(), k);
  code = r.code;
  if (code != 0) report(message);
  return r.value;
}

std::int16_t int_argument(std::uint16_t k) {
  const ShortConversion r = convert_int(command_line(), k);
  code = r.code;
  return r.value;
}

// For the quiet run: the first failing operation's error is kept, and the
// run goes on with its value (defined, and unused) to the end of the step.
// Quiet runs are independent of the program's run and of each other: each
// thread has its own. A result is taken apart as one word, in registers: a
// value put together in memory from its pieces and read back whole would
// stall every call on the store.
struct KeepFirstError {
  static inline thread_local std::uint16_t error = 0;

  static void keep(std::uint16_t e) {
    if (error == 0) error = e;
  }
  static Real48 real(const Checked<Real48>& r) {
    if constexpr (std::endian::native == std::endian::little) {
      static_assert(sizeof(Checked<Real48>) == sizeof(std::uint64_t));
      std::uint64_t bits;
      std::memcpy(&bits, &r, sizeof bits);
      keep(static_cast<std::uint16_t>(bits >> 48));
      struct [[gnu::packed]] Pieces {
        std::uint32_t low;
        std::uint16_t high;
      };
      return std::bit_cast<Real48>(
          Pieces{static_cast<std::uint32_t>(bits), static_cast<std::uint16_t>(bits >> 32)});
    } else {
      keep(r.error);
      return r.value;
    }
  }
  static Real48 real_add(Real48 x, Real48 y) { return real(pelnoro::real_add(x, y)); }
  static Real48 real_mul(Real48 x, Real48 y) { return real(pelnoro::real_mul(x, y)); }
  static Real48 real_div(Real48 x, Real48 y) { return real(pelnoro::real_div(x, y)); }
  static std::int32_t trunc_real(Real48 x) {
    const Checked<std::int32_t> r = pelnoro::trunc_real(x);
    keep(r.error);
    return r.value;
  }
  static DivMod int32_divmod(std::int32_t n, std::int32_t d) {
    const Checked<DivMod> r = pelnoro::int32_divmod(n, d);
    keep(r.error);
    return r.value;
  }
};

// Bit for bit, as two loads each (a comparison of the bytes would call the
// library's memcmp).
bool same_bits(const Real48& x, const Real48& y) {
  std::uint32_t x_low, y_low;
  std::uint16_t x_high, y_high;
  std::memcpy(&x_low, x.bytes.data(), sizeof x_low);
  std::memcpy(&y_low, y.bytes.data(), sizeof y_low);
  std::memcpy(&x_high, x.bytes.data() + sizeof x_low, sizeof x_high);
  std::memcpy(&y_high, y.bytes.data() + sizeof y_low, sizeof y_high);
  return x_low == y_low && x_high == y_high;
}

thread_local GtTable quiet_gt;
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
  const CommandLine line{command_tail, ""};
  out.hz.clear();
  out.exit_code = 0;
  out.computed_to = 0;
  // The arguments as run_program reads them, into the run's own variables.
  const Real48 qa = convert_real(line, 1, quiet_argument).value;
  const Real48 qb = convert_real(line, 2, quiet_argument).value;
  const Real48 qc = convert_real(line, 3, quiet_argument).value;
  quiet_gt[0] = convert_real(line, 4, quiet_argument).value;
  quiet_gt[1] = convert_real(line, 5, quiet_argument).value;
  quiet_gt[2] = convert_real(line, 6, quiet_argument).value;
  const std::int16_t qn = convert_int(line, 7, quiet_argument).value;
  const Real48 qm = convert_real(line, 8, quiet_argument).value;
  const std::int16_t ql = convert_int(line, 9, quiet_argument).value;
  if (!computes_sequence(qn)) return;

  // A value depends only on the three before it, so once three values equal
  // an earlier three the run repeats them with that period. The repeat is
  // looked for against one kept position, moved on at doubling distances:
  // one comparison a step, and a repeat is seen within a few periods.
  int period = 0;
  int kept = 2;
  int distance = 1;
  KeepFirstError::error = 0;
  int x = 3;
  for (; x <= sequence_last(qn) && KeepFirstError::error == 0; ++x) {
    sequence_step<KeepFirstError>(quiet_gt, x, qa, qb, qc, qm);
    if (shortcut == Shortcut::off || KeepFirstError::error != 0) continue;
    // The newest value last: it is seldom needed, and read back at once it
    // would wait for its own store.
    if (same_bits(quiet_gt[x - 2], quiet_gt[kept - 2]) &&
        same_bits(quiet_gt[x - 1], quiet_gt[kept - 1]) && same_bits(quiet_gt[x], quiet_gt[kept])) {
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
  const std::int32_t count = tone_count(qn, ql);
  // Past the repeat, each tone is the one a period before it.
  for (std::int32_t i = 0; i < count && KeepFirstError::error == 0; ++i) {
    if (period != 0 && i > out.computed_to) {
      out.hz.push_back(out.hz[static_cast<std::size_t>(i - period)]);
      continue;
    }
    const std::uint16_t hz = tone_frequency_with<KeepFirstError>(quiet_gt[i]);
    if (KeepFirstError::error == 0) out.hz.push_back(hz);
  }
  out.exit_code = KeepFirstError::error;
}

}  // namespace pelnoro
