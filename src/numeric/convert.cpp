#include "numeric/convert.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace pelnoro {

namespace {

constexpr std::size_t kTextCapacity = 255;
// Codes up to the space separate arguments; nothing above it does.
constexpr std::uint8_t kLastSeparator = 0x20;
constexpr std::uint8_t kSpace = 0x20;
// A value this large before one more digit is out of range in any case.
constexpr std::uint32_t kDigitLimit = 1u << 28;
constexpr std::uint32_t kInt32MaxMagnitude = 2147483647u;
constexpr std::uint32_t kInt32MinMagnitude = 2147483648u;
// Exponent as written, and the decimal exponent after the fraction digits.
constexpr int kMaxWrittenExponent = 63;
constexpr int kMaxDecimalExponent = 38;
constexpr int kMinDecimalExponent = -74;
// Below this the scaling divides by 10^36 first so that pow10 stays in range.
constexpr int kSplitDivisionExponent = -36;
constexpr int kTableStep = 4;

constexpr Real48 kTen{{0x84, 0x00, 0x00, 0x00, 0x00, 0x20}};

bool is_digit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for a character that is not a hexadecimal digit.
int hex_digit_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a text by 1-based position; positions past the end read as "nothing".
class Cursor {
 public:
  explicit Cursor(const Text& text) : text_(text) {}
  bool at_end(int p) const { return p > text_.length; }
  // Precondition: !at_end(p).
  std::uint8_t at(int p) const { return text_.chars[static_cast<std::size_t>(p - 1)]; }
  int length() const { return text_.length; }

 private:
  const Text& text_;
};

IntConversion int_failure(int position) {
  return {0, static_cast<std::int16_t>(position)};
}

RealConversion real_failure(int position) {
  return {Real48{}, static_cast<std::int16_t>(position)};
}

ReadInt read_failure(int position) {
  return {false, 0, position};
}

}  // namespace

void assign_text(Text& out, std::string_view s) {
  const std::size_t n = std::min(s.size(), kTextCapacity);
  std::copy_n(s.begin(), n, out.chars.begin());
  out.length = static_cast<std::uint8_t>(n);
}

Text make_text(std::string_view s) {
  Text t;
  assign_text(t, s);
  return t;
}

std::string make_command_tail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

ParamStatus param_str(const CommandLine& line, std::uint16_t k, Text& out) {
  if (k == 0) {
    assign_text(out, line.program_path);
    return ParamStatus::ok;
  }
  const std::string_view tail = line.tail;
  auto separates = [](char c) { return static_cast<std::uint8_t>(c) <= kLastSeparator; };
  std::size_t i = 0;
  unsigned count = 0;
  for (;;) {
    while (i < tail.size() && separates(tail[i])) ++i;
    const std::size_t start = i;
    while (i < tail.size() && !separates(tail[i])) ++i;
    if (i == start) break;
    if (++count == k) {
      const std::string_view arg = tail.substr(start, i - start);
      assign_text(out, arg);
      // A cut argument would convert as a different number; the caller must
      // treat it as unreadable.
      return arg.size() > kTextCapacity ? ParamStatus::too_long : ParamStatus::ok;
    }
  }
  out.length = 0;
  return ParamStatus::ok;
}

ReadInt read_int32(const Text& text, int p) {
  const Cursor c(text);
  if (c.at_end(p)) return read_failure(p);
  bool negative = false;
  if (c.at(p) == '+' || c.at(p) == '-') {
    negative = c.at(p) == '-';
    ++p;
    if (c.at_end(p)) return read_failure(p);
  }
  std::uint32_t value = 0;
  if (c.at(p) == '$') {
    ++p;
    if (c.at_end(p) || hex_digit_value(c.at(p)) < 0) return read_failure(p);
    for (; !c.at_end(p) && hex_digit_value(c.at(p)) >= 0; ++p) {
      if (value >= kDigitLimit) return read_failure(p);
      value = value * 16 + static_cast<std::uint32_t>(hex_digit_value(c.at(p)));
    }
    // The 32 bits are taken as they are; "-" negates modulo 2^32.
    if (negative) value = 0u - value;
    return {true, static_cast<std::int32_t>(value), p};
  }
  if (c.at_end(p) || !is_digit(c.at(p))) return read_failure(p);
  for (; !c.at_end(p) && is_digit(c.at(p)); ++p) {
    if (value >= kDigitLimit) return read_failure(p);
    value = value * 10 + static_cast<std::uint32_t>(c.at(p) - '0');
  }
  if (negative) {
    if (value > kInt32MinMagnitude) return read_failure(p);
    return {true, static_cast<std::int32_t>(-static_cast<std::int64_t>(value)), p};
  }
  if (value > kInt32MaxMagnitude) return read_failure(p);
  return {true, static_cast<std::int32_t>(value), p};
}

IntConversion parse_int(const Text& text) {
  const Cursor c(text);
  int p = 1;
  while (!c.at_end(p) && c.at(p) == kSpace) ++p;
  const ReadInt r = read_int32(text, p);
  if (!r.ok) return int_failure(r.position);
  if (!c.at_end(r.position)) return int_failure(r.position);
  return {r.value, 0};
}

RealConversion parse_real(const Text& text) {
  const Cursor c(text);
  int p = 1;
  while (!c.at_end(p) && c.at(p) == kSpace) ++p;
  if (c.at_end(p)) return real_failure(p);

  const std::uint8_t first = c.at(p);
  if (first == '+' || first == '-') ++p;

  // All digits, integer and fraction, go into one decimal integer.
  Real48 acc{};
  auto take_digits = [&](int& count) -> bool {
    for (; !c.at_end(p) && is_digit(c.at(p)); ++p, ++count) {
      const Checked<Real48> shifted = real_mul(acc, kTen);
      if (!shifted.ok()) return false;
      const Checked<Real48> sum = real_add(shifted.value, real_from_int(c.at(p) - '0'));
      if (!sum.ok()) return false;
      acc = sum.value;
    }
    return true;
  };

  int integer_digits = 0;
  if (!take_digits(integer_digits)) return real_failure(p + 1);
  if (integer_digits == 0 && (c.at_end(p) || c.at(p) != '.')) return real_failure(p);

  int fraction_digits = 0;
  if (!c.at_end(p) && c.at(p) == '.') {
    ++p;
    if (!take_digits(fraction_digits)) return real_failure(p + 1);
  }

  int written_exponent = 0;
  if (!c.at_end(p) && (c.at(p) == 'E' || c.at(p) == 'e')) {
    const ReadInt x = read_int32(text, p + 1);
    if (!x.ok) return real_failure(x.position);
    p = x.position;
    if (x.value < -kMaxWrittenExponent || x.value > kMaxWrittenExponent) return real_failure(p);
    written_exponent = x.value;
  }

  // Up to 255 fraction digits: E needs more than 8 bits.
  const int e = written_exponent - fraction_digits;
  if (e > kMaxDecimalExponent || e < kMinDecimalExponent) return real_failure(p);

  Checked<Real48> r;
  if (e >= 0) {
    r = real_mul(acc, pow10(e));
  } else if (e >= kSplitDivisionExponent) {
    r = real_div(acc, pow10(-e));
  } else {
    r = real_div(acc, pow10_table.back());
    if (r.ok()) r = real_div(r.value, pow10(-e + kSplitDivisionExponent));
  }
  if (!r.ok()) return real_failure(p);

  Real48 value = r.value;
  // A zero stays six zero bytes: no text gives a negative zero.
  if (!value.is_zero() && first == '-') value.bytes[5] |= 0x80;

  if (!c.at_end(p)) return real_failure(p);
  return {value, 0};
}

// 10^(4k), each the nearest Real48.
const std::array<Real48, 10> pow10_table{{
    {{0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {{0x8E, 0x00, 0x00, 0x00, 0x40, 0x1C}},
    {{0x9B, 0x00, 0x00, 0x20, 0xBC, 0x3E}},
    {{0xA8, 0x00, 0x10, 0xA5, 0xD4, 0x68}},
    {{0xB6, 0x04, 0xBF, 0xC9, 0x1B, 0x0E}},
    {{0xC3, 0xAC, 0xC5, 0xEB, 0x78, 0x2D}},
    {{0xD0, 0xCD, 0xCE, 0x1B, 0xC2, 0x53}},
    {{0xDE, 0xF9, 0x78, 0x39, 0x3F, 0x01}},
    {{0xEB, 0x2B, 0xA8, 0xAD, 0xC5, 0x1D}},
    {{0xF8, 0xC9, 0x7B, 0xCE, 0x97, 0x40}},
}};

Real48 pow10(int e) {
  Real48 v = pow10_table[static_cast<std::size_t>(e / kTableStep)];
  // At most three products, none of which can overflow for e <= 38.
  for (int i = 0; i < e % kTableStep; ++i) v = real_mul(v, kTen).value;
  return v;
}

}  // namespace pelnoro
