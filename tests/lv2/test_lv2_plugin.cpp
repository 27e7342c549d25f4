// The plugin in a host of its own on liblilv, against the native program:
// its sound against the program's file render, its MIDI out against the
// program's trace and MIDI file, at odd frames and in odd blocks.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/instrument_controls.h"
#include "sound/synth.h"
#include "support/alloc_counter.h"
#include "support/lv2_host.h"
#include "support/process.h"

namespace pelnoro::lv2test {
namespace {

constexpr const char* kUri = "urn:pelnoro:instrument";
// Nine words, one for each argument control, in the order of kControls. kArctangent differs only
// in the last, so the two select different runs with otherwise equal arguments.
constexpr const char* kBanner = "1 -1.1 1 1 1 6 100 9.42477 0";
constexpr const char* kArctangent = "1 -1.1 1 1 1 6 100 9.42477 1";

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The native program's render of args through PELNORO_AUDIO=spec:PATH.
std::string native_file(const std::string& args, const std::string& spec, const std::string& name) {
  const std::string path = test::make_temp_dir() + "/" + name;
  const test::ProcessResult r =
      test::run_process(PELNORO_BINARY, words(args), {{"PELNORO_AUDIO", spec + ":" + path}});
  // Codes 200 and 207 pass as well as 0, because a run that stops in a run-time error still leaves
  // the output of the tones before it, and the error test compares against that. The check is not
  // fatal: the path is returned either way and the reader of the file meets the consequence.
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 207 || r.exit_code == 200) << r.err;
  return path;
}

std::vector<std::int16_t> native_wav(const std::string& args, std::uint32_t rate_hz,
                                     const std::string& speaker = "ideal") {
  const std::string path = native_file(
      args, "file,rate=" + std::to_string(rate_hz) + ",speaker=" + speaker, "run.wav");
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << path;
  // EXPECT_NE lets the function go on, and ASSERT cannot be used in a function that returns a
  // value, so this return keeps the null handle away from the reads below. Callers then see an
  // empty render.
  if (f == nullptr) return {};
  EXPECT_EQ(info.samplerate, int(rate_hz));
  // The buffer is sized in frames while sf_read_short counts single samples, so this reads the
  // whole file only because the render is mono.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames));
  EXPECT_EQ(sf_read_short(f, samples.data(), info.frames), info.frames);
  sf_close(f);
  return samples;
}

// The trace's tones: start and end in ms, and the request.
struct TracedTone {
  // An end_ms of 0 marks a tone that is still open, so a tone that no later trace line follows
  // keeps 0.
  std::uint64_t start_ms, end_ms;
  std::uint16_t hz;
};

std::vector<TracedTone> native_trace(const std::string& args) {
  std::ifstream in(native_file(args, "trace", "run.txt"));
  std::vector<TracedTone> tones;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::uint64_t ms = 0;
    std::string call;
    words >> ms >> call;
    // Whatever call comes next ends the open tone, not just another tone. With "0 tone 440"
    // followed by a line at 150, the first tone becomes 0 to 150 ms. This has to come before the
    // push below, or a new tone would be closed by its own line.
    if (!tones.empty() && tones.back().end_ms == 0) tones.back().end_ms = ms;
    if (call == "tone") {
      unsigned hz = 0;
      words >> hz;
      tones.push_back({ms, 0, static_cast<std::uint16_t>(hz)});
    }
  }
  return tones;
}

// The program's MIDI file: each note's bend and number, in order.
struct FileNote {
  std::uint8_t note;
  std::uint16_t bend;
};

// A small reader for a single-track file: it walks the events, remembers the latest bend and
// stores it with each note struck. The bend is kept once for the whole file, not per channel, so
// it must precede its note in the stream.
std::vector<FileNote> native_midi_notes(const std::string& args) {
  const std::string bytes = test::read_file(native_file(args, "file", "run.mid"));
  std::vector<FileNote> notes;
  std::size_t at = 22;  // the header chunk (14 bytes) and the track's (8)
  std::uint16_t bend = 8192;
  std::uint8_t running = 0;
  // Reading through at() makes a truncated file throw instead of running past the end of the
  // string.
  const auto byte = [&]() { return static_cast<std::uint8_t>(bytes.at(at++)); };
  while (at < bytes.size()) {
    // Skips the delta time, a variable-length number whose last byte is the first one without the
    // top bit. The times are not needed, since the tests take them from the trace.
    while (byte() & 0x80) {
    }
    std::uint8_t status = byte();
    if (status == 0xFF) {
      byte();
      std::size_t length = 0;
      // The same variable-length form, seven bits a byte, highest first: 0x81 0x00 gives 1, then 1
      // << 7 | 0 = 128. Starting b at 0x80 only serves to enter the loop.
      for (std::uint8_t b = 0x80; b & 0x80;) length = length << 7 | ((b = byte()) & 0x7F);
      at += length;
      continue;
    }
    // Running status: a byte below 0x80 is already the first data byte of a message that repeats
    // the last status, so step back and read it again as d1. Meta events leave through the
    // continue above and do not disturb the remembered status.
    if (status < 0x80) {
      --at;
      status = running;
    }
    running = status;
    const std::uint8_t kind = status & 0xF0;
    const std::uint8_t d1 = byte();
    // A program change has one data byte; reading a second would swallow the next delta time and
    // put the rest of the parse out of step.
    const std::uint8_t d2 = kind == 0xC0 ? 0 : byte();
    // The low seven bits come first: d1 = 0 and d2 = 64 give 64 << 7 = 8192, the centre, meaning
    // no bend.
    if (kind == 0xE0) bend = static_cast<std::uint16_t>(d1 | d2 << 7);
    // A note-on with velocity 0 is MIDI's other way to write a note-off, so it starts no note.
    if (kind == 0x90 && d2 > 0) notes.push_back({d1, bend});
  }
  return notes;
}

// Goes through the engine's own float to 16-bit conversion, so that samples can be compared for
// equality. The caller must have run the host far enough that from + count lies within audio;
// nothing here checks it.
std::vector<std::int16_t> pcm(const std::vector<float>& audio, std::size_t from, std::size_t count) {
  std::vector<std::int16_t> out(count);
  sound::to_pcm16(std::span<const float>(audio.data() + from, count), out.data());
  return out;
}

// The plugin's notes out: frames, channel, number, bend and velocity.
struct PlayedNote {
  // Both are absolute host frames. An off of 0 means the note has not been released, which
  // played_notes uses to find the open ones.
  std::uint64_t on = 0, off = 0;
  std::uint8_t channel = 0, note = 0, velocity = 0;
  std::uint16_t bend = 8192;
};

// Replays the host's captured MIDI with a bend and a bend range per channel, and pairs each
// note-off with its note. The events must be in time order, as a note takes the bend in force when
// it starts.
std::vector<PlayedNote> played_notes(const std::vector<MidiOut>& events) {
  std::vector<PlayedNote> notes;
  std::array<std::uint16_t, 16> bend{};
  bend.fill(8192);
  std::array<std::uint8_t, 16> range{};
  for (const MidiOut& e : events) {
    const std::uint8_t kind = e.bytes.at(0) & 0xF0;
    const std::uint8_t ch = e.bytes[0] & 0x0F;
    // Controller 6 is data entry, read here as the bend range in semitones without checking which
    // parameter was selected. The range starts at 0, so a channel that never states it fails the
    // check at its first note.
    if (kind == 0xB0 && e.bytes.at(1) == 6) range[ch] = e.bytes.at(2);
    if (kind == 0xE0) bend[ch] = static_cast<std::uint16_t>(e.bytes.at(1) | e.bytes.at(2) << 7);
    if (kind == 0x90 && e.bytes.at(2) > 0) {
      EXPECT_EQ(range[ch], 2) << "the bend range is stated before the channel's first note";
      notes.push_back({e.frame, 0, ch, e.bytes[1], e.bytes[2], bend[ch]});
    }
    if (kind == 0x80) {
      // The search runs from the oldest note, so if the same key is struck twice on a channel, the
      // first note-off closes the first of them. A note-off that matches no open note is ignored.
      for (PlayedNote& n : notes) {
        if (n.off == 0 && n.channel == ch && n.note == e.bytes.at(1)) {
          n.off = e.frame;
          break;
        }
      }
    }
  }
  return notes;
}

// The frame of ms after a note at frame start, at rate_hz, with lengths scaled.
std::uint64_t frame_of(std::uint64_t start, double ms, std::uint32_t rate_hz) {
  // Rounds up to the first frame at or after the time: 1 ms at 44100 Hz is 44.1 frames, so frame
  // 45. The small subtraction keeps rounding noise from pushing an exact product one frame on, as
  // when 150 ms at 48000 Hz should be 7200.
  return start + static_cast<std::uint64_t>(std::ceil(ms * rate_hz / 1000 - 1e-9));
}

struct Controls {
  std::string args;
  std::map<std::string, float> more;
};

// Words and controls are matched by position, so args needs at least kArgumentControls numbers.
// The named controls are set last and so win over an argument of the same symbol.
void set_controls(Host& host, const Controls& c) {
  const std::vector<std::string> texts = words(c.args);
  for (std::size_t k = 0; k < kArgumentControls; ++k) {
    host.set_control(kControls[k].symbol, std::stof(texts[k]));
  }
  for (const auto& [symbol, value] : c.more) host.set_control(symbol, value);
}

// Runs the host for frames in blocks of the sizes given in turn, with
// events at absolute frames: MIDI bytes, or a tempo (a time:Position).
struct Event {
  // Exactly one kind of event is meant: when midi is empty, play sends bpm as a tempo instead.
  std::uint64_t frame;
  std::vector<std::uint8_t> midi;
  float bpm = 0;
};

// The frames argument is an absolute position, not a length, so a second call carries on from
// where the first stopped. Events must be sorted by frame and not lie behind the host's position,
// and any at or beyond frames are not sent.
void play(Host& host, std::uint64_t frames, std::vector<Event> events,
          const std::vector<std::uint32_t>& blocks) {
  std::size_t next = 0;
  std::size_t block = 0;
  while (host.frames() < frames) {
    const std::uint64_t at = host.frames();
    // The last block is cut to end exactly at frames. Block sizes must be above 0 and no larger
    // than the maximum the host was made with.
    const auto size =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks[block++ % blocks.size()], frames - at));
    for (; next < events.size() && events[next].frame < at + size; ++next) {
      // The host wants offsets within the block: with a block starting at 64, an event at frame 99
      // goes in at 35.
      const auto offset = static_cast<std::uint32_t>(events[next].frame - at);
      if (events[next].midi.empty()) {
        host.position(offset, events[next].bpm);
      } else {
        host.midi(offset, events[next].midi);
      }
    }
    host.run(size);
  }
}

Event on(std::uint64_t frame, std::uint8_t key, std::uint8_t velocity = 127) {
  return {frame, {0x90, key, velocity}};
}

// --- the exact cases ---

struct ExactCase {
  const char* name;
  Controls controls;
  std::uint32_t rate_hz;
  std::vector<std::uint32_t> blocks;
  WorkerMode worker;
  std::string speaker;
  std::vector<Event> before;  // events before the note
};

TEST(Lv2Plugin, AHeldNoteIsTheProgramsFileRenderAndMidiFile) {
  const ExactCase cases[] = {
      {"48 kHz", {kBanner, {}}, 48000, {64}, WorkerMode::synchronous, "ideal", {}},
      {"44.1 kHz, odd blocks", {kArctangent, {}}, 44100, {1, 4096, 37, 511}, WorkerMode::threaded,
       "ideal", {}},
      {"96 kHz", {kBanner, {}}, 96000, {333, 17}, WorkerMode::synchronous, "ideal", {}},
      {"the small speaker", {kBanner, {{"speaker", 1}}}, 48000, {100}, WorkerMode::synchronous,
       "small", {}},
      {"Pitch program, key 60", {kBanner, {{"pitch", 1}}}, 48000, {64}, WorkerMode::synchronous,
       "ideal", {}},
      {"Tempo host at 100", {kArctangent, {{"tempo", 1}}}, 48000, {128}, WorkerMode::synchronous,
       "ideal", {{5, {}, 100}}},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int16_t> want = native_wav(c.controls.args, c.rate_hz, c.speaker);
    // Guards against a vacuous pass: an empty render would match anything below.
    ASSERT_GT(want.size(), c.rate_hz);
    Host host(PELNORO_LV2_DIR, kUri, c.rate_hz, 4096, c.worker);
    set_controls(host, c.controls);
    host.activate();
    // Chosen off the block grid, so the note starts inside a block: with blocks of 64, 192 of them
    // end at 12288 and the note falls at offset 57.
    const std::uint64_t start = 12345;
    // The key at which the run sounds at the program's own pitch: 72 normally, 60 when the pitch
    // control is 1.
    const std::uint8_t key = c.controls.more.count("pitch") ? 60 : 72;
    std::vector<Event> events = c.before;
    events.push_back(on(start, key));
    // The extra 1000 frames leave room for the last note-off to come out after the final compared
    // sample.
    play(host, start + want.size() + 1000, events, c.blocks);
    const std::vector<float>& audio = host.audio();
    EXPECT_TRUE(std::all_of(audio.begin(), audio.begin() + start, [](float s) { return s == 0; }));
    const std::vector<std::int16_t> got = pcm(audio, start, want.size());
    const auto differs = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_EQ(differs.first, got.end()) << "first difference at sample "
                                        << differs.first - got.begin();

    const std::vector<TracedTone> trace = native_trace(c.controls.args);
    const std::vector<FileNote> file = native_midi_notes(c.controls.args);
    const std::vector<PlayedNote> notes = played_notes(host.midi_out());
    ASSERT_EQ(notes.size(), file.size());
    std::size_t k = 0;
    for (const TracedTone& t : trace) {
      // Rests appear in the trace but give no MIDI note, so k counts only the tones that sound and
      // stays in step with notes and file.
      if (sound::tone_divisor(t.hz) == 0) continue;  // a rest
      ASSERT_LT(k, notes.size());
      EXPECT_EQ(notes[k].on, frame_of(start, double(t.start_ms), c.rate_hz)) << "note " << k;
      EXPECT_EQ(notes[k].off, frame_of(start, double(t.end_ms), c.rate_hz)) << "note " << k;
      EXPECT_EQ(notes[k].note, file[k].note) << "note " << k;
      EXPECT_EQ(notes[k].bend, file[k].bend) << "note " << k;
      EXPECT_EQ(notes[k].channel, 0);
      EXPECT_EQ(notes[k].velocity, 127);
      // Within a cent of the speaker's frequency, worked out here.
      const double hz = 1193181.0 / (1193181 / t.hz);
      // With a bend range of two semitones, 8192 steps each way make 4096 a semitone: note 69 at
      // bend 8192 is 440 Hz, and at 12288 it is one semitone higher.
      const double sounding = 440 * std::exp2((notes[k].note - 69 + (notes[k].bend - 8192) / 4096.0) / 12);
      EXPECT_NEAR(1200 * std::log2(sounding / hz), 0, 1.0) << "note " << k;
      ++k;
      // One wrong note usually makes the following ones wrong too, so the test stops at the first
      // failure, which also leaves the remaining cases unrun.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Rising zero crossings in count samples from `from`, over their time: a
// square's frequency.
double crossing_hz(const std::vector<float>& audio, std::size_t from, std::size_t count,
                   std::uint32_t rate_hz) {
  std::size_t first = 0, last = 0, crossings = 0;
  for (std::size_t k = from + 1; k < from + count; ++k) {
    if (audio[k - 1] < 0 && audio[k] >= 0) {
      if (crossings++ == 0) first = k;
      last = k;
    }
  }
  // N crossings enclose N - 1 periods. Crossings at samples 100, 340 and 580 at 48000 Hz give 2 *
  // 48000 / 480 = 200 Hz. With fewer than two there is no period to measure, and the result is 0.
  return crossings > 1 ? double(crossings - 1) * rate_hz / double(last - first) : 0;
}

TEST(Lv2Plugin, KeysTransposeByEqualTemperedSemitones) {
  const std::vector<TracedTone> trace = native_trace(kBanner);
  const std::vector<FileNote> file = native_midi_notes(kBanner);
  for (const int key : {60, 84}) {
    Host host(PELNORO_LV2_DIR, kUri, 48000, 512);
    set_controls(host, {kBanner, {}});
    host.activate();
    play(host, 48000 * 2, {on(1001, std::uint8_t(key))}, {97});
    const std::vector<PlayedNote> notes = played_notes(host.midi_out());
    ASSERT_GE(notes.size(), 12u);
    for (std::size_t k = 0; k < 12; ++k) {
      EXPECT_EQ(int(notes[k].note), int(file[k].note) + key - 72) << "key " << key << ", note " << k;
      EXPECT_EQ(notes[k].bend, file[k].bend) << "key " << key << ", note " << k;
      // The sound: each of the first tones an octave below or above.
      const std::uint64_t begin = frame_of(1001, double(trace[k].start_ms), 48000) + 400;
      // The inner division is on integers, like the timer's whole divisor: a request of 440 gives
      // 1193181 / 440 = 2711, and so about 440.13 Hz.
      const double want = 1193181.0 / (1193181 / trace[k].hz) * std::exp2((key - 72) / 12.0);
      // The window of 6000 samples starts 400 frames into the tone and so ends at 6400, inside the
      // 7200 frames of a 150 ms tone. The tolerance of 0.4 % is about 7 cents.
      EXPECT_NEAR(crossing_hz(host.audio(), begin, 6000, 48000) / want, 1, 0.004)
          << "key " << key << ", tone " << k;
    }
  }
}

TEST(Lv2Plugin, TheHostsTempoScalesEveryLength) {
  const std::vector<TracedTone> trace = native_trace(kArctangent);
  for (const float bpm : {150.0f, 100.0f}) {
    Host host(PELNORO_LV2_DIR, kUri, 48000, 256);
    set_controls(host, {kArctangent, {{"tempo", 1}}});
    host.activate();
    play(host, 48000 * 8, {{3, {}, bpm}, on(777, 72)}, {256, 31});
    const std::vector<PlayedNote> notes = played_notes(host.midi_out());
    ASSERT_GT(notes.size(), 20u);
    for (std::size_t k = 0; k < 20; ++k) {
      // The program's own speed corresponds to 100 beats a minute. At 150 the scale is 2/3, so a
      // 150 ms tone lasts 100 ms, or 4800 frames.
      const double scale = 100.0 / bpm;
      EXPECT_EQ(notes[k].on, frame_of(777, double(trace[k].start_ms) * scale, 48000)) << k;
      EXPECT_EQ(notes[k].off, frame_of(777, double(trace[k].end_ms) * scale, 48000)) << k;
    }
  }
}

TEST(Lv2Plugin, GateOneShotAndLoopAndTwoKeys) {
  const std::vector<TracedTone> trace = native_trace(kBanner);
  const std::uint64_t start = 500;
  const std::uint64_t release = start + 48000 + 1234;  // in the seventh tone
  for (const float mode : {0.0f, 1.0f, 2.0f}) {
    Host host(PELNORO_LV2_DIR, kUri, 48000, 1024);
    // The seventh argument is 9 instead of the banner's 100, which makes a run of ten tones, 1.5
    // s, short enough to finish or loop within the test.
    set_controls(host, {"1 -1.1 1 1 1 6 9 9.42477 0", {{"note_off", mode}}});
    host.activate();
    play(host, 48000 * 4, {on(start, 72), {release, {0x80, 72, 0}}}, {1024, 3});
    const std::vector<PlayedNote> notes = played_notes(host.midi_out());
    if (mode == 0) {  // gate: the run stops at the note-off
      ASSERT_EQ(notes.size(), 7u);
      EXPECT_EQ(notes.back().off, release);
    } else if (mode == 1) {  // one-shot: all ten tones
      ASSERT_EQ(notes.size(), 10u);
      EXPECT_EQ(notes.back().off, frame_of(start, 1500, 48000));
    } else {  // loop: ten tones, then the first again, until the note-off
      ASSERT_EQ(notes.size(), 7u);  // 1.0257 s held: the run is 1.5 s
      Host longer(PELNORO_LV2_DIR, kUri, 48000, 1024);
      set_controls(longer, {"1 -1.1 1 1 1 6 9 9.42477 0", {{"note_off", 2}}});
      longer.activate();
      play(longer, 48000 * 4, {on(start, 72), {start + 48000 * 2, {0x80, 72, 0}}}, {1024});
      const std::vector<PlayedNote> looped = played_notes(longer.midi_out());
      // Held for 2 s, the run plays its ten tones in 1.5 s and starts again. The remaining 500 ms
      // reach into a fourth 150 ms tone, which makes 14.
      ASSERT_EQ(looped.size(), 14u);
      for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(looped[10 + k].note, looped[k].note);
      EXPECT_EQ(looped[10].on, frame_of(start, 1500, 48000));
    }
    // The sound gets 200 frames to settle after the last note-off, since the edge of a step is
    // spread over some samples; from there on it must be exactly zero.
    const double silent_from = double(notes.back().off + 200);
    EXPECT_TRUE(std::all_of(host.audio().begin() + std::ptrdiff_t(silent_from), host.audio().end(),
                            [](float s) { return s == 0; }));
  }
  // Two keys at once: two voices, on channels 1 and 2, their sounds added.
  Host two(PELNORO_LV2_DIR, kUri, 48000, 256);
  set_controls(two, {kBanner, {}});
  two.activate();
  play(two, 48000, {on(100, 72), on(100, 79, 90)}, {256});
  const std::vector<PlayedNote> notes = played_notes(two.midi_out());
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[0].channel, 0);
  EXPECT_EQ(notes[1].channel, 1);
  EXPECT_EQ(notes[1].velocity, 90);
  // Key 79 is seven semitones above key 72, and both voices are on their first tone.
  EXPECT_EQ(int(notes[1].note), int(notes[0].note) + 7);
}

TEST(Lv2Plugin, AChangeOfCWhileANotePlaysIsHeardFromTheNextTone) {
  const std::string after = "1 -1.1 0.7 1 1 6 100 9.42477 0";
  const std::vector<std::int16_t> before_wav = native_wav(kBanner, 48000);
  const std::vector<FileNote> old_notes = native_midi_notes(kBanner);
  const std::vector<FileNote> new_notes = native_midi_notes(after);
  Host host(PELNORO_LV2_DIR, kUri, 48000, 64);
  set_controls(host, {kBanner, {}});
  host.activate();
  const std::uint64_t start = 99;
  play(host, start + 48000 * 2 / 10 + 33, {on(start, 72)}, {64});  // into the second tone
  host.set_control("c", 0.7f);
  // Runs on to frame 144000 counted from the host's start, with the voice still held from the
  // first call.
  play(host, 48000 * 3, {}, {64});
  const std::vector<PlayedNote> notes = played_notes(host.midi_out());
  ASSERT_GE(notes.size(), 10u);
  for (std::size_t k = 0; k < 10; ++k) {
    // The change arrives about 200 ms into the run, within the tone of 150 to 300 ms. Tones 0 and
    // 1 therefore belong to the old run, and from index 2 the new run's tones are taken at the
    // same position, not from its beginning.
    const FileNote& want = k < 2 ? old_notes[k] : new_notes[k];
    EXPECT_EQ(notes[k].note, want.note) << k;
    EXPECT_EQ(notes[k].bend, want.bend) << k;
    EXPECT_EQ(notes[k].on, frame_of(start, 150.0 * double(k), 48000)) << k;
  }
  // The second tone ends whole: the sound is the old run's until the third
  // tone's edge is near.
  const std::size_t whole = 48000 * 300 / 1000 - sound::kStepHalfWidth;
  const std::vector<std::int16_t> got = pcm(host.audio(), start, whole);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), before_wav.begin()));
}

TEST(Lv2Plugin, ARunThatEndsInARunTimeErrorPlaysTheTonesBeforeIt) {
  // The gallery's run-time error 207: the second tone's frequency.
  const std::string args = "0 0 0 1 1e8 0 2 5 0";
  const std::vector<std::int16_t> want = native_wav(args, 48000);
  // One tone of 150 ms at 48000 Hz: the error comes before the second can sound.
  ASSERT_EQ(want.size(), 7200u);
  Host host(PELNORO_LV2_DIR, kUri, 48000, 128);
  set_controls(host, {args, {}});
  host.activate();
  // The second key comes long after the first voice ended at frame 7264, which shows that an error
  // ends its own voice and leaves the plugin able to play.
  play(host, 48000, {on(64, 72), on(20000, 76)}, {128});
  const std::vector<std::int16_t> got = pcm(host.audio(), 64, want.size());
  EXPECT_EQ(got, want);
  const std::vector<PlayedNote> notes = played_notes(host.midi_out());
  ASSERT_EQ(notes.size(), 2u);  // one tone each: the voice ends at the error
  EXPECT_EQ(notes[0].off, 64u + 7200);
  EXPECT_EQ(notes[1].off, 20000u + 7200);
  EXPECT_TRUE(std::all_of(host.audio().begin() + 20000 + 7200 + 100, host.audio().end(),
                          [](float s) { return s == 0; }));
}

TEST(Lv2Plugin, GarbageAndOddControlsNeitherCrashNorStopTheOthers) {
  Host host(PELNORO_LV2_DIR, kUri, 48000, 4096);
  set_controls(host, {kBanner, {}});
  host.activate();
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY, 1e30f,
                       -1e30f, 3.5f};
  const std::uint32_t sequence = host.urid("http://lv2plug.in/ns/ext/atom#Sequence");
  const std::uint32_t midi = host.urid("http://lv2plug.in/ns/ext/midi#MidiEvent");
  host.midi(0, {0x90, 72, 100});
  std::uint32_t seed = 1;
  // A linear congruential generator on unsigned arithmetic, whose wrap-around is well defined. The
  // fixed seed makes the garbage repeatable.
  const auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
  for (int block = 0; block < 300; ++block) {
    host.atom(1, midi, {});                                    // an empty MIDI event
    host.atom(2, midi, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});  // a system message
    host.atom(3, sequence, {1, 2, 3});                         // not an event at all
    host.atom(4, next() % 1000, {static_cast<std::uint8_t>(next()), 0, 0, 0});
    host.atom(5, midi, {0xB3, 0x7F});                          // a message cut short
    host.position(6, float(int(next() % 4000) - 2000) / 3);    // tempos, some no tempo
    // The bend goes to another channel than the note's, and the masks keep both values valid data
    // bytes.
    host.midi(7, {0xE5, static_cast<std::uint8_t>(next() & 0x7F), static_cast<std::uint8_t>(next() & 0x7F)});
    // Every control but the nine arguments (whose runs may legitimately end the note).
    const std::size_t k = kArgumentControls + next() % (kControlCount - kArgumentControls);
    host.set_control(kControls[k].symbol, odd[next() % std::size(odd)]);
    // At least 8 frames, so that the events at offsets 1 to 7 always fall inside the block; the
    // host refuses an event beyond its end.
    host.run(8 + next() % 300);
  }
  const std::vector<float>& audio = host.audio();
  EXPECT_TRUE(std::all_of(audio.begin(), audio.end(), [](float s) { return std::isfinite(s); }));
  const std::vector<PlayedNote> notes = played_notes(host.midi_out());
  ASSERT_FALSE(notes.empty());
  // The note plays on through it all.
  EXPECT_GT(notes.back().on + 48000 * 150 / 1000 * 2, host.frames());
  // Argument controls at odd values too: read as their defaults or ends.
  for (std::size_t k = 0; k < kArgumentControls; ++k) host.set_control(kControls[k].symbol, odd[k % 3]);
  // Struck with the odd arguments already set, then run for 100 * 256 = 25600 frames, a little
  // over half a second.
  host.midi(0, {0x90, 60, 100});
  for (int block = 0; block < 100; ++block) host.run(256);
  EXPECT_TRUE(std::all_of(audio.begin(), audio.end(), [](float s) { return std::isfinite(s); }));
}

TEST(Lv2Plugin, EveryPresetPlaysItsGalleryEntry) {
  std::ifstream gallery(PELNORO_SOURCE_DIR "/src/app/gallery.tsv");
  std::map<std::string, std::string> entries;  // preset URI: the entry's arguments
  // The map keeps its URIs sorted, which is what lets the listing below be compared with the
  // sorted presets directly. A gallery that cannot be opened gives no entries and fails the count
  // check after the loop.
  for (std::string line; std::getline(gallery, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    std::string slug;
    for (char ch : line.substr(0, tab)) {
      // Letters and digits are lowered, and each run of other characters becomes one hyphen, with
      // none at the start or end: "Fast & Slow!" becomes "fast-slow-" and then "fast-slow".
      if (std::isalnum(static_cast<unsigned char>(ch))) {
        slug += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      } else if (!slug.empty() && slug.back() != '-') {
        slug += '-';
      }
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    entries[std::string(kUri) + ":preset:" + slug] = line.substr(tab + 1);
  }
  ASSERT_GE(entries.size(), 10u);
  Host host(PELNORO_LV2_DIR, kUri, 48000, 512);
  std::vector<std::string> presets = host.presets();
  std::sort(presets.begin(), presets.end());
  std::vector<std::string> listed;
  for (const auto& [uri, args] : entries) listed.push_back(uri);
  EXPECT_EQ(presets, listed);
  for (const auto& [uri, args] : entries) {
    SCOPED_TRACE(uri);
    const std::vector<std::int16_t> wav = native_wav(args, 48000);
    // The first second of each, or all of a shorter one.
    const std::size_t compare = std::min<std::size_t>(wav.size(), 48000);
    Host player(PELNORO_LV2_DIR, kUri, 48000, 512);
    // Zeroes all nine arguments first, so a preset that failed to set one would not be hidden by a
    // default that happens to agree.
    set_controls(player, {"0 0 0 0 0 0 0 0 0", {}});
    player.load_preset(uri);
    player.activate();
    play(player, 100 + compare + 100, {on(100, 72)}, {512});
    const std::vector<std::int16_t> got = pcm(player.audio(), 100, compare);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), wav.begin()));
  }
}

TEST(Lv2Plugin, RunAllocatesNothingWithEightVoicesAndAutomation) {
  // Without the interposed allocator the count would stay 0 whatever run() did, so the test must
  // not go on to pass. Under the address sanitizer that is expected and skipped; in any other
  // build it is an error.
  if (!alloc::interposed()) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime owns the allocator";
#else
    FAIL() << "this test links the interposed allocator";
#endif
  }
  Host host(PELNORO_LV2_DIR, kUri, 48000, 64, WorkerMode::threaded);
  set_controls(host, {"1 -1.1 1 1 1 6 10000 9.42477 1", {}});
  host.activate();
  for (int k = 0; k < 8; ++k) host.midi(0, {0x90, static_cast<std::uint8_t>(60 + 2 * k), 100});
  // 7500 blocks of 64 frames, 10 s of sound. The three arguments change from block to block so
  // that new runs keep being asked for while all eight voices play.
  for (std::uint64_t block = 0; block < 48000 * 10 / 64; ++block) {
    host.set_control("a", 1 - float(block) * 1e-6f);
    host.set_control("b", -1.1f + float(block) * 1e-6f);
    host.set_control("c", 1 + float(block % 100) * 1e-4f);
    // Bends at blocks 700, 2200, 3700, 5200 and 6700, to take in the pitch-bend path as well.
    if (block % 1500 == 700) host.midi(5, {0xE0, 0, static_cast<std::uint8_t>(block % 128)});
    host.run(64);
    host.discard_output();
  }
  EXPECT_EQ(host.allocations_in_run(), 0u);
}

TEST(Lv2Plugin, ThePortsAreTheEnginesControls) {
  Host host(PELNORO_LV2_DIR, kUri, 48000, 64);
  // Goes from the engine's table to the plugin's ports, so a control without a matching port is
  // found, but a port beyond the table is not.
  for (const ControlInfo& c : kControls) {
    const ControlRange r = host.range(c.symbol);
    EXPECT_EQ(r.minimum, c.minimum) << c.symbol;
    EXPECT_EQ(r.maximum, c.maximum) << c.symbol;
    EXPECT_EQ(r.default_value, c.default_value) << c.symbol;
    EXPECT_EQ(host.control(c.symbol), c.default_value) << c.symbol;
  }
}

}  // namespace
}  // namespace pelnoro::lv2test
