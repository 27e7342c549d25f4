// The command line and the conversions on arbitrary bytes. The input is a
// list of NUL-separated arguments (as argv can hold them), of any length.
// Checked against a second reading of the same rules written here, apart
// from src/numeric: the splitting into arguments, every code and value of
// parse_int, and every code and value of parse_real (whose arithmetic is the
// library's own, already fuzzed by fuzz_real48).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/convert.h"
#include "numeric/real48.h"

namespace {

using pelnoro::Real48;
using pelnoro::Text;

// Limits the pieces taken for argv, program name included. Input beyond them still reaches the
// check of the whole input as one text.
constexpr std::size_t kMaxArguments = 64;
constexpr Real48 kTen{{0x84, 0, 0, 0, 0, 0x20}};

// Escapes space, backslash and all bytes outside 0x21..0x7E as \xNN, so the printed input is
// unambiguous: a space shows as \x20 and a backslash as \x5C. The loop variable is unsigned so
// that bytes from 0x80 up print as two digits.
std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x21 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Aborting is what makes the fuzzer record the input as a failure.
[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "fuzz_convert: %s\n  input: \"%s\"\n", what, printable(input).c_str());
  std::abort();
}

void expect(bool holds, const char* what, std::string_view input) {
  if (!holds) fail(what, input);
}

// A text read by 1-based position.
struct Reader {
  // Held by reference, so a Reader must not outlive its text. Positions start at 1 because the
  // error codes do. at() needs a position within the text; digit() and hex() check for the end
  // themselves.
  const Text& text;
  int n() const { return text.length; }
  bool end(int p) const { return p > text.length; }
  std::uint8_t at(int p) const { return text.chars[static_cast<std::size_t>(p - 1)]; }
  bool digit(int p) const { return !end(p) && at(p) >= '0' && at(p) <= '9'; }
  int hex(int p) const {
    if (end(p)) return -1;
    const std::uint8_t c = at(p);
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }
};

struct Read {
  bool ok;
  std::int32_t value;
  int position;  // first character not taken, or where it failed
};

// Reads an optional sign, then decimal digits or '$' and hex digits, from position p, and stops at
// the first character that does not belong. What follows is left to the caller, as parse_real
// reads its exponent this way too.
Read expected_read_int32(const Reader& r, int p) {
  if (r.end(p)) return {false, 0, p};
  bool negative = false;
  if (r.at(p) == '+' || r.at(p) == '-') {
    negative = r.at(p) == '-';
    if (r.end(++p)) return {false, 0, p};
  }
  std::uint64_t v = 0;
  if (r.at(p) == '$') {
    if (r.hex(++p) < 0) return {false, 0, p};
    for (; r.hex(p) >= 0; ++p) {
      // Tested before the next digit is taken: below 2^28, another hex digit still fits 32 bits.
      // $FFFFFFFF passes, while a ninth significant digit fails at its own position.
      if (v >= (1u << 28)) return {false, 0, p};
      v = v * 16 + static_cast<unsigned>(r.hex(p));
    }
    // Hex digits give a bit pattern, not a magnitude, so $FFFFFFFF is -1, and a minus sign negates
    // modulo 2^32: -$FFFFFFFF is 1.
    const std::uint32_t bits = static_cast<std::uint32_t>(negative ? 0 - v : v);
    return {true, static_cast<std::int32_t>(bits), p};
  }
  if (!r.digit(p)) return {false, 0, p};
  for (; r.digit(p); ++p) {
    // The same bound gives decimals two ways to fail. 2684354560 stops at its last digit, position
    // 10, because 268435456 is already 2^28; 2147483648 is read whole and fails the range check
    // below at position 11. With a minus sign the latter is valid.
    if (v >= (1u << 28)) return {false, 0, p};
    v = v * 10 + (r.at(p) - '0');
  }
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  if (value < INT32_MIN || value > INT32_MAX) return {false, 0, p};
  return {true, static_cast<std::int32_t>(value), p};
}

// Skips leading spaces but no tabs or other control characters. A text of spaces alone gives
// length + 1.
int skip_spaces(const Reader& r) {
  int p = 1;
  while (!r.end(p) && r.at(p) == ' ') ++p;
  return p;
}

pelnoro::IntConversion expected_parse_int(const Text& text) {
  const Reader r{text};
  const Read read = expected_read_int32(r, skip_spaces(r));
  if (!read.ok) return {0, static_cast<std::int16_t>(read.position)};
  // Nothing may follow the number, not even a space: "12 " fails with code 3, and an empty text
  // with code 1.
  if (!r.end(read.position)) return {0, static_cast<std::int16_t>(read.position)};
  return {read.value, 0};
}

// Collects all digits as one integer, then scales it once by a power of ten. "1.25" becomes 125
// with two fraction digits, so e = -2 and the result is 125 / 100. The order of operations
// matters, since each one rounds and the result is compared byte for byte.
pelnoro::RealConversion expected_parse_real(const Text& text) {
  const Reader r{text};
  auto failure = [](int p) {
    return pelnoro::RealConversion{Real48{}, static_cast<std::int16_t>(p)};
  };
  int p = skip_spaces(r);
  if (r.end(p)) return failure(p);
  const bool minus = r.at(p) == '-';
  if (r.at(p) == '+' || r.at(p) == '-') ++p;
  Real48 acc{};
  // Digits build one integer, whichever side of the point they stand on.
  auto take_digits = [&](int& count) -> bool {
    for (; r.digit(p); ++p, ++count) {
      const auto times_ten = pelnoro::real_mul(acc, kTen);
      // Leaves p on the digit that overflowed; the callers report p + 1, one past it, unlike the
      // other failures.
      if (!times_ten.ok()) return false;
      const auto sum = pelnoro::real_add(times_ten.value, pelnoro::real_from_int(r.at(p) - '0'));
      if (!sum.ok()) return false;
      acc = sum.value;
    }
    return true;
  };
  int integer_digits = 0;
  if (!take_digits(integer_digits)) return failure(p + 1);
  // A point is enough without digits: "." reads as zero and "5." as 5, while "-" alone fails at
  // position 2.
  if (integer_digits == 0 && (r.end(p) || r.at(p) != '.')) return failure(p);
  int fraction_digits = 0;
  if (!r.end(p) && r.at(p) == '.') {
    ++p;
    if (!take_digits(fraction_digits)) return failure(p + 1);
  }
  int written_exponent = 0;
  if (!r.end(p) && (r.at(p) == 'E' || r.at(p) == 'e')) {
    // The exponent follows the integer rules, so a sign and hex digits are allowed: "1E$A" is
    // 1E10. "1E64" is read whole and then fails at position 5.
    const Read read = expected_read_int32(r, p + 1);
    if (!read.ok) return failure(read.position);
    p = read.position;
    if (read.value < -63 || read.value > 63) return failure(p);
    written_exponent = read.value;
  }
  // The limits keep pow10 arguments at 38 or less. Below -36 the division is done in two steps: e
  // = -40 divides by pow10_table[9], then by pow10(4).
  const int e = written_exponent - fraction_digits;
  if (e > 38 || e < -74) return failure(p);
  Real48 value;
  if (e >= 0) {
    const auto scaled = pelnoro::real_mul(acc, pelnoro::pow10(e));
    if (!scaled.ok()) return failure(p);
    value = scaled.value;
  } else if (e >= -36) {
    value = pelnoro::real_div(acc, pelnoro::pow10(-e)).value;
  } else {
    const auto first = pelnoro::real_div(acc, pelnoro::pow10_table[9]).value;
    value = pelnoro::real_div(first, pelnoro::pow10(-e - 36)).value;
  }
  // The sign is applied last, and not to a zero, so "-0" gives the six zero bytes.
  if (!value.is_zero() && minus) value = value.with_sign_flipped();
  if (!r.end(p)) return failure(p);
  return {value, 0};
}

// Tests general properties first, then agreement with the second reading, so a broken property is
// reported by its own message.
void check_conversions(const Text& text) {
  const std::string_view input = text.view();
  const pelnoro::IntConversion i = pelnoro::parse_int(text);
  const pelnoro::RealConversion x = pelnoro::parse_real(text);

  expect(i.code >= 0 && i.code <= text.length + 1, "parse_int code out of 0..length+1", input);
  expect(i.code == 0 || i.value == 0, "failed parse_int delivers a value other than 0", input);
  expect(x.code >= 0 && x.code <= text.length + 1, "parse_real code out of 0..length+1", input);
  expect(x.code == 0 || x.value == Real48{}, "failed parse_real delivers bytes other than zero",
         input);
  expect(x.value.exponent() != 0 || x.value == Real48{},
         "parse_real gives a negative or unclean zero", input);

  const pelnoro::IntConversion ei = expected_parse_int(text);
  expect(i.code == ei.code, "parse_int code differs from the rules", input);
  expect(i.value == ei.value, "parse_int value differs from the rules", input);
  const pelnoro::RealConversion ex = expected_parse_real(text);
  expect(x.code == ex.code, "parse_real code differs from the rules", input);
  expect(x.value == ex.value, "parse_real value differs from the rules", input);
}

// The cast keeps bytes from 0x80 up from counting as separators where char is signed.
bool separates(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

// Runs of separators give no empty arguments. The results are views into tail, which has to
// outlive them.
std::vector<std::string_view> expected_arguments(std::string_view tail) {
  std::vector<std::string_view> arguments;
  std::size_t i = 0;
  while (i < tail.size()) {
    if (separates(tail[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < tail.size() && !separates(tail[i])) ++i;
    arguments.push_back(tail.substr(start, i - start));
  }
  return arguments;
}

void check_parameter(const pelnoro::CommandLine& line, std::uint16_t k, std::string_view expected) {
  Text out;
  out.length = 77;  // whatever the buffer held before must not show through
  const pelnoro::ParamStatus status = pelnoro::param_str(line, k, out);
  // The program path is cut without complaint; an argument is not.
  const bool too_long = k != 0 && expected.size() > 255;
  expect((status == pelnoro::ParamStatus::too_long) == too_long, "param_str too_long is wrong",
         expected);
  expect(out.view() == expected.substr(0, 255), "param_str gives the wrong characters", expected);
  if (k != 0) {
    for (char c : out.view()) expect(!separates(c), "param_str result holds a separator", expected);
  }
  if (status == pelnoro::ParamStatus::ok) check_conversions(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The whole input as one text (spaces and control characters included).
  check_conversions(pelnoro::make_text(input));

  // The input as argv: the program name, then the arguments.
  std::vector<std::string> strings;
  std::size_t start = 0;
  // Runs to i == size so that the last piece needs no NUL after it. Empty input still gives one
  // empty string, so strings[0] exists.
  for (std::size_t i = 0; i <= size && strings.size() < kMaxArguments; ++i) {
    if (i == size || data[i] == 0) {
      strings.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  // Filled after the splitting is finished, because a growing vector may move its strings and
  // leave earlier pointers dangling.
  std::vector<const char*> argv;
  for (const std::string& s : strings) argv.push_back(s.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(strings.size());

  const std::string tail = pelnoro::make_command_tail(argc, argv.data());
  std::string joined;
  for (int i = 1; i < argc; ++i)
    joined += (i > 1 ? " " : "") + strings[static_cast<std::size_t>(i)];
  expect(tail == joined, "command tail is not the arguments joined by spaces", input);

  const pelnoro::CommandLine line{tail, strings[0]};
  // Split from the joined tail, not taken from argv: an argv string "1 2" counts as two
  // parameters, and an empty one as none.
  const std::vector<std::string_view> arguments = expected_arguments(tail);
  check_parameter(line, 0, strings[0]);
  // Goes one past the last argument, where an empty text is expected.
  for (std::size_t k = 1; k <= arguments.size() + 1; ++k) {
    check_parameter(line, static_cast<std::uint16_t>(k),
                    k <= arguments.size() ? arguments[k - 1] : std::string_view{});
  }
  // The highest number a 16-bit parameter index can hold, normally far past the last argument.
  check_parameter(line, 65535, arguments.size() >= 65535 ? arguments[65534] : std::string_view{});
  return 0;
}
