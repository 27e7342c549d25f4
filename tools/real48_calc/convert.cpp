#include "numeric/convert.h"

#include <string>

#include "calc.h"

namespace pelnoro::calc {

namespace {

constexpr std::size_t kMaxTextLength = 255;
constexpr int kMaxPow10Exponent = 38;

// The whole rest of the line is the text, blanks included; a longer one
// would be cut and read as a different number.
Text read_text(const Line& line) {
  if (line.rest.size() > kMaxTextLength)
    throw BadInput(std::string(line.command) + " text longer than 255 characters (" +
                   std::to_string(line.rest.size()) + ")");
  return make_text(line.rest);
}

}  // namespace

bool handle_convert(const Line& line, std::string& out) {
  if (line.command == "parse_real") {
    const RealConversion r = parse_real(read_text(line));
    out = std::to_string(r.code) + " " + hex(r.value);
    return true;
  }
  if (line.command == "parse_int") {
    const IntConversion r = parse_int(read_text(line));
    out = std::to_string(r.code) + " " + std::to_string(r.value);
    return true;
  }
  if (line.command == "pow10") {
    expect_words(line, 1);
    const std::int32_t e = read_int(line.words[0]);
    if (e < 0 || e > kMaxPow10Exponent)
      throw BadInput("pow10 takes an exponent from 0 to 38: " + std::string(line.words[0]));
    out = hex(pow10(e));
    return true;
  }
  return false;
}

}  // namespace pelnoro::calc
