// The saved picture as the core composes it: the map's pixels in their
// colours, the legend's swatches and scales on white paper below, and its
// texts placed for a typeface to draw.
#include <gtest/gtest.h>

#include <algorithm>

#include "map/picture.h"
#include "map/survey.h"

namespace pelnoro::map {
namespace {

std::vector<Record> surveyed(int size) {
  const ArgumentTexts texts{"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"};
  const MapJob job = make_job(initial_view(), texts, size);
  std::vector<Record> records(std::size_t(size) * size);
  QuietRun q;
  survey(job, 0, records, q);
  return records;
}

Rgb pixel(const Picture& p, int x, int y) {
  const std::size_t at = (std::size_t(y) * p.width + x) * 3;
  return {p.rgb[at], p.rgb[at + 1], p.rgb[at + 2]};
}

TEST(MapPicture, MapPixelsThenLegendOnPaper) {
  constexpr int kSize = 48;
  const std::vector<Record> records = surveyed(kSize);
  for (const Measure m : {Measure::sound, Measure::pitch, Measure::distinct}) {
    const Picture p = compose_picture(kSize, m, records);
    ASSERT_EQ(p.width, kSize);
    ASSERT_EQ(p.height, kSize + legend_height(m, kSize));
    ASSERT_EQ(p.rgb.size(), std::size_t(p.width) * p.height * 3);
    for (int j = 0; j < kSize; ++j) {
      for (int i = 0; i < kSize; ++i) {
        ASSERT_EQ(pixel(p, i, j), colour_of(from_record(records[j * kSize + i]), m))
            << i << "," << j;
      }
    }
    // The legend's first row and the right margin are paper; every swatch
    // colour of the legend is painted somewhere below the map.
    for (int i = 0; i < kSize; ++i) EXPECT_EQ(pixel(p, i, kSize), kPaper);
    for (const LegendEntry& e : legend(m, map_tones(records))) {
      if (e.colours.size() != 1) continue;
      bool painted = false;
      for (int y = kSize; y < p.height && !painted; ++y) {
        for (int x = 0; x < p.width && !painted; ++x) painted = pixel(p, x, y) == e.colours[0];
      }
      EXPECT_TRUE(painted) << e.text;
    }
  }
}

// The texts are the legend's lines and its scales' numbers, top to bottom,
// inside the picture, at one font size.
TEST(MapPicture, TextsAreTheLegendsLinesAndNumbers) {
  for (const int size : {48, 256, 1024, 4096}) {
    const std::vector<Record> records(std::size_t(size) * size);
    for (const Measure m : {Measure::sound, Measure::range}) {
      const Picture p = compose_picture(size, m, records);
      std::vector<std::string> want;
      for (const LegendEntry& e : legend(m, 0)) {
        want.push_back(e.text);
        for (const LegendMark& mark : e.marks) want.push_back(mark.label);
      }
      std::vector<std::string> got;
      int last_baseline = size;
      for (const PictureText& t : p.texts) {
        got.push_back(t.text);
        EXPECT_EQ(t.px, legend_px(size));
        EXPECT_GE(t.baseline, last_baseline);
        EXPECT_LT(t.baseline, p.height);
        EXPECT_GE(t.x, 0);
        EXPECT_LE(t.x, size);
        last_baseline = t.baseline;
      }
      EXPECT_EQ(got, want) << size;
    }
  }
}

TEST(MapPicture, FontGrowsWithThePicture) {
  EXPECT_EQ(legend_px(1), legend_px(256));
  EXPECT_GE(legend_px(256), 10);
  EXPECT_GT(legend_px(1024), legend_px(512));
  EXPECT_NEAR(legend_px(2048), 2 * legend_px(1024), 1);
  EXPECT_NEAR(legend_px(4096), 4 * legend_px(1024), 2);
  // The legend's height follows the font.
  EXPECT_NEAR(legend_height(Measure::sound, 4096), 4 * legend_height(Measure::sound, 1024), 40);
}

// A scale's end labels stand inside it, from its left end and up to its
// right end; the others centred under their ticks.
TEST(MapPicture, ScaleLabelsStayInside) {
  const Picture p = compose_picture(512, Measure::range, std::vector<Record>(512 * 512));
  std::vector<const PictureText*> labels;
  for (const PictureText& t : p.texts) {
    if (t.text.size() == 1) labels.push_back(&t);
  }
  ASSERT_EQ(labels.size(), 7u);  // 0 to 6 octaves
  EXPECT_EQ(labels.front()->align, TextAlign::start);
  EXPECT_EQ(labels.back()->align, TextAlign::end);
  EXPECT_LE(labels.back()->x, 512);
  for (std::size_t k = 1; k + 1 < labels.size(); ++k) {
    EXPECT_EQ(labels[k]->align, TextAlign::centre);
    EXPECT_GT(labels[k]->x, labels[k - 1]->x);
  }
}

}  // namespace
}  // namespace pelnoro::map
