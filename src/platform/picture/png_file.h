// A PNG file in memory through libpng: 8-bit RGB, with the row filters
// libpng chooses or none, whichever is smaller, and tEXt chunks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pelnoro::platform {

struct PngText {
  std::string keyword;  // 1 to 79 Latin-1 characters
  std::string text;     // Latin-1
};

struct PngBytes {
  std::vector<std::uint8_t> bytes;
  std::string problem;  // "" when bytes is the file
};

// rgb: width * height pixels from the top, 3 bytes each.
PngBytes encode_png(int width, int height, std::span<const std::uint8_t> rgb,
                    std::span<const PngText> texts);

}  // namespace pelnoro::platform
