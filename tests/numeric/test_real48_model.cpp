// The arithmetic against the independent reference model (real48_model.h),
// on seeded random operands and on boundary patterns: every byte and every
// error number must agree.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "numeric/real48.h"
#include "numeric/real48_model.h"
#include "numeric/test_real48_util.h"

namespace pelnoro {
namespace {

// A few hundred thousand cases per operation in an optimised build (about a
// second per operation); a tenth of that in an unoptimised sanitizer build.
#ifdef NDEBUG
constexpr int kCasesPerOp = 300000;
#else
constexpr int kCasesPerOp = 30000;
#endif
// The low 39 bits. With the leading one, which is not stored, a nonzero value has 40 significant
// bits.
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 39) - 1;

// The seed is printed with every failure; set PELNORO_SEED to replay one.
std::uint64_t seed() {
  // Read once, so the seed printed with a failure is the one the generators used. std::stoull
  // reads decimal here, the form std::to_string prints, and throws if the variable holds no
  // number.
  static const std::uint64_t s = [] {
    const char* env = std::getenv("PELNORO_SEED");
    return env ? std::stoull(env) : std::uint64_t{0x5EED2026};
  }();
  return s;
}

class Gen {
 public:
  // Each test passes its own salt, 1 to 10, so the tests draw separate streams from one seed and a
  // test can be replayed without running the others. The multiplier is odd, which keeps different
  // salts different modulo 2^64.
  explicit Gen(std::uint64_t salt) : rng_(seed() ^ (salt * 0x9E3779B97F4A7C15ull)) {}

  std::uint64_t bits() { return rng_(); }
  // n must be positive, as the remainder by zero is undefined. The result lies in 0 to n - 1.
  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  bool coin() { return rng_() & 1; }

  std::uint8_t exponent() {
    static constexpr std::uint8_t kEdges[] = {0,   1,   2,   3,   63,  64,  65,  126,
                                              127, 128, 129, 130, 131, 158, 159, 160,
                                              161, 162, 168, 200, 252, 253, 254, 255};
    // Four draws in ten are uniform over all 256 exponents and the rest pick an edge. Both paths
    // can give exponent 0, so callers that need a nonzero value must choose the exponent
    // themselves.
    if (below(10) < 4) return static_cast<std::uint8_t>(below(256));
    // sizeof equals the number of entries because each one is a single byte; with a wider element
    // type the index would run past the end.
    return kEdges[below(sizeof kEdges)];
  }

  std::uint64_t fraction() {
    switch (below(12)) {
      case 0:
        return 0;
      case 1:
        return kFractionMask;  // all ones: sums and products carry
      case 2:
        return 1;
      case 3:
        return std::uint64_t{1} << 38;
      case 4:
        return kFractionMask - static_cast<std::uint64_t>(below(256));
      case 5:
        // A shift of k builds a mask of the low k bits: k = 8 clears the last 8 and leaves 31
        // random ones. k = 0 gives an empty mask and clears nothing.
        return bits() & kFractionMask & ~((std::uint64_t{1} << below(39)) - 1);  // low zeros
      case 6:
        return (bits() | ((std::uint64_t{1} << below(39)) - 1)) & kFractionMask;  // low ones
      case 7:
        return static_cast<std::uint64_t>(below(1 << 12));
      default:
        return bits() & kFractionMask;
    }
  }

  Real48 real() { return Real48::from_parts(coin(), exponent(), fraction()); }

  // A zero operand: six zero bytes, or exponent 0 with other bytes set.
  Real48 zero() {
    Real48 z{};
    if (coin()) z.bytes[5] = 0x80;
    // The loop starts at 1 so that byte 0, the exponent, stays 0 and the operand remains a zero
    // whatever the other bytes hold.
    if (below(4) == 0)
      for (int i = 1; i < 6; ++i) z.bytes[i] = static_cast<std::uint8_t>(bits());
    return z;
  }

  // A second operand placed against x to reach the interesting paths.
  Real48 partner(Real48 x) {
    // Exponent distance for cases 5 and 6. At 38 the smaller operand still overlaps the last two
    // of the larger one's 40 bits; from 40 on it lies wholly below the last place and can only
    // affect rounding. Half of the draws fall on this boundary.
    const int d = below(2) == 0 ? below(46) : 38 + below(5);  // d = 38 .. 42 often
    const int ex = x.exponent();
    switch (below(10)) {
      case 0:
        return real();
      case 1:
        return zero();
      case 2:  // equal exponents
        return Real48::from_parts(coin(), x.exponent(), fraction());
      case 3:  // -x or x: exact cancellation, or doubling
        return coin() ? real_negate(x) : x;
      case 4: {  // a near neighbour of -x or x: deep cancellation
        // The inner draw gives a width of 0 to 19, so at most the low 19 fraction bits change.
        // Subtracting such neighbours cancels at least the top 21 of 40 bits and forces a long
        // normalising shift. Width 0 changes nothing and gives x or -x.
        const std::uint64_t f =
            (x.fraction() ^ static_cast<std::uint64_t>(below(1 << below(20)))) & kFractionMask;
        return Real48::from_parts(coin(), x.exponent(), f);
      }
      case 5:
      case 6: {  // exponent distance d below or above x
        const int e = coin() ? ex - d : ex + d;
        // Exponent 0 would mean zero, and a value outside the byte would wrap in the cast below.
        // With ex = 20 and d = 40 the lower choice is -20, so an unrelated operand is used
        // instead.
        if (e < 1 || e > 255) return real();
        return Real48::from_parts(coin(), static_cast<std::uint8_t>(e), fraction());
      }
      case 7: {  // products and quotients near the exponent limits
        const int e = coin() ? 257 - ex + below(5) - 2 : 129 - ex + below(5) - 2;
        if (e < 1 || e > 255) return real();
        return Real48::from_parts(coin(), static_cast<std::uint8_t>(e), fraction());
      }
      default:
        return Real48::from_parts(coin(), exponent(), fraction());
    }
  }

  Real48 operand() { return below(40) == 0 ? zero() : real(); }

 private:
  std::mt19937_64 rng_;
};

std::string describe(const char* op, Real48 x, Real48 y) {
  return std::string(op) + "(" + test::bytes_of(x) + ", " + test::bytes_of(y) + ") seed " +
         std::to_string(seed());
}

// Runs impl and reference on the same operands and compares the error number, then the bytes. When
// commutative is set, impl is called again with the operands exchanged and compared with its own
// first answer.
template <class Impl, class Model>
void check_binary(const char* op, std::uint64_t salt, Impl impl, Model reference,
                  bool commutative) {
  Gen g(salt);
  int failures = 0;
  // The cap keeps a broken operation from reporting hundreds of thousands of failures.
  for (int i = 0; i < kCasesPerOp && failures < 10; ++i) {
    Real48 x = g.operand();
    Real48 y = g.partner(x);
    // partner() places y relative to x, so the exchange is what puts the derived operand on the
    // left as well. That matters for sub and div, where the two sides play different parts.
    if (g.coin()) std::swap(x, y);
    const Checked<Real48> got = impl(x, y);
    const model::Result want = reference(x.bytes, y.bytes);
    // The value counts only when the model reports no error; after an error just the numbers have
    // to agree.
    if (got.error != want.error || (want.error == 0 && got.value.bytes != want.bytes)) {
      ++failures;
      ADD_FAILURE() << describe(op, x, y) << ": got " << test::bytes_of(got.value) << " error "
                    << got.error << ", model " << test::bytes_of(Real48{want.bytes}) << " error "
                    << want.error;
    }
    // Commutative bit for bit, except that 0 + 0 returns its left operand, and
    // two zeros may differ in the bytes behind their exponent 0.
    if (commutative && !(x.is_zero() && y.is_zero())) {
      // Unlike the comparison with the model, this one looks at the values even after an error, so
      // a failing call must also return the same value for both orders.
      const Checked<Real48> swapped = impl(y, x);
      if (swapped.error != got.error || swapped.value != got.value) {
        ++failures;
        ADD_FAILURE() << describe(op, x, y) << " is not commutative";
      }
    }
  }
}

TEST(Real48Model, Add) {
  check_binary("add", 1, real_add, model::add, true);
}
TEST(Real48Model, Sub) {
  check_binary("sub", 2, real_sub, model::sub, false);
}
TEST(Real48Model, Mul) {
  check_binary("mul", 3, real_mul, model::mul, true);
}
TEST(Real48Model, Div) {
  check_binary("div", 4, real_div, model::div, false);
}

// Every pair from a grid of boundary values: exponents at both ends of the
// range, around 1 and around 2^31; fractions zero, one unit, all ones, the top
// bit alone and alternating bits; both signs; and zero.
std::vector<Real48> boundary_grid() {
  static constexpr std::uint8_t kExponents[] = {1,   2,   3,   64,  65,  126, 127,
                                                128, 129, 130, 131, 158, 159, 160,
                                                161, 162, 168, 169, 253, 254, 255};
  static constexpr std::uint64_t kFractions[] = {0,
                                                 1,
                                                 2,
                                                 std::uint64_t{1} << 38,
                                                 kFractionMask,
                                                 kFractionMask - 1,
                                                 0x2AAAAAAAAAull,
                                                 0x5555555555ull};
  // One zero plus 21 exponents * 8 fractions * 2 signs makes 337 entries, or 113569 ordered pairs.
  std::vector<Real48> grid{Real48{}};
  for (std::uint8_t e : kExponents)
    for (std::uint64_t f : kFractions)
      for (bool negative : {false, true})
        grid.push_back(Real48::from_parts(negative, e, f & kFractionMask));
  return grid;
}

TEST(Real48Model, BoundaryGrid) {
#ifdef NDEBUG
  constexpr std::size_t kStride = 1;
#else
  // The counter runs on across rows, and 337 leaves remainder 1 when divided by 7. The sampled
  // columns therefore shift by one from row to row, and seven consecutive rows cover every column.
  // A stride dividing the grid size would test the same columns each time.
  constexpr std::size_t kStride = 7;
#endif
  const std::vector<Real48> grid = boundary_grid();
  int failures = 0;
  std::size_t k = 0;
  for (const Real48& x : grid) {
    for (const Real48& y : grid) {
      // The increment comes first so that the counter advances for every pair, including the
      // skipped ones.
      if (++k % kStride != 0 || failures >= 10) continue;
      const std::pair<Checked<Real48>, model::Result> results[] = {
          {real_add(x, y), model::add(x.bytes, y.bytes)},
          {real_sub(x, y), model::sub(x.bytes, y.bytes)},
          {real_mul(x, y), model::mul(x.bytes, y.bytes)},
          {real_div(x, y), model::div(x.bytes, y.bytes)},
      };
      for (const auto& [got, want] : results) {
        if (got.error != want.error || (want.error == 0 && got.value.bytes != want.bytes)) {
          ++failures;
          ADD_FAILURE() << "(" << test::bytes_of(x) << ", " << test::bytes_of(y) << "): got "
                        << test::bytes_of(got.value) << " error " << got.error << ", model "
                        << test::bytes_of(Real48{want.bytes}) << " error " << want.error;
        }
      }
      const int order = model::compare(x.bytes, y.bytes);
      EXPECT_EQ(real_compare(x, y), order < 0   ? Order::less
                                    : order > 0 ? Order::greater
                                                : Order::equal);
    }
    // Truncation takes one operand, so it is checked once per x, outside the stride and the
    // failure cap.
    const model::IntResult t = model::trunc(x.bytes);
    const Checked<std::int32_t> got = trunc_real(x);
    EXPECT_EQ(got.error, t.error) << test::bytes_of(x);
    if (t.error == 0) {
      EXPECT_EQ(got.value, t.value) << test::bytes_of(x);
    }
  }
}

TEST(Real48Model, Compare) {
  Gen g(5);
  int failures = 0;
  for (int i = 0; i < kCasesPerOp && failures < 10; ++i) {
    const Real48 x = g.operand();
    Real48 y = g.partner(x);
    // Adds exact copies on top of those from partner(), since independent operands would hardly
    // ever be equal.
    if (g.below(8) == 0) y = x;
    const Order got = real_compare(x, y);
    const int want = model::compare(x.bytes, y.bytes);
    const Order expected = want < 0 ? Order::less : want > 0 ? Order::greater : Order::equal;
    if (got != expected) {
      ++failures;
      ADD_FAILURE() << describe("cmp", x, y) << ": got " << test::name_of(got) << ", model "
                    << test::name_of(expected);
    }
  }
}

TEST(Real48Model, Negate) {
  Gen g(6);
  for (int i = 0; i < kCasesPerOp; ++i) {
    const Real48 x = g.operand();
    // A mismatch ends the test at once, so no failure counter is needed here.
    ASSERT_EQ(real_negate(x).bytes, model::negate(x.bytes)) << test::bytes_of(x);
  }
}

TEST(Real48Model, Trunc) {
  Gen g(7);
  int failures = 0;
  for (int i = 0; i < kCasesPerOp && failures < 10; ++i) {
    Real48 x;
    switch (g.below(4)) {
      case 0:
        x = g.operand();
        break;
      case 1:  // around +-2^31 and +-2^32
        // Exponents 158 to 161 cover magnitudes from 2^29 up to just under 2^33, on both sides of
        // the point where the result stops fitting.
        x = Real48::from_parts(g.coin(), static_cast<std::uint8_t>(158 + g.below(4)), g.fraction());
        break;
      case 2:  // just below or at and above +-2^31
        // At exponent 159 a fraction unit is 1/512, so the first choice lies within 2 below 2^31;
        // at 160 it is 1/256, so the second reaches almost 4 above. The sign matters here: +2^31
        // is error 207, while -(2^31 + 1/256) still truncates to -2^31.
        x = g.coin() ? Real48::from_parts(g.coin(), 159,
                                          kFractionMask - static_cast<std::uint64_t>(g.below(1024)))
                     : Real48::from_parts(g.coin(), 160, static_cast<std::uint64_t>(g.below(1024)));
        break;
      default:  // around 1
        // Exponents 126 to 165 run from 1/8 to just under 2^37, so this covers results of zero,
        // ordinary integers and values too large for 32 bits.
        x = Real48::from_parts(g.coin(), static_cast<std::uint8_t>(126 + g.below(40)),
                               g.fraction());
    }
    const Checked<std::int32_t> got = trunc_real(x);
    const model::IntResult want = model::trunc(x.bytes);
    if (got.error != want.error || (want.error == 0 && got.value != want.value)) {
      ++failures;
      ADD_FAILURE() << "trunc(" << test::bytes_of(x) << ") seed " << seed() << ": got " << got.value
                    << " error " << got.error << ", model " << want.value << " error "
                    << want.error;
    }
  }
}

TEST(Real48Model, FromInt) {
  Gen g(8);
  // A failed ASSERT returns from the lambda only, so the loops below carry on and report each bad
  // integer.
  auto check = [](std::int32_t n) { ASSERT_EQ(real_from_int(n).bytes, model::from_int(n)) << n; };
  for (std::int32_t n : {0, 1, -1, 2, -2, 3, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1})
    check(n);
  for (int b = 0; b < 31; ++b) {
    const std::int32_t p = std::int32_t{1} << b;
    for (std::int32_t n : {p, p - 1, p + 1, -p, -p + 1, -p - 1}) check(n);
  }
  for (int i = 0; i < kCasesPerOp; ++i) {
    // Shifting by 0 to 31 spreads the magnitudes over all bit lengths; unshifted draws would
    // nearly all be large.
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(g.bits()) >> g.below(32));
    // Negated in unsigned arithmetic, because -INT32_MIN overflows a signed int. Here INT32_MIN
    // simply maps to itself.
    check(g.coin() ? n : static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(n)));
  }
}

// from_int then trunc gives the integer back, for every sort of integer.
TEST(Real48Model, TruncOfFromIntIsTheIdentity) {
  Gen g(9);
  for (int i = 0; i < kCasesPerOp; ++i) {
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(g.bits()) >> g.below(32));
    // 32 bits fit in the 40-bit significand, so the conversion never rounds and the way back must
    // be exact.
    const Checked<std::int32_t> back = trunc_real(real_from_int(n));
    ASSERT_TRUE(back.ok()) << n;
    ASSERT_EQ(back.value, n);
  }
}

TEST(Real48Model, DivMod) {
  Gen g(10);
  auto check = [](std::int32_t n, std::int32_t d) {
    const Checked<DivMod> got = int32_divmod(n, d);
    const model::DivModResult want = model::divmod(n, d);
    // The error is settled first: for d = 0 there is no quotient or remainder to compare, and the
    // lambda returns on the next line.
    ASSERT_EQ(got.error, want.error) << n << " " << d;
    if (want.error != 0) return;
    // The model's quotient is exact; the only one outside 32 bits wraps.
    ASSERT_EQ(got.value.quotient,
              static_cast<std::int32_t>(static_cast<std::uint32_t>(want.quotient)))
        << n << " " << d;
    ASSERT_EQ(got.value.remainder, want.remainder) << n << " " << d;
  };
  // The pairs include division by zero and INT32_MIN by -1, whose exact quotient 2^31 wraps to
  // INT32_MIN with remainder 0.
  for (std::int32_t n : {0, 1, -1, 7, -7, INT32_MAX, INT32_MIN})
    for (std::int32_t d : {0, 1, -1, 2, -2, 3, INT32_MAX, INT32_MIN}) check(n, d);
  auto any = [&g] {
    auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(g.bits()) >> g.below(32));
    return g.coin() ? v : static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v));
  };
  for (int i = 0; i < kCasesPerOp; ++i) check(any(), any());
}

// The model itself against the table examples, so that a wrong model cannot
// silently agree with a wrong implementation.
TEST(Real48Model, ModelReproducesTheSpecExamples) {
  using test::R;
  const auto one = R("81 00 00 00 00 00").bytes;
  // Just below 1 values step by 2^-40. These lines subtract 1.5 steps, the first one a single bit
  // more. Rounding the exact difference would turn the first into 80 FE FF FF FF 7F, but both must
  // give 1 - 2^-40, so the extra bit has to be lost before rounding.
  EXPECT_EQ(model::sub(one, R("59 01 00 00 00 40").bytes).bytes, R("80 FF FF FF FF 7F").bytes);
  EXPECT_EQ(model::sub(one, R("59 00 00 00 00 40").bytes).bytes, R("80 FF FF FF FF 7F").bytes);
  // A tie: 1.5 times 1 plus 3 units is 1.5 plus 4.5 units, and the result must end in 5. Rounding
  // half to even would give 4.
  EXPECT_EQ(model::mul(R("81 00 00 00 00 40").bytes, R("81 03 00 00 00 00").bytes).bytes,
            R("81 05 00 00 00 40").bytes);
  EXPECT_EQ(model::div(one, R("84 00 00 00 00 20").bytes).bytes, R("7D CD CC CC CC 4C").bytes);
  EXPECT_EQ(model::div(one, R("82 00 00 00 00 40").bytes).bytes, R("7F AB AA AA AA 2A").bytes);
  // A million squared is 10^12, which is below 2^40 and therefore exact.
  EXPECT_EQ(model::mul(R("94 00 00 00 24 74").bytes, R("94 00 00 00 24 74").bytes).bytes,
            R("A8 00 10 A5 D4 68").bytes);
  EXPECT_EQ(model::add(R("FF FF FF FF FF 7F").bytes, R("FF FF FF FF FF 7F").bytes).error, 205);
  EXPECT_EQ(model::div(R("83 00 00 00 00 20").bytes, R("00 00 00 00 00 00").bytes).error, 200);
  // 1.5 * 2^-126 less 1.25 * 2^-126 is 2^-128, which has exponent 1, the lowest a nonzero value
  // can have.
  EXPECT_EQ(model::sub(R("03 00 00 00 00 40").bytes, R("03 00 00 00 00 20").bytes).bytes,
            R("01 00 00 00 00 00").bytes);
  EXPECT_EQ(model::from_int(2147483647), R("9F 00 FE FF FF 7F").bytes);
  EXPECT_EQ(model::from_int(INT32_MIN), R("A0 00 00 00 00 80").bytes);
  EXPECT_EQ(model::trunc(R("A0 01 00 00 00 80").bytes).value, INT32_MIN);
  EXPECT_EQ(model::trunc(R("A0 00 00 00 00 00").bytes).error, 207);
  // -2 has the larger exponent but is the smaller number, so the order of magnitudes must reverse
  // for negative operands.
  EXPECT_EQ(model::compare(R("82 00 00 00 00 80").bytes, R("81 00 00 00 00 80").bytes), -1);
}

}  // namespace
}  // namespace pelnoro
