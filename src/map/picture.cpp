/*
 * Draws a map and its legend into one RGB canvas and encodes it as a PNG. map_png sizes the canvas
 * with legend_height, colours one pixel per record, then lets draw_entry place the legend's
 * entries downwards, each advancing by lines_of. legend_height adds up the same line counts, so
 * the space reserved and the space used stay equal. Legend measurements are in font pixels,
 * multiplied by the scale from scale_of.
 */
#include "map/picture.h"

#include <algorithm>
#include <cmath>

#include "map/font.h"
#include "map/png.h"

namespace pelnoro::map {
namespace {

// Also stands in for the swatch of an entry without colours.
constexpr Rgb kPaper{255, 255, 255};
constexpr Rgb kInk{0, 0, 0};
// Legend units, in font pixels (scaled with the picture): a line of text,
// the margins, a swatch and the gap after it, a scale's bar and ticks.
constexpr int kLineUnits = 11;
constexpr int kMarginUnits = 4;
constexpr int kSwatchUnits = 12;
constexpr int kSwatchGapUnits = 4;
constexpr int kBarUnits = 7;
constexpr int kTickUnits = 2;
// Font pixels are this many picture pixels wide per this many map pixels,
// at least 1: a 1024-pixel map's legend is written twice the font's size.
constexpr int kPixelsPerFontScale = 512;

// Whole steps only: 1023 pixels give 1, 1024 give 2, and sizes under 512 are raised from 0 to 1.
int scale_of(int size) {
  return std::max(1, size / kPixelsPerFontScale);
}

// A scale needs a line each for its text, its bar and its labels. draw_entry must make the same
// choice between swatch and scale and stay inside these lines.
int lines_of(const LegendEntry& e) {
  return e.colours.size() > 1 ? 3 : 1;
}

class Canvas {
 public:
  // All bytes start at 0, so the canvas is black until painted. The size is worked out in size_t,
  // since a large picture could exceed int.
  Canvas(int width, int height)
      : width_(width), height_(height), rgb_(std::size_t(width) * height * 3) {}

  void set(int x, int y, Rgb c) {
    // Pixels off the canvas are dropped here, so fill and text may run over an edge.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::uint8_t* p = &rgb_[(std::size_t(y) * width_ + x) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  void fill(int x0, int y0, int w, int h, Rgb c) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) set(x, y, c);
    }
  }
  // The text from (x, y), its top left; cut at the canvas's right edge.
  void text(int x, int y, std::string_view utf8, int scale) {
    for (const char32_t c : code_points(utf8)) {
      const Glyph& g = glyph(c);
      for (int row = 0; row < kGlyphHeight; ++row) {
        for (int column = 0; column < kGlyphWidth; ++column) {
          // Shifts by 4 for column 0, the leftmost pixel, down to 0 for column 4.
          if ((g[static_cast<std::size_t>(row)] >> (kGlyphWidth - 1 - column) & 1) != 0) {
            fill(x + column * scale, y + row * scale, scale, scale, kInk);
          }
        }
      }
      x += kGlyphAdvance * scale;
    }
  }
  std::vector<std::uint8_t>& rgb() { return rgb_; }
  int width() const { return width_; }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> rgb_;
};

// Counts code points, not bytes, and includes the blank column after the last glyph: "1 kHz" is 5
// * 6 = 30 pixels at scale 1.
int text_width(std::string_view utf8, int scale) {
  return static_cast<int>(code_points(utf8).size()) * kGlyphAdvance * scale;
}

// The colour at share t of evenly spaced stops.
Rgb between(const std::vector<Rgb>& stops, double t) {
  // Needs two stops or more, or stops.size() - 2 would wrap around; draw_entry sends shorter lists
  // to the swatch branch. The blending is that of on_scale, so the bar shows the map's own
  // colours.
  const double at = std::clamp(t, 0.0, 1.0) * static_cast<double>(stops.size() - 1);
  const std::size_t k = std::min(static_cast<std::size_t>(at), stops.size() - 2);
  const double f = at - static_cast<double>(k);
  auto mix = [f](std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::floor(a + (b - a) * f + 0.5));
  };
  return {mix(stops[k].r, stops[k + 1].r), mix(stops[k].g, stops[k + 1].g),
          mix(stops[k].b, stops[k + 1].b)};
}

// With s = 1, a scale's text takes rows 1-7 from top, its bar 12-18, its ticks 19-20 and its
// labels 24-30, inside the 33 rows of its three lines.
void draw_entry(Canvas& canvas, const LegendEntry& e, int top, int s) {
  const int margin = kMarginUnits * s;
  const int line = kLineUnits * s;
  if (e.colours.size() <= 1) {
    canvas.fill(margin, top + s, kSwatchUnits * s, kGlyphHeight * s,
                e.colours.empty() ? kPaper : e.colours.front());
    canvas.text(margin + (kSwatchUnits + kSwatchGapUnits) * s, top + s, e.text, s);
    return;
  }
  canvas.text(margin, top + s, e.text, s);
  const int bar_top = top + line + s;
  // At least 2, because the shares below divide by width - 1.
  const int width = std::max(2, canvas.width() - 2 * margin);
  for (int x = 0; x < width; ++x) {
    canvas.fill(margin + x, bar_top, 1, kBarUnits * s,
                between(e.colours, static_cast<double>(x) / (width - 1)));
  }
  for (const LegendMark& mark : e.marks) {
    // Uses the bar's own width - 1, so a mark stands at the column that has its share's colour.
    const int at = margin + static_cast<int>(std::lround(mark.share * (width - 1)));
    canvas.fill(at - s / 2, bar_top + kBarUnits * s, s, kTickUnits * s, kInk);
    const int label = text_width(mark.label, s);
    // Centred under the tick but kept between the margins. The inner max covers a label wider than
    // the bar: clamp needs its upper bound not to be below its lower one.
    const int left = std::clamp(at - label / 2, margin, std::max(margin, margin + width - label));
    canvas.text(left, top + 2 * line + s + s, mark.label, s);
  }
}

}  // namespace

int legend_height(Measure m, int size) {
  const int s = scale_of(size);
  int lines = 0;
  // 0 tones will do here, as the count changes marks and not entries. The sound legend has 12
  // lines, so at size 512 it is 8 + 12 * 11 = 140 pixels tall.
  for (const LegendEntry& e : legend(m, 0)) lines += lines_of(e);
  return 2 * kMarginUnits * s + lines * kLineUnits * s;
}

int map_tones(std::span<const Record> records) {
  int tones = 0;
  for (const Record& r : records) tones = std::max(tones, static_cast<int>(from_record(r).tones));
  return tones;
}

std::vector<std::uint8_t> map_png(int size, Measure m, std::span<const Record> records,
                                  std::string_view link) {
  const int s = scale_of(size);
  const int height = size + legend_height(m, size);
  Canvas canvas(size, height);
  // The area below the map starts black and the ink is black too, so the paper has to be laid
  // first.
  canvas.fill(0, size, size, height - size, kPaper);
  for (int j = 0; j < size; ++j) {
    for (int i = 0; i < size; ++i) {
      // The records must number at least size * size.
      canvas.set(i, j, colour_of(from_record(records[std::size_t(j) * size + i]), m));
    }
  }
  int top = size + kMarginUnits * s;
  for (const LegendEntry& e : legend(m, map_tones(records))) {
    draw_entry(canvas, e, top, s);
    top += lines_of(e) * kLineUnits * s;
  }
  const TextChunk texts[] = {{std::string(kLinkKeyword), std::string(link)}};
  return encode_png(size, height, canvas.rgb(), texts);
}

}  // namespace pelnoro::map
