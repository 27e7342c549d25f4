// A small bitmap font for the picture's legend: 5 x 7 pixels a glyph, drawn
// for this program, covering printable ASCII and the legend's arrow and dash.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelnoro::map {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
// A glyph and the blank column after it.
inline constexpr int kGlyphAdvance = kGlyphWidth + 1;

// Row 0 at the top; in each row bit 4 is the leftmost pixel. A character
// the font lacks is drawn as a box.
using Glyph = std::array<std::uint8_t, kGlyphHeight>;
const Glyph& glyph(char32_t c);

// The code points of a UTF-8 text; a malformed byte stands for itself.
std::vector<char32_t> code_points(std::string_view utf8);

}  // namespace pelnoro::map
