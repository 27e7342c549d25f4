// A run's sound kept as data: every change of the emulated speaker's sound
// with its time, every speaker call, and the time the run ended. Recorded by
// an output that takes no samples, so a run costs no synthesis; rendered
// again later at any rate and in blocks of any size, it gives the samples an
// output taking them during the run would have got.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sound/output.h"
#include "sound/pc_speaker.h"
#include "sound/speaker_voice.h"
#include "sound/synth.h"

namespace pelnoro::sound {

struct SoundChange {
  std::uint64_t time_ms;
  SpeakerSound sound;
};

struct TimedCall {
  std::uint64_t time_ms;
  SpeakerCall call;
};

struct SoundTimeline {
  std::vector<SoundChange> changes;  // in time order
  std::vector<TimedCall> calls;      // in time order
  std::uint64_t end_ms = 0;          // the emulated time when the run ended
};

// An output that records the run into *timeline, which must outlive it.
std::unique_ptr<Output> record_timeline(SoundTimeline* timeline);

// The timeline's samples, from the first on, as the synthesiser makes them
// and the speaker's voice gives them back.
class TimelineRenderer {
 public:
  // timeline must outlive the renderer and stay unchanged.
  TimelineRenderer(const SoundTimeline& timeline, std::uint32_t rate_hz,
                   SpeakerVoice voice = SpeakerVoice::ideal);

  // Samples 0 to end_ms at rate_hz.
  std::uint64_t length_samples() const;
  // Writes the next samples, at most out.size(); 0 once all are written.
  std::size_t render(std::span<float> out);
  // Passes over the samples before time_ms (the first one rendered next is
  // the first at or after it), so that those after it come out as they do
  // from the start, at a fraction of the cost of rendering them.
  // Precondition: nothing has been rendered yet.
  void skip_to_ms(std::uint64_t time_ms);
  // Samples written or passed over so far.
  std::uint64_t rendered_samples() const { return rendered_; }

 private:
  const SoundTimeline& timeline_;
  SquareSynth synth_;
  std::optional<SmallSpeaker> speaker_;
  std::size_t next_change_ = 0;  // the change that the synthesiser has not been told of
  std::uint64_t rendered_ = 0;
};

}  // namespace pelnoro::sound
