// Helpers shared by the Real48 tests: byte strings written "81 21 A2 DA 0F 49",
// read here without the code under test.
#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "numeric/real48.h"

namespace pelnoro::test {

// "81 21 A2 DA 0F 49": six space-separated hex bytes, storage order.
inline Real48 R(std::string_view text) {
  std::istringstream in{std::string(text)};
  Real48 r;
  for (auto& b : r.bytes) {
    unsigned v = 0;
    if (!(in >> std::hex >> v) || v > 0xFF) throw std::invalid_argument(std::string(text));
    b = static_cast<std::uint8_t>(v);
  }
  std::string rest;
  if (in >> rest) throw std::invalid_argument(std::string(text));
  return r;
}

inline std::string bytes_of(const Real48& x) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < x.bytes.size(); ++i) {
    if (i) s += ' ';
    s += kDigits[x.bytes[i] >> 4];
    s += kDigits[x.bytes[i] & 15];
  }
  return s;
}

inline const char* name_of(Order o) {
  switch (o) {
    case Order::less:
      return "less";
    case Order::equal:
      return "equal";
    case Order::greater:
      return "greater";
  }
  return "?";
}

}  // namespace pelnoro::test

namespace pelnoro {
// GoogleTest prints failing values with these.
inline void PrintTo(const Real48& x, std::ostream* os) {
  *os << test::bytes_of(x);
}
inline void PrintTo(Order o, std::ostream* os) {
  *os << test::name_of(o);
}
}  // namespace pelnoro
