// The map's view: two of the real arguments across and up, each over a
// range, and the argument texts of each of its pixels. The page and
// pelnoro-map both take a pixel's texts from here, so a pixel is the same
// run in both. A view's text is X,Y,x_low,x_high,y_low,y_high, as in the
// page's address after map=.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelnoro::map {

// The nine arguments' texts, a b c x0 x1 x2 n m l.
inline constexpr int kArgumentCount = 9;
using ArgumentTexts = std::array<std::string, kArgumentCount>;

// Argument positions that can be axes, by name; n and l are integers.
struct Axis {
  std::string_view name;
  int argument;
};
inline constexpr std::array<Axis, 7> kAxes{
    {{"a", 0}, {"b", 1}, {"c", 2}, {"x0", 3}, {"x1", 4}, {"x2", 5}, {"m", 7}}};

// Ranges stay inside +-kFarthest: beyond, texts would need an exponent.
inline constexpr double kFarthest = 1e6;
// Texts carry at most this many digits after the point.
inline constexpr int kMaxDigits = 7;
// The page's on-screen map, pixels each way.
inline constexpr int kPageSize = 256;

struct View {
  int x = 0;  // indices into kAxes
  int y = 1;
  double x_low = -2, x_high = 2, y_low = -2, y_high = 2;
  friend bool operator==(const View&, const View&) = default;
};

// The default view, a x b over -2..2 each.
View initial_view();

// The view with both ranges kept within reach: each pixel of the page's map
// at least two units of the last digit wide, inside +-kFarthest.
View clamped(View v);

// The view of a map= text, clamped; nullopt when it is not one (the page
// then opens the default view).
std::optional<View> parse_view(std::string_view text);

// The view's text: its numbers as the page writes them (12 significant
// digits, then the shortest text that reads back the same).
std::string view_text(const View& v);

// The texts of a size-pixel axis's pixel centres over low..high: up = false
// from low to high (columns, left to right); up = true from high to low
// (rows, top to bottom).
std::vector<std::string> axis_texts(double low, double high, int size, bool up);

// The texts of every column and row of a size x size map of the view.
struct PixelTexts {
  std::vector<std::string> columns;
  std::vector<std::string> rows;
};
PixelTexts pixel_texts(const View& v, int size);

// Pixel (column i, row j from the top)'s nine texts: texts with the view's
// two axes replaced.
ArgumentTexts pixel_arguments(const View& v, const PixelTexts& p, const ArgumentTexts& texts, int i,
                              int j);

// The texts joined by single blanks, as the program is handed them.
std::string command_tail(const ArgumentTexts& texts);

// The page's link for a view: base, then ?args= with each text URL-encoded
// and joined by commas, then &map=VIEW unless it is the default view, then
// &colour=MEASURE unless measure is empty (the default measure).
std::string view_link(std::string_view base, const ArgumentTexts& texts, const View& v,
                      std::string_view measure);

// Number texts as the page's script writes them, so that both write the same.
// value.toFixed(places), with "-0.00" written "0.00".
std::string fixed_text(double value, int places);
// The shortest text that reads back as value (the script's String(value)).
std::string shortest_text(double value);
// value rounded to 12 significant digits, written shortest.
std::string number_text(double value);

}  // namespace pelnoro::map
