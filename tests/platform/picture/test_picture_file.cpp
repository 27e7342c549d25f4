// The picture's file and letters through their libraries: PNGs that
// Python's PIL and pngcheck read back as written, and a typeface that
// draws anti-aliased letters where it is told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/picture/png_file.h"
#include "platform/picture/typeface.h"
#include "support/process.h"

namespace pelnoro::platform {
namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

test::DecodedPng read_back(const std::vector<std::uint8_t>& png) {
  const std::string dir = test::make_temp_dir();
  std::ofstream(dir + "/p.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  test::DecodedPng d = test::decode_png(dir + "/p.png");
  std::filesystem::remove_all(dir);
  return d;
}

TEST(PngFile, ReadBackAsWritten) {
  std::mt19937 random(5);
  struct Case {
    int width, height;
    const char* kind;
  };
  for (const Case c : {Case{1, 1, "noise"}, Case{37, 11, "noise"}, Case{300, 200, "regions"},
                       Case{257, 64, "gradient"}}) {
    std::vector<std::uint8_t> rgb(std::size_t(c.width) * c.height * 3);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        std::uint8_t* p = &rgb[(std::size_t(y) * c.width + x) * 3];
        for (int k = 0; k < 3; ++k) {
          p[k] = std::string_view(c.kind) == "noise" ? static_cast<std::uint8_t>(random())
                 : std::string_view(c.kind) == "regions"
                     ? static_cast<std::uint8_t>((x / 23 * 40 + y / 17 * 90 + k * 70) % 256)
                     : static_cast<std::uint8_t>(x + k * y);
        }
      }
    }
    const PngText texts[] = {{"pelnoro link", "?args=1,-1.1,1,1,1,6,100,9.42477,0&map=a,b,0,1,0,1"},
                             {"two words", "second"}};
    const PngBytes png = encode_png(c.width, c.height, rgb, texts);
    ASSERT_EQ(png.problem, "");
    const test::DecodedPng r = read_back(png.bytes);
    ASSERT_TRUE(r.valid) << c.kind;
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.texts, (std::map<std::string, std::string>{
                           {"pelnoro link", "?args=1,-1.1,1,1,1,6,100,9.42477,0&map=a,b,0,1,0,1"},
                           {"two words", "second"}}));
    EXPECT_EQ(r.rgb, std::string(rgb.begin(), rgb.end())) << c.kind;
    // Beyond a few bytes of chunks around them, no larger than zlib at its
    // default level makes the rows unfiltered.
    if (std::string_view(c.kind) != "noise") {
      EXPECT_LE(static_cast<long long>(png.bytes.size()), r.unfiltered_zlib6) << c.kind;
    }
  }
}

TEST(PngFile, PixelsThatDoNotFillTheSizeAreAProblem) {
  const std::vector<std::uint8_t> rgb(10);
  EXPECT_NE(encode_png(2, 2, rgb, {}).problem, "");
  EXPECT_NE(encode_png(0, 0, {}, {}).problem, "");
  // libpng's own refusal comes back as a problem too, with no bytes: an
  // empty keyword.
  const std::vector<std::uint8_t> one(3);
  const PngText bad[] = {{"", "text"}};
  const PngBytes png = encode_png(1, 1, one, bad);
  EXPECT_NE(png.problem.find("keyword"), std::string::npos) << png.problem;
  EXPECT_TRUE(png.bytes.empty());
}

TEST(Typeface, AMissingFontIsNamed) {
  Typeface t;
  EXPECT_EQ(t.open("/nonexistent/font.ttf"),
            "cannot read the font /nonexistent/font.ttf: No such file or directory");
  const std::string problem = t.open(PELNORO_SOURCE_DIR "/README.md");
  EXPECT_EQ(problem,
            "cannot read the font " PELNORO_SOURCE_DIR "/README.md: not a font FreeType reads");
}

struct Drawn {
  int inked = 0, partly = 0, left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

Drawn drawn(const std::vector<std::uint8_t>& rgb, int width) {
  Drawn d;
  for (std::size_t k = 0; k < rgb.size(); k += 3) {
    if (rgb[k] == 255) continue;
    const int x = static_cast<int>(k / 3 % width), y = static_cast<int>(k / 3 / width);
    ++(rgb[k] == 0 ? d.inked : d.partly);
    d.left = std::min(d.left, x);
    d.right = std::max(d.right, x);
    d.top = std::min(d.top, y);
    d.bottom = std::max(d.bottom, y);
  }
  return d;
}

TEST(Typeface, DrawsAntiAliasedLettersAtTheirPlace) {
  Typeface t;
  ASSERT_EQ(t.open(kFont), "") << "fonts-dejavu-core";
  constexpr int kWidth = 200, kHeight = 60;
  std::vector<std::uint8_t> rgb(kWidth * kHeight * 3, 255);
  t.draw({rgb.data(), kWidth, kHeight}, 20, 40, 24, "Hp \u2192 64", {0, 0, 0});
  const Drawn d = drawn(rgb, kWidth);
  EXPECT_GT(d.inked, 20);
  EXPECT_GT(d.partly, 20) << "anti-aliased";
  EXPECT_GE(d.left, 20);
  EXPECT_LE(d.left, 24);
  EXPECT_LT(d.top, 40 - 24 / 2);  // H's top well above the baseline
  EXPECT_GT(d.bottom, 40);        // p's tail below it
  EXPECT_LE(d.right, 20 + t.advance("Hp \u2192 64", 24));
  // Grey stays grey: black ink mixes with white paper to equal channels.
  for (std::size_t k = 0; k < rgb.size(); k += 3) {
    ASSERT_TRUE(rgb[k] == rgb[k + 1] && rgb[k] == rgb[k + 2]);
  }
  // Wider letters, a longer advance; twice the size, about twice as long.
  EXPECT_LT(t.advance("iiii", 20), t.advance("WWWW", 20));
  EXPECT_NEAR(t.advance("pelnoro", 40), 2 * t.advance("pelnoro", 20), 3);
  // Text across the edges is cut off there.
  std::vector<std::uint8_t> small(10 * 10 * 3, 255);
  t.draw({small.data(), 10, 10}, -5, 8, 30, "WWW", {0, 0, 0});
  EXPECT_GT(drawn(small, 10).inked, 0);
}

}  // namespace
}  // namespace pelnoro::platform
