// A performance (app/performance.h) as the page records, links, renders and
// replays it: the page hands its changes in, or its link's text, and each
// run change's run as the program left it (pelnoro_changes, pelnoro_calls);
// the core makes the text, the samples and the MIDI file. Texts go in through
// the room pelnoro_perf_room gives (nine zero-terminated texts for a change);
// a text or file that comes out is at the pointer returned, its length from
// pelnoro_perf_out_length().
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/performance.h"
#include "sound/midi.h"
#include "sound/synth.h"
#include "web/layout.h"
#include "web/texts.h"

#define PELNORO_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace pelnoro::web {
namespace {

static_assert(kChangePlay == static_cast<std::uint32_t>(ChangeKind::play) &&
              kChangeStop == static_cast<std::uint32_t>(ChangeKind::stop) &&
              kChangeBreak == static_cast<std::uint32_t>(ChangeKind::brk) &&
              kChangeEdit == static_cast<std::uint32_t>(ChangeKind::edit) &&
              kChangeFollow == static_cast<std::uint32_t>(ChangeKind::follow) &&
              kChangeRandom == static_cast<std::uint32_t>(ChangeKind::random) &&
              kChangeMutate == static_cast<std::uint32_t>(ChangeKind::mutate) &&
              kChangeUndo == static_cast<std::uint32_t>(ChangeKind::undo) &&
              kChangeRedo == static_cast<std::uint32_t>(ChangeKind::redo) &&
              kChangeGallery == static_cast<std::uint32_t>(ChangeKind::gallery) &&
              kChangeLoop == static_cast<std::uint32_t>(ChangeKind::loop) &&
              kChangeSpeaker == static_cast<std::uint32_t>(ChangeKind::speaker) &&
              kChangeResume == static_cast<std::uint32_t>(ChangeKind::resume) &&
              kChangeResume + 1 == kChangeKinds);
constexpr bool without_run_right() {
  for (std::uint32_t k = 0; k < kChangeKinds; ++k) {
    if (((kChangesWithoutRun >> k & 1) != 0) == starts_run(static_cast<ChangeKind>(k))) return false;
  }
  return kChangesWithoutRun >> kChangeKinds == 0;
}
static_assert(without_run_right());
static_assert(kMaxChanges == kMaxPerformanceChanges && kMaxRecordingSamples == kMaxPerformanceSamples);
static_assert(kPageRateHz == kPerformanceRateHz);

struct PerformanceExports {
  Performance performance;
  std::vector<sound::SoundTimeline> runs;  // a change's own, empty for the others
  std::vector<const sound::SoundTimeline*> run_of;
  std::vector<std::uint32_t> room_words;
  std::vector<char> room;
  std::optional<PerformanceRenderer> renderer;
  std::string out;
  std::vector<float> samples = std::vector<float>(kBlockSamples);
  std::vector<std::int16_t> pcm = std::vector<std::int16_t>(kBlockSamples);
};

PerformanceExports perf;

PerformanceTexts room_texts(std::uint32_t length) {
  return zero_terminated_texts(
      std::string_view(perf.room.data(), std::min<std::size_t>(length, perf.room.size())));
}

const char* out(std::string text) {
  perf.out = std::move(text);
  return perf.out.c_str();
}

}  // namespace
}  // namespace pelnoro::web

using namespace pelnoro;
using namespace pelnoro::web;

PELNORO_EXPORT(pelnoro_perf_room) char* pelnoro_perf_room(std::uint32_t size_bytes) {
  if (perf.room.size() < size_bytes) perf.room.resize(size_bytes);
  return perf.room.data();
}

// The last text out (a fault), and its length.
PELNORO_EXPORT(pelnoro_perf_out) const char* pelnoro_perf_out() {
  return perf.out.c_str();
}
PELNORO_EXPORT(pelnoro_perf_out_length) std::uint32_t pelnoro_perf_out_length() {
  return static_cast<std::uint32_t>(perf.out.size());
}

// A new, empty performance of end_samples.
PELNORO_EXPORT(pelnoro_perf_clear) void pelnoro_perf_clear(std::uint32_t end_samples) {
  perf.renderer.reset();
  perf.performance = Performance{};
  perf.performance.end_samples = end_samples;
  perf.runs.clear();
}

// A change at the end, its words as kPerformanceWords has them; a change that
// starts a run takes its texts from the room's first length bytes.
PELNORO_EXPORT(pelnoro_perf_add)
void pelnoro_perf_add(std::uint32_t kind, std::uint32_t at_sample, std::uint32_t loop,
                      std::uint32_t small, std::uint32_t from_tone, std::uint32_t skip_samples,
                      std::uint32_t length) {
  PerformanceChange c;
  c.kind = static_cast<ChangeKind>(kind < kChangeKinds ? kind : kChangePlay);
  c.at_sample = at_sample;
  c.loop = loop != 0;
  if (starts_run(c.kind)) {
    c.voice = small != 0 ? sound::SpeakerVoice::small : sound::SpeakerVoice::ideal;
    c.texts = room_texts(length);
    if (from_tone > 0) c.from_tone = from_tone - 1;
    c.skip_samples = skip_samples;
  }
  perf.performance.changes.push_back(std::move(c));
}

// The link's text of the performance, or "" and the fault in
// pelnoro_perf_fault if it is none.
PELNORO_EXPORT(pelnoro_perf_encode) const char* pelnoro_perf_encode() {
  if (!performance_fault(perf.performance).empty()) return out("");
  return out(encode_performance(perf.performance));
}

PELNORO_EXPORT(pelnoro_perf_fault) const char* pelnoro_perf_fault() {
  return out(performance_fault(perf.performance));
}

// Reads a link's text (the room's first length bytes) as the performance: 1,
// or 0 and what is wrong with it as the text out.
PELNORO_EXPORT(pelnoro_perf_decode) std::uint32_t pelnoro_perf_decode(std::uint32_t length) {
  DecodedPerformance d =
      decode_performance(std::string_view(perf.room.data(), std::min<std::size_t>(length, perf.room.size())));
  perf.renderer.reset();
  perf.runs.clear();
  if (!d.performance) {
    out(d.error);
    return 0;
  }
  perf.performance = std::move(*d.performance);
  return 1;
}

PELNORO_EXPORT(pelnoro_perf_count) std::uint32_t pelnoro_perf_count() {
  return static_cast<std::uint32_t>(perf.performance.changes.size());
}
PELNORO_EXPORT(pelnoro_perf_end) std::uint32_t pelnoro_perf_end() {
  return static_cast<std::uint32_t>(perf.performance.end_samples);
}

// Word `word` of change k, as kPerformanceWords numbers them.
PELNORO_EXPORT(pelnoro_perf_word) std::uint32_t pelnoro_perf_word(std::uint32_t k, std::uint32_t word) {
  if (k >= perf.performance.changes.size()) return 0;
  const PerformanceChange& c = perf.performance.changes[k];
  const std::uint32_t words[kPerformanceWords] = {
      static_cast<std::uint32_t>(c.kind),
      static_cast<std::uint32_t>(c.at_sample),
      c.loop,
      c.voice == sound::SpeakerVoice::small,
      c.from_tone ? *c.from_tone + 1 : 0,
      static_cast<std::uint32_t>(c.skip_samples)};
  return word < kPerformanceWords ? words[word] : 0;
}

// Change k's nine texts, each followed by a zero byte.
PELNORO_EXPORT(pelnoro_perf_texts) const char* pelnoro_perf_texts(std::uint32_t k) {
  std::string joined;
  if (k < perf.performance.changes.size()) {
    for (const std::string& t : perf.performance.changes[k].texts) joined += t + '\0';
  }
  return out(std::move(joined));
}

// Room for change k's run: change_count sound changes (kChangeWords each),
// then call_count calls (kCallWords each), ending at end_ms.
PELNORO_EXPORT(pelnoro_perf_run)
std::uint32_t* pelnoro_perf_run(std::uint32_t k, std::uint32_t change_count, std::uint32_t call_count,
                                std::uint32_t end_ms) {
  perf.renderer.reset();
  perf.runs.resize(perf.performance.changes.size());
  if (k >= perf.runs.size()) return nullptr;
  perf.room_words.assign(std::size_t{change_count} * kChangeWords + std::size_t{call_count} * kCallWords, 0);
  sound::SoundTimeline& run = perf.runs[k];
  run = sound::SoundTimeline{};
  run.end_ms = end_ms;
  run.changes.resize(change_count);
  run.calls.resize(call_count);
  return perf.room_words.data();
}

// Takes the words written into the room into change k's run.
PELNORO_EXPORT(pelnoro_perf_run_written) void pelnoro_perf_run_written(std::uint32_t k) {
  if (k >= perf.runs.size()) return;
  sound::SoundTimeline& run = perf.runs[k];
  const std::uint32_t* w = perf.room_words.data();
  for (sound::SoundChange& c : run.changes) {
    c = {w[0], sound::SpeakerSound{w[1] != 0, w[2] != 0, w[3], w[4]}};
    w += kChangeWords;
  }
  for (sound::TimedCall& c : run.calls) {
    c = {w[0], {w[1] == 0 ? sound::SpeakerCallKind::tone : sound::SpeakerCallKind::off,
                static_cast<std::uint16_t>(w[2])}};
    w += kCallWords;
  }
}

// Starts rendering with the runs given: 1, or 0 and what is wrong as the
// text out.
PELNORO_EXPORT(pelnoro_perf_render_start) std::uint32_t pelnoro_perf_render_start() {
  perf.renderer.reset();
  perf.runs.resize(perf.performance.changes.size());
  perf.run_of.clear();
  for (std::size_t k = 0; k < perf.runs.size(); ++k) {
    perf.run_of.push_back(starts_run(perf.performance.changes[k].kind) ? &perf.runs[k] : nullptr);
  }
  std::string fault = performance_fault(perf.performance);
  if (fault.empty()) fault = tone_fault(perf.performance, perf.run_of);
  if (!fault.empty()) {
    out(fault);
    return 0;
  }
  perf.renderer.emplace(perf.performance, perf.run_of);
  return 1;
}

// The next samples, at most kBlockSamples, into pelnoro_perf_samples().
PELNORO_EXPORT(pelnoro_perf_render) std::uint32_t pelnoro_perf_render(std::uint32_t max_samples) {
  if (!perf.renderer) return 0;
  const std::size_t count = std::min<std::size_t>(max_samples, kBlockSamples);
  return static_cast<std::uint32_t>(perf.renderer->render(std::span<float>(perf.samples.data(), count)));
}
PELNORO_EXPORT(pelnoro_perf_samples) const float* pelnoro_perf_samples() {
  return perf.samples.data();
}
PELNORO_EXPORT(pelnoro_perf_pcm16) const std::int16_t* pelnoro_perf_pcm16(std::uint32_t count) {
  const std::size_t n = std::min<std::size_t>(count, kBlockSamples);
  sound::to_pcm16(std::span<const float>(perf.samples.data(), n), perf.pcm.data());
  return perf.pcm.data();
}

// The calls heard as a MIDI file, as the command line writes a run's, named
// after the first run played; after pelnoro_perf_render_start.
PELNORO_EXPORT(pelnoro_perf_midi) const char* pelnoro_perf_midi() {
  if (!perf.renderer) return out("");
  std::string tail;
  for (const PerformanceChange& c : perf.performance.changes) {
    if (!starts_run(c.kind)) continue;
    for (const std::string& t : c.texts) tail += (tail.empty() ? "" : " ") + t;
    break;
  }
  return out(sound::midi_file(performance_calls(perf.performance, perf.run_of),
                              sound::midi_track_name(tail)));
}
