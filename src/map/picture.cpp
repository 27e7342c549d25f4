/*
 * Paints a map's runs into an RGB buffer with the measure's legend below, and collects the
 * legend's words as placed texts for the caller to draw. The legend's height is reckoned first
 * from the lines its entries take, and the entries are then drawn downwards by the same count, so
 * the two have to change together. Legend lengths are ems of one font size, which follows the
 * map's width.
 */
#include "map/picture.h"

#include <algorithm>
#include <cmath>

namespace pelnoro::map {
namespace {

// The legend's measures, in ems of its font (legend_px): a line of text, the
// margins, a swatch and the gap after it, a scale's bar and ticks, and
// where a line's baseline and a swatch's or bar's top stand in it.
constexpr double kLineEm = 1.6;
constexpr double kMarginEm = 0.6;
constexpr double kBaselineEm = 1.15;
constexpr double kSwatchWidthEm = 1.8;
constexpr double kSwatchTopEm = 0.35;
constexpr double kSwatchHeightEm = 0.8;
constexpr double kSwatchGapEm = 0.5;
constexpr double kBarTopEm = 0.35;
constexpr double kBarHeightEm = 0.9;
constexpr double kTickEm = 0.3;
constexpr double kTickWidthEm = 0.1;
constexpr double kLabelBaselineEm = 0.95;
// The font is this share of the map's width, and at least kSmallestPx.
constexpr int kMapPixelsPerPx = 48;
constexpr int kSmallestPx = 10;

int ems(double em, int px) {
  return std::max(1, static_cast<int>(std::lround(em * px)));
}

// A scale takes three lines, for its text, its bar with ticks and its labels; draw_entry lays them
// out to match.
int lines_of(const LegendEntry& e) {
  return e.colours.size() > 1 ? 3 : 1;
}

class Canvas {
 public:
  Canvas(int width, int height) : picture_{width, height, {}, {}} {
    picture_.rgb.resize(std::size_t(width) * height * 3);
  }

  void set(int x, int y, Rgb c) {
    // Pixels outside are dropped, which clips a legend wider than a small map instead of writing
    // past the buffer.
    if (x < 0 || y < 0 || x >= picture_.width || y >= picture_.height) return;
    std::uint8_t* p = &picture_.rgb[(std::size_t(y) * picture_.width + x) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  void fill(int x0, int y0, int w, int h, Rgb c) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) set(x, y, c);
    }
  }
  void text(int x, int baseline, int px, TextAlign align, std::string text) {
    picture_.texts.push_back({x, baseline, px, align, std::move(text)});
  }
  int width() const { return picture_.width; }
  Picture take() { return std::move(picture_); }

 private:
  Picture picture_;
};

// The colour at share t of evenly spaced stops.
Rgb between(const std::vector<Rgb>& stops, double t) {
  const double at = std::clamp(t, 0.0, 1.0) * static_cast<double>(stops.size() - 1);
  // Needs two stops or more, since size() - 2 would wrap. At t = 1 this picks the last pair with f
  // = 1, so k + 1 stays in range; with three stops, t = 0.75 gives at = 1.5, k = 1 and f = 0.5.
  const std::size_t k = std::min(static_cast<std::size_t>(at), stops.size() - 2);
  const double f = at - static_cast<double>(k);
  auto mix = [f](std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::floor(a + (b - a) * f + 0.5));
  };
  return {mix(stops[k].r, stops[k + 1].r), mix(stops[k].g, stops[k + 1].g),
          mix(stops[k].b, stops[k + 1].b)};
}

// A mark's label stands centred under its tick, or from the scale's left
// end or up to its right end.
TextAlign align_of(double share) {
  return share <= 0 ? TextAlign::start : share >= 1 ? TextAlign::end : TextAlign::centre;
}

void draw_entry(Canvas& canvas, const LegendEntry& e, int top, int px) {
  const int margin = ems(kMarginEm, px);
  const int line = ems(kLineEm, px);
  const int baseline = top + ems(kBaselineEm, px);
  if (e.colours.size() <= 1) {
    canvas.fill(margin, top + ems(kSwatchTopEm, px), ems(kSwatchWidthEm, px),
                ems(kSwatchHeightEm, px), e.colours.empty() ? kPaper : e.colours.front());
    canvas.text(margin + ems(kSwatchWidthEm + kSwatchGapEm, px), baseline, px, TextAlign::start,
                e.text);
    return;
  }
  canvas.text(margin, baseline, px, TextAlign::start, e.text);
  const int bar_top = top + line + ems(kBarTopEm, px);
  const int bar_height = ems(kBarHeightEm, px);
  // Two columns at least, because width - 1 is a divisor below.
  const int width = std::max(2, canvas.width() - 2 * margin);
  for (int x = 0; x < width; ++x) {
    canvas.fill(margin + x, bar_top, 1, bar_height,
                between(e.colours, static_cast<double>(x) / (width - 1)));
  }
  const int tick = ems(kTickWidthEm, px);
  for (const LegendMark& mark : e.marks) {
    const int at = margin + static_cast<int>(std::lround(mark.share * (width - 1)));
    // Keeps the whole tick under the bar; one centred on its share could stick out at an end.
    const int left = std::clamp(at - tick / 2, margin, margin + width - tick);
    canvas.fill(left, bar_top + bar_height, tick, ems(kTickEm, px), kInk);
    canvas.text(mark.share <= 0   ? margin
                : mark.share >= 1 ? margin + width
                                  : at,
                top + 2 * line + ems(kLabelBaselineEm, px), px, align_of(mark.share), mark.label);
  }
}

}  // namespace

int legend_px(int size) {
  // Adding half the divisor rounds to nearest: 1024 gives 21, while 256 gives 5 and is raised to
  // 10.
  return std::max(kSmallestPx, (size + kMapPixelsPerPx / 2) / kMapPixelsPerPx);
}

int legend_height(Measure m, int size) {
  const int px = legend_px(size);
  int lines = 0;
  // The tones are not known here, so this relies on legend() giving as many lines for 0 as for the
  // number compose_picture passes.
  for (const LegendEntry& e : legend(m, 0)) lines += lines_of(e);
  return 2 * ems(kMarginEm, px) + lines * ems(kLineEm, px);
}

int map_tones(std::span<const Record> records) {
  int tones = 0;
  for (const Record& r : records) tones = std::max(tones, static_cast<int>(from_record(r).tones));
  return tones;
}

Picture compose_picture(int size, Measure m, std::span<const Record> records) {
  const int px = legend_px(size);
  const int height = size + legend_height(m, size);
  Canvas canvas(size, height);
  // The canvas starts black, so the legend's ground is made paper before its entries are drawn
  // over it.
  canvas.fill(0, size, size, height - size, kPaper);
  for (int j = 0; j < size; ++j) {
    for (int i = 0; i < size; ++i) {
      canvas.set(i, j, colour_of(from_record(records[std::size_t(j) * size + i]), m));
    }
  }
  int top = size + ems(kMarginEm, px);
  for (const LegendEntry& e : legend(m, map_tones(records))) {
    draw_entry(canvas, e, top, px);
    top += lines_of(e) * ems(kLineEm, px);
  }
  return canvas.take();
}

}  // namespace pelnoro::map
