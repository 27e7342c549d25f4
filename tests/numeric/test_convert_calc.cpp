/*
 * Runs conversion commands through run_calc in one batch and compares each output line with its
 * expected one. A parse command answers with the result code and the value, while a command that
 * cannot be carried out answers with a line starting "bad input: ".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/calc.h"

namespace {

using pelnoro::test::run_calc;

TEST(CalcConvert, CommandsTakeTheRestOfTheLineAsText) {
  struct Case {
    std::string input;
    std::string output;  // a prefix for "bad input"
  };
  // One blank after the command is the separator and the rest is text. That is why 255 further
  // blanks give code 256, while 256 no longer fit.
  const std::vector<Case> cases = {
      {"parse_real  7", "0 830000000060"},  // the text is " 7"
      {"parse_real 7 ", "2 000000000000"},
      {"parse_real -1.1", "0 81CDCCCCCC8C"},
      {"parse_real 1e-64", "6 000000000000"},
      {"parse_real", "1 000000000000"},
      {"parse_int ", "1 0"},
      {"parse_int  7", "0 7"},
      {"parse_int $FFFFFFFF", "0 -1"},
      {"parse_int 70000", "0 70000"},
      {"parse_int " + std::string(255, ' '), "256 0"},
      {"parse_int " + std::string(256, ' '), "bad input: "},
      {"pow10 22", "CA6E32788607"},
      {"pow10 0", "810000000000"},
      {"pow10 39", "bad input: "},
      {"pow10 -1", "bad input: "},
      {"pow10 x", "bad input: "},
      {"pow10 1 2", "bad input: "},
  };
  std::vector<std::string> input;
  for (const Case& c : cases) input.push_back(c.input);
  const std::vector<std::string> output = run_calc(input);
  // The loop pairs lines by index, so the counts must match first.
  ASSERT_EQ(output.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    if (c.output == "bad input: ") {
      EXPECT_EQ(output[i].rfind(c.output, 0), 0u) << c.input << " -> " << output[i];
    } else {
      EXPECT_EQ(output[i], c.output) << c.input;
    }
  }
}

}  // namespace
