#include "sound/timeline.h"

#include <algorithm>

namespace pelnoro::sound {
namespace {

class TimelineRecorder final : public Output {
 public:
  explicit TimelineRecorder(SoundTimeline* timeline) : timeline_(timeline) {}

  void on_speaker_call(std::uint64_t time_ms, SpeakerCall call) override {
    timeline_->calls.push_back({time_ms, call});
  }
  void on_sound(std::uint64_t time_ms, const SpeakerSound& sound) override {
    timeline_->changes.push_back({time_ms, sound});
    timeline_->end_ms = std::max(timeline_->end_ms, time_ms);
  }
  OutputResult on_time(std::uint64_t, std::uint64_t to_ms, const StopFlag&) override {
    timeline_->end_ms = std::max(timeline_->end_ms, to_ms);
    return {};
  }
  AudioStatus finish(bool, const StopFlag&) override { return {}; }

 private:
  SoundTimeline* timeline_;
};

}  // namespace

std::unique_ptr<Output> record_timeline(SoundTimeline* timeline) {
  *timeline = SoundTimeline{};
  return std::make_unique<TimelineRecorder>(timeline);
}

TimelineRenderer::TimelineRenderer(const SoundTimeline& timeline, std::uint32_t rate_hz,
                                   SpeakerVoice voice)
    : timeline_(timeline), synth_(rate_hz) {
  if (voice == SpeakerVoice::small) speaker_.emplace(rate_hz);
}

std::uint64_t TimelineRenderer::length_samples() const {
  return SquareSynth::samples_before(timeline_.end_ms, synth_.rate_hz());
}

std::size_t TimelineRenderer::render(std::span<float> out) {
  // The synthesiser hears of each change at its time, as during the run, and
  // in between gives the samples that what it knows fixes.
  const std::vector<SoundChange>& changes = timeline_.changes;
  std::size_t written = 0;
  while (written < out.size()) {
    const std::span<float> rest = out.subspan(written);
    std::size_t count;
    if (next_change_ < changes.size()) {
      count = synth_.render(changes[next_change_].time_ms, rest);
      if (count == 0) {
        synth_.set_sound(changes[next_change_].time_ms, changes[next_change_].sound);
        ++next_change_;
        continue;
      }
    } else {
      count = synth_.render_end(timeline_.end_ms, rest);
      if (count == 0) break;
    }
    written += count;
  }
  if (speaker_) speaker_->process(out.first(written));
  rendered_ += written;
  return written;
}

void TimelineRenderer::skip_to_ms(std::uint64_t time_ms) {
  // Samples rendered and thrown away at a time.
  constexpr std::size_t kSkipBlockSamples = 256;
  const std::uint64_t first =
      std::min(SquareSynth::samples_before(time_ms, synth_.rate_hz()), length_samples());
  // The small speaker hears the samples before the first one over a longer
  // time, rendered right: by the first sample kept, what it heard before
  // has died away below the last bit of its state, and it gives the samples
  // it gives when the run plays from the start.
  const std::uint64_t heard_before =
      speaker_ ? std::min(first, kSmallSpeakerSettleMs * synth_.rate_hz() / 1000) : 0;
  const std::uint64_t exact_from = first - heard_before;
  synth_.skip_steps_before(exact_from);
  // Up to a time every step before which ends before the first sample
  // rendered right, the synthesiser only follows the wave; the few samples
  // after it are rendered and thrown away.
  const std::uint64_t settled_samples = 2 * kStepHalfWidth;
  if (exact_from > settled_samples) {
    const std::uint64_t quiet_ms = (exact_from - settled_samples) * 1000 / synth_.rate_hz();
    const std::vector<SoundChange>& changes = timeline_.changes;
    for (; next_change_ < changes.size() && changes[next_change_].time_ms <= quiet_ms;
         ++next_change_) {
      synth_.set_sound(changes[next_change_].time_ms, changes[next_change_].sound);
    }
    rendered_ = synth_.skip_to(quiet_ms);
  }
  std::vector<float> scratch(kSkipBlockSamples);
  while (rendered_ < first) {
    const std::size_t count = std::min<std::uint64_t>(scratch.size(), first - rendered_);
    if (render(std::span<float>(scratch).first(count)) == 0) break;
  }
}

}  // namespace pelnoro::sound
