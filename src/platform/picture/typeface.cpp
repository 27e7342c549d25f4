/*
 * Measures and draws UTF-8 text with one FreeType face. Both advance and draw set the pixel size,
 * then run the same walk over the glyphs, so the measured width and the drawn positions come from
 * the same pen arithmetic. The walk loads each glyph into the face's single slot and calls back
 * with the pen position; draw renders from that slot, while advance ignores it and keeps the final
 * pen. A successful open must come before either, as they use the face without a null check.
 */
#include "platform/picture/typeface.h"

#include <ft2build.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <cstring>
#include <vector>

namespace pelnoro::platform {
namespace {

// The code points of a UTF-8 text; a malformed byte stands for itself.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t k = 0; k < s.size();) {
    const auto lead = static_cast<unsigned char>(s[k]);
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 0;
    // The lead byte gives its low bits and each following byte adds six: E2 82 AC goes 2, then
    // 130, then 8364 (U+20AC).
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    bool whole = length > 0 && k + length <= s.size();
    for (std::size_t i = 1; whole && i < length; ++i) {
      const auto next = static_cast<unsigned char>(s[k + i]);
      whole = (next >> 6) == 2;
      c = c << 6 | (next & 0x3F);
    }
    // Only the lead byte is consumed, so decoding resumes at the very next byte and a cut-off
    // sequence cannot swallow the characters after it.
    if (!whole) {
      out.push_back(lead);
      ++k;
      continue;
    }
    out.push_back(c);
    k += length;
  }
  return out;
}

// Hinted lightly (vertically only), as text on screens is: the shapes keep
// the typeface's own widths.
constexpr FT_Int32 kLoad = FT_LOAD_TARGET_LIGHT;

}  // namespace

struct Typeface::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int px = 0;

  ~Face() {
    // The face goes first because it belongs to the library, and FT_Done_FreeType destroys the
    // faces still open in it.
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }

  void size(int wanted) {
    if (wanted == px) return;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(wanted));
    px = wanted;
  }

  // Each glyph's pen position from the text's start (26.6 fixed point), and
  // the end's; kerned where the typeface says.
  template <class Visit>
  FT_Pos walk(std::string_view utf8, Visit visit) {
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    for (const char32_t c : code_points(utf8)) {
      const FT_UInt index = FT_Get_Char_Index(face, c);
      // Index 0 is the missing-glyph box, which takes no part in kerning on either side.
      if (previous != 0 && index != 0 && FT_HAS_KERNING(face)) {
        FT_Vector kern{};
        if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kern) == 0) pen += kern.x;
      }
      if (FT_Load_Glyph(face, index, kLoad) != 0) continue;
      visit(pen);
      pen += face->glyph->advance.x;
      previous = index;
    }
    return pen;
  }
};

// Defined here, where Face is complete, because unique_ptr needs the whole type to delete it.
Typeface::Typeface() = default;
Typeface::~Typeface() = default;

std::string Typeface::open(const std::string& path) {
  // FreeType says only that it could not open the file: the system says why.
  if (access(path.c_str(), R_OK) != 0) {
    return "cannot read the font " + path + ": " + std::strerror(errno);
  }
  auto f = std::make_unique<Face>();
  if (FT_Init_FreeType(&f->library) != 0) return "FreeType could not start";
  const FT_Error error = FT_New_Face(f->library, path.c_str(), 0, &f->face);
  if (error != 0) {
    const char* reason = FT_Error_String(error);
    return "cannot read the font " + path + ": " +
           (reason != nullptr ? reason : "not a font FreeType reads");
  }
  // Reached only on success: a failed open releases its own handles through f and leaves an
  // earlier face in use.
  face_ = std::move(f);
  return "";
}

int Typeface::advance(std::string_view utf8, int px) {
  face_->size(px);
  // Adding 32, half of 64, rounds 26.6 units to the nearest pixel: 100 (1.56 pixels) becomes 132
  // >> 6 = 2.
  return static_cast<int>((face_->walk(utf8, [](FT_Pos) {}) + 32) >> 6);
}

void Typeface::draw(RgbPixels picture, int x, int baseline, int px, std::string_view utf8,
                    Ink ink) {
  face_->size(px);
  face_->walk(utf8, [&](FT_Pos pen) {
    // Must be rendered within the callback, since the next load overwrites the slot.
    FT_GlyphSlot slot = face_->face->glyph;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& b = slot->bitmap;
    const int left = x + static_cast<int>((pen + 32) >> 6) + slot->bitmap_left;
    const int top = baseline - slot->bitmap_top;
    for (unsigned row = 0; row < b.rows; ++row) {
      const int y = top + static_cast<int>(row);
      if (y < 0 || y >= picture.height) continue;
      for (unsigned column = 0; column < b.width; ++column) {
        const int at_x = left + static_cast<int>(column);
        if (at_x < 0 || at_x >= picture.width) continue;
        const int cover = b.buffer[static_cast<std::ptrdiff_t>(row) * b.pitch + column];
        if (cover == 0) continue;
        std::uint8_t* p = &picture.rgb[(std::size_t(y) * picture.width + at_x) * 3];
        const std::uint8_t want[] = {ink.r, ink.g, ink.b};
        for (int k = 0; k < 3; ++k) {
          // Weighted mean, with 127 added to round to nearest: 200 under ink 0 at cover 128 gives
          // 25527 / 255 = 100. Full cover gives the ink exactly.
          p[k] = static_cast<std::uint8_t>((p[k] * (255 - cover) + want[k] * cover + 127) / 255);
        }
      }
    }
  });
}

}  // namespace pelnoro::platform
