/*
 * Runs the bounded recurrence in two forms: sequence_step and bound_with under ThrowOnError, whose
 * failures arrive here as ArithFailure, and generate_sequence and Bound, the program's own forms,
 * where a failing Bound ends the process. Inputs are decimal text parsed to Real48, and expected
 * values are whole millionths divided by 10^6. Results must match exactly, with no tolerance,
 * because each term feeds the next ones. Entries 0 to 2 of a table are seeded before a run, and
 * steps start at index 3.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/sequence.h"
#include "app/throw_on_error.h"
#include "numeric/convert.h"

namespace pelnoro {
namespace {

// A parse error is a non-fatal failure: the test is marked failed but carries on with the value
// returned.
Real48 real(const char* text) {
  RealConversion r = parse_real(make_text(text));
  EXPECT_EQ(r.code, 0) << text;
  return r.value;
}

// The grid value R / 10^6.
Real48 grid(std::int32_t r) {
  return real_div(real_from_int(r), kMillion).value;
}

Real48 fold(const char* v, const char* m) {
  return bound_with<ThrowOnError>(real(v), real(m));
}

// The error number of the first failing step for x = 3..n, or 0.
std::uint16_t failure_of(GtTable& gt, const char* a, const char* b, const char* c, const char* m,
                         int n) {
  try {
    // Rising order matters, since each step reads the three entries before x.
    for (int x = 3; x <= n; ++x)
      sequence_step<ThrowOnError>(gt, x, real(a), real(b), real(c), real(m));
  } catch (const ArithFailure& f) {
    // The throw also leaves the loop, so entries after the failing x are not computed.
    return f.error;
  }
  return 0;
}

TEST(Sequence, BannerExampleLandsOnTheExpectedGridValues) {
  GtTable gt{};
  gt[0] = real("1");
  gt[1] = real("1");
  gt[2] = real("6");
  ASSERT_EQ(failure_of(gt, "1", "-1.1", "1", "9.42477", 100), 0);
  // The first is GT(3) = 1*1 - 1.1*1 + 1*6 = 5.9, and GT(5) = 6 - 1.1*5.9 + 0.299999 = -0.190001.
  // These thirteen sums stay within 9.42477, so they show the cut to millionths without a
  // remainder.
  const std::int32_t expected_r[] = {5900000,  299999,   -190001, 5380000, 5889000,
                                     -219000,  -1316900, 4813000, 6042590, -568610,
                                     -2402458, 4265603,  6339696};
  for (int k = 3; k <= 15; ++k)
    EXPECT_EQ(real_to_hex(gt[k]), real_to_hex(grid(expected_r[k - 3]))) << "GT(" << k << ")";
  EXPECT_EQ(real_to_hex(gt[100]), real_to_hex(grid(3005745)));
  // -1.1 is not exact, so GT(4) falls just short of 0.3 before it is cut.
  EXPECT_NE(real_to_hex(gt[4]), real_to_hex(grid(300000)));
}

TEST(Sequence, ProgramGeneratorMatchesTheStepwiseOne) {
  GtTable stepwise{}, program{};
  for (GtTable* gt : {&stepwise, &program}) {
    (*gt)[0] = real("0.5");
    (*gt)[1] = real("-2");
    (*gt)[2] = real("3.25");
  }
  ASSERT_EQ(failure_of(stepwise, "0.7", "-1.3", "1.1", "17.5", 500), 0);
  generate_sequence(program, real("0.7"), real("-1.3"), real("1.1"), real("17.5"), 500);
  // Stops at the first mismatch, as one wrong term would spread to the later ones.
  for (int k = 0; k <= 500; ++k) ASSERT_EQ(stepwise[k], program[k]) << k;
  // n is the last index filled, so the entry after it is still zero.
  EXPECT_EQ(program[501], Real48{});
}

// v and m stay text so that parse_real makes the Real48, with no C++ double in between.
struct FoldCase {
  const char* v;
  const char* m;
  std::int32_t r;  // the result is R / 10^6
};

// GoogleTest finds this by argument-dependent lookup and prints its text instead of the raw bytes.
void PrintTo(const FoldCase& c, std::ostream* os) {
  *os << c.v << " mod " << c.m;
}

class Fold : public testing::TestWithParam<FoldCase> {};

TEST_P(Fold, IsARemainderOnTheGrid) {
  const FoldCase& c = GetParam();
  const Real48 got = fold(c.v, c.m);
  EXPECT_EQ(real_to_hex(got), real_to_hex(grid(c.r))) << c.v << " mod " << c.m;
  // The sign of m never matters.
  EXPECT_EQ(got, bound_with<ThrowOnError>(real(c.v), real_negate(real(c.m))));
}

// v is cut toward zero to millionths, and the remainder keeps the sign of v. For 7.3 mod -2 that
// is 7300000 rem 2000000 = 1300000. 0.001 gives 999 because its product with 10^6 ends just short
// of 1000 before the cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fold,
    testing::Values(FoldCase{"10", "3", 1000000}, FoldCase{"-10", "3", -1000000},
                    FoldCase{"3", "3", 0}, FoldCase{"2.5", "2.5", 0},
                    FoldCase{"7.3", "-2", 1300000}, FoldCase{"1.2345678", "5", 1234567},
                    FoldCase{"0.0000005", "1", 0}, FoldCase{"-0.0000005", "1", 0},
                    FoldCase{"0.001", "1", 999}, FoldCase{"2147", "2147.483648", 2147000000}));

TEST(Fold, ZeroResultIsAPlainZero) {
  // Negative values reach zero in two ways: this one is cut to 0 millionths, while -6 leaves no
  // remainder by 3.
  EXPECT_EQ(fold("-0.0000005", "1"), Real48{});
  EXPECT_EQ(fold("-6", "3"), Real48{});
}

// x2 seeds all three starting entries, so with a and b at 0 the value to fold is c * x2. An error
// of 0 marks a case that must succeed.
struct FailureCase {
  const char* what;
  const char* a;
  const char* b;
  const char* c;
  const char* x2;
  const char* m;
  std::uint16_t error;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.what;
}

class SequenceFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(SequenceFailure, StopsWithTheFirstCheckMet) {
  const FailureCase& f = GetParam();
  GtTable gt{};
  gt[0] = gt[1] = gt[2] = real(f.x2);
  EXPECT_EQ(failure_of(gt, f.a, f.b, f.c, f.m, 3), f.error) << f.what;
  if (f.error != 0) {
    EXPECT_EQ(gt[3], Real48{}) << "a failed step stores nothing";
  }
}

// The order of checks shows in v = 3000 with m = 0: 3000 * 10^6 is beyond 32 bits, so 207 comes
// before the 200 that M = 0 would give.
INSTANTIATE_TEST_SUITE_P(
    Cases, SequenceFailure,
    testing::Values(
        FailureCase{"m just below 1e-6 gives M = 0", "0", "0", "1", "5", "0.000001", 200},
        FailureCase{"m = 0", "0", "0", "1", "5", "0", 200},
        FailureCase{"M beyond 32 bits, whatever v", "0", "0", "1", "0", "2147.4836481", 207},
        FailureCase{"m * 1e6 overflows", "0", "0", "1", "1", "1e38", 205},
        FailureCase{"v * 1e6 beyond 32 bits", "0", "0", "1", "3000", "5", 207},
        FailureCase{"v * 1e6 overflows", "0", "0", "1", "1e33", "5", 205},
        FailureCase{"the product overflows", "0", "0", "1e38", "10", "5", 205},
        FailureCase{"the sum overflows", "1", "1", "0", "1e38", "5", 205},
        FailureCase{"K's truncation comes before the remainder", "0", "0", "1", "3000", "0", 207},
        FailureCase{"the largest grid bound works", "0", "0", "1", "5", "2147.483648", 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Sequence, NothingIsComputedBelowThree) {
  for (std::int16_t n : {-32768, -1, 0, 1, 2}) {
    GtTable gt{};
    gt[0] = real("1");
    // m = 0 would fail at once if anything were computed.
    generate_sequence(gt, real("1"), real("1"), real("1"), Real48{}, n);
    EXPECT_EQ(gt[3], Real48{}) << n;
  }
}

TEST(Sequence, NeverWritesBeyondTheTable) {
  // The extra entry follows the table, so a write one past the end would show up in it.
  struct Guarded {
    GtTable gt{};
    Real48 after{};
  } g;
  g.gt[0] = real("1");
  g.gt[1] = real("1");
  g.gt[2] = real("1");
  generate_sequence(g.gt, real("1"), real("1"), real("1"), real("5"), 32767);
  EXPECT_EQ(g.after, Real48{});
  EXPECT_NE(g.gt[kGtLast], Real48{}) << "the last entry is filled";
  // Values above the table's end are capped, while lower ones, negatives included, come back
  // unchanged.
  EXPECT_EQ(sequence_last(32767), kGtLast);
  EXPECT_EQ(sequence_last(10000), kGtLast);
  EXPECT_EQ(sequence_last(-5), -5);
}

TEST(SequenceDeathTest, ProgramFoldStopsWithTheRunTimeError) {
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. The exit
  // code is the error number.
  EXPECT_EXIT(Bound(real("1"), Real48{}), testing::ExitedWithCode(200), "");
  EXPECT_EXIT(Bound(real("3000"), real("5")), testing::ExitedWithCode(207), "");
}

}  // namespace
}  // namespace pelnoro
