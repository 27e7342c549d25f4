#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "sound/speaker_voice.h"
#include "sound/timeline.h"

namespace pelnoro::sound {
namespace {

// Every rate a sample output takes, from its lowest to its highest.
constexpr std::uint32_t kRatesHz[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000};

TEST(SpeakerVoice, NamesTheTwoVoicesAndNothingElse) {
  EXPECT_EQ(parse_speaker_voice("ideal"), SpeakerVoice::ideal);
  EXPECT_EQ(parse_speaker_voice("small"), SpeakerVoice::small);
  for (const char* text : {"", "Small", "big", "small ", "0"}) {
    EXPECT_FALSE(parse_speaker_voice(text)) << text;
  }
}

// The gain of a steady sine through the speaker, from the power of its last
// second against the input's.
double measured_gain(double hz, std::uint32_t rate_hz) {
  SmallSpeaker speaker(rate_hz);
  constexpr double kAmplitude = 0.25;
  std::vector<float> wave(3 * rate_hz);
  for (std::size_t i = 0; i < wave.size(); ++i) {
    wave[i] =
        static_cast<float>(kAmplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate_hz));
  }
  const std::vector<float> input = wave;
  speaker.process(wave);
  double in = 0;
  double out = 0;
  for (std::size_t i = 2 * rate_hz; i < wave.size(); ++i) {
    in += double(input[i]) * input[i];
    out += double(wave[i]) * wave[i];
  }
  return std::sqrt(out / in);
}

// The curve as docs/sound.md gives it: Hz, dB at 48 kHz, dB at
// 44.1 kHz. Ten frequencies across the band: both corners, the slopes
// beyond them and the middle.
struct CurvePoint {
  double hz;
  double db_48k;
  double db_44k1;
};
constexpr CurvePoint kDocumentedCurve[] = {
    {30, -30.1, -30.1},    {60, -18.3, -18.3},    {120, -9.0, -9.0},  {250, -6.2, -6.2},
    {1000, -6.0, -6.0},    {3000, -6.8, -6.7},    {4500, -9.0, -9.0}, {8000, -17.5, -17.7},
    {12000, -26.8, -27.6}, {16000, -36.3, -38.7},
};

TEST(SpeakerVoice, ResponseWithinOneDecibelOfItsDocumentedCurve) {
  for (const CurvePoint& point : kDocumentedCurve) {
    for (const auto& [rate_hz, db] : {std::pair{48000u, point.db_48k}, {44100u, point.db_44k1}}) {
      const double measured_db = 20 * std::log10(measured_gain(point.hz, rate_hz));
      EXPECT_NEAR(measured_db, db, 1.0) << point.hz << " Hz at " << rate_hz << " Hz";
      // The table is the formula, to its last digit.
      EXPECT_NEAR(20 * std::log10(small_speaker_response(point.hz, rate_hz)), db, 0.051)
          << point.hz << " Hz at " << rate_hz << " Hz";
    }
  }
  // The corners are where they are named: 3 dB below the passband.
  const double passband = small_speaker_response(1000, 48000);
  EXPECT_NEAR(small_speaker_response(kSmallSpeakerLowHz, 48000) / passband, std::sqrt(0.5), 0.01);
  EXPECT_NEAR(small_speaker_response(kSmallSpeakerHighHz, 48000) / passband, std::sqrt(0.5), 0.01);
}

TEST(SpeakerVoice, BlocksOfAnySizeGiveTheSameSamples) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> level(-0.4f, 0.4f);
  std::vector<float> whole(20000);
  for (float& s : whole) s = level(random);
  std::vector<float> pieces = whole;
  SmallSpeaker at_once(48000);
  at_once.process(whole);
  SmallSpeaker in_blocks(48000);
  std::size_t at = 0;
  while (at < pieces.size()) {
    const std::size_t n = std::min<std::size_t>(random() % 300, pieces.size() - at);
    in_blocks.process(std::span<float>(pieces).subspan(at, n));
    at += n;
  }
  EXPECT_EQ(pieces, whole);
}

// The speaker's impulse response: the sum of its magnitudes is the most the
// output can reach for an input within +-1, reached by the input that
// follows the response's signs backwards.
double impulse_response_sum(std::uint32_t rate_hz) {
  SmallSpeaker speaker(rate_hz);
  std::vector<float> impulse(2 * rate_hz, 0.0f);
  impulse[0] = 1;
  speaker.process(impulse);
  double sum = 0;
  for (float h : impulse) sum += std::abs(double(h));
  return sum;
}

// A timeline with a change at every millisecond, the finest the program's
// waits make: the speaker switched off and on, restarted, and moved
// between the loudest tones (the lowest, whose edges stand furthest apart,
// and those near the corners of the speaker's band).
SoundTimeline worst_case_timeline(std::uint32_t seed) {
  constexpr std::uint32_t kLoudestPeriods[] = {
      65535, 62799, 9943, 1193181 / 120, 1193181 / 4500, 1193181 / 1000, 2 * (1193181 / 180)};
  std::mt19937 random(seed);
  SoundTimeline timeline;
  std::uint32_t restarts = 0;
  for (std::uint64_t ms = 0; ms < 4000; ++ms) {
    const std::uint32_t period = kLoudestPeriods[random() % std::size(kLoudestPeriods)];
    const bool audible = random() % 4 != 0;
    if (random() % 2 == 0) ++restarts;
    timeline.changes.push_back({ms, SpeakerSound{true, audible, period, restarts}});
  }
  timeline.end_ms = 4000;
  return timeline;
}

std::vector<float> render(const SoundTimeline& timeline, std::uint32_t rate_hz,
                          SpeakerVoice voice) {
  TimelineRenderer renderer(timeline, rate_hz, voice);
  std::vector<float> out(renderer.length_samples());
  std::size_t at = 0;
  while (std::size_t k = renderer.render(std::span<float>(out).subspan(at))) at += k;
  out.resize(at);
  return out;
}

float peak(const std::vector<float>& samples) {
  float p = 0;
  for (float s : samples) p = std::max(p, std::abs(s));
  return p;
}

TEST(SpeakerVoice, NoSampleBeyondFullScaleOnTheWorstCase) {
  for (std::uint32_t rate_hz : kRatesHz) {
    float ideal_peak = 0;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
      const SoundTimeline timeline = worst_case_timeline(seed);
      ideal_peak = std::max(ideal_peak, peak(render(timeline, rate_hz, SpeakerVoice::ideal)));
      const float small_peak = peak(render(timeline, rate_hz, SpeakerVoice::small));
      EXPECT_LT(small_peak, 1.0f) << rate_hz << " Hz, seed " << seed;
    }
    // Whatever the wave: the worst input within the synthesiser's peaks
    // stays within full scale too.
    const double bound = impulse_response_sum(rate_hz) * ideal_peak;
    EXPECT_LT(bound, 1.0) << rate_hz << " Hz: peaks of " << ideal_peak;
  }
}

// The synthesiser's own samples of a timeline, told of each change at its
// time, without the renderer or any voice.
std::vector<float> synthesised(const SoundTimeline& timeline, std::uint32_t rate_hz) {
  SquareSynth synth(rate_hz);
  std::vector<float> out(SquareSynth::samples_before(timeline.end_ms, rate_hz));
  std::size_t at = 0;
  for (const SoundChange& change : timeline.changes) {
    while (std::size_t k = synth.render(change.time_ms, std::span<float>(out).subspan(at))) at += k;
    synth.set_sound(change.time_ms, change.sound);
  }
  while (std::size_t k = synth.render_end(timeline.end_ms, std::span<float>(out).subspan(at))) {
    at += k;
  }
  EXPECT_EQ(at, out.size());
  return out;
}

TEST(SpeakerVoice, IdealIsTheSynthesiserAndSmallIsTheSpeakerOnIt) {
  const SoundTimeline timeline = worst_case_timeline(4);
  const std::vector<float> plain = synthesised(timeline, 48000);
  EXPECT_EQ(render(timeline, 48000, SpeakerVoice::ideal), plain);
  std::vector<float> heard = plain;
  SmallSpeaker(48000).process(heard);
  EXPECT_NE(heard, plain);
  EXPECT_EQ(render(timeline, 48000, SpeakerVoice::small), heard);
}

TEST(SpeakerVoice, FromAnyTimeOnTheSamplesOfTheWholeRun) {
  const SoundTimeline timeline = worst_case_timeline(5);
  const std::vector<float> whole = render(timeline, 48000, SpeakerVoice::small);
  for (std::uint64_t from_ms : {1u, 299u, 301u, 1234u, 3999u}) {
    TimelineRenderer renderer(timeline, 48000, SpeakerVoice::small);
    renderer.skip_to_ms(from_ms);
    const std::size_t first = renderer.rendered_samples();
    ASSERT_EQ(first, from_ms * 48);
    std::vector<float> rest(whole.size() - first);
    std::size_t at = 0;
    while (std::size_t k = renderer.render(std::span<float>(rest).subspan(at))) at += k;
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + std::ptrdiff_t(first)))
        << "from " << from_ms << " ms";
  }
}

}  // namespace
}  // namespace pelnoro::sound
