// pelnoro-map as a user runs it: its CSV and its picture against the
// program's own runs (their traces) and tables written by hand, the picture
// decoded by Python's PIL; its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "map/view.h"
#include "support/process.h"

namespace pelnoro::map {
namespace {

// One CSV record a line; fields quoted with doubled quotes inside.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  // A record is stored only when its line feed is read, so a last line without one is dropped; the
  // test then sees one row too few and stops.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    // Inside quotes, commas and line feeds belong to the field. The readouts need this: "periodic,
    // period 3, ..." is one field, not several.
    if (quoted) {
      if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') {
        field += '"';
        // Steps over the second quote of a doubled pair, which would otherwise end the field:
        // "a""b" in quotes reads as a"b.
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\n') {
      row.push_back(field);
      field.clear();
      rows.push_back(row);
      row.clear();
    } else {
      field += c;
    }
  }
  return rows;
}

// The program's own run, through its trace.
test::TracedTones traced(const std::vector<std::string>& args) {
  return test::traced_tones(PELNORO_BINARY, args);
}

using Colour = std::array<int, 3>;

// What a run is, from its trace and exit code, by the rules of the map's
// documentation (docs/map.md), as tests/web/map_native.mjs states them for
// the page: its readout, and what the colour of its pixel rests on.
struct Described {
  std::string readout;
  std::string kind;  // "periodic", "aperiodic", "silent" or "error"
  int number = 0;    // the period, or the error's code
  int distinct = 0;
  bool sounds = false;  // a tone sounds in the second half
};

// The order of the checks matters. An error outranks whatever tones were traced, and a run without
// a tone above 18 is silent before any period is sought. An empty trace also counts as silent,
// since all_of holds for no elements. Both early returns leave distinct at 0.
Described describe(const test::TracedTones& run) {
  Described d;
  const std::vector<std::uint16_t>& hz = run.hz;
  if (run.exit_code != 0) {
    d.kind = "error";
    d.number = run.exit_code;
    d.readout = "run-time error " + std::to_string(run.exit_code);
    return d;
  }
  if (std::all_of(hz.begin(), hz.end(), [](int f) { return f <= 18; })) {
    d.kind = "silent";
    d.readout = "silent";
    return d;
  }
  // Works on a copy: std::unique drops only neighbours that are equal, so it needs sorted tones,
  // while the search for a period below needs them in the order played.
  std::vector<std::uint16_t> sorted = hz;
  std::sort(sorted.begin(), sorted.end());
  d.distinct = static_cast<int>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
  const std::string tones =
      std::to_string(d.distinct) + " distinct tone" + (d.distinct == 1 ? "" : "s");
  const std::size_t n = hz.size();
  std::vector<int> sounding;
  // The second half begins at n / 2, rounded down: of 101 tones it holds numbers 50 to 100, which
  // is 51 tones.
  for (std::size_t i = n / 2; i < n; ++i) {
    if (hz[i] > 18) sounding.push_back(hz[i]);
  }
  std::sort(sounding.begin(), sounding.end());
  d.sounds = !sounding.empty();
  // The list is sorted, so its ends are the lowest and highest tone. The median is a tone that
  // sounded, never a mean: of four tones it is the second, index (4 - 1) / 2 = 1.
  const std::string pitch = sounding.empty()
                                ? "no tone sounds in the second half"
                                : std::to_string(sounding.front()) + "\u2013" +
                                      std::to_string(sounding.back()) + " Hz, median " +
                                      std::to_string(sounding[(sounding.size() - 1) / 2]) + " Hz";
  // Tries the shortest period first, so a run of period 2 is not reported as 4. Keeping p at or
  // below n / 2 keeps hz[i - p] inside the list. A run of a single tone still tries p = 1 and,
  // with nothing to compare, has period 1.
  for (std::size_t p = 1; p <= std::min<std::size_t>(64, std::max<std::size_t>(1, n / 2)); ++p) {
    bool repeats = true;
    for (std::size_t i = n / 2; i < n && repeats && n > 1; ++i) repeats = hz[i] == hz[i - p];
    if (!repeats) continue;
    // Walks back from the end while each tone equals the one p later. For 5, 9, 7, 7, 7, 7 with p
    // = 1, t goes from 5 down to 2 and stops because tone 1 is 9: periodic from tone 2, counted
    // from 0.
    std::size_t t = n - p;
    while (t > 0 && hz[t - 1 + p] == hz[t - 1]) --t;
    d.kind = "periodic";
    d.number = static_cast<int>(p);
    d.readout = "periodic, period " + std::to_string(p) + ", " + tones + "; " + pitch +
                "; periodic from tone " + std::to_string(t);
    return d;
  }
  // A run that repeats with a period above 64, or settles only after its middle, ends here too.
  d.kind = "aperiodic";
  d.readout = "aperiodic, " + tones + "; " + pitch;
  return d;
}

// The sound colours as the page's script computed them before the core
// did (data/sound_colours.txt): "KIND NUMBER DISTINCT R G B".
std::map<std::string, Colour> sound_table() {
  std::map<std::string, Colour> table;
  std::ifstream in(PELNORO_SOURCE_DIR "/tests/map/data/sound_colours.txt");
  std::string kind;
  int number, distinct;
  Colour c;
  // Reading stops at the end or at the first entry that does not parse. The key joins the first
  // three columns, as in "periodic 3 3".
  while (in >> kind >> number >> distinct >> c[0] >> c[1] >> c[2]) {
    table[kind + " " + std::to_string(number) + " " + std::to_string(distinct)] = c;
  }
  return table;
}

// The colour a run's pixel must have, where a table says it: errors and
// silence under every measure, the other sound colours where the table
// holds the run's class, and the scales' grey for a run they say nothing of.
std::optional<Colour> expected_colour(const Described& d, const std::string& measure) {
  // Static, so the file is read once, at the first call.
  static const std::map<std::string, Colour> table = sound_table();
  constexpr Colour kNoValue{168, 168, 168};
  if (d.kind == "error" || d.kind == "silent") {
    // at() throws when the row is missing, so a gap in the table for an error or for silence fails
    // the test. The last part of the key is 0 because describe() counts no tones for these kinds.
    return table.at(d.kind + " " + std::to_string(d.number) + " 0");
  }
  // A class the table lacks gives no colour, and the caller then skips the comparison.
  if (measure == "sound") {
    const auto at = table.find(d.kind + " " + std::to_string(d.kind == "periodic" ? d.number : 0) +
                               " " + std::to_string(d.distinct));
    return at == table.end() ? std::nullopt : std::optional(at->second);
  }
  if ((measure == "pitch" || measure == "range") && !d.sounds) return kNoValue;
  if (measure == "settling" && d.kind != "periodic") return kNoValue;
  // Pixels with a value on a scale have no colour written down here; the test only compares them
  // with each other.
  return std::nullopt;
}

struct ToolCase {
  std::string view;
  std::string measure;
  std::vector<std::string> texts;
  std::string link;  // the page's link for the view, written by hand
};

// Draws a small map with the tool, then takes sample pixels and runs the main program with the
// nine arguments the CSV gives for each. The readout and colour expected come from that run's
// trace, not from the tool.
TEST(PelnoroMap, CsvIsTheProgramsRuns) {
  // The first link has neither map nor colour because its view and measure are the defaults. The
  // last view writes 1e5 where its link has 100000.
  const std::vector<ToolCase> cases = {
      {"a,b,-2,2,-2,2",
       "sound",
       {"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"},
       "?args=1,-1.1,1,1,1,6,100,9.42477,0"},
      {"x0,m,-3,3,0,4",
       "pitch",
       {"1", "-1.1", "1", "1", "1", "6", "150", "9.42477", "1"},
       "?args=1,-1.1,1,1,1,6,150,9.42477,1&map=x0,m,-3,3,0,4&colour=pitch"},
      {"c,x2,0.9,1.1,5,7",
       "settling",
       {"0.5", "0.3", "-0.7", "1", "2", "3", "200", "2", "0"},
       "?args=0.5,0.3,-0.7,1,2,3,200,2,0&map=c,x2,0.9,1.1,5,7&colour=settling"},
      {"a,x1,-1,1,-1e5,1e5",
       "distinct",
       {"1", "1", "1", "0", "0", "1", "60", "30", "0"},
       "?args=1,1,1,0,0,1,60,30,0&map=a,x1,-1,1,-100000,100000&colour=distinct"},
  };
  constexpr int kSize = 10;
  // The fixed seed makes every run check the same pixels.
  std::mt19937 random(2024);
  const std::string dir = test::make_temp_dir();
  for (const ToolCase& c : cases) {
    std::vector<std::string> args{"--size", std::to_string(kSize), "--colour", c.measure,
                                  "--csv",  dir + "/map.csv",      "-o",       dir + "/map.png",
                                  c.view};
    args.insert(args.end(), c.texts.begin(), c.texts.end());
    const test::ProcessResult r = test::run_process(PELNORO_MAP_BINARY, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress line without a terminal
    const auto rows = parse_csv(test::read_file(dir + "/map.csv"));
    // An ASSERT, because the samples below index rows by pixel number.
    ASSERT_EQ(rows.size(), std::size_t{kSize * kSize}) << c.view;
    const test::DecodedPng png = test::decode_png(dir + "/map.png");
    ASSERT_TRUE(png.valid) << c.view;
    EXPECT_EQ(png.width, kSize);
    EXPECT_GT(png.height, kSize);  // the legend below
    EXPECT_EQ(png.texts, (std::map<std::string, std::string>{{"pelnoro link", c.link}}));
    const View view = *parse_view(c.view);
    ArgumentTexts texts;
    std::copy(c.texts.begin(), c.texts.end(), texts.begin());
    const PixelTexts pixels = pixel_texts(view, kSize);
    std::map<std::string, Colour> colour_of_readout;
    for (int sample = 0; sample < 6; ++sample) {
      // Pixels are numbered row by row from the top: 37 is column 7 of row 3.
      const int pixel = static_cast<int>(random() % (kSize * kSize));
      const std::vector<std::string>& row = rows[static_cast<std::size_t>(pixel)];
      ASSERT_EQ(row.size(), 12u);
      EXPECT_EQ(row[0], std::to_string(pixel % kSize));
      EXPECT_EQ(row[1], std::to_string(pixel / kSize));
      const ArgumentTexts want = pixel_arguments(view, pixels, texts, pixel % kSize, pixel / kSize);
      // Columns 0 and 1 hold the position, 2 to 10 the arguments and 11 the readout.
      const std::vector<std::string> nine(row.begin() + 2, row.begin() + 11);
      EXPECT_EQ(nine, std::vector<std::string>(want.begin(), want.end()));
      const Described d = describe(traced(nine));
      EXPECT_EQ(row[11], d.readout) << command_tail(want);
      // The picture is as wide as the map and the legend lies below it, so the pixel's number also
      // finds its three bytes: pixel 37 starts at 111.
      const std::size_t at = static_cast<std::size_t>(pixel) * 3;
      // The cast keeps a byte such as 168 from being read as -88 where the stored element is
      // signed.
      const Colour got{static_cast<unsigned char>(png.rgb[at]),
                       static_cast<unsigned char>(png.rgb[at + 1]),
                       static_cast<unsigned char>(png.rgb[at + 2])};
      if (const std::optional<Colour> colour = expected_colour(d, c.measure)) {
        EXPECT_EQ(got, *colour) << command_tail(want) << ": " << d.readout;
      }
      // Runs alike are coloured alike.
      const auto [same, fresh] = colour_of_readout.emplace(d.readout, got);
      // emplace() leaves the first colour in place when the readout is already known, so later
      // samples are compared with it.
      EXPECT_TRUE(fresh || same->second == got) << d.readout;
    }
  }
  std::filesystem::remove_all(dir);
}

// After --, a text that looks like an option is an argument.
TEST(PelnoroMap, LinkBase) {
  const std::string dir = test::make_temp_dir();
  const test::ProcessResult r =
      test::run_process(PELNORO_MAP_BINARY, {"--size", "4", "--link-base", "https://example.org/p/",
                                             "-o", dir + "/m.png", "--", "a,b,0,1,0,1", "--x", "1",
                                             "1", "1", "1", "1", "5", "2", "0"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  using namespace std::string_literals;
  // The s suffix keeps the zero byte between keyword and link; as a plain C string the text would
  // end there.
  EXPECT_NE(
      test::read_file(dir + "/m.png")
          .find("pelnoro link\0https://example.org/p/?args=--x,1,1,1,1,1,5,2,0&map=a,b,0,1,0,1"s),
      std::string::npos);
  std::filesystem::remove_all(dir);
}

struct BadCase {
  std::vector<std::string> args;
  const char* says;
};

TEST(PelnoroMap, BadCommandLinesGetOneLineAndExitCode2) {
  const std::vector<std::string> nine{"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"};
  // Puts the options and the view in front of nine good arguments, so that only the front can be
  // at fault.
  auto with = [&](std::vector<std::string> front) {
    front.insert(front.end(), nine.begin(), nine.end());
    return front;
  };
  const std::string dir = test::make_temp_dir();
  const std::string out = dir + "/m.png";
  const std::vector<BadCase> cases = {
      {with({"-o", out, "a,a,-2,2,-2,2"}), "bad view 'a,a,-2,2,-2,2'"},
      {with({"-o", out, "a,b,2,-2,-2,2"}), "bad view"},
      {with({"-o", out, "n,b,-2,2,-2,2"}), "bad view"},
      {with({"-o", out, "a,b,-2,2,-2"}), "bad view"},
      {with({"--colour", "loudness", "-o", out, "a,b,-2,2,-2,2"}), "bad measure 'loudness'"},
      {with({"--size", "0", "-o", out, "a,b,-2,2,-2,2"}), "bad size '0'"},
      {with({"--size", "12x", "-o", out, "a,b,-2,2,-2,2"}), "bad size '12x'"},
      {with({"--size", "100000", "-o", out, "a,b,-2,2,-2,2"}), "bad size"},
      {with({"a,b,-2,2,-2,2"}), "-o FILE.png"},
      {{"-o", out, "a,b,-2,2,-2,2", "1", "2"}, "nine arguments"},
      {with({"--sise", "8", "-o", out, "a,b,-2,2,-2,2"}), "unknown option '--sise'"},
  };
  for (const BadCase& c : cases) {
    const test::ProcessResult r = test::run_process(PELNORO_MAP_BINARY, c.args);
    EXPECT_EQ(r.exit_code, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Counting line feeds checks both that the message ends its line and that no second line
    // follows.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The cases share one path, so this must hold after each of them.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  const test::ProcessResult help = test::run_process(PELNORO_MAP_BINARY, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: pelnoro-map [--size N] [--colour MEASURE] [--csv FILE]"),
            std::string::npos);
  // A picture that cannot be written: exit code 1, and nothing left behind.
  const test::ProcessResult r = test::run_process(
      PELNORO_MAP_BINARY, with({"--size", "2", "-o", dir + "/no/m.png", "a,b,-2,2,-2,2"}));
  // The command line is good but the directory "no" does not exist, which gives 1 rather than the
  // 2 of a bad command line.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot write the picture"), std::string::npos) << r.err;
  // Checks the whole directory, so a leftover under another name is found as well.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pelnoro::map
