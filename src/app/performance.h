// A performance: what a player changed while the page played, each change at
// the sample of the page's output where it took effect. Every run is exact,
// so the list is all there is to keep: its sound and its MIDI file are
// rendered from it, and it travels in a link as a short text.
//
// The text (encode_performance) is base64url without padding of these bytes,
// a "number" being an unsigned LEB128 varint of at most ten bytes:
//   version (1), count of changes, end sample; then each change: a byte
//   kind | loop << 5 | small voice << 6, the samples since the change
//   before (the first: since the recording began); a change that starts a
//   run then has a mask of the texts that differ from the run change before
//   (bit k for text k; before the first, all nine are empty), each such text
//   as a number 2 * length + packed and its bytes (packed: two characters of
//   kPackedCharacters a byte, high half first, an odd length's last half
//   0), the tone it starts from plus one (0: the run's first sample) and the
//   samples it skips past that; then the byte kPerformanceEnd.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sound/speaker_voice.h"
#include "sound/timeline.h"

namespace pelnoro {

inline constexpr std::uint32_t kPerformanceRateHz = 48000;
inline constexpr std::uint8_t kPerformanceVersion = 1;
inline constexpr std::uint8_t kPerformanceEnd = 0xFF;
// What a recording keeps at most: 30 minutes, 10,000 changes.
inline constexpr std::size_t kMaxPerformanceChanges = 10000;
inline constexpr std::uint64_t kMaxPerformanceSamples = 30ull * 60 * kPerformanceRateHz;
// A text longer than this is no field's.
inline constexpr std::size_t kMaxPerformanceTextBytes = 4096;
// The characters of numbers, two a byte in the packed form.
inline constexpr std::string_view kPackedCharacters = "0123456789.-+eE ";

// Numbered as the link numbers them.
enum class ChangeKind : std::uint8_t {
  play,     // Play, a map pixel or a tone of the plot
  stop,     // silence at once
  brk,      // the break key: the pass playing is the last
  edit,     // a field edited while a run plays
  follow,   // a map move with Follow the map
  random,
  mutate,
  undo,
  redo,
  gallery,
  loop,     // Loop turned on or off
  speaker,  // the speaker's voice changed while a run plays
  resume,   // what played when the recording began
};
inline constexpr std::uint8_t kChangeKinds = 13;

// Whether a change of this kind starts a run (from one of its tones).
constexpr bool starts_run(ChangeKind kind) {
  return kind != ChangeKind::stop && kind != ChangeKind::brk && kind != ChangeKind::loop;
}

using PerformanceTexts = std::array<std::string, 9>;

struct PerformanceChange {
  std::uint64_t at_sample = 0;  // of the output, from the recording's first
  ChangeKind kind = ChangeKind::play;
  bool loop = false;  // whether a pass ending from here on starts over
  // For a change that starts a run: the run, where it starts, its voice.
  sound::SpeakerVoice voice = sound::SpeakerVoice::ideal;
  PerformanceTexts texts;
  std::optional<std::uint32_t> from_tone;  // none: the run's first sample
  std::uint64_t skip_samples = 0;          // past the tone's first sample
  friend bool operator==(const PerformanceChange&, const PerformanceChange&) = default;
};

struct Performance {
  std::vector<PerformanceChange> changes;  // in order of at_sample
  std::uint64_t end_samples = 0;           // the recording's length
  friend bool operator==(const Performance&, const Performance&) = default;
};

// What is wrong with it as a performance (changes out of order or past its
// end, over the limits, a skip on any change but the first), or "".
std::string performance_fault(const Performance& performance);

std::string encode_performance(const Performance& performance);

struct DecodedPerformance {
  std::optional<Performance> performance;
  std::string error;  // when there is none: what is wrong with the text
};
DecodedPerformance decode_performance(std::string_view text);

// The timeline of each change's run (null for changes that start none). What
// is wrong with a change's tone (one its run does not have, a skip past the
// run's end), or "".
std::string tone_fault(const Performance& performance,
                       std::span<const sound::SoundTimeline* const> runs);

// The performance's samples at kPerformanceRateHz, from its first to its end:
// each run from its change's sample on, as the page plays it from that tone,
// until the next change; after its last sample, from its first again while
// loop holds, else silence; silence after a stop and before the first run.
// Precondition: tone_fault(performance, runs) is "".
class PerformanceRenderer {
 public:
  // performance and the runs must outlive the renderer.
  PerformanceRenderer(const Performance& performance,
                      std::span<const sound::SoundTimeline* const> runs);

  std::uint64_t length_samples() const { return performance_.end_samples; }
  // Writes the next samples, at most out.size(); 0 once all are written.
  std::size_t render(std::span<float> out);

 private:
  void apply(const PerformanceChange& change, const sound::SoundTimeline* run);
  std::size_t render_run(std::span<float> out);

  const Performance& performance_;
  std::span<const sound::SoundTimeline* const> runs_;
  std::size_t next_ = 0;  // the change not yet applied
  std::uint64_t rendered_ = 0;
  const sound::SoundTimeline* run_ = nullptr;
  sound::SpeakerVoice voice_ = sound::SpeakerVoice::ideal;
  std::optional<sound::TimelineRenderer> renderer_;
  bool loop_ = false;
};

// The calls heard, on the performance's own time (a ms is 48 samples, each
// call at the ms its sample falls in): what midi_file makes a MIDI file of.
std::vector<sound::TimedCall> performance_calls(const Performance& performance,
                                                std::span<const sound::SoundTimeline* const> runs);

}  // namespace pelnoro
