// The saved picture of a map: size x size pixels, one run each, row 0 at
// the top, and the measure's legend drawn below; the view's link in a tEXt
// chunk. The page's Save picture and pelnoro-map both make it here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "map/colours.h"
#include "map/view.h"

namespace pelnoro::map {

// The picture's tEXt keyword for the link.
inline constexpr std::string_view kLinkKeyword = "pelnoro link";

// How tall the legend below a size-wide map is, in pixels.
int legend_height(Measure m, int size);

// records: size * size runs, row by row from the top.
std::vector<std::uint8_t> map_png(int size, Measure m, std::span<const Record> records,
                                  std::string_view link);

// The number of tones of the map's runs for the distinct legend: the most any
// run played.
int map_tones(std::span<const Record> records);

}  // namespace pelnoro::map
