// Table tests of the Real48 arithmetic: every documented byte-level case.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "numeric/real48.h"
#include "numeric/test_real48_util.h"

namespace pelnoro {
namespace {

using test::R;

// The bytes run from the exponent through the fraction, lowest byte first, and the top bit of the
// last byte is the sign. An exponent byte e scales by 2^(e - 129), and the leading 1 of the
// fraction is implied. For ten, 84h gives 2^3 = 8 and 20h out of 80h adds a quarter: 8 * 1.25 =
// 10.
const Real48 kZero{};
const Real48 kOne = R("81 00 00 00 00 00");
const Real48 kMinusOne = R("81 00 00 00 00 80");
const Real48 kTwo = R("82 00 00 00 00 00");
const Real48 kMinusTwo = R("82 00 00 00 00 80");
const Real48 kThree = R("82 00 00 00 00 40");
const Real48 kFive = R("83 00 00 00 00 20");
const Real48 kMinusFive = R("83 00 00 00 00 A0");
const Real48 kTen = R("84 00 00 00 00 20");
const Real48 kHalf = R("80 00 00 00 00 00");
const Real48 kMillion = R("94 00 00 00 24 74");
// (2 - 2^-39) * 2^126, with all fraction bits set; one more unit in the last place overflows.
const Real48 kLargest = R("FF FF FF FF FF 7F");
// 2^-128. There is nothing between this and zero, because exponent byte 0 already means zero.
const Real48 kSmallest = R("01 00 00 00 00 00");

enum class Op { add, sub, mul, div };

const char* op_name(Op op) {
  switch (op) {
    case Op::add:
      return "add";
    case Op::sub:
      return "sub";
    case Op::mul:
      return "mul";
    case Op::div:
      return "div";
  }
  // The four operators all return above; this is only for a value outside the enumeration.
  return "?";
}

// Gives the four operations one shape so that a table row can name its operation as data. x is the
// left operand, which matters for sub and div.
Checked<Real48> apply(Op op, Real48 x, Real48 y) {
  switch (op) {
    case Op::add:
      return real_add(x, y);
    case Op::sub:
      return real_sub(x, y);
    case Op::mul:
      return real_mul(x, y);
    case Op::div:
      return real_div(x, y);
  }
  return {};
}

struct BinaryCase {
  const char* what;
  Op op;
  Real48 x;
  Real48 y;
  // Rows that expect an error leave this as {}, which is a placeholder and not a claim about the
  // value delivered.
  Real48 result;        // compared when error == 0
  std::uint16_t error;  // expected error number
};

void PrintTo(const BinaryCase& c, std::ostream* os) {
  *os << c.what;
}

class BinaryTable : public ::testing::TestWithParam<BinaryCase> {};

// The error number is checked in every row, the bytes only where success is expected. Bytes are
// compared as text so that a failure shows them and a stray sign on a zero is not missed.
TEST_P(BinaryTable, GivesTheSpecifiedBytesOrError) {
  const BinaryCase& c = GetParam();
  const Checked<Real48> r = apply(c.op, c.x, c.y);
  EXPECT_EQ(r.error, c.error) << op_name(c.op);
  if (c.error == 0) {
    EXPECT_EQ(test::bytes_of(r.value), test::bytes_of(c.result)) << op_name(c.op);
  }
  // add and mul are commutative bit for bit.
  if (c.op == Op::add || c.op == Op::mul) {
    // The swapped call is held against the first result, not the table, so it also covers the
    // overflow rows: both orders must deliver the same error and the same value.
    const Checked<Real48> swapped = apply(c.op, c.y, c.x);
    EXPECT_EQ(swapped.error, r.error);
    EXPECT_EQ(test::bytes_of(swapped.value), test::bytes_of(r.value));
  }
}

// None of these is exact in binary; the repeating digits are rounded up in the last byte, CC to CD
// and AA to AB. A fifth is a tenth with the exponent one higher.
const Real48 kTenth = R("7D CD CC CC CC 4C");
const Real48 kFifth = R("7E CD CC CC CC 4C");
const Real48 kThird = R("7F AB AA AA AA 2A");

INSTANTIATE_TEST_SUITE_P(
    Documented, BinaryTable,
    ::testing::Values(
        // Truncated alignment in a subtraction.
        BinaryCase{"1 - (1.5+2^-39)*2^-40", Op::sub, kOne, R("59 01 00 00 00 40"),
                   R("80 FF FF FF FF 7F"), 0},
        BinaryCase{"1 - 1.5*2^-40 (tie away)", Op::sub, kOne, R("59 00 00 00 00 40"),
                   R("80 FF FF FF FF 7F"), 0},
        BinaryCase{"1 + -(1.5+2^-39)*2^-40", Op::add, kOne, R("59 01 00 00 00 C0"),
                   R("80 FF FF FF FF 7F"), 0},
        // Tie in a product.
        BinaryCase{"product tie", Op::mul, R("81 00 00 00 00 40"), R("81 03 00 00 00 00"),
                   R("81 05 00 00 00 40"), 0},
        BinaryCase{"product tie, negative", Op::mul, R("81 00 00 00 00 C0"), R("81 03 00 00 00 00"),
                   R("81 05 00 00 00 C0"), 0},
        // Divisions and sums of simple values.
        BinaryCase{"1/10", Op::div, kOne, kTen, kTenth, 0},
        BinaryCase{"2/10", Op::div, kTwo, kTen, kFifth, 0},
        BinaryCase{"1/3", Op::div, kOne, kThree, kThird, 0},
        BinaryCase{"1/10 + 2/10", Op::add, kTenth, kFifth, R("7F 9A 99 99 99 19"), 0},
        BinaryCase{"1/10 * 3", Op::mul, kTenth, kThree, R("7F 9A 99 99 99 19"), 0},
        BinaryCase{"1/3 * 3", Op::mul, kThird, kThree, kOne, 0},
        BinaryCase{"1 - 1/3", Op::sub, kOne, kThird, R("80 AB AA AA AA 2A"), 0},
        BinaryCase{"10^6 * 10^6", Op::mul, kMillion, kMillion, R("A8 00 10 A5 D4 68"), 0},
        // Overflow.
        BinaryCase{"largest * 2", Op::mul, kLargest, kTwo, {}, kErrorRealOverflow},
        BinaryCase{"largest + largest", Op::add, kLargest, kLargest, {}, kErrorRealOverflow},
        BinaryCase{"largest / 0.5", Op::div, kLargest, kHalf, {}, kErrorRealOverflow},
        BinaryCase{"-largest - largest",
                   Op::sub,
                   R("FF FF FF FF FF FF"),
                   kLargest,
                   {},
                   kErrorRealOverflow},
        // The rounding carry alone overflows: largest + half an ulp.
        BinaryCase{
            "largest + ulp/2", Op::add, kLargest, R("D7 00 00 00 00 00"), {}, kErrorRealOverflow},
        BinaryCase{"largest + ulp/4", Op::add, kLargest, R("D6 00 00 00 00 00"), kLargest, 0},
        // Underflow: zero, no error.
        BinaryCase{"smallest * 0.5", Op::mul, kSmallest, kHalf, kZero, 0},
        BinaryCase{"smallest / 2", Op::div, kSmallest, kTwo, kZero, 0},
        BinaryCase{"smallest * smallest", Op::mul, kSmallest, kSmallest, kZero, 0},
        BinaryCase{"1.5*2^-127 - 1.25*2^-127", Op::sub, R("02 00 00 00 00 40"),
                   R("02 00 00 00 00 20"), kZero, 0},
        BinaryCase{"1.5*2^-126 - 1.25*2^-126", Op::sub, R("03 00 00 00 00 40"),
                   R("03 00 00 00 00 20"), kSmallest, 0},
        // Zeros.
        BinaryCase{"x - x", Op::sub, kThird, kThird, kZero, 0},
        BinaryCase{"-x - -x", Op::sub, kMinusFive, kMinusFive, kZero, 0},
        BinaryCase{"(-5) + 5", Op::add, kMinusFive, kFive, kZero, 0},
        BinaryCase{"0 * (-5)", Op::mul, kZero, kMinusFive, kZero, 0},
        BinaryCase{"0 / (-5)", Op::div, kZero, kMinusFive, kZero, 0},
        BinaryCase{"(-5) + 0", Op::add, kMinusFive, kZero, kMinusFive, 0},
        BinaryCase{"0 - 5", Op::sub, kZero, kFive, kMinusFive, 0},
        BinaryCase{"0 - (-5)", Op::sub, kZero, kMinusFive, kFive, 0},
        BinaryCase{"(-5) - 0", Op::sub, kMinusFive, kZero, kMinusFive, 0},
        BinaryCase{"0 - 0", Op::sub, kZero, kZero, kZero, 0},
        BinaryCase{"0 + 0", Op::add, kZero, kZero, kZero, 0},
        // An operand with exponent byte 0 is zero whatever its other bytes.
        BinaryCase{"x + (zero with junk)", Op::add, kFive, R("00 12 34 56 78 9A"), kFive, 0},
        BinaryCase{"(zero with junk) + y", Op::add, R("00 12 34 56 78 9A"), kMinusFive, kMinusFive,
                   0},
        BinaryCase{"(zero with junk) * y", Op::mul, R("00 12 34 56 78 9A"), kMinusFive, kZero, 0},
        // Division by zero, tested first.
        BinaryCase{"5 / 0", Op::div, kFive, kZero, {}, kErrorDivisionByZero},
        BinaryCase{"0 / 0", Op::div, kZero, kZero, {}, kErrorDivisionByZero},
        BinaryCase{"0 / 5", Op::div, kZero, kFive, kZero, 0},
        BinaryCase{"largest / (junk zero)",
                   Op::div,
                   kLargest,
                   R("00 FF FF FF FF FF"),
                   {},
                   kErrorDivisionByZero},
        // d = 40 still takes part, d = 41 returns L unchanged.
        BinaryCase{"d = 40", Op::add, kOne, R("59 00 00 00 00 00"), R("81 01 00 00 00 00"), 0},
        BinaryCase{"d = 41", Op::add, kOne, R("58 FF FF FF FF 7F"), kOne, 0},
        BinaryCase{"d = 41, L keeps its bytes", Op::sub, kMinusOne, R("58 FF FF FF FF 7F"),
                   kMinusOne, 0},
        // Equal exponents, opposite signs: the sign follows the larger magnitude.
        BinaryCase{"2 - 3", Op::sub, kTwo, kThree, R("81 00 00 00 00 80"), 0},
        BinaryCase{"3 - 2", Op::sub, kThree, kTwo, kOne, 0},
        BinaryCase{"-2 + 3", Op::add, kMinusTwo, kThree, kOne, 0},
        // Same-sign sum carrying out of 48 bits.
        BinaryCase{"1 + 1", Op::add, kOne, kOne, kTwo, 0},
        BinaryCase{"-1 + -1", Op::add, kMinusOne, kMinusOne, kMinusTwo, 0},
        BinaryCase{"(2-2^-39) + 2^-39", Op::add, R("81 FF FF FF FF 7F"), R("5A 00 00 00 00 00"),
                   kTwo, 0},
        // Products and quotients at the ends of the exponent range.
        BinaryCase{"2^-64 * 2^-63", Op::mul, R("41 00 00 00 00 00"), R("42 00 00 00 00 00"),
                   R("02 00 00 00 00 00"), 0},
        BinaryCase{"2^-64 * 2^-64", Op::mul, R("41 00 00 00 00 00"), R("41 00 00 00 00 00"),
                   kSmallest, 0},
        BinaryCase{"2^-64 * 2^-65", Op::mul, R("41 00 00 00 00 00"), R("40 00 00 00 00 00"), kZero,
                   0},
        BinaryCase{"2^63 * 2^63", Op::mul, R("C0 00 00 00 00 00"), R("C0 00 00 00 00 00"),
                   R("FF 00 00 00 00 00"), 0},
        BinaryCase{"2^63 * 2^64",
                   Op::mul,
                   R("C0 00 00 00 00 00"),
                   R("C1 00 00 00 00 00"),
                   {},
                   kErrorRealOverflow},
        BinaryCase{"largest / largest", Op::div, kLargest, kLargest, kOne, 0},
        BinaryCase{"smallest / largest", Op::div, kSmallest, kLargest, kZero, 0},
        BinaryCase{"largest / smallest", Op::div, kLargest, kSmallest, {}, kErrorRealOverflow},
        BinaryCase{"-1 / 3", Op::div, kMinusOne, kThree, R("7F AB AA AA AA AA"), 0},
        BinaryCase{"1 / -3", Op::div, kOne, R("82 00 00 00 00 C0"), R("7F AB AA AA AA AA"), 0},
        BinaryCase{"-1 / -3", Op::div, kMinusOne, R("82 00 00 00 00 C0"), kThird, 0}));

struct CompareCase {
  Real48 x;
  Real48 y;
  Order order;
};

class CompareTable : public ::testing::TestWithParam<CompareCase> {};

// Each row tests one direction only, so the table lists the reversed pairs it needs as rows of
// their own.
TEST_P(CompareTable, OrdersAsSpecified) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(real_compare(c.x, c.y), c.order);
}

// For two negative values the order of the magnitudes is reversed: -3 and -2 share the exponent
// byte 82h, so the fraction decides, and the larger one is the lesser number. Zero has the lowest
// exponent byte but must still come out above -1, so the signs have to be looked at before the
// exponents.
INSTANTIATE_TEST_SUITE_P(
    Documented, CompareTable,
    ::testing::Values(CompareCase{kZero, kZero, Order::equal},
                      CompareCase{kMinusOne, kZero, Order::less},
                      CompareCase{kMinusTwo, kMinusOne, Order::less},
                      CompareCase{kZero, kMinusOne, Order::greater},
                      CompareCase{kMinusOne, kMinusTwo, Order::greater},
                      CompareCase{kOne, kTwo, Order::less}, CompareCase{kTwo, kOne, Order::greater},
                      CompareCase{kThree, kTwo, Order::greater},
                      CompareCase{R("82 00 00 00 00 C0"), kMinusTwo, Order::less},
                      CompareCase{kThird, kThird, Order::equal},
                      CompareCase{kMinusFive, kMinusFive, Order::equal},
                      CompareCase{kZero, kSmallest, Order::less},
                      CompareCase{kLargest, R("FF FF FF FF FF FF"), Order::greater},
                      // Zeros compare by their exponent byte alone.
                      CompareCase{R("00 12 34 56 78 00"), kZero, Order::equal}));

TEST(RealNegate, FlipsTheSignOfANonZeroValue) {
  EXPECT_EQ(real_negate(kFive), kMinusFive);
  EXPECT_EQ(real_negate(kMinusFive), kFive);
  EXPECT_EQ(real_negate(kLargest), R("FF FF FF FF FF FF"));
  EXPECT_EQ(real_negate(kSmallest), R("01 00 00 00 00 80"));
}

// Flipping the sign bit of a zero would create a second zero with different bytes. The row with
// other bytes set shows that the exponent byte alone decides, and that the value is returned as it
// came, not replaced by a plain zero.
TEST(RealNegate, LeavesAZeroUnchanged) {
  EXPECT_EQ(real_negate(kZero), kZero);
  EXPECT_EQ(real_negate(R("00 12 34 56 78 00")), R("00 12 34 56 78 00"));
}

struct FromIntCase {
  std::int32_t n;
  Real48 result;
};

class FromIntTable : public ::testing::TestWithParam<FromIntCase> {};

// No rounding can occur, since 40 significant bits hold any 32-bit magnitude.
TEST_P(FromIntTable, IsExact) {
  EXPECT_EQ(real_from_int(GetParam().n), GetParam().result) << GetParam().n;
}

// 2147483647 has 31 bits, so its exponent byte is 128 + 31 = 9Fh, and the nine unused low bits of
// the significand stay clear, which gives the bytes 00 FE. INT32_MIN is the special case: its
// magnitude 2^31 does not fit a signed 32-bit integer, so it cannot simply be negated in that
// type, and it needs the exponent A0h.
INSTANTIATE_TEST_SUITE_P(Documented, FromIntTable,
                         ::testing::Values(FromIntCase{0, kZero}, FromIntCase{1000000, kMillion},
                                           FromIntCase{2147483647, R("9F 00 FE FF FF 7F")},
                                           FromIntCase{INT32_MIN, R("A0 00 00 00 00 80")},
                                           FromIntCase{-5, kMinusFive}, FromIntCase{5, kFive},
                                           FromIntCase{1, kOne}, FromIntCase{-1, kMinusOne},
                                           FromIntCase{2, kTwo}, FromIntCase{3, kThree},
                                           FromIntCase{10, kTen},
                                           FromIntCase{-2147483647, R("9F 00 FE FF FF FF")},
                                           FromIntCase{1073741824, R("9F 00 00 00 00 00")}));

struct TruncCase {
  Real48 x;
  std::int32_t result;
  std::uint16_t error;
};

class TruncTable : public ::testing::TestWithParam<TruncCase> {};

// The value is looked at only when success is expected; failing rows carry 0 as a filler.
TEST_P(TruncTable, CutsTowardZeroOrFails) {
  const Checked<std::int32_t> r = trunc_real(GetParam().x);
  EXPECT_EQ(r.error, GetParam().error) << test::bytes_of(GetParam().x);
  if (GetParam().error == 0) {
    EXPECT_EQ(r.value, GetParam().result);
  }
}

// The range is judged after the cut, and it is not symmetrical. 9Fh with all fraction bits set is
// 2^31 - 2^-9, which cuts to 2147483647, while 2^31 itself fails. On the negative side -(2^31 +
// 2^-8) still cuts to INT32_MIN, but a one in the next byte makes it -(2^31 + 1), which fails.
// From exponent A1h on, the magnitude is at least 2^32 and both signs fail. Values just below 1 in
// magnitude give 0, not a rounded 1.
INSTANTIATE_TEST_SUITE_P(
    Documented, TruncTable,
    ::testing::Values(TruncCase{R("9F FF FF FF FF 7F"), 2147483647, 0},
                      TruncCase{R("A0 00 00 00 00 00"), 0, kErrorInvalidRealOp},
                      TruncCase{R("A0 01 00 00 00 80"), INT32_MIN, 0},
                      TruncCase{R("A0 00 01 00 00 80"), 0, kErrorInvalidRealOp},
                      TruncCase{R("A0 00 00 00 00 80"), INT32_MIN, 0},
                      TruncCase{R("80 FF FF FF FF 7F"), 0, 0},
                      TruncCase{R("80 FF FF FF FF FF"), 0, 0},
                      TruncCase{R("A1 00 00 00 00 00"), 0, kErrorInvalidRealOp},
                      TruncCase{R("A1 00 00 00 00 80"), 0, kErrorInvalidRealOp},
                      TruncCase{R("FF FF FF FF FF 7F"), 0, kErrorInvalidRealOp},
                      TruncCase{R("FF FF FF FF FF FF"), 0, kErrorInvalidRealOp},
                      TruncCase{kZero, 0, 0}, TruncCase{kOne, 1, 0}, TruncCase{kMinusOne, -1, 0},
                      TruncCase{R("82 00 00 00 00 60"), 3, 0},   // 3.5
                      TruncCase{R("82 00 00 00 00 E0"), -3, 0},  // -3.5
                      TruncCase{kMillion, 1000000, 0}, TruncCase{kTenth, 0, 0}));

struct DivModCase {
  std::int32_t n;
  std::int32_t d;
  std::int32_t quotient;
  std::int32_t remainder;
  std::uint16_t error;
};

class DivModTable : public ::testing::TestWithParam<DivModCase> {};

// Quotient and remainder belong together: n = quotient * d + remainder, and a nonzero remainder
// takes the sign of n. So -7 by 2 gives -3 and -1, where rounding down would give -4 and 1.
TEST_P(DivModTable, CutsTowardZero) {
  const DivModCase& c = GetParam();
  const Checked<DivMod> r = int32_divmod(c.n, c.d);
  EXPECT_EQ(r.error, c.error) << c.n << " " << c.d;
  if (c.error == 0) {
    EXPECT_EQ(r.value.quotient, c.quotient) << c.n << " " << c.d;
    EXPECT_EQ(r.value.remainder, c.remainder) << c.n << " " << c.d;
  }
}

// A zero divisor fails even when the dividend is zero. In C++ the division INT32_MIN / -1 is
// undefined and traps on some processors, so int32_divmod cannot leave this pair to the plain
// operator.
INSTANTIATE_TEST_SUITE_P(
    Documented, DivModTable,
    ::testing::Values(
        DivModCase{7, 2, 3, 1, 0}, DivModCase{-7, 2, -3, -1, 0}, DivModCase{7, -2, -3, 1, 0},
        DivModCase{-7, -2, 3, -1, 0}, DivModCase{5, 0, 0, 0, kErrorDivisionByZero},
        DivModCase{0, 0, 0, 0, kErrorDivisionByZero}, DivModCase{0, 5, 0, 0, 0},
        DivModCase{6, 3, 2, 0, 0}, DivModCase{2, 3, 0, 2, 0},
        DivModCase{INT32_MAX, 1, INT32_MAX, 0, 0}, DivModCase{INT32_MAX, -1, -INT32_MAX, 0, 0},
        DivModCase{INT32_MIN, 1, INT32_MIN, 0, 0}, DivModCase{INT32_MIN, 2, -1073741824, 0, 0},
        DivModCase{INT32_MIN, INT32_MIN, 1, 0, 0},
        DivModCase{INT32_MAX, INT32_MIN, 0, INT32_MAX, 0},
        DivModCase{INT32_MIN, INT32_MAX, -1, -1, 0}, DivModCase{5900000, 9424770, 0, 5900000, 0},
        DivModCase{12000000, 9424770, 1, 2575230, 0},
        DivModCase{12000000, -9424770, -1, 2575230, 0},
        // The implementer's choice: the quotient wraps, no trap.
        DivModCase{INT32_MIN, -1, INT32_MIN, 0, 0}));

// The spaced form is the default. The last value has the byte 01, which must keep its leading
// zero, or the packed form would lose its fixed length of 12.
TEST(RealHex, PrintsSpacedOrPackedUpperCase) {
  EXPECT_EQ(real_to_hex(kHalfPi), "81 21 A2 DA 0F 49");
  EXPECT_EQ(real_to_hex(kHalfPi, true), "81 21 A2 DA 0F 49");
  EXPECT_EQ(real_to_hex(kHalfPi, false), "8121A2DA0F49");
  EXPECT_EQ(real_to_hex(kZero, false), "000000000000");
  EXPECT_EQ(real_to_hex(R("FF AB CD EF 01 89"), false), "FFABCDEF0189");
}

// Case may change from digit to digit within one text, even inside a byte.
TEST(RealHex, ReadsBothFormsInEitherCase) {
  for (const char* text :
       {"81 21 A2 DA 0F 49", "8121A2DA0F49", "81 21 a2 da 0f 49", "8121a2DA0f49"})
    EXPECT_EQ(real_from_hex(text), std::optional<Real48>(kHalfPi)) << text;
  EXPECT_EQ(real_from_hex("000000000000"), std::optional<Real48>(kZero));
  EXPECT_EQ(real_from_hex("ff ff ff ff ff 7f"), std::optional<Real48>(kLargest));
}

// Only two shapes are accepted: 12 digits, or 17 characters with one blank after each of the first
// five bytes. Many of the rows have exactly one of these lengths, so a length check alone would
// let them through: "81 21A2 DA 0F 49 " has 17 characters but misplaced blanks, and "0x8121A2DA0F"
// and "+8121A2DA0F4" have 12, with a prefix or sign that a general number parser might take.
TEST(RealHex, RejectsAnythingElse) {
  for (const char* text :
       {"", "8121A2DA0F4", "8121A2DA0F490", "8121A2DA0F4G", "81 21 A2 DA 0F 4",
        "81 21 A2 DA 0F 49 ", " 81 21 A2 DA 0F 49", "81  21 A2 DA 0F 49", "81 21A2 DA 0F 49 ",
        "81 21 A2 DA 0F49", "81\t21\tA2\tDA\t0F\t49", "81-21-A2-DA-0F-49", "0x8121A2DA0F",
        "+8121A2DA0F4", "8121A2DA 0F49", "81 21 A2 DA 0F 4g", "8 121A2DA0F49"})
    EXPECT_EQ(real_from_hex(text), std::nullopt) << '"' << text << '"';
  // The explicit length makes the zero byte the twelfth character. As a plain C string this would
  // end after 11 digits and only repeat a row above.
  EXPECT_EQ(real_from_hex(std::string_view("8121A2DA0F4\0", 12)), std::nullopt);
}

// Each value goes through both printed forms, including both ends of the range and a zero, so
// printing and reading must agree on byte order and on the sign bit.
TEST(RealHex, RoundTrips) {
  for (const Real48& x : {kZero, kOne, kMinusFive, kLargest, kSmallest, kHalfPi, kTenth}) {
    EXPECT_EQ(real_from_hex(real_to_hex(x, true)), std::optional<Real48>(x));
    EXPECT_EQ(real_from_hex(real_to_hex(x, false)), std::optional<Real48>(x));
  }
}

}  // namespace
}  // namespace pelnoro
