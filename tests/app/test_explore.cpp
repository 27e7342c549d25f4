#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "app/classify.h"
#include "app/explore.h"
#include "app/program.h"
#include "numeric/convert.h"
#include "support/process.h"

namespace pelnoro {
namespace {

ArgumentTexts example() {
  return {"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"};
}

std::string joined(const ArgumentTexts& texts) {
  std::string tail;
  for (const std::string& text : texts) tail += (tail.empty() ? "" : " ") + text;
  return tail;
}

bool within(const std::string& text, const ArgumentRange& range) {
  const std::optional<Decimal> d = parse_decimal(text);
  if (!d) return false;
  // Compared in the finer of the two units.
  const int decimals = std::max(d->decimals, range.decimals);
  std::int64_t units = d->units;
  std::int64_t low = range.low;
  std::int64_t high = range.high;
  for (int k = d->decimals; k < decimals; ++k) units *= 10;
  for (int k = range.decimals; k < decimals; ++k) low *= 10, high *= 10;
  return low <= units && units <= high;
}

// Whether text lies in the lowest or the highest fifth of range.
bool in_fifth(const std::string& text, const ArgumentRange& range, bool highest) {
  const std::optional<Decimal> d = parse_decimal(text);
  if (!d) return false;
  // As a fraction of the range, in doubles: fine enough for a fifth.
  double value = double(d->units);
  for (int k = 0; k < d->decimals; ++k) value /= 10;
  double low = double(range.low), high = double(range.high);
  for (int k = 0; k < range.decimals; ++k) low /= 10, high /= 10;
  const double share = (value - low) / (high - low);
  return highest ? share >= 0.8 : share <= 0.2;
}

TEST(Decimal, ReadsAndWritesPlainDecimals) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t units;
    int decimals;
    const char* written;
  };
  const std::vector<Case> cases = {
      {"1", true, 1, 0, "1"},     {"-1.1", true, -11, 1, "-1.1"}, {"+0.050", true, 50, 3, "0.050"},
      {".5", true, 5, 1, "0.5"},  {"-0.00", true, 0, 2, "0.00"},  {"7.", true, 7, 0, "7"},
      {"", false, 0, 0, ""},      {"-", false, 0, 0, ""},         {"1e3", false, 0, 0, ""},
      {"1.2.3", false, 0, 0, ""}, {" 1", false, 0, 0, ""},        {"0.1234567891", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    const std::optional<Decimal> d = parse_decimal(c.text);
    ASSERT_EQ(d.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(d->units, c.units) << c.text;
    EXPECT_EQ(d->decimals, c.decimals) << c.text;
    EXPECT_EQ(format_decimal(*d), c.written) << c.text;
  }
}

TEST(Mutate, StepsByTheLastDecimalOrTwoPercent) {
  struct Case {
    const char* text;
    std::size_t argument;
    bool up;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"1", 0, true, "2"},             // one unit: 2 % of 1 is less
      {"-1.1", 1, false, "-1.2"},      // one unit of the tenths
      {"1.250", 2, true, "1.275"},     // 2 % of 1.25 is 25 thousandths
      {"1.25", 2, true, "1.28"},       // 2 % rounded to hundredths: 3
      {"2", 0, true, "1"},             // at the top: down instead
      {"-2.000", 0, false, "-1.960"},  // at the bottom: up instead (2 % of 2 is 40 units)
      {"9.5", 3, true, "9.7"},         // 2 % of 9.5 is 0.19: 2 tenths
      {"25", 3, false, "9"},           // clamped to 10 first, then one unit down
      {"0", 4, true, "1"},
  };
  ExploreRng rng(1);
  for (const Case& c : cases) {
    EXPECT_EQ(mutate_text(c.text, kExploreRanges[c.argument], c.up, rng), c.want) << c.text;
  }
  // No plain decimal: drawn anew, within range.
  for (int k = 0; k < 20; ++k)
    EXPECT_TRUE(within(mutate_text("1e3", kExploreRanges[0], true, rng), kExploreRanges[0]));
}

TEST(Random, DrawsEveryArgumentWithinItsRange) {
  ExploreRng rng(7);
  std::array<bool, kArgumentCount> lowest{}, highest{};
  for (int draw = 0; draw < 2000; ++draw) {
    for (std::size_t k = 0; k < kArgumentCount; ++k) {
      const ArgumentRange& range = kExploreRanges[k];
      const std::string text = random_text(range, rng);
      EXPECT_TRUE(within(text, range)) << text;
      lowest[k] = lowest[k] || in_fifth(text, range, false);
      highest[k] = highest[k] || in_fifth(text, range, true);
      const std::optional<Decimal> d = parse_decimal(text);
      ASSERT_TRUE(d);
      EXPECT_LE(d->decimals, range.decimals) << text;
      EXPECT_FALSE(d->decimals > 0 && d->units % 10 == 0) << text << ": trailing zero";
    }
  }
  for (std::size_t k = 0; k < kArgumentCount; ++k) {
    EXPECT_TRUE(lowest[k] && highest[k]) << "argument " << k << " reaches its lowest fifth: "
                                         << lowest[k] << ", its highest: " << highest[k];
  }
}

// Many presses in a row, each from the last, with locks: locked fields keep
// their texts, Mutate moves at least one of the fields it may, every text
// stays in range, every run is worth hearing as the quiet run classifies
// it, and each mode finds a run on most presses.
TEST(Explore, KeepsLocksRangesAndTheClassRule) {
  ArgumentTexts texts = example();
  texts[7] = "5";  // in Mutate's ranges from the start
  QuietRun run;
  ExploreRng locks(99);
  int presses[2] = {0, 0};
  int found[2] = {0, 0};
  for (int press = 0; press < 1000; ++press) {
    const ExploreMode mode = press % 3 == 0 ? ExploreMode::random : ExploreMode::mutate;
    const auto locked = static_cast<std::uint16_t>(locks.next() & locks.next() & 0x1ff);
    const ExploreResult r =
        explore(mode, texts, locked, static_cast<std::uint64_t>(press) * 31 + 5);
    ASSERT_GE(r.draws, 1);
    ASSERT_LE(r.draws, kExploreDraws);
    const bool random = mode == ExploreMode::random;
    // With a to x2 all locked, Mutate has nothing to move.
    if (random || (locked & 0x3f) != 0x3f) ++presses[random];
    if (!r.texts) continue;
    ++found[random];
    bool moved = false;
    for (std::size_t k = 0; k < kArgumentCount; ++k) {
      const bool changes = !((locked >> k) & 1u) && (random || k < kMutatedCount);
      if (!changes) {
        EXPECT_EQ((*r.texts)[k], texts[k]) << "argument " << k;
      }
      moved = moved || (*r.texts)[k] != texts[k];
      EXPECT_TRUE(within((*r.texts)[k], kExploreRanges[k])) << (*r.texts)[k];
    }
    if (!random) {
      EXPECT_TRUE(moved) << "Mutate kept " << joined(texts);
    }
    quiet_run(joined(*r.texts), run);
    // Worth hearing, by the rule itself rather than by worth_hearing: it
    // sounds, ends without a run-time error, and does not settle on one tone.
    const RunClass c = classify_run(run.hz, run.exit_code);
    EXPECT_TRUE(c.kind != RunKind::silent && c.kind != RunKind::error &&
                !(c.kind == RunKind::periodic && c.period == 1))
        << joined(*r.texts);
    texts = *r.texts;
  }
  // Measured: every press here finds a run (Random 334 of 334, Mutate 666
  // of 666); nine in ten leaves room for a change of the draws, and none for
  // a mode that seldom finds one.
  for (const bool random : {false, true}) {
    EXPECT_GE(found[random] * 10, presses[random] * 9)
        << (random ? "Random" : "Mutate") << " found " << found[random] << " runs in "
        << presses[random] << " presses";
  }
}

// Over presses with a fixed set of seeds, Random's texts reach both the
// lowest and the highest fifth of every argument's range, and no two seeds
// give the same texts.
TEST(Random, SpreadsOverEveryRangeAndDiffersFromSeedToSeed) {
  constexpr int kPresses = 60;
  std::vector<ArgumentTexts> drawn;
  for (int seed = 1; seed <= kPresses; ++seed) {
    const ExploreResult r = explore(ExploreMode::random, example(), 0, std::uint64_t(seed));
    ASSERT_TRUE(r.texts) << "seed " << seed;
    drawn.push_back(*r.texts);
  }
  for (std::size_t k = 0; k < kArgumentCount; ++k) {
    bool lowest = false, highest = false;
    for (const ArgumentTexts& texts : drawn) {
      lowest = lowest || in_fifth(texts[k], kExploreRanges[k], false);
      highest = highest || in_fifth(texts[k], kExploreRanges[k], true);
    }
    EXPECT_TRUE(lowest && highest) << "argument " << k << ": lowest fifth " << lowest
                                   << ", highest fifth " << highest;
  }
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    for (std::size_t j = i + 1; j < drawn.size(); ++j) {
      EXPECT_NE(drawn[i], drawn[j]) << "seeds " << i + 1 << " and " << j + 1;
    }
  }
}

TEST(Explore, GivesUpAfterItsDrawsWhenNothingIsWorthHearing) {
  // n = 1: two tones at most; with every other field locked, no draw of
  // l helps, and a = b = c = 0 with x0 = x1 = 0 settles on one tone.
  const ArgumentTexts silent = {"0", "0", "0", "0", "0", "0", "1", "1", "0"};
  const ExploreResult r = explore(ExploreMode::random, silent, 0xff, 3);
  EXPECT_FALSE(r.texts);
  EXPECT_EQ(r.draws, kExploreDraws);
  // Every field a..x2 locked: Mutate has nothing to move.
  EXPECT_FALSE(explore(ExploreMode::mutate, example(), 0x3f, 3).texts);
}

TEST(Explore, IsDeterministicForASeed) {
  const ExploreResult first = explore(ExploreMode::random, example(), 0, 42);
  const ExploreResult again = explore(ExploreMode::random, example(), 0, 42);
  ASSERT_TRUE(first.texts);
  EXPECT_EQ(*first.texts, *again.texts);
  EXPECT_EQ(first.draws, again.draws);
}

// argument_errors names the arguments the program itself reports.
TEST(ArgumentErrors, NameWhatTheProgramReports) {
  const std::vector<std::string> names = {"a", "b", "c", "x0", "x1", "x2", "n", "m", "l"};
  const std::vector<std::vector<std::string>> runs = {
      {"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"},
      {"1", "-", "1", "1", "1", "6", "100", "9.42477", "0"},
      {"1e", "1", "1", "1", "1", "6", "-1", "9.42477", "0"},
      {"1", "1", "1", "1", "1", "6", "10001", "x", "0.5"},
      {"1", "1", "1", "1", "1", "6", "100", "9.42477"},
      {},
  };
  for (const auto& args : runs) {
    std::vector<const char*> argv{"pelnoro"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    const std::uint16_t errors =
        argument_errors(make_command_tail(static_cast<int>(argv.size()), argv.data()));
    const std::string dir = test::make_temp_dir();
    const test::ProcessResult r =
        test::run_process(PELNORO_BINARY, args, {{"PELNORO_AUDIO", "trace:" + dir + "/trace"}});
    const std::string out = r.out + r.err;  // the console: standard error, off a terminal
    std::filesystem::remove_all(dir);
    for (std::size_t k = 0; k < names.size(); ++k) {
      const bool reported = out.find("ERROR: " + names[k] + " should") != std::string::npos;
      EXPECT_EQ(((errors >> k) & 1u) != 0, reported)
          << names[k] << " in " << testing::PrintToString(args);
    }
  }
}

}  // namespace
}  // namespace pelnoro
