/*
 * Checks the way from a command line to numbers: param_str cuts one argument out of the tail into
 * a Text, and parse_int and parse_real turn that into a value and a code. Code 0 is success;
 * otherwise it is the position, counted from 1, where reading failed, at most one past the end,
 * and the value is zero. Tables pin single texts, and seeded random texts check rules that tie the
 * conversions together. The powers of ten that scale a real are compared with values worked out in
 * exact 128-bit integers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "numeric/convert.h"
#include "numeric/real48.h"

namespace pelnoro {
namespace {

// The value expected from every failed conversion, and the only form of zero the parser may give.
constexpr Real48 kZero{};

// EXPECT does not leave the function, so a mistyped table entry is reported and the test goes on
// with zero.
Real48 from_hex(const std::string& hex) {
  const std::optional<Real48> r = real_from_hex(hex);
  EXPECT_TRUE(r.has_value()) << "bad hex in the test table: " << hex;
  return r.value_or(kZero);
}

std::string text_string(const Text& t) {
  return std::string(t.view());
}

// The text starts out filled, so an argument past the last one passes only if param_str really
// empties it.
std::string param(std::string_view tail, std::uint16_t k) {
  Text out = make_text("stale contents");
  EXPECT_EQ(param_str({tail, "/bin/pelnoro"}, k, out), ParamStatus::ok) << "k = " << k;
  return text_string(out);
}

// --- command tail -----------------------------------------------------------

TEST(ParamStr, SplitsOnRunsOfControlCharactersAndSpaces) {
  // The blank in front makes no empty first argument, and the two blanks after 1 separate once.
  // Asking past the last argument is no error: the text is empty and the status ok.
  const std::string tail = " 1  -1.1\tx";
  EXPECT_EQ(param(tail, 1), "1");
  EXPECT_EQ(param(tail, 2), "-1.1");
  EXPECT_EQ(param(tail, 3), "x");
  EXPECT_EQ(param(tail, 4), "");
  EXPECT_EQ(param(tail, 9), "");
  EXPECT_EQ(param(tail, 65535), "");
}

TEST(ParamStr, QuotesAreOrdinaryCharacters) {
  const std::string tail = "\"a b\"";
  EXPECT_EQ(param(tail, 1), "\"a");
  EXPECT_EQ(param(tail, 2), "b\"");
  EXPECT_EQ(param(tail, 3), "");
}

TEST(ParamStr, EveryCodeUpTo20hSeparatesAndHighCodesDoNot) {
  // The literals are split because a hex escape takes in every hex digit that follows: "\x01b"
  // would be one character.
  EXPECT_EQ(param("a\x01"
                  "b",
                  1),
            "a");
  EXPECT_EQ(param("a\x01"
                  "b",
                  2),
            "b");
  // The explicit length keeps the zero byte and the b behind it, which a view made from the bare
  // literal would lose.
  EXPECT_EQ(param(std::string_view("a\0b", 3), 2), "b");
  // 20h is the last code that separates and 21h the first that does not.
  EXPECT_EQ(param("\x1F"
                  "a\x20\x21",
                  2),
            "\x21");
  // As signed chars FFh and 80h are negative and would pass a plain test for "at most 20h", so the
  // codes must be compared unsigned.
  EXPECT_EQ(param("a\xFF"
                  "b\x80 c",
                  1),
            "a\xFF"
            "b\x80");
  EXPECT_EQ(param("a\xFF"
                  "b\x80 c",
                  2),
            "c");
}

TEST(ParamStr, EmptyOrSeparatorOnlyTailGivesEmptyTextForEveryK) {
  for (std::string_view tail : {std::string_view(""), std::string_view(" \t\x01\x20\r\n")}) {
    for (std::uint16_t k : {1, 2, 9, 65535}) EXPECT_EQ(param(tail, k), "") << "k = " << k;
  }
}

// k = 0 asks for the program's path. An overlong path is cut and still reported as ok, unlike an
// overlong argument.
TEST(ParamStr, ProgramPathIsCutTo255Characters) {
  Text out;
  EXPECT_EQ(param_str({"1 2", "/usr/bin/pelnoro"}, 0, out), ParamStatus::ok);
  EXPECT_EQ(text_string(out), "/usr/bin/pelnoro");

  const std::string long_path = "/" + std::string(299, 'p');
  EXPECT_EQ(param_str({"1 2", long_path}, 0, out), ParamStatus::ok);
  EXPECT_EQ(text_string(out), long_path.substr(0, 255));
}

TEST(ParamStr, ArgumentLongerThan255IsReportedNotSilentlyCut) {
  const std::string fits(255, '7');
  // 256 is the first length past the limit, and one that would wrap to 0 if counted in 8 bits.
  for (std::size_t length : {256u, 1000u}) {
    const std::string too_long(length, '7');
    const std::string tail = fits + " " + too_long + " 5";
    Text out;
    EXPECT_EQ(param_str({tail, ""}, 1, out), ParamStatus::ok);
    EXPECT_EQ(text_string(out), fits);
    EXPECT_EQ(param_str({tail, ""}, 2, out), ParamStatus::too_long) << length;
    EXPECT_EQ(text_string(out), fits) << "the first 255 characters";
    // The overlong argument must be skipped whole: its tail must not turn up as argument 3.
    EXPECT_EQ(param_str({tail, ""}, 3, out), ParamStatus::ok);
    EXPECT_EQ(text_string(out), "5");
  }
}

// A text reused from argument to argument keeps its old characters past
// its new length: the conversions must read no further than the length.
TEST(ParamStr, AShortArgumentAfterALongOneConvertsAsItself) {
  Text out;
  const CommandLine line{"-1.12345e7 6 $1F", ""};
  ASSERT_EQ(param_str(line, 1, out), ParamStatus::ok);
  ASSERT_EQ(param_str(line, 2, out), ParamStatus::ok);
  // With the old characters still behind it, the 6 would read on as 61.12345e7.
  EXPECT_EQ(real_to_hex(parse_real(out).value), real_to_hex(real_from_int(6)));
  EXPECT_EQ(parse_int(out).value, 6);
  ASSERT_EQ(param_str(line, 1, out), ParamStatus::ok);
  ASSERT_EQ(param_str(line, 3, out), ParamStatus::ok);
  // Here the old characters would carry on the hex number, as $1F12345.
  EXPECT_EQ(parse_int(out).value, 31);
  EXPECT_EQ(parse_int(out).code, 0);
}

TEST(MakeCommandTail, JoinsArgumentsWithSingleSpaces) {
  // The program's name is left out of the tail, so a name alone, or no arguments at all, gives an
  // empty one.
  const char* none[] = {"pelnoro"};
  EXPECT_EQ(make_command_tail(1, none), "");
  EXPECT_EQ(make_command_tail(0, nullptr), "");

  const char* args[] = {"pelnoro", "1", "-1.1", "9.42477"};
  EXPECT_EQ(make_command_tail(4, args), "1 -1.1 9.42477");

  // As on a command line typed under the original system, a blank inside an
  // argument splits it, and an empty argument vanishes.
  const char* odd[] = {"pelnoro", "a b", "", "c"};
  // The empty argument leaves two spaces side by side, which param_str takes as one separator, so
  // c is argument 3 and not 4.
  const std::string tail = make_command_tail(4, odd);
  EXPECT_EQ(tail, "a b  c");
  EXPECT_EQ(param(tail, 1), "a");
  EXPECT_EQ(param(tail, 2), "b");
  EXPECT_EQ(param(tail, 3), "c");
  EXPECT_EQ(param(tail, 4), "");
}

TEST(MakeText, KeepsAtMost255Characters) {
  EXPECT_EQ(make_text("").length, 0);
  EXPECT_EQ(text_string(make_text("abc")), "abc");
  EXPECT_EQ(text_string(make_text(std::string(255, 'x'))), std::string(255, 'x'));
  EXPECT_EQ(text_string(make_text(std::string(256, 'x'))), std::string(255, 'x'));
}

// --- parse_int ----------------------------------------------------------------

struct IntCase {
  std::string text;
  // 0 for success, else the position of the character that stopped the reading: 2 for "1,5". A
  // text that ends too soon gives its length plus one, so "" gives 1 and "$" gives 2.
  int code;
  std::int32_t value;
  std::optional<std::int16_t> low16;  // where the kept 16 bits differ from value
};

// GoogleTest finds this function by its name and prints the text in its messages in place of the
// raw bytes.
void PrintTo(const IntCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ParseIntTable : public testing::TestWithParam<IntCase> {};

TEST_P(ParseIntTable, CodeValueAndLow16Bits) {
  const IntCase& c = GetParam();
  const IntConversion r = parse_int(make_text(c.text));
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.value, c.value);
  const std::int16_t kept = static_cast<std::int16_t>(r.value);
  // A row without low16 claims that the value fits in 16 bits, and the other branch holds it to
  // that. 40000 does not fit: 40000 - 65536 = -25536.
  if (c.low16) {
    EXPECT_EQ(kept, *c.low16);
  } else {
    EXPECT_EQ(kept, c.value) << "the value fits in 16 bits";
  }
}

// Two rules decide where a large number fails. A digit that follows a prefix of 2^28 = 268435456
// or more fails at its own place: 2684354560 gives 10. With a smaller prefix the digits are all
// read and the range is checked after them: 2684354559 gives 11, one past its end. Hex digits may
// fill all 32 bits, so $FFFFFFFF is -1. Only blanks are skipped in front; a tab fails at 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseIntTable,
    testing::Values(IntCase{"", 1, 0, {}}, IntCase{"  ", 3, 0, {}}, IntCase{"+7", 0, 7, {}},
                    IntCase{" 7", 0, 7, {}}, IntCase{"7 ", 2, 0, {}}, IntCase{"-", 2, 0, {}},
                    IntCase{"- 5", 2, 0, {}}, IntCase{"1,5", 2, 0, {}}, IntCase{"1.5", 2, 0, {}},
                    IntCase{".5", 1, 0, {}}, IntCase{"1e3", 2, 0, {}}, IntCase{"0x10", 2, 0, {}},
                    IntCase{"00012", 0, 12, {}}, IntCase{"$1F", 0, 31, {}},
                    IntCase{"$fF", 0, 255, {}}, IntCase{"$", 2, 0, {}}, IntCase{"$x", 2, 0, {}},
                    IntCase{"$FFFFFFFF", 0, -1, {}}, IntCase{"-$FFFFFFFF", 0, 1, {}},
                    IntCase{"$80000000", 0, -2147483647 - 1, 0}, IntCase{"$123456789", 10, 0, {}},
                    IntCase{"2147483647", 0, 2147483647, -1}, IntCase{"2147483648", 11, 0, {}},
                    IntCase{"-2147483648", 0, -2147483647 - 1, 0},
                    IntCase{"-2147483649", 12, 0, {}}, IntCase{"2684354559", 11, 0, {}},
                    IntCase{"2684354560", 10, 0, {}}, IntCase{"32768", 0, 32768, -32768},
                    IntCase{"-32768", 0, -32768, {}}, IntCase{"40000", 0, 40000, -25536},
                    IntCase{"65536", 0, 65536, 0}, IntCase{"70000", 0, 70000, 4464},
                    // Further rules the table implies.
                    IntCase{"-$80000000", 0, -2147483647 - 1, 0}, IntCase{"\t7", 1, 0, {}},
                    IntCase{"+", 2, 0, {}}, IntCase{"-$", 3, 0, {}},
                    IntCase{"$0FFFFFFF", 0, 268435455, -1}, IntCase{"$0000000000001", 0, 1, {}},
                    IntCase{"00000000000000000002147483647", 0, 2147483647, -1},
                    IntCase{"-0", 0, 0, {}}, IntCase{"+-1", 2, 0, {}}));

TEST(ReadInt32, StartsAtTheGivenPositionAndStopsBehindTheNumber) {
  const Text t = make_text("e-12x");
  // Positions count from 1, so 2 is the minus sign, and the 5 returned is the x behind the number.
  const ReadInt r = read_int32(t, 2);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, -12);
  EXPECT_EQ(r.position, 5);

  // Position 6 is one past the end of five characters: nothing to read, and the position stays
  // put.
  const ReadInt end = read_int32(t, 6);
  EXPECT_FALSE(end.ok);
  EXPECT_EQ(end.position, 6);
}

// --- parse_real ---------------------------------------------------------------

struct RealCase {
  // The hex starts with the exponent byte and ends with the byte that holds the sign and the top
  // of the fraction. 830000000060 is 7: 83h - 80h = 3, and 60h with the implied leading one is
  // 0.875, so 0.875 * 2^3. With the sign bit set, 60h becomes E0h for -7.
  std::string text;
  int code;
  std::string hex;  // "" for six zero bytes
};

std::string zeros(int n) {
  return std::string(static_cast<std::size_t>(n), '0');
}

void PrintTo(const RealCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ParseRealTable : public testing::TestWithParam<RealCase> {};

TEST_P(ParseRealTable, CodeAndBytes) {
  const RealCase& c = GetParam();
  const RealConversion r = parse_real(make_text(c.text));
  EXPECT_EQ(r.code, c.code);
  const Real48 expected = c.hex.empty() ? kZero : from_hex(c.hex);
  EXPECT_EQ(real_to_hex(r.value), real_to_hex(expected));
}

// Digits on both sides of the point build up one number, which a power of ten then scales. So "7."
// with 38 zeros overflows, though it means 7, while "1." with 38 zeros still fits. Each step
// rounds, which is why 1 with 38 zeros ends one unit above 1e38. A written exponent may reach 63
// in size, but after the fraction digits are taken off, the sum may be at most 38: 0.1e39 passes
// and 0e39 fails.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseRealTable,
    testing::Values(
        RealCase{"", 1, ""}, RealCase{"  ", 3, ""}, RealCase{"-", 2, ""}, RealCase{"+", 2, ""},
        RealCase{"+7", 0, "830000000060"}, RealCase{" 7", 0, "830000000060"}, RealCase{"7 ", 2, ""},
        RealCase{"1,5", 2, ""}, RealCase{"$1F", 1, ""}, RealCase{"e3", 1, ""},
        RealCase{".5", 0, "800000000000"}, RealCase{"5.", 0, "830000000020"}, RealCase{".", 0, ""},
        RealCase{"-.", 0, ""}, RealCase{".e3", 0, ""}, RealCase{"-0", 0, ""},
        RealCase{"1e3", 0, "8A000000007A"}, RealCase{"1E2", 0, "870000000048"},
        RealCase{"1e$A", 0, "A20000F90215"}, RealCase{"5e", 3, ""}, RealCase{"5e+", 4, ""},
        RealCase{"5ex", 3, ""}, RealCase{"1..2", 3, ""}, RealCase{"1.5.2", 4, ""},
        RealCase{"1e5.5", 4, ""}, RealCase{"0.1", 0, "7DCDCCCCCC4C"},
        RealCase{"-1.1", 0, "81CDCCCCCC8C"}, RealCase{"9.42477", 0, "84A5A0DBCB16"},
        RealCase{"3.14159", 0, "82DC80CF0F49"}, RealCase{"-.5e-1", 0, "7CCDCCCCCCCC"},
        RealCase{"1e-3", 0, "778D976E1203"}, RealCase{"0.000001", 0, "6DAF05BD3706"},
        RealCase{"1e-6", 0, "6DAF05BD3706"}, RealCase{"123456789012345", 0, "AFC01B0C9160"},
        RealCase{"1e22", 0, "CA6E32788607"}, RealCase{"1e30", 0, "E405CDC9F249"},
        RealCase{"1e38", 0, "FFB550997616"}, RealCase{"0.1e39", 0, "FFB550997616"},
        RealCase{"1" + zeros(38), 0, "FFB650997616"}, RealCase{"1." + zeros(38), 0, "810100000000"},
        RealCase{"1" + zeros(39), 41, ""}, RealCase{"1." + zeros(39), 42, ""},
        RealCase{"170141183460469231731687303715884105727", 40, ""},
        RealCase{"1.7e38", 0, "FF673C9EC97F"}, RealCase{"1.8e38", 7, ""}, RealCase{"1e39", 5, ""},
        RealCase{"2e38", 5, ""}, RealCase{"0e39", 5, ""}, RealCase{"1e63", 5, ""},
        RealCase{"1e64", 5, ""}, RealCase{"1e-64", 6, ""}, RealCase{"1e70000", 8, ""},
        RealCase{"1e-38", 0, "0253EDDCC759"}, RealCase{"3e-39", 0, "01FF271EAB02"},
        RealCase{"1e-39", 0, ""}, RealCase{"1e-63", 0, ""}, RealCase{"0." + zeros(73) + "1", 0, ""},
        RealCase{"0." + zeros(74) + "1", 78, ""},
        // Further rules the steps imply.
        RealCase{"\t7", 1, ""}, RealCase{"-7", 0, "8300000000E0"}, RealCase{"-1e-63", 0, ""},
        RealCase{"-0.0e5", 0, ""}, RealCase{" -2.5E+1", 0, "8500000000C8"},
        RealCase{"1e-$3F", 0, ""}, RealCase{"1e$40", 6, ""}, RealCase{"1e$1234567890", 12, ""},
        RealCase{"0" + zeros(200) + "7", 0, "830000000060"}, RealCase{"7." + zeros(38), 41, ""},
        RealCase{"7." + zeros(10), 0, "830000000060"}, RealCase{"0e38", 0, ""},
        RealCase{"1e38x", 5, ""}, RealCase{"1e39x", 5, ""}, RealCase{"5e 1", 3, ""},
        RealCase{"+-1", 2, ""}));

TEST(ParseReal, DecimalExponentCountsEveryFractionDigit) {
  // Counted in 8 bits, E = -253 would wrap to 3 and -251 to 5, both in range.
  const std::string many = "0." + zeros(253);
  // make_text would cut a longer text, and the count of fraction digits would then be another.
  ASSERT_EQ(many.size(), 255u);
  const RealConversion r = parse_real(make_text(many));
  // The failure is found only after the whole text is read: 255 + 1.
  EXPECT_EQ(r.code, 256);
  EXPECT_EQ(r.value, kZero);

  const std::string with_exponent = "." + zeros(240) + "5e-10";  // f = 241, E = -251
  const RealConversion s = parse_real(make_text(with_exponent));
  // The text has 1 + 240 + 1 + 4 = 246 characters, so the code is 247.
  EXPECT_EQ(s.code, 247);
  EXPECT_EQ(s.value, kZero);
}

// --- powers of ten ------------------------------------------------------------

// Wide enough for 10^38.
__extension__ using U128 = unsigned __int128;

// The Real48 nearest to the positive integer n, from exact integer arithmetic.
Real48 nearest(U128 n) {
  // n must not be zero. The exponent is 128 plus the number of bits: 7 has three, which gives 131
  // = 83h.
  int bits = 0;
  for (U128 v = n; v != 0; v >>= 1) ++bits;
  U128 m = n;
  int exponent = 128 + bits;
  if (bits > 40) {
    const int shift = bits - 40;
    // Adds half a unit of the last place kept before dropping the lower bits, so a tie goes up.
    m = (n + (static_cast<U128>(1) << (shift - 1))) >> shift;
    // Rounding can carry 40 one-bits into a 41st; halving brings the number back to 40 bits, and
    // the exponent makes up for it.
    if (m >> 40) {
      m >>= 1;
      ++exponent;
    }
  } else {
    m <<= 40 - bits;
  }
  // The leading one is implied in a Real48, so it is taken off, leaving the 39 bits of the
  // fraction.
  return Real48::from_parts(false, static_cast<std::uint8_t>(exponent),
                            static_cast<std::uint64_t>(m) - (std::uint64_t{1} << 39));
}

// e may go up to 38: 10^39 is beyond 2^128 and would wrap without notice.
U128 power_of_ten(int e) {
  U128 v = 1;
  for (int i = 0; i < e; ++i) v *= 10;
  return v;
}

TEST(Pow10Table, EntriesAreTheNearestRealsToEveryFourthPower) {
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(real_to_hex(pow10_table[static_cast<std::size_t>(k)]),
              real_to_hex(nearest(power_of_ten(4 * k))))
        << "10^" << 4 * k;
}

TEST(Pow10, IsNearestExceptWhereTheProductsByTenDrift) {
  for (int e = 0; e <= 38; ++e) {
    const Real48 p = pow10(e);
    const Real48 n = nearest(power_of_ten(e));
    // An ASSERT, because fractions can be subtracted as units in the last place only when the
    // exponents agree.
    ASSERT_EQ(p.exponent(), n.exponent()) << "10^" << e;
    const std::int64_t ulps =
        static_cast<std::int64_t>(p.fraction()) - static_cast<std::int64_t>(n.fraction());
    // The three powers that are one unit off are pinned as they are, since parsed numbers carry
    // them: the row for 1e22 above expects these same bytes. None is a multiple of four, so none
    // comes straight from the table.
    const std::int64_t expected = e == 22 ? -1 : (e == 30 || e == 35) ? 1 : 0;
    EXPECT_EQ(ulps, expected) << "10^" << e;
  }
  EXPECT_EQ(real_to_hex(pow10(22)), real_to_hex(from_hex("CA6E32788607")));
  EXPECT_EQ(real_to_hex(pow10(30)), real_to_hex(from_hex("E405CDC9F249")));
  EXPECT_EQ(real_to_hex(pow10(35)), real_to_hex(from_hex("F53B960B131A")));
}

// --- randomized consistency ---------------------------------------------------

std::string random_text(std::mt19937& rng, std::string_view alphabet, int max_length) {
  // The length may be 0, so the empty text is drawn too. The alphabet must not be empty, or size()
  // - 1 wraps to a huge index.
  std::uniform_int_distribution<int> length(0, max_length);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string s(static_cast<std::size_t>(length(rng)), ' ');
  for (char& ch : s) ch = alphabet[pick(rng)];
  return s;
}

TEST(ParseRandom, FailureAlwaysDeliversZeroAndNoTextGivesNegativeZero) {
  std::mt19937 rng(20240613);
  for (int i = 0; i < 20000; ++i) {
    const std::string s = random_text(rng, " +-.eE$0123456789Afx", 24);
    const Text t = make_text(s);
    const RealConversion r = parse_real(t);
    ASSERT_GE(r.code, 0) << s;
    ASSERT_LE(r.code, t.length + 1) << s;
    if (r.code != 0) {
      ASSERT_EQ(r.value, kZero) << s;
    }
    // Equality is stricter than is_zero(), so a zero that carries a sign is caught here.
    if (r.value.is_zero()) {
      ASSERT_EQ(r.value, kZero) << "negative zero from " << s;
    }

    const IntConversion n = parse_int(t);
    ASSERT_GE(n.code, 0) << s;
    ASSERT_LE(n.code, t.length + 1) << s;
    if (n.code != 0) {
      ASSERT_EQ(n.value, 0) << s;
    }
  }
}

TEST(ParseRandom, MinusSignNegatesExactlyAndShiftsFailurePositions) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // The alphabet has no sign and no blank, because a minus in front of those makes a different
    // text: "+1" is good, but "-+1" fails.
    const std::string s = random_text(rng, ".e0123456789", 20);
    const RealConversion plus = parse_real(make_text(s));
    const RealConversion minus = parse_real(make_text("-" + s));
    // Everything moves one place to the right: "1..2" fails at 3 and "-1..2" at 4.
    ASSERT_EQ(minus.code, plus.code == 0 ? 0 : plus.code + 1) << s;
    // Where the value is zero, after a failure or not, this also needs real_negate to leave zero
    // without a sign.
    ASSERT_EQ(minus.value, real_negate(plus.value)) << s;
  }
}

TEST(ParseRandom, DecimalIntegersMatchTheExactConversions) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<std::int64_t> any(-2147483648LL, 2147483647LL);
  std::uniform_int_distribution<int> zeros_in_front(0, 3);
  for (int i = 0; i < 20000; ++i) {
    // Evenly drawn numbers nearly all have nine or ten digits; shifting every fourth one right by
    // up to 30 bits brings in short ones.
    const std::int64_t v = i % 4 == 0 ? any(rng) >> (i % 31) : any(rng);
    // v has 64 bits, so -v is also right for -2147483648. The sign is kept apart because the extra
    // zeros go between it and the digits, as in -007.
    const std::string digits = std::to_string(v < 0 ? -v : v);
    const std::string text = (v < 0 ? "-" : (i % 3 == 0 ? "+" : "")) +
                             std::string(static_cast<std::size_t>(zeros_in_front(rng)), '0') +
                             digits;
    const IntConversion n = parse_int(make_text(text));
    ASSERT_EQ(n.code, 0) << text;
    ASSERT_EQ(n.value, v) << text;
    // Integers below 2^40 accumulate exactly, and 10^0 scales by one.
    const RealConversion r = parse_real(make_text(text));
    ASSERT_EQ(r.code, 0) << text;
    ASSERT_EQ(r.value, real_from_int(static_cast<std::int32_t>(v))) << text;
  }
}

}  // namespace
}  // namespace pelnoro
