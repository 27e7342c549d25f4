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
#include "web/texts.h"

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
  std::vector<std::uint32_t> calls;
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

void collect_calls() {
  exports.calls.clear();
  for (const sound::TimedCall& c : run_result().timeline.calls) {
    exports.calls.insert(exports.calls.end(),
                         {static_cast<std::uint32_t>(c.time_ms),
                          c.call.kind == sound::SpeakerCallKind::tone ? 0u : 1u, c.call.hz});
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

// The run's speaker calls, kCallWords each.
PELNORO_EXPORT(pelnoro_call_count) std::uint32_t pelnoro_call_count() {
  collect_calls();
  return static_cast<std::uint32_t>(exports.calls.size() / kCallWords);
}
PELNORO_EXPORT(pelnoro_calls) const std::uint32_t* pelnoro_calls() {
  return exports.calls.data();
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

// The map's measures, colours, legends, readouts, pixel texts, links and
// saved picture (src/map/), for the page's map and its workers: the page
// computes none of these itself.
//
// Texts go in through the room pelnoro_map_text gives (UTF-8; lists of texts
// each followed by a zero byte); a text that comes out is zero-terminated,
// its length in bytes from pelnoro_map_out_length(). Any call may grow the
// memory, which detaches the page's views of it: take memory.buffer after
// the call that gives the pointer. A run's measures are a
// record of pelnoro_map_record_words() words (map/colours.h), which the
// workers hand to the page as they handed the class word; records are
// handed back through the room pelnoro_map_records gives. A record's words:
// 0: kind (RunKind) | period << 8 | run-time error << 16; 1: distinct tones |
// tones << 16; 2: lowest | highest Hz << 16 of the second half's sounding
// tones (0: none); 3: median Hz | settling tone << 16. Measures are
// numbered as in pelnoro_map_measure_name: 0 sound (the default), 1 pitch,
// 2 range, 3 settling, 4 distinct.
//
// Pixel (i, j)'s command line: the current view's texts for column i and row
// j (pelnoro_map_axis_texts) in place of its two axes' fields. This is the
// one copy of that rule, and of the view's clamping, text and link: the page
// takes them from here (web/map_view.js).
#include "map/colours.h"
#include "map/picture.h"
#include "map/survey.h"
#include "map/view.h"

namespace pelnoro::web {
namespace {

struct MapExports {
  std::vector<char> text;
  std::vector<map::Record> records;
  std::vector<std::uint32_t> colours;
  map::Record record{};
  map::View view = map::initial_view();
  std::string out;
  map::Picture picture;
  std::vector<std::uint8_t> rgba;
};

MapExports map_state;

std::string_view map_text(std::uint32_t length) {
  return {map_state.text.data(), std::min<std::size_t>(length, map_state.text.size())};
}

// The nine texts written zero-terminated into the text room.
map::ArgumentTexts map_texts(std::uint32_t length) {
  return zero_terminated_texts(map_text(length));
}

const char* map_out(std::string text) {
  map_state.out = std::move(text);
  return map_state.out.c_str();
}

map::Measure measure_of(std::uint32_t k) {
  return k < map::kMeasureCount ? static_cast<map::Measure>(k) : map::Measure::sound;
}

std::uint32_t rgba_word(map::Rgb c) {
  return c.r | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | 0xFF000000u;
}

}  // namespace
}  // namespace pelnoro::web

// Room for a text of size_bytes going in.
PELNORO_EXPORT(pelnoro_map_text) char* pelnoro_map_text(std::uint32_t size_bytes) {
  if (map_state.text.size() < size_bytes) map_state.text.resize(size_bytes);
  return map_state.text.data();
}

// The length in bytes of the text or picture the last call gave out.
PELNORO_EXPORT(pelnoro_map_out_length) std::uint32_t pelnoro_map_out_length() {
  return static_cast<std::uint32_t>(map_state.out.size());
}

PELNORO_EXPORT(pelnoro_map_record_words) std::uint32_t pelnoro_map_record_words() {
  return map::kRecordWords;
}

// Runs the quiet tail's first length bytes (pelnoro_quiet_tail), as
// pelnoro_quiet_run does, and measures it; shortcut 0 computes every value
// (for tests). Its record, valid until the next run.
PELNORO_EXPORT(pelnoro_map_run)
const std::uint32_t* pelnoro_map_run(std::uint32_t length, std::uint32_t shortcut) {
  const std::size_t size = std::min<std::size_t>(length, quiet.tail.size());
  const RunMeasures m = map::measure_tail(std::string_view(quiet.tail.data(), size), quiet.run,
                                          shortcut != 0 ? Shortcut::on : Shortcut::off);
  map_state.record = map::to_record(m);
  return map_state.record.data();
}

// The colour of the run pelnoro_map_run made last under the measure, as one
// word of pelnoro_map_colours.
PELNORO_EXPORT(pelnoro_map_colour) std::uint32_t pelnoro_map_colour(std::uint32_t measure) {
  return rgba_word(map::colour_of(map::from_record(map_state.record), measure_of(measure)));
}

// Room for count records, handed back to the calls below.
PELNORO_EXPORT(pelnoro_map_records) std::uint32_t* pelnoro_map_records(std::uint32_t count) {
  map_state.records.resize(count);
  return map_state.records.empty() ? nullptr : map_state.records.front().data();
}

// The colour of each record in the room under the measure: a word each, its
// bytes in memory order R, G, B, A (A = 255).
PELNORO_EXPORT(pelnoro_map_colours)
const std::uint32_t* pelnoro_map_colours(std::uint32_t measure) {
  map_state.colours.clear();
  for (const map::Record& r : map_state.records) {
    map_state.colours.push_back(
        rgba_word(map::colour_of(map::from_record(r), measure_of(measure))));
  }
  return map_state.colours.data();
}

// Record k's readout: what the page writes after "pelnoro ARGS — ".
PELNORO_EXPORT(pelnoro_map_readout) const char* pelnoro_map_readout(std::uint32_t k) {
  if (k >= map_state.records.size()) return map_out("");
  return map_out(map::readout(map::from_record(map_state.records[k])));
}

// A measure's name (as in &colour=), or "" past the last.
PELNORO_EXPORT(pelnoro_map_measure_name) const char* pelnoro_map_measure_name(std::uint32_t k) {
  return map_out(k < map::kMeasureCount ? std::string(map::kMeasureNames[k]) : "");
}

// The measure named by the text room's first length bytes, or -1.
PELNORO_EXPORT(pelnoro_map_measure) std::int32_t pelnoro_map_measure(std::uint32_t length) {
  const std::optional<map::Measure> m = map::parse_measure(map_text(length));
  return m ? static_cast<std::int32_t>(*m) : -1;
}

// The measure's legend, tones being the map's tones a run (0: not known):
// a line an entry, "COLOURS\tTEXT\tMARKS". COLOURS: one colour (a swatch)
// or several (a scale, left to right, evenly spaced), each as six hex digits
// RRGGBB, separated by blanks. MARKS: the scale's numbers as SHARE=LABEL
// separated by ";", SHARE from 0 (left end) to 1 (right end); empty for a
// swatch.
PELNORO_EXPORT(pelnoro_map_legend)
const char* pelnoro_map_legend(std::uint32_t measure, std::uint32_t tones) {
  std::string text;
  static constexpr char kHex[] = "0123456789abcdef";
  for (const map::LegendEntry& e : map::legend(measure_of(measure), static_cast<int>(tones))) {
    for (std::size_t k = 0; k < e.colours.size(); ++k) {
      if (k > 0) text += ' ';
      for (const std::uint8_t byte : {e.colours[k].r, e.colours[k].g, e.colours[k].b}) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
      }
    }
    text += '\t';
    text += e.text;
    text += '\t';
    for (std::size_t k = 0; k < e.marks.size(); ++k) {
      if (k > 0) text += ';';
      text += map::shortest_text(e.marks[k].share) + "=" + e.marks[k].label;
    }
    text += '\n';
  }
  return map_out(std::move(text));
}

// Makes the view from the text room's first length bytes (a map= value) the
// current one: 1 if it is a view, else 0 and the default view.
PELNORO_EXPORT(pelnoro_map_parse_view) std::uint32_t pelnoro_map_parse_view(std::uint32_t length) {
  const std::optional<map::View> v = map::parse_view(map_text(length));
  map_state.view = v.value_or(map::initial_view());
  return v.has_value();
}

// Makes this view the current one, its ranges kept within reach (as the page
// moves and zooms it); x and y are axis numbers, 0 a, 1 b, 2 c, 3 x0, 4 x1,
// 5 x2, 6 m. Two same axes or a bad one give the default view.
PELNORO_EXPORT(pelnoro_map_set_view)
void pelnoro_map_set_view(std::uint32_t x, std::uint32_t y, double x_low, double x_high,
                          double y_low, double y_high) {
  if (x >= map::kAxes.size() || y >= map::kAxes.size() || x == y) {
    map_state.view = map::initial_view();
    return;
  }
  map_state.view = map::clamped(
      map::View{static_cast<int>(x), static_cast<int>(y), x_low, x_high, y_low, y_high});
}

// The current view: which 0 x axis, 1 y axis (axis numbers), 2 x_low,
// 3 x_high, 4 y_low, 5 y_high.
PELNORO_EXPORT(pelnoro_map_view) double pelnoro_map_view(std::uint32_t which) {
  const map::View& v = map_state.view;
  const double values[] = {double(v.x), double(v.y), v.x_low, v.x_high, v.y_low, v.y_high};
  return which < 6 ? values[which] : 0;
}

// The current view's map= text.
PELNORO_EXPORT(pelnoro_map_view_text) const char* pelnoro_map_view_text() {
  return map_out(map::view_text(map_state.view));
}

// The texts of a size-pixel map's columns (up = 0, left to right) or rows
// (up = 1, top to bottom) for the current view, each followed by "\n".
PELNORO_EXPORT(pelnoro_map_axis_texts)
const char* pelnoro_map_axis_texts(std::uint32_t size, std::uint32_t up) {
  const map::View& v = map_state.view;
  const std::vector<std::string> texts =
      up != 0 ? map::axis_texts(v.y_low, v.y_high, static_cast<int>(size), true)
              : map::axis_texts(v.x_low, v.x_high, static_cast<int>(size), false);
  std::string joined;
  for (const std::string& t : texts) joined += t + "\n";
  return map_out(std::move(joined));
}

// The page's link for the current view: the text room holds the nine texts,
// each zero-terminated, in its first length bytes. Relative: "?args=...",
// then "&map=VIEW" unless the view is the default, then "&colour=MEASURE"
// unless the measure is sound. pelnoro-map writes this same link into its
// pictures.
PELNORO_EXPORT(pelnoro_map_link)
const char* pelnoro_map_link(std::uint32_t length, std::uint32_t measure) {
  const map::Measure m = measure_of(measure);
  return map_out(map::view_link("", map_texts(length), map_state.view,
                                m == map::Measure::sound ? "" : map::measure_name(m)));
}

// Runs size x size pixels of the current view from pixel first (row by row
// from the top) into the records room, count of them; the text room holds the
// nine texts as for pelnoro_map_link. For a page without workers.
PELNORO_EXPORT(pelnoro_map_survey)
void pelnoro_map_survey(std::uint32_t size, std::uint32_t first, std::uint32_t count,
                        std::uint32_t length) {
  const map::MapJob job = map::make_job(map_state.view, map_texts(length), static_cast<int>(size));
  map_state.records.resize(count);
  map::survey(job, static_cast<int>(first), map_state.records, quiet.run);
}

// The keyword of the saved picture's tEXt chunk that holds the link.
PELNORO_EXPORT(pelnoro_map_link_keyword) const char* pelnoro_map_link_keyword() {
  return map_out(std::string(map::kLinkKeyword));
}

// The saved picture but for its legend's letters, which the page draws in
// its own font, and its encoding, which the browser's own encoder makes:
// size x size records in the room, row by row from the top, under the
// measure. Its pixels as RGBA bytes, row by row from the top, size wide and
// pelnoro_map_picture_height() tall; its texts from
// pelnoro_map_picture_texts(). The same pixels as pelnoro-map's picture.
PELNORO_EXPORT(pelnoro_map_picture)
const std::uint8_t* pelnoro_map_picture(std::uint32_t size, std::uint32_t measure) {
  const std::size_t pixels = std::size_t{size} * size;
  map_state.picture = {};
  map_state.rgba.clear();
  if (size == 0 || map_state.records.size() < pixels) return nullptr;
  map_state.picture = map::compose_picture(static_cast<int>(size), measure_of(measure),
                                           std::span(map_state.records.data(), pixels));
  const std::vector<std::uint8_t>& rgb = map_state.picture.rgb;
  map_state.rgba.resize(rgb.size() / 3 * 4);
  for (std::size_t k = 0, at = 0; k < rgb.size(); k += 3, at += 4) {
    map_state.rgba[at] = rgb[k];
    map_state.rgba[at + 1] = rgb[k + 1];
    map_state.rgba[at + 2] = rgb[k + 2];
    map_state.rgba[at + 3] = 0xFF;
  }
  map_state.picture.rgb.clear();
  return map_state.rgba.data();
}

PELNORO_EXPORT(pelnoro_map_picture_height) std::uint32_t pelnoro_map_picture_height() {
  return static_cast<std::uint32_t>(map_state.picture.height);
}

// The last picture's legend texts, a line each: "X\tBASELINE\tPX\tALIGN\tTEXT",
// drawn in ink at a font size of PX pixels, the baseline at BASELINE, and
// ALIGN saying where the text stands against X: "start", "center" or "end"
// (as a canvas's textAlign).
PELNORO_EXPORT(pelnoro_map_picture_texts) const char* pelnoro_map_picture_texts() {
  static constexpr std::string_view kAligns[] = {"start", "center", "end"};
  std::string text;
  for (const map::PictureText& t : map_state.picture.texts) {
    text += std::to_string(t.x) + "\t" + std::to_string(t.baseline) + "\t" + std::to_string(t.px) +
            "\t" + std::string(kAligns[static_cast<int>(t.align)]) + "\t" + t.text + "\n";
  }
  return map_out(std::move(text));
}
