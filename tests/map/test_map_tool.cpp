// pelnoro-map as a user runs it: its CSV against the program's own runs
// (their traces), its picture against the core's, its errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "map/picture.h"
#include "map/survey.h"
#include "support/process.h"

namespace pelnoro::map {
namespace {

// One CSV record a line; fields quoted with doubled quotes inside.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  // Reads character by character, with quoted telling whether commas and line ends count as text.
  // A record is stored only at its line end, so a last line without one is dropped.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (quoted) {
      // Looks one character ahead: two quotes inside a quoted field stand for one, and the second
      // is skipped. A quote followed by anything else closes the field, so "a""b" reads as a"b.
      if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') {
        field += '"';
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

// The frequencies of a run's tones in the order played, and the code the program ended with;
// together they are what measure_run needs.
struct Traced {
  std::vector<std::uint16_t> hz;
  int exit_code;
};

// The program's own run, through its trace.
Traced traced(const std::vector<std::string>& args) {
  const std::string dir = test::make_temp_dir();
  const std::string path = dir + "/trace.txt";
  const test::ProcessResult r =
      test::run_process(PELNORO_BINARY, args, {{"PELNORO_AUDIO", "trace:" + path}});
  Traced t{{}, r.exit_code};
  std::istringstream in(test::read_file(path));
  // The trace has been read into memory by now, so its directory can go before the parsing starts.
  std::filesystem::remove_all(dir);
  long ms;
  // Each event starts with a time and a word. Only a tone is followed by a frequency to read; for
  // other words the loop goes straight on to the next time.
  for (std::string word; in >> ms >> word;) {
    if (word != "tone") continue;
    unsigned hz;
    in >> hz;
    t.hz.push_back(static_cast<std::uint16_t>(hz));
  }
  return t;
}

struct ToolCase {
  std::string view;
  std::string measure;
  std::vector<std::string> texts;
};

TEST(PelnoroMap, CsvIsTheProgramsRuns) {
  const std::vector<ToolCase> cases = {
      {"a,b,-2,2,-2,2", "sound", {"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"}},
      {"x0,m,-3,3,0,4", "pitch", {"1", "-1.1", "1", "1", "1", "6", "150", "9.42477", "1"}},
      {"c,x2,0.9,1.1,5,7", "settling", {"0.5", "0.3", "-0.7", "1", "2", "3", "200", "2", "0"}},
      {"a,x1,-1,1,-1e5,1e5", "distinct", {"1", "1", "1", "0", "0", "1", "60", "30", "0"}},
  };
  constexpr int kSize = 10;
  // The fixed seed picks the same pixels on every run, so a failure can be repeated.
  std::mt19937 random(2024);
  const std::string dir = test::make_temp_dir();
  for (const ToolCase& c : cases) {
    std::vector<std::string> args{"--size", std::to_string(kSize), "--colour", c.measure,
                                  "--csv",  dir + "/map.csv",      "-o",       dir + "/map.png",
                                  c.view};
    args.insert(args.end(), c.texts.begin(), c.texts.end());
    const test::ProcessResult r = test::run_process(PELNORO_MAP_BINARY, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Checked after the exit code, so that a failed run shows its message rather than just a text
    // that is not empty.
    EXPECT_EQ(r.err, "");  // no progress line without a terminal
    const auto rows = parse_csv(test::read_file(dir + "/map.csv"));
    // One record for each pixel and no heading line, so a pixel's number is also its index in
    // rows.
    ASSERT_EQ(rows.size(), std::size_t{kSize * kSize}) << c.view;
    const View view = *parse_view(c.view);
    ArgumentTexts texts;
    std::copy(c.texts.begin(), c.texts.end(), texts.begin());
    const PixelTexts pixels = pixel_texts(view, kSize);
    for (int sample = 0; sample < 6; ++sample) {
      // Pixels are numbered along the rows of the picture: with ten to a row, pixel 37 is column 7
      // of row 3. Six of the hundred are tried, as each one costs a full run of the program.
      const int pixel = static_cast<int>(random() % (kSize * kSize));
      const std::vector<std::string>& row = rows[static_cast<std::size_t>(pixel)];
      // Column, row, the nine arguments and the readout.
      ASSERT_EQ(row.size(), 12u);
      EXPECT_EQ(row[0], std::to_string(pixel % kSize));
      EXPECT_EQ(row[1], std::to_string(pixel / kSize));
      const ArgumentTexts want = pixel_arguments(view, pixels, texts, pixel % kSize, pixel / kSize);
      const std::vector<std::string> nine(row.begin() + 2, row.begin() + 11);
      EXPECT_EQ(nine, std::vector<std::string>(want.begin(), want.end()));
      // The arguments go to the program exactly as the CSV spells them. Measuring its trace must
      // give the readout of the last field, which ties the map's fast survey to what the program
      // really plays.
      const Traced run = traced(nine);
      EXPECT_EQ(row[11], readout(measure_run(run.hz, static_cast<std::uint16_t>(run.exit_code))))
          << command_tail(want);
    }
    // The picture is the core's for the same view, measure and size.
    const MapJob job = make_job(view, texts, kSize);
    std::vector<Record> records(kSize * kSize);
    QuietRun q;
    survey(job, 0, records, q);
    // The link names the measure only when it is not sound, which is the default; the texts stored
    // in the picture would differ otherwise.
    const Measure m = *parse_measure(c.measure);
    const std::vector<std::uint8_t> want = map_png(
        kSize, m, records, view_link("", texts, view, m == Measure::sound ? "" : c.measure));
    // Compares the whole file byte for byte, so the embedded link has to agree as well as the
    // pixels.
    EXPECT_EQ(test::read_file(dir + "/map.png"), std::string(want.begin(), want.end()));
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
  // The text after the keyword is set off by a zero byte, as PNG text chunks have it. The s suffix
  // makes a string that keeps this byte; a plain literal would end there and the search would test
  // the keyword alone. The link itself must carry --x as the first argument.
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
  // Puts the nine valid arguments behind the given front part, so that each case has just the one
  // mistake it is about.
  auto with = [&](std::vector<std::string> front) {
    front.insert(front.end(), nine.begin(), nine.end());
    return front;
  };
  const std::string dir = test::make_temp_dir();
  const std::string out = dir + "/m.png";
  // The bad views are the same axis twice, a range that runs backwards, n as an axis, and a
  // missing bound. The sizes cover zero, trailing letters and a number that is too large. Only
  // part of each message is given, enough to tell the mistakes apart.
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
    // Exactly one line end: the message must not be followed by the usage text or a second
    // complaint.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The command line has to be refused before the picture file is created. All cases share this
    // path, so a file left by one would also fail the ones after it.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // Help that was asked for is no error: it goes to standard output and the code is 0.
  const test::ProcessResult help = test::run_process(PELNORO_MAP_BINARY, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: pelnoro-map [--size N] [--colour MEASURE] [--csv FILE]"),
            std::string::npos);
  // A picture that cannot be written: exit code 1, and nothing left behind.
  const test::ProcessResult r = test::run_process(
      PELNORO_MAP_BINARY, with({"--size", "2", "-o", dir + "/no/m.png", "a,b,-2,2,-2,2"}));
  // The folder "no" does not exist, so the write must fail. This is told apart from a bad command
  // line, which gives 2.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot write the picture"), std::string::npos) << r.err;
  // Covers the refused command lines too, as they used the same directory: none of them may have
  // left a partial or temporary file.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pelnoro::map
