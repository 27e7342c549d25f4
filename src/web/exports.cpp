// The program as the page calls it. Each run gets an instance of its own, as a
// process would: the page writes the arguments, calls pelnoro_run, which ends
// through the page's exit import, and then reads what the run left. An
// instance that only renders a timeline into samples is loaded with one.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/classify.h"
#include "app/program.h"
#include "frame/frame.h"
#include "sound/midi.h"
#include "sound/synth.h"
#include "sound/timeline.h"
#include "web/layout.h"
#include "web/run.h"

#define PELNORO_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace pelnoro::web {
namespace {

// The layout (web/layout.h) against what it describes.
static_assert(kValueBytes == sizeof(Real48));
static_assert(kColumns - 1 < 1u << kCursorRowShift);
static_assert(kToneStartMs < kToneWords && kToneLengthMs < kToneWords && kToneHz < kToneWords &&
              kToneDivisor < kToneWords);
static_assert(kRunSilent == static_cast<std::uint32_t>(RunKind::silent) &&
              kRunPeriodic == static_cast<std::uint32_t>(RunKind::periodic) &&
              kRunAperiodic == static_cast<std::uint32_t>(RunKind::aperiodic) &&
              kRunError == static_cast<std::uint32_t>(RunKind::error));
static_assert(kRunError < 1u << kQuietPeriodShift);
static_assert(kLongestPeriod < 1 << (kQuietCountShift - kQuietPeriodShift));
static_assert(kQuietCountShift + 16 <= 32, "a count is 16 bits (RunClass)");

struct Exports {
  std::vector<char> arguments;
  std::vector<std::uint32_t> tones;
  std::vector<std::uint32_t> changes;
  sound::SoundTimeline timeline;  // the changes loaded, to render
  std::optional<sound::TimelineRenderer> renderer;
  sound::SpeakerVoice voice = sound::SpeakerVoice::ideal;
  std::string midi;
  std::vector<float> samples = std::vector<float>(kBlockSamples);
  std::vector<std::int16_t> pcm = std::vector<std::int16_t>(kBlockSamples);
};

Exports exports;

const ScreenSnapshot& screen_of(std::uint32_t which) {
  return which == 0 ? run_result().while_playing : run_result().at_exit;
}

// Tone i: from a tone call to the next call, with its frequency.
void collect_tones() {
  const std::vector<sound::TimedCall>& calls = run_result().timeline.calls;
  const sound::SquareSynth synth(kPageRateHz);
  exports.tones.clear();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call.kind != sound::SpeakerCallKind::tone) continue;
    const std::uint64_t end = i + 1 < calls.size() ? calls[i + 1].time_ms : calls[i].time_ms;
    const std::uint16_t hz = calls[i].call.hz;
    const std::uint16_t divisor = sound::tone_divisor(hz);
    const bool sounds = divisor != 0 && synth.tone_audible(divisor);
    std::array<std::uint32_t, kToneWords> tone{};
    tone[kToneStartMs] = static_cast<std::uint32_t>(calls[i].time_ms);
    tone[kToneLengthMs] = static_cast<std::uint32_t>(end - calls[i].time_ms);
    tone[kToneHz] = hz;
    tone[kToneDivisor] = sounds ? divisor : 0u;
    exports.tones.insert(exports.tones.end(), tone.begin(), tone.end());
  }
}

void collect_changes() {
  exports.changes.clear();
  for (const sound::SoundChange& change : run_result().timeline.changes) {
    exports.changes.insert(
        exports.changes.end(),
        {static_cast<std::uint32_t>(change.time_ms), change.sound.running, change.sound.audible,
         change.sound.period_ticks, change.sound.restarts});
  }
}

}  // namespace
}  // namespace pelnoro::web

using namespace pelnoro;
using namespace pelnoro::web;

// Room for the arguments: each followed by a zero byte.
PELNORO_EXPORT(pelnoro_arguments) char* pelnoro_arguments(std::uint32_t size_bytes) {
  exports.arguments.assign(size_bytes, '\0');
  return exports.arguments.data();
}

// Runs the program on the count arguments written, with the user's
// interruptions (web/layout.h's flags); ends through the exit import.
PELNORO_EXPORT(pelnoro_run) void pelnoro_run(std::uint32_t count, std::uint32_t interruptions) {
  std::vector<char*> argv{const_cast<char*>("pelnoro")};
  char* next = exports.arguments.data();
  char* const end = next + exports.arguments.size();
  for (std::uint32_t k = 0; k < count && next < end; ++k) {
    argv.push_back(next);
    while (next < end && *next != '\0') ++next;
    ++next;
  }
  argv.push_back(nullptr);
  prepare_run(interruptions);
  run_program(static_cast<int>(argv.size() - 1), argv.data());
}

PELNORO_EXPORT(pelnoro_exit_code) std::int32_t pelnoro_exit_code() {
  return run_result().exit_code;
}

PELNORO_EXPORT(pelnoro_played) std::uint32_t pelnoro_played() {
  return !run_result().timeline.calls.empty();
}

PELNORO_EXPORT(pelnoro_timer_input_hz) std::uint32_t pelnoro_timer_input_hz() {
  return sound::kTimerInputHz;
}

// Tones requested at this rate or below are silent.
PELNORO_EXPORT(pelnoro_highest_silent_hz) std::uint32_t pelnoro_highest_silent_hz() {
  return sound::kHighestSilentHz;
}

// which: 0 while the tones play, 1 when the run has ended. The screen and
// its cursor as web/layout.h has them.
PELNORO_EXPORT(pelnoro_screen) const std::uint8_t* pelnoro_screen(std::uint32_t which) {
  return screen_of(which).cells.data();
}
PELNORO_EXPORT(pelnoro_cursor) std::uint32_t pelnoro_cursor(std::uint32_t which) {
  const ScreenSnapshot& s = screen_of(which);
  return static_cast<std::uint32_t>(s.cursor_row) << kCursorRowShift |
         static_cast<std::uint32_t>(s.cursor_column);
}

PELNORO_EXPORT(pelnoro_tone_count) std::uint32_t pelnoro_tone_count() {
  collect_tones();
  return static_cast<std::uint32_t>(exports.tones.size() / kToneWords);
}
PELNORO_EXPORT(pelnoro_tones) const std::uint32_t* pelnoro_tones() {
  return exports.tones.data();
}
// GT[0..10000], six bytes each in storage order.
PELNORO_EXPORT(pelnoro_values) const Real48* pelnoro_values() {
  return program_sequence().data();
}

// The run's tones as a MIDI file, the bytes PELNORO_AUDIO=file:x.mid writes;
// returns its size, the bytes are at pelnoro_midi_bytes().
PELNORO_EXPORT(pelnoro_midi) std::uint32_t pelnoro_midi() {
  exports.midi =
      sound::midi_file(run_result().timeline.calls, sound::midi_track_name(command_line().tail));
  return static_cast<std::uint32_t>(exports.midi.size());
}
PELNORO_EXPORT(pelnoro_midi_bytes) const char* pelnoro_midi_bytes() {
  return exports.midi.data();
}

PELNORO_EXPORT(pelnoro_end_ms) std::uint32_t pelnoro_end_ms() {
  return static_cast<std::uint32_t>(run_result().timeline.end_ms);
}
PELNORO_EXPORT(pelnoro_change_count) std::uint32_t pelnoro_change_count() {
  collect_changes();
  return static_cast<std::uint32_t>(exports.changes.size() / kChangeWords);
}
PELNORO_EXPORT(pelnoro_changes) const std::uint32_t* pelnoro_changes() {
  return exports.changes.data();
}

// Room for count changes, as pelnoro_changes gives them, to render here.
PELNORO_EXPORT(pelnoro_load_changes) std::uint32_t* pelnoro_load_changes(std::uint32_t count) {
  exports.changes.assign(std::size_t{count} * kChangeWords, 0);
  return exports.changes.data();
}

// Starts rendering the changes loaded, ending at end_ms.
PELNORO_EXPORT(pelnoro_render_start)
void pelnoro_render_start(std::uint32_t rate_hz, std::uint32_t end_ms) {
  exports.renderer.reset();
  exports.timeline = sound::SoundTimeline{};
  for (std::size_t i = 0; i + kChangeWords <= exports.changes.size(); i += kChangeWords) {
    const std::uint32_t* w = &exports.changes[i];
    exports.timeline.changes.push_back(
        {w[0], sound::SpeakerSound{w[1] != 0, w[2] != 0, w[3], w[4]}});
  }
  exports.timeline.end_ms = end_ms;
  exports.renderer.emplace(exports.timeline, rate_hz, exports.voice);
}

// The voice the next renders are heard in: 0 ideal, 1 small
// (sound/speaker_voice.h), as the option speaker= names them.
PELNORO_EXPORT(pelnoro_render_speaker) void pelnoro_render_speaker(std::uint32_t small) {
  exports.voice = small != 0 ? sound::SpeakerVoice::small : sound::SpeakerVoice::ideal;
}

PELNORO_EXPORT(pelnoro_length_samples) double pelnoro_length_samples() {
  return exports.renderer ? static_cast<double>(exports.renderer->length_samples()) : 0;
}

// Passes over the samples before time_ms, as when a run is played from one
// of its tones; returns how many that is. Only before the first render.
PELNORO_EXPORT(pelnoro_render_skip_to) double pelnoro_render_skip_to(std::uint32_t time_ms) {
  if (!exports.renderer) return 0;
  exports.renderer->skip_to_ms(time_ms);
  return static_cast<double>(exports.renderer->rendered_samples());
}

// The next samples, at most kBlockSamples, into pelnoro_samples().
PELNORO_EXPORT(pelnoro_render) std::uint32_t pelnoro_render(std::uint32_t max_samples) {
  if (!exports.renderer) return 0;
  const std::size_t count = std::min<std::size_t>(max_samples, kBlockSamples);
  return static_cast<std::uint32_t>(
      exports.renderer->render(std::span<float>(exports.samples.data(), count)));
}
PELNORO_EXPORT(pelnoro_samples) const float* pelnoro_samples() {
  return exports.samples.data();
}
// The first count samples as 16-bit PCM, as a sound file holds them.
PELNORO_EXPORT(pelnoro_pcm16) const std::int16_t* pelnoro_pcm16(std::uint32_t count) {
  const std::size_t n = std::min<std::size_t>(count, kBlockSamples);
  sound::to_pcm16(std::span<const float>(exports.samples.data(), n), exports.pcm.data());
  return exports.pcm.data();
}

// The map of runs: quiet runs of the program (app/program.h), classified.
// The command tail is written into the room that pelnoro_quiet_tail gives,
// as the program is handed it: the arguments joined by single spaces.
namespace pelnoro::web {
namespace {

struct QuietExports {
  std::vector<char> tail;
  QuietRun run;
};

QuietExports quiet;

}  // namespace
}  // namespace pelnoro::web

PELNORO_EXPORT(pelnoro_quiet_tail) char* pelnoro_quiet_tail(std::uint32_t size_bytes) {
  if (quiet.tail.size() < size_bytes) quiet.tail.resize(size_bytes);
  return quiet.tail.data();
}

// Runs the tail's first length bytes; the run's class as one word, as
// web/layout.h has it.
PELNORO_EXPORT(pelnoro_quiet_run) std::uint32_t pelnoro_quiet_run(std::uint32_t length) {
  const std::size_t size = std::min<std::size_t>(length, quiet.tail.size());
  quiet_run(std::string_view(quiet.tail.data(), size), quiet.run);
  const RunClass c = classify_run(quiet.run.hz, quiet.run.exit_code);
  const std::uint32_t count = c.kind == RunKind::error ? c.exit_code : c.distinct;
  return static_cast<std::uint32_t>(c.kind) | std::uint32_t{c.period} << kQuietPeriodShift |
         count << kQuietCountShift;
}
