// The Real48 arctangent: its table and the consequences of its steps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "numeric/real48.h"
#include "numeric/test_real48_util.h"

namespace pelnoro {
namespace {

using test::R;

struct ArctanCase {
  const char* what;
  Real48 x;
  Real48 result;
};

void PrintTo(const ArctanCase& c, std::ostream* os) {
  *os << c.what;
}

class ArctanTable : public ::testing::TestWithParam<ArctanCase> {};

TEST_P(ArctanTable, GivesTheSpecifiedBytes) {
  EXPECT_EQ(test::bytes_of(arctan(GetParam().x)), test::bytes_of(GetParam().result));
}

INSTANTIATE_TEST_SUITE_P(
    Documented, ArctanTable,
    ::testing::Values(ArctanCase{"0", R("00 00 00 00 00 00"), R("00 00 00 00 00 00")},
                      ArctanCase{"1", R("81 00 00 00 00 00"), R("80 21 A2 DA 0F 49")},
                      ArctanCase{"-1", R("81 00 00 00 00 80"), R("80 21 A2 DA 0F C9")},
                      ArctanCase{"0.5", R("80 00 00 00 00 00"), R("7F 0A 2B 38 63 6D")},
                      ArctanCase{"2", R("82 00 00 00 00 00"), R("81 5F 97 0C B7 0D")},
                      ArctanCase{"-3", R("82 00 00 00 00 C0"), R("81 D4 5B BB E0 9F")},
                      ArctanCase{"100", R("87 00 00 00 00 48"), R("81 6F 59 2F C8 47")},
                      ArctanCase{"1/10", R("7D CD CC CC CC 4C"), R("7D 17 17 14 1F 4C")},
                      ArctanCase{"G", R("7E 4A 8E E9 6F 0C"), R("7E 79 48 04 91 0B")},
                      ArctanCase{"2^-100", R("1D 00 00 00 00 00"), R("1D 00 00 00 00 00")},
                      ArctanCase{"1090988281825", R("A8 E1 0F F8 03 7E"), R("81 20 A2 DA 0F 49")},
                      ArctanCase{"1090988281826", R("A8 E2 0F F8 03 7E"), R("81 21 A2 DA 0F 49")},
                      ArctanCase{"-1090988281826", R("A8 E2 0F F8 03 FE"), R("81 21 A2 DA 0F C9")},
                      ArctanCase{"largest", R("FF FF FF FF FF 7F"), R("81 21 A2 DA 0F 49")},
                      ArctanCase{"2^-64", R("41 00 00 00 00 00"), R("41 00 00 00 00 00")},
                      ArctanCase{"zero with junk", R("00 12 34 56 78 9A"),
                                 R("00 12 34 56 78 9A")}));

TEST(Arctan, OfOneIsTheRowThreeOffset) {
  EXPECT_EQ(arctan(R("81 00 00 00 00 00")), R("80 21 A2 DA 0F 49"));
  EXPECT_EQ(arctan(R("81 00 00 00 00 80")), R("80 21 A2 DA 0F C9"));
}

std::mt19937_64& rng() {
  static std::mt19937_64 g(20261222);
  return g;
}

Real48 random_real(std::uint8_t lo_exp, std::uint8_t hi_exp) {
  std::uniform_int_distribution<int> e(lo_exp, hi_exp);
  std::uniform_int_distribution<std::uint64_t> f(0, (std::uint64_t{1} << 39) - 1);
  return Real48::from_parts(rng()() & 1, static_cast<std::uint8_t>(e(rng())), f(rng()));
}

TEST(Arctan, IsOddBitForBit) {
  for (int i = 0; i < 20000; ++i) {
    const Real48 x = random_real(1, 255);
    EXPECT_EQ(arctan(real_negate(x)), real_negate(arctan(x))) << test::bytes_of(x);
  }
}

TEST(Arctan, ReturnsATinyArgumentUnchanged) {
  for (int i = 0; i < 20000; ++i) {
    const Real48 x = random_real(1, 64);
    EXPECT_EQ(arctan(x), x) << test::bytes_of(x);
  }
}

TEST(Arctan, IsExactlyPFromTheThresholdOn) {
  const Real48 threshold = R("A8 E2 0F F8 03 7E");
  for (int i = 0; i < 20000; ++i) {
    Real48 x = random_real(0xA8, 0xFF);
    if (real_compare(x.with_sign_cleared(), threshold) == Order::less) continue;
    const Real48 expected = x.negative() ? real_negate(kHalfPi) : kHalfPi;
    EXPECT_EQ(arctan(x), expected) << test::bytes_of(x);
  }
}

// Exact value of a Real48 as a long double (40 significant bits fit).
long double value_of(Real48 x) {
  if (x.is_zero()) return 0;
  const long double v = std::ldexp(static_cast<long double>(x.significand()), x.exponent() - 168);
  return x.negative() ? -v : v;
}

// Within 4.5 units in the last place of the true arctangent, and
// never beyond P. The host FPU checks a property here; it makes no result.
TEST(Arctan, StaysWithinFourAndAHalfUnitsOfTheTrueValue) {
  const long double p = value_of(kHalfPi);
  int exact = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const Real48 x = random_real(100, 170);
    const Real48 y = arctan(x);
    ASSERT_FALSE(y.is_zero());
    const long double ulp = std::ldexp(1.0L, y.exponent() - 168);
    const long double error = std::fabs(value_of(y) - std::atan(value_of(x))) / ulp;
    EXPECT_LT(error, 4.5L) << test::bytes_of(x) << " -> " << test::bytes_of(y);
    EXPECT_LE(std::fabs(value_of(y)), p);
    if (error <= 0.5L) ++exact;
  }
  // "about two results in three are the exactly rounded value"
  EXPECT_GT(exact, n / 2);
}

TEST(ArctanSeries, IsTheNestedPolynomial) {
  // u = 1/10: u * (1 + z * (c4 + z * (c3 + ...))) with every step rounded;
  // for this u the series alone gives the table's result (1/10 < G).
  EXPECT_EQ(arctan_series(R("7D CD CC CC CC 4C")), R("7D 17 17 14 1F 4C"));
  EXPECT_EQ(arctan_series(R("00 00 00 00 00 00")), R("00 00 00 00 00 00"));
  // The series is odd: only u carries the sign.
  EXPECT_EQ(arctan_series(R("7D CD CC CC CC CC")), R("7D 17 17 14 1F CC"));
}

}  // namespace
}  // namespace pelnoro
