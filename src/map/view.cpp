/*
 * Converts a view between its text, its ranges and the argument texts of its pixels, rounding on
 * decimal digits so that the texts match the page's script. parse_view splits and checks a text
 * and ends in clamped; view_text goes the other way through number_text and shortest_text. For a
 * map, pixel_texts makes one text per column and per row with axis_texts and fixed_text,
 * pixel_arguments puts one of each among the nine arguments, and command_tail joins them. The
 * functions share no mutable state.
 */
#include "map/view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace pelnoro::map {
namespace {

// A pixel of the page's map is at least two units of the last digit wide.
constexpr double kNarrowest = kPageSize * 2e-7;
// A pixel is this much wider than a unit of its last digit, so that
// rounding the centres never gives two neighbours the same text.
constexpr double kUnitMargin = 1.01;

// The digits and decimal exponent of |value| written with digits_after
// digits after the first (scientific), rounded as printf rounds. Enough
// digits make the text exact for every case where the rounding below
// depends on it.
struct Decimal {
  std::string digits;  // no point, no sign
  int exponent;        // of the first digit
};

// Cuts up a text such as 1.25e+03, giving digits 125 and exponent 3. The magnitude must be finite
// and digits_after at least 1, since the cut at index 2 counts on a point at index 1.
Decimal scientific(double magnitude, int digits_after) {
  char buffer[512];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                               std::chars_format::scientific, digits_after);
  const std::string_view text(buffer, static_cast<std::size_t>(r.ptr - buffer));
  const std::size_t e = text.find('e');
  Decimal d{std::string(1, text[0]) + std::string(text.substr(2, e - 2)), 0};
  // std::from_chars takes a minus sign but no plus sign, so a plus is stepped over.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  d.exponent);
  return d;
}

// digits rounded to keep digits, halves away from zero (on the magnitude, as
// the script rounds); may carry into a new first digit, raising exponent.
void round_digits(Decimal& d, std::size_t keep) {
  if (d.digits.size() <= keep) {
    d.digits.append(keep - d.digits.size(), '0');
    return;
  }
  const bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (!up) return;
  std::size_t k = keep;
  while (k > 0 && d.digits[k - 1] == '9') d.digits[--k] = '0';
  // Only nines were kept, and they are zeros now: 9.996 kept to 3 digits goes from 999 to 000,
  // then to 100 with exponent 1. Dropping the last zero holds the length at keep.
  if (k == 0) {
    d.digits.insert(d.digits.begin(), '1');
    d.digits.pop_back();
    ++d.exponent;
  } else {
    ++d.digits[k - 1];
  }
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool all_of_digits(std::string_view s, int base) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [base](char c) {
    const int v = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'z' ? c - 'a' + 10
                  : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                         : 99;
    return v < base;
  });
}

// A number as the script's Number(text) reads one, or nullopt where that is
// NaN or infinite; a blank text is not a number here.
std::optional<double> script_number(std::string_view text) {
  const std::string_view t = trimmed(text);
  if (t.empty()) return std::nullopt;
  // A bare 0x, or a sign before the prefix, falls to the decimal grammar below, which stops at the
  // x and gives nullopt.
  if (t.size() > 2 && t[0] == '0') {
    const char kind = static_cast<char>(t[1] | 0x20);
    const int base = kind == 'x' ? 16 : kind == 'o' ? 8 : kind == 'b' ? 2 : 0;
    if (base != 0) {
      if (!all_of_digits(t.substr(2), base)) return std::nullopt;
      double v = 0;
      for (const char c : t.substr(2)) {
        v = v * base + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      }
      return v;
    }
  }
  // [+-] (digits [. [digits]] | . digits) [e [+-] digits]
  std::size_t k = 0;
  if (t[k] == '+' || t[k] == '-') ++k;
  const std::size_t whole_start = k;
  while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
  std::size_t digits = k - whole_start;
  if (k < t.size() && t[k] == '.') {
    const std::size_t fraction_start = ++k;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
    digits += k - fraction_start;
  }
  // Lets "5." and ".5" through, but not a lone point or sign.
  if (digits == 0) return std::nullopt;
  if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
    ++k;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
    const std::size_t exponent_start = k;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
    if (k == exponent_start) return std::nullopt;
  }
  if (k != t.size()) return std::nullopt;
  // strtod needs a terminating null, which a string_view does not promise. The grammar is checked
  // first because strtod alone would also take words such as inf; 1e999 passes the grammar and is
  // dropped by the finite test.
  const std::string copy(t);
  const double v = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// The width is settled first because the centre's limits depend on it; the range is then shifted
// rather than cut. For 999999..1000003 the width stays 4, the centre moves from 1000001 to 999998,
// and the result is 999996..1000000.
std::pair<double, double> clamp_range(double low, double high) {
  const double width = std::min(std::max(high - low, kNarrowest), 2 * kFarthest);
  const double centre =
      std::min(std::max((low + high) / 2, -kFarthest + width / 2), kFarthest - width / 2);
  return {centre - width / 2, centre + width / 2};
}

int axis_named(std::string_view name) {
  for (std::size_t k = 0; k < kAxes.size(); ++k) {
    if (kAxes[k].name == name) return static_cast<int>(k);
  }
  return -1;
}

// Digits after the point that tell neighbouring pixels apart: a pixel is
// wider than one unit of the last digit.
int digits_for(double low, double high, int size) {
  // For -2..2 over 256 pixels a pixel is 0.015625 wide; with the margin the logarithm gives 1.81,
  // so 2 digits. Pixels wider than a unit give 0, and kMaxDigits caps the finest.
  const double pixel = (high - low) / size;
  return std::min(kMaxDigits,
                  std::max(0, static_cast<int>(std::ceil(-std::log10(pixel / kUnitMargin)))));
}

std::string url_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Unsigned, so that bytes from 0x80 up still shift to an index below 16 in kHex. A plus sign,
    // 0x2B, becomes %2B.
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string_view("-_.!~*'()").find(ch) != std::string_view::npos;
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

View initial_view() {
  return clamped(View{});
}

View clamped(View v) {
  std::tie(v.x_low, v.x_high) = clamp_range(v.x_low, v.x_high);
  std::tie(v.y_low, v.y_high) = clamp_range(v.y_low, v.y_high);
  return v;
}

std::optional<View> parse_view(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    // With no comma left the count runs past the end and substr stops at the end of the text. A
    // trailing comma therefore adds an empty part, which the count of six rejects.
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() != 6) return std::nullopt;
  View v;
  v.x = axis_named(parts[0]);
  v.y = axis_named(parts[1]);
  if (v.x < 0 || v.y < 0 || v.x == v.y) return std::nullopt;
  double* const numbers[] = {&v.x_low, &v.x_high, &v.y_low, &v.y_high};
  for (int k = 0; k < 4; ++k) {
    const std::optional<double> n = script_number(parts[2 + k]);
    // A bound out of reach is refused here, before clamped could shift it into a range nobody
    // wrote.
    if (!n || std::abs(*n) > kFarthest) return std::nullopt;
    *numbers[k] = *n;
  }
  if (!(v.x_low < v.x_high) || !(v.y_low < v.y_high)) return std::nullopt;
  return clamped(v);
}

// Rounds the decimal digits at the wanted place, then writes them out position by position, with
// zeros where there is no digit.
std::string fixed_text(double value, int places) {
  const double magnitude = std::abs(value);
  std::string text;
  if (magnitude == 0) {
    text = "0";
  } else {
    // Exact to far beyond any place a rounding here can depend on.
    Decimal d = scientific(magnitude, 400);
    // Keep the digits up to the place; those before the first are zeros.
    const int keep = d.exponent + 1 + places;
    // The value is under a tenth of a unit of the last place, so it cannot round up: 0.0004 to 2
    // places has exponent -4 and keep -1.
    if (keep < 0) {
      d = Decimal{"0", 0};
    } else {
      if (keep == 0) {
        // Only the rounding digit is left: the first one.
        const bool up = d.digits[0] >= '5';
        // 0.006 to 2 places has exponent -3, so keep is 0; its 6 rounds up to a single 1 at 10^-2,
        // giving 0.01. 0.004 gives 0.00.
        d = Decimal{up ? "1" : "0", -places};
      } else {
        round_digits(d, static_cast<std::size_t>(keep));
      }
    }
    // d.digits[0] is at 10^exponent; write the whole part and places digits.
    const int first = d.exponent;
    std::string whole;
    for (int e = std::max(first, 0); e >= 0; --e) {
      // Index of the digit at 10^e. It is negative above the first digit, and can pass the end
      // after a carry: 9.999 to 2 places leaves 100 with exponent 1, so the hundredths have index
      // 3 and are written 0, giving 10.00.
      const int k = first - e;
      whole += k >= 0 && k < static_cast<int>(d.digits.size()) ? d.digits[k] : '0';
    }
    std::string fraction;
    for (int e = -1; e >= -places; --e) {
      const int k = first - e;
      fraction += k >= 0 && k < static_cast<int>(d.digits.size()) ? d.digits[k] : '0';
    }
    text = whole;
    if (places > 0) text += "." + fraction;
    // The sign is decided after rounding, so -0.004 to 2 places is 0.00 without a minus.
    if (std::signbit(value) && text.find_first_not_of("0.") != std::string::npos) {
      text.insert(text.begin(), '-');
    }
    return text;
  }
  if (places > 0) text += "." + std::string(static_cast<std::size_t>(places), '0');
  return text;
}

// to_chars without a precision gives the fewest digits that read back as value; the rest places
// the point. There are k digits and the point belongs after the first n: 1500 has digits 15 and n
// = 4, 12.5 has digits 125 and n = 2.
std::string shortest_text(double value) {
  if (value == 0) return "0";
  char buffer[64];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, std::abs(value), std::chars_format::scientific);
  const std::string_view t(buffer, static_cast<std::size_t>(r.ptr - buffer));
  const std::size_t e = t.find('e');
  std::string digits(1, t[0]);
  // A single digit comes without a point, as in 5e+00, and then there is nothing after it to take.
  if (e > 1) digits += t.substr(2, e - 2);
  int exponent = 0;
  std::from_chars(t.data() + e + (t[e + 1] == '+' ? 2 : 1), t.data() + t.size(), exponent);
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;
  std::string out = value < 0 ? "-" : "";
  if (k <= n && n <= 21) {
    out += digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n)) + "." +
           digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // 0.000001 has n = -5 and is written out with five zeros after the point; 1e-7 has n = -6 and
    // takes the exponent form below.
    out += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += n - 1 >= 0 ? "e+" : "e-";
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

// Rounds in decimal, reads the rounded text back as a double and writes that shortest, which drops
// padding zeros: 0.30000000000000004 rounds to 3.00000000000e-1 and comes out as 0.3.
std::string number_text(double value) {
  if (value == 0) return "0";
  constexpr int kSignificant = 12;
  Decimal d = scientific(std::abs(value), 400);
  round_digits(d, kSignificant);
  std::string text = value < 0 ? "-" : "";
  text += d.digits[0];
  text += '.';
  text.append(d.digits, 1);
  text += 'e';
  text += std::to_string(d.exponent);
  return shortest_text(std::strtod(text.c_str(), nullptr));
}

std::string view_text(const View& v) {
  return std::string(kAxes[static_cast<std::size_t>(v.x)].name) + "," +
         std::string(kAxes[static_cast<std::size_t>(v.y)].name) + "," + number_text(v.x_low) + "," +
         number_text(v.x_high) + "," + number_text(v.y_low) + "," + number_text(v.y_high);
}

std::vector<std::string> axis_texts(double low, double high, int size, bool up) {
  const int places = digits_for(low, high, size);
  const double step = (high - low) / size;
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(size));
  for (int k = 0; k < size; ++k) {
    // The half step puts the text at the pixel's centre. Over -2..2 with 256 pixels the first
    // column is at -1.9921875, written -1.99, and the first row from the top is 1.99.
    texts.push_back(fixed_text(up ? high - (k + 0.5) * step : low + (k + 0.5) * step, places));
  }
  return texts;
}

PixelTexts pixel_texts(const View& v, int size) {
  return {axis_texts(v.x_low, v.x_high, size, false), axis_texts(v.y_low, v.y_high, size, true)};
}

ArgumentTexts pixel_arguments(const View& v, const PixelTexts& p, const ArgumentTexts& texts, int i,
                              int j) {
  // An axis index is not an argument position: m is axis 6 but argument 7. The view's two axes
  // must differ, as parse_view ensures, or the row's text would overwrite the column's.
  ArgumentTexts result = texts;
  result[static_cast<std::size_t>(kAxes[static_cast<std::size_t>(v.x)].argument)] =
      p.columns[static_cast<std::size_t>(i)];
  result[static_cast<std::size_t>(kAxes[static_cast<std::size_t>(v.y)].argument)] =
      p.rows[static_cast<std::size_t>(j)];
  return result;
}

std::string command_tail(const ArgumentTexts& texts) {
  std::string tail;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k > 0) tail += ' ';
    tail += texts[k];
  }
  return tail;
}

std::string view_link(std::string_view base, const ArgumentTexts& texts, const View& v,
                      std::string_view measure) {
  std::string link(base);
  link += "?args=";
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k > 0) link += ',';
    link += url_encoded(texts[k]);
  }
  // Compares the texts, not the numbers, so a view that differs from the default only beyond 12
  // significant digits is left out of the link too.
  if (view_text(v) != view_text(initial_view())) link += "&map=" + view_text(v);
  if (!measure.empty()) link += "&colour=" + std::string(measure);
  return link;
}

}  // namespace pelnoro::map
