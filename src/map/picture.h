// The saved picture of a map: size x size pixels, one run each, row 0 at
// the top, and the measure's legend drawn below. Composed here for the
// page's Save picture and for pelnoro-map alike: every pixel but the
// legend's letters, which each draws in its own typeface from the texts'
// places given here, and the file's encoding, which each leaves to its own
// well-kept encoder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "map/colours.h"
#include "map/view.h"

namespace pelnoro::map {

// The picture's tEXt keyword for the link.
inline constexpr std::string_view kLinkKeyword = "pelnoro link";

// The legend's ink, on its white paper.
inline constexpr Rgb kInk{0, 0, 0};
inline constexpr Rgb kPaper{255, 255, 255};

// Where a text stands against its x: its start, its middle or its end there.
enum class TextAlign : std::uint8_t { start, centre, end };

// One text of the legend, to be drawn in ink at a font size of px pixels
// (the em), its baseline at y.
struct PictureText {
  int x = 0;
  int baseline = 0;
  int px = 0;
  TextAlign align = TextAlign::start;
  std::string text;
  friend bool operator==(const PictureText&, const PictureText&) = default;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height pixels from the top, 3 bytes each
  std::vector<PictureText> texts;
};

// The legend's font size for a size-wide map: it grows with the picture.
int legend_px(int size);

// How tall the legend below a size-wide map is, in pixels.
int legend_height(Measure m, int size);

// records: size * size runs, row by row from the top. The map in its
// colours, the legend's swatches, scales and ticks on white, and the
// legend's texts to be drawn over them.
Picture compose_picture(int size, Measure m, std::span<const Record> records);

// The number of tones of the map's runs for the distinct legend: the most any
// run played.
int map_tones(std::span<const Record> records);

}  // namespace pelnoro::map
