// The quiet run's shortcut against the whole computation, over many runs of
// random views: the same tones, ending, measures and readouts.
#include <gtest/gtest.h>

#include <random>

#include "map/survey.h"

namespace pelnoro::map {
namespace {

TEST(Shortcut, ChangesNothingButTheWork) {
  std::mt19937 random(24);
  const std::vector<ArgumentTexts> bases = {
      {"1", "-1.1", "1", "1", "1", "6", "1000", "9.42477", "0"},
      {"0.5", "0.3", "-0.7", "1", "2", "3", "3000", "2", "1"},
      {"1", "1", "1", "0", "0", "1", "400", "0.000003", "0"},
      {"-1", "0", "0", "0.5", "0.25", "0.125", "200", "1000", "0"},
  };
  QuietRun on;
  QuietRun off;
  int runs = 0;
  int shortened = 0;
  int errors = 0;
  for (int trial = 0; trial < 24; ++trial) {
    const ArgumentTexts& texts = bases[static_cast<std::size_t>(trial) % bases.size()];
    std::uniform_int_distribution<int> axis(0, static_cast<int>(kAxes.size()) - 1);
    View v;
    v.x = axis(random);
    do {
      v.y = axis(random);
    } while (v.y == v.x);
    std::uniform_real_distribution<double> centre(-3, 3);
    std::uniform_real_distribution<double> width(0.001, 6);
    const double cx = centre(random), cy = centre(random), wx = width(random), wy = width(random);
    v = clamped({v.x, v.y, cx - wx / 2, cx + wx / 2, cy - wy / 2, cy + wy / 2});
    const MapJob job = make_job(v, texts, 16);
    for (int pixel = 0; pixel < 16 * 16; ++pixel) {
      const std::string tail =
          command_tail(pixel_arguments(v, job.pixels, texts, pixel % 16, pixel / 16));
      const RunMeasures a = measure_tail(tail, on, Shortcut::on);
      const RunMeasures b = measure_tail(tail, off, Shortcut::off);
      ASSERT_EQ(on.hz, off.hz) << tail;
      ASSERT_EQ(on.exit_code, off.exit_code) << tail;
      ASSERT_EQ(a, b) << tail;
      ASSERT_EQ(readout(a), readout(b));
      ++runs;
      shortened += on.computed_to < off.computed_to;
      errors += on.exit_code != 0;
    }
  }
  // The views hold runs that settle (and are cut short), and runs that fail.
  EXPECT_GT(shortened, runs / 10);
  EXPECT_GT(errors, 0);
}

// A run that repeats from its start: the shortcut sees it within a few
// periods and copies the rest.
TEST(Shortcut, StopsSoonAfterARepeat) {
  QuietRun q;
  // m = 1 folds 0.5 + 0.5 + 0 onto itself: 0.5, 0.5, 0, 0.5, 0.5, 0, ...
  quiet_run("0 1 1 0.5 0.5 0 9000 1 0", q, Shortcut::on);
  EXPECT_LT(q.computed_to, 20);
  ASSERT_EQ(q.hz.size(), 9001u);
  QuietRun full;
  quiet_run("0 1 1 0.5 0.5 0 9000 1 0", full, Shortcut::off);
  EXPECT_EQ(full.computed_to, 9000);
  EXPECT_EQ(q.hz, full.hz);
}

TEST(Survey, IsEachPixelsRun) {
  const ArgumentTexts texts{"1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"};
  const MapJob job = make_job(initial_view(), texts, 8);
  std::vector<Record> records(64);
  QuietRun q;
  survey(job, 0, records, q);
  std::vector<Record> tail(10);
  survey(job, 54, tail, q);
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(tail[static_cast<std::size_t>(k)], records[54 + static_cast<std::size_t>(k)]);
  const std::string pixel_9 = command_tail(pixel_arguments(job.view, job.pixels, texts, 1, 1));
  // One digit tells pixels half a unit wide apart; halves round away from zero.
  EXPECT_EQ(pixel_9, "-1.3 1.3 1 1 1 6 100 9.42477 0");
  EXPECT_EQ(from_record(records[9]), measure_tail(pixel_9, q));
}

}  // namespace
}  // namespace pelnoro::map
