// The arithmetic commands of the built real48-calc, run as a process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/calc.h"

namespace {

using pelnoro::test::run_calc;

// One line sent to the program and the one line it must print back. Replies carry no tag, so they
// are matched to requests by position alone.
struct Exchange {
  std::string line;
  std::string expected;
};

TEST(Real48Calc, ArithmeticCommandsAndBadInput) {
  // Operands are hex bytes in storage order: the exponent, then the fraction from its low byte up,
  // with the sign in the top bit of the last byte. 830000000020 is 5: exponent 131 less the bias
  // 129 gives 2^2, and 20 in the last byte adds a quarter, so 1.25 * 4. Negating it turns that 20
  // into A0.
  const std::vector<Exchange> script = {
      {"add 7DCDCCCCCC4C 7ECDCCCCCC4C", "7F9A99999919"},
      {"sub 810000000000 590100000040", "80FFFFFFFF7F"},
      {"mul 810000000000400 810300000000", "bad input: expected 12 hex digits: 810000000000400"},
      {"mul 810000000040 810300000000", "810500000040"},
      {"div 810000000000 840000000020", "7DCDCCCCCC4C"},
      {"div 830000000020 000000000000", "error 200"},
      {"mul ffffffffff7f 820000000000", "error 205"},
      {"cmp 810000000080 000000000000", "less"},
      {"cmp 000000000000 000000000000", "equal"},
      {"cmp 820000000000 810000000000", "greater"},
      {"neg 830000000020", "8300000000A0"},
      {"neg 000000000000", "000000000000"},
      {"arctan 810000000000", "8021A2DA0F49"},
      {"arctan A8E10FF8037E", "8120A2DA0F49"},
      {"from_int 1000000", "940000002474"},
      {"from_int -2147483648", "A00000000080"},
      {"from_int +5", "830000000020"},
      {"trunc 9FFFFFFFFF7F", "2147483647"},
      {"trunc A00000000000", "error 207"},
      {"trunc A00100000080", "-2147483648"},
      {"divmod -7 2", "-3 -1"},
      {"divmod 7 -2", "-3 1"},
      {"divmod 5 0", "error 200"},
      {"divmod -2147483648 -1", "-2147483648 0"},
      // Bad lines: each gets one "bad input" line and the run goes on.
      {"add 810000000000", "bad input: add takes 2 operand(s)"},
      {"neg", "bad input: neg takes 1 operand(s)"},
      {"neg 81 00 00 00 00 00", "bad input: neg takes 1 operand(s)"},
      {"trunc 81000000000G", "bad input: expected 12 hex digits: 81000000000G"},
      {"from_int 2147483648", "bad input: expected a signed 32-bit decimal integer: 2147483648"},
      {"divmod 7 x", "bad input: expected a signed 32-bit decimal integer: x"},
      {"frobnicate 1", "bad input: unknown command: frobnicate"},
      {"add   810000000000    810000000000  ", "820000000000"},
      {"mul 7DCDCCCCCC4C 820000000040", "7F9A99999919"},
  };
  std::vector<std::string> lines;
  for (const auto& e : script) lines.push_back(e.line);
  // The whole script goes through one call, so the lines after a bad one also prove that the run
  // went on.
  const std::vector<std::string> out = run_calc(lines);
  // This has to stop the test on a mismatch, because the loop below indexes out by script position
  // and would read past its end.
  ASSERT_EQ(out.size(), script.size());
  for (std::size_t i = 0; i < script.size(); ++i)
    EXPECT_EQ(out[i], script[i].expected) << "line: " << script[i].line;
}

}  // namespace
