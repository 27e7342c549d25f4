// The map's view and pixel texts against tables written by the page's script
// before they moved here (data/view_texts.txt): the same texts, so the same
// runs, in the page and in pelnoro-map.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "map/view.h"

namespace pelnoro::map {
namespace {

// Compares the texts made for views, axes, numbers, pixel arguments and links with fixed expected
// texts. The first test walks a table file in which a "view" line sets the current view and the
// "columns" and "rows" lines after it are checked against that view, so the order of lines
// matters. This helper splits their expected texts at whitespace. The other tests carry their
// expected texts in the code.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(ViewTexts, AsThePageWroteThem) {
  std::ifstream in(PELNORO_SOURCE_DIR "/tests/map/data/view_texts.txt");
  ASSERT_TRUE(in) << "missing table";
  std::string line;
  int views = 0;
  // Empty until a view line parses, and again after one that does not; a columns or rows line then
  // stops the test.
  std::optional<View> current;
  while (std::getline(in, line)) {
    if (line.starts_with("view ")) {
      const std::size_t arrow = line.find(" -> ");
      // "view " is 5 characters and the arrow 4: in "view a -> b" the arrow is at 6, so the text
      // is "a" and the wanted text starts at 10.
      const std::string text = line.substr(5, arrow - 5);
      const std::string want = line.substr(arrow + 4);
      current = parse_view(text);
      // The page opens the default view for a text that is not a view.
      EXPECT_EQ(view_text(current.value_or(initial_view())), want) << text;
      ++views;
    } else if (line.starts_with("columns ")) {
      ASSERT_TRUE(current);
      EXPECT_EQ(axis_texts(current->x_low, current->x_high, kPageSize, false),
                std::vector<std::string>(words(line.substr(8))));
    } else if (line.starts_with("rows ")) {
      ASSERT_TRUE(current);
      EXPECT_EQ(axis_texts(current->y_low, current->y_high, kPageSize, true),
                std::vector<std::string>(words(line.substr(5))));
    }
  }
  // Without this, a table with no view lines would pass unchecked.
  EXPECT_GE(views, 18);
}

TEST(ViewTexts, NotViews) {
  // Among these are one axis given twice, a low end above the high end, five and seven fields, a
  // blank number, infinity, NaN, an exponent without digits and a number with two points.
  for (const char* text :
       {"a,a,-2,2,-2,2", "a,b,2,-2,-2,2", "a,b,-2,2,-2", "a,b,-2,2,-2,2,1", "n,b,-2,2,-2,2",
        "a,b, ,2,-2,2", "a,b,-2e6,2,-2,2", "a,b,Infinity,2,-2,2", "a,b,NaN,2,-2,2", "a,b,1e,2,-2,2",
        "", "a,b,0x,2,-2,2", "a,b,-0x10,2,-2,2", "a,b,1.2.3,5,-2,2"}) {
    EXPECT_FALSE(parse_view(text).has_value()) << text;
  }
}

// number and shortest differ once a value needs more than 12 digits, as 1/3 does.
struct NumberCase {
  double value;
  const char* number;              // rounded to 12 digits, written shortest
  const char* shortest;            // written shortest
  std::vector<const char*> fixed;  // to 0, 1, 2, 3 and 7 places
};

TEST(NumberTexts, AsTheScriptWritesThem) {
  // Written by the page's script engine.
  const std::vector<NumberCase> cases = {
      {0, "0", "0", {"0", "0.0", "0.00", "0.000", "0.0000000"}},
      {-0.0, "0", "0", {"0", "0.0", "0.00", "0.000", "0.0000000"}},
      {0.1, "0.1", "0.1", {"0", "0.1", "0.10", "0.100", "0.1000000"}},
      {1.0 / 3, "0.333333333333", "0.3333333333333333", {"0", "0.3", "0.33", "0.333", "0.3333333"}},
      {-2.0 / 3,
       "-0.666666666667",
       "-0.6666666666666666",
       {"-1", "-0.7", "-0.67", "-0.667", "-0.6666667"}},
      {1e-7, "1e-7", "1e-7", {"0", "0.0", "0.00", "0.000", "0.0000001"}},
      {1.5e-7, "1.5e-7", "1.5e-7", {"0", "0.0", "0.00", "0.000", "0.0000001"}},
      {123456.789012345,
       "123456.789012",
       "123456.789012345",
       {"123457", "123456.8", "123456.79", "123456.789", "123456.7890123"}},
      {-999999.9999999,
       "-1000000",
       "-999999.9999999",
       {"-1000000", "-1000000.0", "-1000000.00", "-1000000.000", "-999999.9999999"}},
      // Halves of the binary value round away from zero, as the script does.
      {0.125, "0.125", "0.125", {"0", "0.1", "0.13", "0.125", "0.1250000"}},
      {2.5, "2.5", "2.5", {"3", "2.5", "2.50", "2.500", "2.5000000"}},
      {5e-324, "5e-324", "5e-324", {"0", "0.0", "0.00", "0.000", "0.0000000"}},
      {1.00000005, "1.00000005", "1.00000005", {"1", "1.0", "1.00", "1.000", "1.0000000"}},
      {0.000001, "0.000001", "0.000001", {"0", "0.0", "0.00", "0.000", "0.0000010"}},
      {1234567.5,
       "1234567.5",
       "1234567.5",
       {"1234568", "1234567.5", "1234567.50", "1234567.500", "1234567.5000000"}},
      {-0.0004, "-0.0004", "-0.0004", {"0", "0.0", "0.00", "0.000", "-0.0004000"}},
  };
  // Same order and length as NumberCase::fixed, since one index walks both.
  constexpr int kPlaces[] = {0, 1, 2, 3, 7};
  for (const NumberCase& c : cases) {
    EXPECT_EQ(number_text(c.value), c.number) << c.value;
    EXPECT_EQ(shortest_text(c.value), c.shortest) << c.value;
    for (std::size_t k = 0; k < std::size(kPlaces); ++k) {
      EXPECT_EQ(fixed_text(c.value, kPlaces[k]), c.fixed[k]) << c.value << " to " << kPlaces[k];
    }
  }
}

TEST(PixelArguments, ReplaceTheAxesTexts) {
  const View v = *parse_view("x0,m,0,4,1,9");
  const PixelTexts p = pixel_texts(v, 4);
  // Pixel centres: four columns over 0 to 4 are 1 wide, so the first is at 0.5. Rows run from the
  // high end down, 2 apart from 9, so the first is at 8.
  EXPECT_EQ(p.columns, (std::vector<std::string>{"0.5", "1.5", "2.5", "3.5"}));
  EXPECT_EQ(p.rows, (std::vector<std::string>{"8", "6", "4", "2"}));
  const ArgumentTexts texts{"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"};
  // Column 2 gives 2.5 for the fourth argument and row 1 gives 6 for the eighth; the other seven
  // keep their texts.
  const ArgumentTexts got = pixel_arguments(v, p, texts, 2, 1);
  EXPECT_EQ(command_tail(got), "1 -1.1 1 2.5 1 6 100 6 0");
}

TEST(ViewLink, AsThePageWritesIt) {
  const ArgumentTexts texts{"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "a b,c"};
  // The comma inside the last argument becomes %2C, so plain commas only separate arguments. The
  // initial view and an empty colour add no map or colour part.
  EXPECT_EQ(view_link("", texts, initial_view(), ""), "?args=1,-1.1,1,1,1,6,100,9.42477,a%20b%2Cc");
  EXPECT_EQ(
      view_link("https://example.org/pelnoro/", texts, *parse_view("b,c,-1,1,0,0.5"), "pitch"),
      "https://example.org/pelnoro/?args=1,-1.1,1,1,1,6,100,9.42477,a%20b%2Cc"
      "&map=b,c,-1,1,0,0.5&colour=pitch");
  // The two UTF-8 bytes of one letter are escaped one by one, while (x)!'*~ stays as it is. Empty
  // arguments keep their commas, so positions are not lost.
  const ArgumentTexts accented{"\xC3\xA9", "(x)!'*~", "", "", "", "", "", "", ""};
  EXPECT_EQ(view_link("", accented, initial_view(), ""), "?args=%C3%A9,(x)!'*~,,,,,,,");
}

}  // namespace
}  // namespace pelnoro::map
