/*
 * Judges the square-wave synthesiser by its samples: tones are rendered, the onset is skipped, and
 * the rest is measured for aliases, pitch, DC and peak. A sound must be set before the samples
 * that follow it are asked for, and the rendering helpers then call until 0 comes back. The
 * block-size test replays one list of sound changes with different buffers and compares the
 * results exactly. The step table, the sine and the 16-bit conversion are checked on their own.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "sound/spectrum.h"
#include "sound/step_table.h"
#include "sound/synth.h"

namespace pelnoro::sound {
namespace {

// A steady square of the given divisor from time 0, ms long.
std::vector<float> render_tone(std::uint32_t rate_hz, std::uint32_t divisor, std::uint64_t ms) {
  SquareSynth synth(rate_hz);
  synth.set_sound(0, SpeakerSound{true, true, divisor, 1});
  std::vector<float> out(SquareSynth::samples_before(ms, rate_hz));
  std::size_t got = 0;
  while (std::size_t k = synth.render_end(ms, std::span<float>(out).subspan(got))) got += k;
  EXPECT_EQ(got, out.size());
  return out;
}

// Skips the tone's onset, whose click is not part of the steady wave.
std::span<const float> steady(const std::vector<float>& x) {
  // The result is a view into x, so x must outlive it and hold at least 1000 samples.
  return std::span<const float>(x).subspan(1000);
}

struct AliasCase {
  std::uint32_t rate_hz;
  std::uint32_t divisor;
};

TEST(SquareSynth, AliasProductsStayBelowMinus60dB) {
  const AliasCase cases[] = {
      {48000, 59659},  // 20 Hz
      {48000, 2294},   // 520 Hz
      {48000, 200},    // 5966 Hz
      {48000, 99},     // 12052 Hz, odd count
      {48000, 61},     // 19560 Hz, near the top of the band
      {44100, 239},    // 4992 Hz
      {44100, 67},     // 17809 Hz
  };
  for (const auto& c : cases) {
    const auto x = render_tone(c.rate_hz, c.divisor, 1600);
    const double f0 = double(kTimerInputHz) / c.divisor;
    const auto m = testing::measure_aliases(steady(x), c.rate_hz, f0);
    EXPECT_LT(m.worst_db, -60) << c.divisor << " at " << c.rate_hz << " Hz: " << m.worst_hz;
    // A floor on the fundamental too, so that a tone rendered far too faint cannot pass on its low
    // aliases alone.
    EXPECT_GT(m.fundamental_db, -8) << c.divisor;  // 4/pi of the level 0.35: -7.0 dB
  }
}

// The control for the alias test: a square sampled without band limiting must read above -30 dB,
// or a pass at -60 dB would prove nothing about the synthesiser.
TEST(SquareSynth, MeasureSeesTheAliasesOfAPointSampledSquare) {
  constexpr double kRateHz = 48000;
  const double f0 = double(kTimerInputHz) / 200;
  std::vector<float> naive(1 << 16);
  for (std::size_t i = 0; i < naive.size(); ++i) {
    naive[i] = std::sin(2 * std::numbers::pi * f0 * double(i) / kRateHz) >= 0 ? 0.35f : -0.35f;
  }
  EXPECT_GT(testing::measure_aliases(naive, kRateHz, f0).worst_db, -30);
}

TEST(SquareSynth, FrequencyIsTheTimerClockOverTheDivisor) {
  for (std::uint32_t divisor : {59659u, 2294u, 1193u, 239u, 61u}) {
    const auto x = render_tone(48000, divisor, 1000);
    double first = -1;
    double last = 0;
    int crossings = 0;
    for (std::size_t i = 1000; i < x.size(); ++i) {
      if (x[i - 1] < 0 && x[i] >= 0) {
        // The crossing is placed between samples by a straight line: from -0.1 to 0.3 the fraction
        // is -0.1 / -0.4 = 0.25 of a sample after i - 1.
        last = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
        if (first < 0) first = last;
        ++crossings;
      }
    }
    ASSERT_GT(crossings, 1) << divisor;
    // N crossings enclose N - 1 periods: three crossings spread over 96 samples give 2 * 48000 /
    // 96 = 1000 Hz.
    const double measured_hz = (crossings - 1) * 48000.0 / (last - first);
    const double expected_hz = double(kTimerInputHz) / divisor;
    EXPECT_NEAR(measured_hz / expected_hz, 1.0, 1e-4) << divisor;
  }
}

TEST(SquareSynth, TonesBeyondTheBandAreSilent) {
  for (std::uint32_t rate : {44100u, 48000u}) {
    // Divisor 50 is about 23864 Hz, just under half of 48000, yet it must be silent as well: the
    // band ends below half the rate. The comparison is exact and includes the onset.
    for (std::uint32_t divisor : {18u, 19u, 50u}) {
      const auto x = render_tone(rate, divisor, 200);
      for (float v : x) ASSERT_EQ(v, 0.0f) << divisor << " at " << rate;
    }
  }
}

TEST(SquareSynth, WaveHasNoDcAndStaysWithinHalfScale) {
  for (std::uint32_t divisor : {2294u, 2295u, 99u}) {
    const auto x = render_tone(48000, divisor, 1000);
    // Whole periods only, from the first rising zero crossing.
    const std::size_t period_samples = std::size_t(std::lround(48000.0 * divisor / kTimerInputHz));
    // For divisor 2294 the period of 92.28 samples rounds to 92, so 47000 / 92 gives 510 periods.
    // The small remainder left by the rounding has to fit in the DC tolerance.
    const std::size_t periods = (x.size() - 1000) / period_samples;
    double sum = 0;
    float peak = 0;
    for (std::size_t i = 1000; i < 1000 + periods * period_samples; ++i) {
      sum += x[i];
      peak = std::max(peak, std::abs(x[i]));
    }
    EXPECT_LT(std::abs(sum / double(periods * period_samples)), 2e-3) << divisor;
    EXPECT_LE(peak, 0.5f) << divisor;
  }
}

// Renders a few tones and switches, handing out at most block samples a call.
std::vector<float> render_in_blocks(std::size_t block) {
  SquareSynth synth(48000);
  struct Event {
    std::uint64_t ms;
    SpeakerSound sound;
  };
  const Event events[] = {{0, {true, true, 2294, 1}},  {150, {true, false, 2294, 1}},
                          {151, {true, true, 59, 1}},  {300, {true, true, 19, 2}},
                          {301, {false, false, 0, 2}}, {302, {true, true, 5000, 3}}};
  std::vector<float> out;
  std::vector<float> chunk(block);
  auto drain = [&](auto render) {
    while (std::size_t k = render(std::span<float>(chunk)))
      out.insert(out.end(), chunk.begin(), chunk.begin() + k);
  };
  for (std::size_t i = 0; i < std::size(events); ++i) {
    synth.set_sound(events[i].ms, events[i].sound);
    // Each sound is rendered only up to the next change, as with 150 to 151 ms, and the last one
    // up to 450 ms.
    const std::uint64_t until = i + 1 < std::size(events) ? events[i + 1].ms : 450;
    drain([&](std::span<float> to) { return synth.render(until, to); });
  }
  drain([&](std::span<float> to) { return synth.render_end(450, to); });
  return out;
}

TEST(SquareSynth, SamplesDoNotDependOnHowManyAreAskedForAtATime) {
  // 65536 is more than the 21600 samples of 450 ms, so the buffer never limits this reference
  // render.
  const std::vector<float> whole = render_in_blocks(1 << 16);
  ASSERT_EQ(whole.size(), SquareSynth::samples_before(450, 48000));
  for (std::size_t block : {1, 7, 128, 4096}) {
    EXPECT_EQ(render_in_blocks(block), whole) << block;
  }
}

TEST(StepTable, BuiltInIsTheComputedTableBitForBit) {
  // The build writes it out as text; every value must come back exactly.
  const StepTable computed = compute_step_table();
  for (int q = 0; q <= kStepPhases; ++q) {
    for (int j = 0; j < kStepTaps; ++j) {
      // Bits are compared because == would accept 0.0 for -0.0. The phase loop includes
      // kStepPhases itself, so the table has one row more than that.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(step_table()[q][j]),
                std::bit_cast<std::uint32_t>(computed[q][j]))
          << "phase " << q << ", tap " << j;
    }
  }
}

TEST(Sine, IsWithinOneUnitInTheLastPlaceOfTheLibrarySine) {
  std::vector<double> arguments{
      0.0, -0.0, 1e-300, std::numbers::pi / 2, std::numbers::pi, -std::numbers::pi, 100.0};
  for (int i = -20000; i <= 20000; ++i) arguments.push_back(i * 0.005123456789);
  for (double a : arguments) {
    const double want = std::sin(a);
    const double got = sine(a);
    // The tolerance is the gap to the next double, so it shrinks with the result: near pi, where
    // the sine is about 1e-16, the reduction of the argument must be just as fine.
    EXPECT_LE(std::abs(got - want), std::abs(std::nextafter(want, 2.0) - want)) << a;
  }
}

TEST(ToPcm16, RoundsToNearestAndClips) {
  const float in[] = {0.0f, 1.0f, -1.0f, 3.0f, -3.0f, 0.6f / 32767, -0.6f / 32767, 0.4f / 32767};
  // Clipping is symmetric: -3.0 gives -32767, not -32768.
  const std::int16_t expected[] = {0, 32767, -32767, 32767, -32767, 1, -1, 0};
  std::int16_t out[std::size(in)] = {};
  to_pcm16(in, out);
  for (std::size_t i = 0; i < std::size(in); ++i) EXPECT_EQ(out[i], expected[i]) << in[i];
}

}  // namespace
}  // namespace pelnoro::sound
