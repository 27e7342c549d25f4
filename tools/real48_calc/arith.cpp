// real48-calc: the arithmetic commands. Each prints its result in
// the fixed format of the help text, or "error N" for a failing operation.
#include <string>

#include "calc.h"

namespace pelnoro::calc {
namespace {

std::string error_line(std::uint16_t error) {
  return "error " + std::to_string(error);
}

// The value is used only when the operation succeeded; otherwise the error number takes its place
// on the result line.
std::string real_result(const Checked<Real48>& r) {
  return r.ok() ? hex(r.value) : error_line(r.error);
}

const char* order_word(Order o) {
  switch (o) {
    case Order::less:
      return "less";
    case Order::equal:
      return "equal";
    case Order::greater:
      return "greater";
  }
  // Reached only by a value that matches no case above; with no default label, a compiler can warn
  // when an enumerator is left out.
  return "?";
}

using Binary = Checked<Real48> (*)(Real48, Real48);

// Gives nullptr for any other word, which handle_arith takes as the sign to try its remaining
// commands.
Binary binary_op(std::string_view command) {
  if (command == "add") return real_add;
  if (command == "sub") return real_sub;
  if (command == "mul") return real_mul;
  if (command == "div") return real_div;
  return nullptr;
}

}  // namespace

bool handle_arith(const Line& line, std::string& out) {
  const std::string_view c = line.command;
  if (Binary op = binary_op(c)) {
    // The count is checked before words is indexed, here and in each branch below, since a short
    // line would be read past its end.
    expect_words(line, 2);
    out = real_result(op(read_real(line.words[0]), read_real(line.words[1])));
  } else if (c == "cmp") {
    expect_words(line, 2);
    out = order_word(real_compare(read_real(line.words[0]), read_real(line.words[1])));
  } else if (c == "neg") {
    expect_words(line, 1);
    out = hex(real_negate(read_real(line.words[0])));
  } else if (c == "arctan") {
    expect_words(line, 1);
    out = hex(arctan(read_real(line.words[0])));
  } else if (c == "from_int") {
    expect_words(line, 1);
    out = hex(real_from_int(read_int(line.words[0])));
  } else if (c == "trunc") {
    expect_words(line, 1);
    const Checked<std::int32_t> r = trunc_real(read_real(line.words[0]));
    out = r.ok() ? std::to_string(r.value) : error_line(r.error);
  } else if (c == "divmod") {
    expect_words(line, 2);
    const std::int32_t n = read_int(line.words[0]);
    const std::int32_t d = read_int(line.words[1]);
    const Checked<DivMod> r = int32_divmod(n, d);
    // The quotient comes first: divmod 7 2 prints "3 1".
    out = r.ok() ? std::to_string(r.value.quotient) + " " + std::to_string(r.value.remainder)
                 : error_line(r.error);
  } else {
    // out is still untouched here, so main can pass the same line to the next handler.
    return false;
  }
  return true;
}

}  // namespace pelnoro::calc
