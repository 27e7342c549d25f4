// A typeface read from a font file through FreeType, drawing texts into an
// RGB picture anti-aliased: each glyph's coverage mixes the ink with what is
// beneath it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pelnoro::platform {

// width * height pixels from the top, 3 bytes each (R, G, B).
struct RgbPixels {
  std::uint8_t* rgb = nullptr;
  int width = 0;
  int height = 0;
};

struct Ink {
  std::uint8_t r = 0, g = 0, b = 0;
};

class Typeface {
 public:
  Typeface();
  ~Typeface();
  Typeface(const Typeface&) = delete;
  Typeface& operator=(const Typeface&) = delete;

  // Reads the font file. "" on success, else a message naming the problem.
  std::string open(const std::string& path);

  // How far a text of font size px (its em, in pixels) reaches from its
  // start to where a next text would begin, in pixels.
  int advance(std::string_view utf8, int px);

  // Draws the text from x, its baseline at baseline; what falls outside the
  // picture is cut off. A character the typeface lacks is its missing-glyph
  // box.
  void draw(RgbPixels picture, int x, int baseline, int px, std::string_view utf8, Ink ink);

 private:
  struct Face;
  std::unique_ptr<Face> face_;
};

}  // namespace pelnoro::platform
