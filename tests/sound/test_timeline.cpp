#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "sound/audio.h"
#include "sound/timeline.h"

namespace pelnoro::sound {
namespace {

constexpr std::uint32_t kRateHz = 48000;
const volatile std::sig_atomic_t kNoStop = 0;

// Takes the samples as the run goes, like a file.
class Capture final : public Output {
 public:
  explicit Capture(std::vector<float>* samples) : samples_(samples) {}
  std::uint32_t sample_rate_hz() const override { return kRateHz; }
  OutputResult on_samples(std::span<const float> samples, const StopFlag&) override {
    samples_->insert(samples_->end(), samples.begin(), samples.end());
    return {};
  }
  AudioStatus finish(bool, const StopFlag&) override { return {}; }

 private:
  std::vector<float>* samples_;
};

// Tones on random divisors with random lengths, as the player drives the
// ports (a few with the speaker left as it was, a few with no wait at all).
void play_random_tones(unsigned seed) {
  std::mt19937 random(seed);
  for (int tone = 0; tone < 40; ++tone) {
    const auto divisor =
        static_cast<std::uint16_t>(std::uniform_int_distribution<>(1, 65535)(random));
    if (random() % 5 != 0) {
      const std::uint8_t bits = port_in(kPortSpeaker);
      if ((bits & 3) == 0) {
        port_out(kPortSpeaker, bits | 3);
        port_out(kPortTimerControl, 0xB6);
      }
      port_out(kPortTimer2Count, static_cast<std::uint8_t>(divisor & 0xFF));
      port_out(kPortTimer2Count, static_cast<std::uint8_t>(divisor >> 8));
    }
    const auto ms = static_cast<std::uint16_t>(std::uniform_int_distribution<>(0, 600)(random));
    EXPECT_EQ(audio_wait_ms(ms, kNoStop), WaitEnd::elapsed);
    port_out(kPortSpeaker, port_in(kPortSpeaker) & ~3);
  }
}

std::vector<float> render_all(const SoundTimeline& timeline, std::size_t block) {
  TimelineRenderer renderer(timeline, kRateHz);
  std::vector<float> out;
  std::vector<float> chunk(block);
  while (std::size_t k = renderer.render(chunk))
    out.insert(out.end(), chunk.begin(), chunk.begin() + k);
  EXPECT_EQ(out.size(), renderer.length_samples());
  return out;
}

TEST(Timeline, RendersTheSamplesOfARunThatTookThem) {
  for (unsigned seed : {1u, 2u, 3u}) {
    std::vector<float> during_run;
    ASSERT_TRUE(audio_open_output({std::make_unique<Capture>(&during_run), ""}).ok);
    play_random_tones(seed);
    ASSERT_TRUE(audio_close(true).ok);

    SoundTimeline timeline;
    ASSERT_TRUE(audio_open_output({record_timeline(&timeline), ""}).ok);
    play_random_tones(seed);
    ASSERT_TRUE(audio_close(true).ok);

    ASSERT_FALSE(during_run.empty());
    for (std::size_t block : {128, 4096, 100000}) {
      EXPECT_EQ(render_all(timeline, block), during_run) << "seed " << seed << ", block " << block;
    }
  }
}

// Tones of random pitch, evenly spread over the octaves from 18 Hz to the
// band's top, so that many edges fall just before any point in time; a few
// go on with a new divisor in the same period, some with the speaker off.
SoundTimeline random_pitches(unsigned seed) {
  std::mt19937 random(seed);
  SoundTimeline timeline;
  std::uint64_t time_ms = 0;
  std::uint32_t restarts = 0;
  for (int tone = 0; tone < 60; ++tone) {
    const double octaves = std::uniform_real_distribution<>(0, 11)(random);
    const auto period_ticks = static_cast<std::uint32_t>(65535 / std::exp2(octaves));
    if (random() % 4 != 0) ++restarts;
    timeline.changes.push_back(
        {time_ms, SpeakerSound{true, random() % 6 != 0, period_ticks, restarts}});
    time_ms += std::uniform_int_distribution<>(1, 120)(random);
  }
  timeline.changes.push_back({time_ms, SpeakerSound{}});
  timeline.end_ms = time_ms + 7;
  return timeline;
}

// From any time on, a renderer that skipped to it gives the samples of one
// that rendered from the start: at each change (with the edges before it
// still ringing into it), between them, and at and past the end.
TEST(Timeline, SkipsToATimeWithTheSamplesOfTheWholeRender) {
  for (unsigned seed : {4u, 5u}) {
    const SoundTimeline timeline = random_pitches(seed);
    const std::vector<float> whole = render_all(timeline, 4096);
    std::vector<std::uint64_t> times{0, 1, timeline.end_ms - 1, timeline.end_ms,
                                     timeline.end_ms + 5};
    for (const SoundChange& change : timeline.changes) {
      times.push_back(change.time_ms);
      times.push_back(change.time_ms + 1);
    }
    for (std::uint64_t time_ms : times) {
      TimelineRenderer renderer(timeline, kRateHz);
      renderer.skip_to_ms(time_ms);
      std::vector<float> rest;
      std::vector<float> chunk(1000);
      while (std::size_t k = renderer.render(chunk))
        rest.insert(rest.end(), chunk.begin(), chunk.begin() + k);
      const std::size_t first = std::min<std::size_t>(time_ms * 48, whole.size());
      ASSERT_EQ(rest.size(), whole.size() - first)
          << "seed " << seed << ", from " << time_ms << " ms";
      EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + std::ptrdiff_t(first)))
          << "seed " << seed << ", from " << time_ms << " ms";
    }
  }
}

TEST(Timeline, KeepsTheCallsAndTheEnd) {
  SoundTimeline timeline;
  ASSERT_TRUE(audio_open_output({record_timeline(&timeline), ""}).ok);
  note_speaker_tone(520);
  EXPECT_EQ(audio_wait_ms(150, kNoStop), WaitEnd::elapsed);
  note_speaker_off();
  note_speaker_tone(8);
  EXPECT_EQ(audio_wait_ms(123, kNoStop), WaitEnd::elapsed);
  note_speaker_off();
  ASSERT_TRUE(audio_close(true).ok);
  ASSERT_EQ(timeline.calls.size(), 4u);
  EXPECT_EQ(timeline.calls[0].time_ms, 0u);
  EXPECT_EQ(timeline.calls[0].call.hz, 520);
  EXPECT_EQ(timeline.calls[2].time_ms, 150u);
  EXPECT_EQ(timeline.calls[2].call.kind, SpeakerCallKind::tone);
  EXPECT_EQ(timeline.calls[3].time_ms, 273u);
  EXPECT_EQ(timeline.calls[3].call.kind, SpeakerCallKind::off);
  EXPECT_EQ(timeline.end_ms, 273u);
  EXPECT_EQ(TimelineRenderer(timeline, kRateHz).length_samples(), 273u * 48);
}

TEST(Timeline, ARunWithoutWaitsHasNoSamples) {
  SoundTimeline timeline;
  ASSERT_TRUE(audio_open_output({record_timeline(&timeline), ""}).ok);
  ASSERT_TRUE(audio_close(true).ok);
  EXPECT_EQ(render_all(timeline, 128).size(), 0u);
}

}  // namespace
}  // namespace pelnoro::sound
