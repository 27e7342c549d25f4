// Byte-string form of a Real48: six bytes in storage order, two hex digits
// each, either spaced "81 21 A2 DA 0F 49" or packed "8121A2DA0F49".
#include <cstddef>

#include "numeric/real48.h"

namespace pelnoro {
namespace {

constexpr std::size_t kPackedLength = 12;  // 6 bytes x 2 digits
constexpr std::size_t kSpacedLength = 17;  // plus 5 single spaces

// Precondition: none; -1 for a character that is not a hex digit.
constexpr int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Precondition: text has exactly 12 characters.
std::optional<Real48> from_packed(std::string_view text) {
  Real48 r;
  for (std::size_t i = 0; i < r.bytes.size(); ++i) {
    const int hi = digit_value(text[2 * i]);
    const int lo = digit_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    r.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return r;
}

}  // namespace

std::string real_to_hex(Real48 x, bool spaced) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(kSpacedLength);
  for (std::size_t i = 0; i < x.bytes.size(); ++i) {
    if (spaced && i != 0) out += ' ';
    out += kDigits[x.bytes[i] >> 4];
    out += kDigits[x.bytes[i] & 0x0F];
  }
  return out;
}

std::optional<Real48> real_from_hex(std::string_view text) {
  if (text.size() == kPackedLength) return from_packed(text);
  if (text.size() != kSpacedLength) return std::nullopt;
  // Spaced: a single space after every byte but the last, nothing else.
  std::string packed;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 3 == 2) {
      if (text[i] != ' ') return std::nullopt;
    } else {
      packed += text[i];
    }
  }
  return from_packed(packed);
}

}  // namespace pelnoro
