// The PNG writer, read back by Python's own zlib and a small PNG reader
// (read_png.py): the bytes must decode to what was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "map/picture.h"
#include "map/png.h"
#include "map/survey.h"
#include "support/process.h"

namespace pelnoro::map {
namespace {

// Hands the output of the checksum, zlib and PNG code to a Python child process and compares what
// comes back byte for byte. Each such test writes its bytes into a temporary directory, runs
// Python there and removes the directory afterwards. Both picture tests go through decode(), which
// turns the reader's output and raw pixel file into a Decoded. Checksums stays in-process, with
// known values and a plain recomputation.
const std::string kPython = "/usr/bin/python3";

// The span borrows the text's storage, so the text must outlive it; the callers pass literals.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void write_bytes(const std::string& path, std::span<const std::uint8_t> data) {
  // The stream is a temporary: it is flushed and closed at the end of this statement, before
  // Python opens the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

TEST(Checksums, KnownValues) {
  EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32(bytes_of("")), 0u);
  EXPECT_EQ(adler32(bytes_of("Wikipedia")), 0x11E60398u);
  EXPECT_EQ(adler32(bytes_of("")), 1u);
  // Long enough for the sums to be reduced on the way.
  const std::vector<std::uint8_t> ones(100000, 0xFF);
  // Reduces after each byte. Unreduced, b would reach about 255 * 100000² / 2, or 1.3e12, far past
  // 32 bits.
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t v : ones) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(adler32(ones), b << 16 | a);
}

TEST(Zlib, PythonReadsItBack) {
  // The fixed seed gives the same inputs on each run.
  std::mt19937 random(7);
  std::vector<std::vector<std::uint8_t>> inputs;
  inputs.emplace_back();
  inputs.emplace_back(std::vector<std::uint8_t>{42});
  // Longer than 65535 bytes, the most one stored deflate block can hold.
  std::vector<std::uint8_t> noise(70000);
  for (auto& v : noise) v = static_cast<std::uint8_t>(random());
  inputs.push_back(noise);
  // Runs, repeats at every distance up to the window, and matches that
  // reach the end.
  std::vector<std::uint8_t> runs;
  for (int k = 0; k < 3000; ++k) {
    const auto length = static_cast<std::size_t>(random() % 700);
    const auto value = static_cast<std::uint8_t>(random() % 4);
    runs.insert(runs.end(), length, value);
    if (k % 7 == 0 && runs.size() > 40000) {
      // Distance back is 1 to 32768, and the size check above keeps the index from going below
      // zero. At distance 1 the copy reads bytes it has just appended, so the last byte repeats
      // 300 times.
      const std::size_t from = runs.size() - 1 - random() % 32768;
      for (std::size_t i = 0; i < 300; ++i) runs.push_back(runs[from + i]);
    }
  }
  inputs.push_back(runs);
  const std::string dir = test::make_temp_dir();
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const std::vector<std::uint8_t> z = zlib_compress(inputs[k]);
    write_bytes(dir + "/in.z", z);
    // zlib.decompress raises on a bad stream or checksum, which gives a nonzero exit code;
    // stdout.buffer keeps the bytes free of text encoding.
    const test::ProcessResult r =
        test::run_process(kPython, {"-c",
                                    "import sys, zlib; sys.stdout.buffer.write(zlib.decompress("
                                    "open(sys.argv[1], 'rb').read()))",
                                    dir + "/in.z"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string(inputs[k].begin(), inputs[k].end())) << "input " << k;
    // Index 3 is runs, by the order of the pushes above.
    if (k == 3) {
      EXPECT_LT(z.size(), inputs[k].size() / 20) << "runs compress";
    }
  }
  std::filesystem::remove_all(dir);
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::string> texts;
  std::string rgb;
};

Decoded decode(std::span<const std::uint8_t> png) {
  const std::string dir = test::make_temp_dir();
  write_bytes(dir + "/p.png", png);
  const test::ProcessResult r = test::run_process(
      kPython, {PELNORO_SOURCE_DIR "/tests/map/read_png.py", dir + "/p.png", dir + "/p.rgb"});
  // EXPECT, since ASSERT returns without a value and cannot be used in a function that returns
  // one.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Decoded d;
  std::istringstream out(r.out);
  out >> d.width >> d.height;
  std::string line;
  // Takes the rest of the size line; without it the first text would be an empty string.
  std::getline(out, line);
  while (std::getline(out, line)) d.texts.push_back(line);
  d.rgb = test::read_file(dir + "/p.rgb");
  std::filesystem::remove_all(dir);
  return d;
}

TEST(Png, RoundTrip) {
  constexpr int kWidth = 37, kHeight = 11;
  std::vector<std::uint8_t> rgb(kWidth * kHeight * 3);
  // The pattern repeats after 251 bytes and a row has 37 * 3 = 111, so no two of the 11 rows are
  // alike and a misplaced row shows.
  for (std::size_t k = 0; k < rgb.size(); ++k) rgb[k] = static_cast<std::uint8_t>(k * 7 % 251);
  const TextChunk texts[] = {{"one", "first"}, {"two words", "?args=1,2&map=a,b,0,1,0,1"}};
  const Decoded d = decode(encode_png(kWidth, kHeight, rgb, texts));
  EXPECT_EQ(d.width, kWidth);
  EXPECT_EQ(d.height, kHeight);
  EXPECT_EQ(d.texts, (std::vector<std::string>{"tEXt one=first",
                                               "tEXt two words=?args=1,2&map=a,b,0,1,0,1"}));
  EXPECT_EQ(d.rgb, std::string(rgb.begin(), rgb.end()));
}

// The saved picture: the map's pixels in their colours, the legend below
// on its white paper, the link in its text chunk.
TEST(MapPicture, PixelsLegendAndLink) {
  const ArgumentTexts texts{"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"};
  constexpr int kSize = 48;
  const MapJob job = make_job(initial_view(), texts, kSize);
  std::vector<Record> records(kSize * kSize);
  QuietRun q;
  survey(job, 0, records, q);
  for (const Measure m : {Measure::sound, Measure::pitch}) {
    const std::string link = view_link("", texts, job.view, m == Measure::sound ? "" : "pitch");
    const std::vector<std::uint8_t> png = map_png(kSize, m, records, link);
    const Decoded d = decode(png);
    // The sizes must hold before the loops below index into d.rgb.
    ASSERT_EQ(d.width, kSize);
    ASSERT_EQ(d.height, kSize + legend_height(m, kSize));
    EXPECT_GT(legend_height(m, kSize), 40);
    EXPECT_EQ(d.texts, std::vector<std::string>{"tEXt pelnoro link=" + link});
    for (int j = 0; j < kSize; ++j) {
      for (int i = 0; i < kSize; ++i) {
        const Rgb want = colour_of(from_record(records[j * kSize + i]), m);
        // Rows lie one after another, three bytes a pixel: i = 2, j = 1 starts at (48 + 2) * 3 =
        // 150.
        const std::size_t at = (static_cast<std::size_t>(j) * kSize + i) * 3;
        const Rgb got{std::uint8_t(d.rgb[at]), std::uint8_t(d.rgb[at + 1]),
                      std::uint8_t(d.rgb[at + 2])};
        ASSERT_EQ(got, want) << i << "," << j;
      }
    }
    // The legend's first row is paper; some of it is ink.
    const std::size_t legend_start = std::size_t{kSize} * kSize * 3;
    EXPECT_EQ(d.rgb.substr(legend_start, kSize * 3), std::string(kSize * 3, '\xFF'));
    // The search starts at the legend, so black pixels in the map do not count.
    EXPECT_NE(d.rgb.find(std::string(3, '\0'), legend_start), std::string::npos);
  }
}

}  // namespace
}  // namespace pelnoro::map
