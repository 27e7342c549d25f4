// What the map shows of a run: its colour under each measure, the legend of
// each measure's scale, and the run's readout. One copy for the page (through
// its WebAssembly exports) and for pelnoro-map.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/classify.h"

namespace pelnoro::map {

enum class Measure : std::uint8_t { sound, pitch, range, settling, distinct };
inline constexpr int kMeasureCount = 5;
// As the link's colour= writes them, in Measure's order.
inline constexpr std::array<std::string_view, kMeasureCount> kMeasureNames{
    "sound", "pitch", "range", "settling", "distinct"};

std::optional<Measure> parse_measure(std::string_view name);
std::string_view measure_name(Measure m);

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A run's colour under a measure. Errors and silent runs keep their sound
// colours under every measure.
Rgb colour_of(const RunMeasures& run, Measure m);

// One line of a legend: a swatch (one colour) or a scale (its colours from
// left to right, evenly spaced, with its numbers at shares of its width).
struct LegendMark {
  double share;       // 0 at the left end, 1 at the right
  std::string label;  // e.g. "1 kHz"
};
struct LegendEntry {
  std::vector<Rgb> colours;
  std::string text;
  std::vector<LegendMark> marks;
};

// tones: the map's number of tones a run (the distinct scale's top), 0 when
// not known.
std::vector<LegendEntry> legend(Measure m, int tones);

// What the page writes after "pelnoro ARGS — ": the class as today's text,
// then "; " and the measures, e.g. "periodic, period 12, 37 distinct tones;
// 310–1290 Hz, median 640 Hz; periodic from tone 43".
std::string readout(const RunMeasures& run);

// A run's measures in a few words, as the page's workers hand them on.
inline constexpr int kRecordWords = 4;
using Record = std::array<std::uint32_t, kRecordWords>;
Record to_record(const RunMeasures& run);
RunMeasures from_record(const Record& words);

}  // namespace pelnoro::map
