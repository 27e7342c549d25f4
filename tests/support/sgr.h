// Reads the colour sequences the console writes back into PC attributes.
#pragma once

#include <cstdint>
#include <optional>

namespace pelnoro::test {

// The attribute after SGR parameter value on attr; nullopt for a parameter
// the console never writes.
inline std::optional<std::uint8_t> apply_sgr(std::uint8_t attr, int value) {
  // Terminal colour number -> PC colour number.
  static constexpr int kPcOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (value == 0) return 0x07;
  if (value == 5) return attr | 0x80;
  if (value == 39) return (attr & 0xF0) | 0x07;
  if (value == 49) return attr & 0x8F;
  if (value >= 30 && value <= 37) return (attr & 0xF0) | kPcOf[value - 30];
  if (value >= 90 && value <= 97) return (attr & 0xF0) | 0x08 | kPcOf[value - 90];
  if (value >= 40 && value <= 47) return (attr & 0x8F) | (kPcOf[value - 40] << 4);
  return std::nullopt;
}

}  // namespace pelnoro::test
