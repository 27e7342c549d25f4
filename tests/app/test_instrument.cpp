// The instrument engine against the program itself: a run's sound recorded
// from the program's own player on the emulated machine, rendered by the
// synthesiser, and its MIDI file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/instrument.h"
#include "app/player.h"
#include "app/program.h"
#include "app/sequence.h"
#include "sound/audio.h"
#include "sound/midi.h"
#include "sound/timeline.h"

namespace pelnoro {
namespace {

using sound::SpeakerVoice;

constexpr const char* kBanner = "1 -1.1 1 1 1 6 100 9.42477 0";
constexpr const char* kArctangent = "1 -1.1 1 1 1 6 100 9.42477 1";

// The program's run of a command tail on the emulated machine, as a timeline.
// Only for runs without a run-time error: the program's stop ends the process.
sound::SoundTimeline program_timeline(const std::string& tail) {
  const CommandLine line{tail, ""};
  Text text;
  const auto real = [&](std::uint16_t k) { return convert_real(line, k, text).value; };
  GtTable gt{};
  const Real48 a = real(1), b = real(2), c = real(3);
  gt[0] = real(4);
  gt[1] = real(5);
  gt[2] = real(6);
  const std::int16_t n = convert_int(line, 7, text).value;
  const Real48 m = real(8);
  const std::int16_t l = convert_int(line, 9, text).value;
  sound::SoundTimeline timeline;
  EXPECT_TRUE(sound::audio_open_output({sound::record_timeline(&timeline), ""}).ok);
  if (computes_sequence(n)) {
    generate_sequence(gt, a, b, c, m, n);
    play_sequence(gt, n, l);
  }
  EXPECT_TRUE(sound::audio_close(true).ok);
  return timeline;
}

std::vector<float> program_samples(const std::string& tail, std::uint32_t rate_hz,
                                   SpeakerVoice voice = SpeakerVoice::ideal) {
  const sound::SoundTimeline timeline = program_timeline(tail);
  sound::TimelineRenderer renderer(timeline, rate_hz, voice);
  std::vector<float> out(renderer.length_samples());
  EXPECT_EQ(renderer.render(out), out.size());
  return out;
}

std::array<float, kControlCount> controls_for(const std::string& tail) {
  std::array<float, kControlCount> values{};
  for (std::size_t k = 0; k < kControlCount; ++k) values[k] = kControls[k].default_value;
  std::size_t at = 0;
  for (std::size_t k = 0; k < kArgumentControls; ++k) {
    const std::size_t end = std::min(tail.find(' ', at), tail.size());
    values[k] = std::stof(tail.substr(at, end - at));
    at = end + 1;
  }
  return values;
}

struct MidiEvent {
  std::uint64_t frame;
  std::vector<std::uint8_t> bytes;
};

class Recorder final : public MidiSink {
 public:
  std::uint64_t base = 0;
  std::vector<MidiEvent> events;
  void midi(std::uint32_t frame, std::span<const std::uint8_t> bytes) override {
    events.push_back({base + frame, {bytes.begin(), bytes.end()}});
  }
};

struct Event {
  std::uint64_t frame;
  std::vector<std::uint8_t> midi;  // empty: a tempo
  double bpm = 0;
  // A change of the controls from this block on.
  std::optional<std::array<float, kControlCount>> controls = std::nullopt;
};

struct Played {
  std::vector<float> audio;
  std::vector<MidiEvent> midi;
  int requests = 0;
};

// Plays frames frames in blocks of the sizes given in turn, with a worker
// that answers each request before the next block.
Played play(std::uint32_t rate_hz, std::array<float, kControlCount> controls,
            std::uint64_t frames, std::vector<Event> events,
            std::vector<std::uint32_t> blocks = {64}) {
  Instrument instrument(rate_hz);
  instrument.reset();
  Played p;
  p.audio.resize(frames);
  Recorder recorder;
  std::size_t next = 0;
  std::size_t block_index = 0;
  std::optional<std::array<float, kControlCount>> pending;
  for (std::uint64_t at = 0; at < frames;) {
    const auto size = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(blocks[block_index++ % blocks.size()], frames - at));
    // Controls are read once a block: a change within one is heard from the next.
    while (next < events.size() && events[next].controls && events[next].frame <= at) {
      pending = events[next++].controls;
    }
    if (pending) controls = *pending;
    pending.reset();
    recorder.base = at;
    instrument.begin_block(controls, std::span<float>(p.audio.data() + at, size), &recorder);
    for (; next < events.size() && events[next].frame < at + size; ++next) {
      if (events[next].controls) {
        pending = events[next].controls;
        continue;
      }
      instrument.advance_to(static_cast<std::uint32_t>(events[next].frame - at));
      if (events[next].midi.empty()) {
        instrument.tempo(events[next].bpm);
      } else {
        instrument.midi_event(events[next].midi);
      }
    }
    instrument.end_block();
    if (const auto room = instrument.take_run_request()) {
      ++p.requests;
      instrument.compute_run(*room);
      instrument.run_computed(*room);
    }
    at += size;
  }
  p.midi = std::move(recorder.events);
  return p;
}

Event note_on(std::uint64_t frame, std::uint8_t key, std::uint8_t velocity = 127) {
  return {frame, {0x90, key, velocity}};
}
Event note_off(std::uint64_t frame, std::uint8_t key) {
  return {frame, {0x80, key, 0}};
}

// Index of the first sample where got differs from want at offset, or -1.
std::int64_t first_difference(const std::vector<float>& got, std::uint64_t offset,
                              const std::vector<float>& want) {
  for (std::size_t k = 0; k < want.size(); ++k) {
    if (offset + k >= got.size() || got[offset + k] != want[k]) return std::int64_t(k);
  }
  return -1;
}

// A note's MIDI: frames of its note-ons and note-offs, its notes and bends.
struct OutTone {
  std::uint64_t on, off;
  std::uint8_t note;
  std::uint16_t bend;
  std::uint8_t channel;
};

std::vector<OutTone> tones_of(const std::vector<MidiEvent>& events) {
  std::vector<OutTone> tones;
  std::array<std::uint16_t, 16> bend{};
  bend.fill(8192);
  std::vector<std::size_t> open;
  for (const MidiEvent& e : events) {
    const std::uint8_t kind = e.bytes[0] & 0xF0;
    const std::uint8_t ch = e.bytes[0] & 0x0F;
    if (kind == 0xE0) bend[ch] = static_cast<std::uint16_t>(e.bytes[1] | e.bytes[2] << 7);
    if (kind == 0x90 && e.bytes[2] > 0) {
      open.push_back(tones.size());
      tones.push_back({e.frame, 0, e.bytes[1], bend[ch], ch});
    }
    if (kind == 0x80 || (kind == 0x90 && e.bytes[2] == 0)) {
      for (auto it = open.begin(); it != open.end(); ++it) {
        if (tones[*it].channel == ch && tones[*it].note == e.bytes[1]) {
          tones[*it].off = e.frame;
          open.erase(it);
          break;
        }
      }
    }
  }
  return tones;
}

// The program's tones as its MIDI file gives them, at a note's frames.
std::vector<OutTone> program_tones(const std::string& tail, std::uint32_t rate_hz,
                                   std::uint64_t start, double ms_scale = 1) {
  const sound::SoundTimeline timeline = program_timeline(tail);
  std::vector<OutTone> tones;
  const auto frame = [&](std::uint64_t ms) {
    return start + static_cast<std::uint64_t>(std::ceil(double(ms) * ms_scale * rate_hz / 1000 - 1e-9));
  };
  for (std::size_t i = 0; i + 1 < timeline.calls.size(); ++i) {
    const auto& c = timeline.calls[i];
    if (c.call.kind != sound::SpeakerCallKind::tone) continue;
    const sound::MidiPitch p = sound::midi_pitch(c.call.hz);
    if (p.rest) continue;
    tones.push_back({frame(c.time_ms), frame(timeline.calls[i + 1].time_ms), p.note, p.bend, 0});
  }
  return tones;
}

void expect_tones(const std::vector<OutTone>& got, const std::vector<OutTone>& want, int shift = 0) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].on, want[k].on) << "tone " << k;
    EXPECT_EQ(got[k].off, want[k].off) << "tone " << k;
    EXPECT_EQ(int(got[k].note), int(want[k].note) + shift) << "tone " << k;
    EXPECT_EQ(got[k].bend, want[k].bend) << "tone " << k;
    if (::testing::Test::HasFailure()) return;
  }
}

struct ExactCase {
  const char* tail;
  std::uint32_t rate_hz;
  SpeakerVoice voice;
  std::vector<std::uint32_t> blocks;
};

TEST(Instrument, AHeldNoteIsTheProgramsOwnSound) {
  const ExactCase cases[] = {
      {kBanner, 48000, SpeakerVoice::ideal, {64}},
      {kBanner, 48000, SpeakerVoice::ideal, {1, 4096, 7, 333}},
      {kArctangent, 44100, SpeakerVoice::ideal, {4096}},
      {kBanner, 96000, SpeakerVoice::ideal, {128, 1}},
      {kBanner, 48000, SpeakerVoice::small, {64}},
      {kArctangent, 44100, SpeakerVoice::small, {99}},
      // Tones from 20 Hz to beyond the band, some silent.
      {"-1 0.5 0.5 -9.6 -9.8 300 60 400 0", 48000, SpeakerVoice::ideal, {256}},
      {"0 1 0 1 2 3 20 5 1", 22050, SpeakerVoice::ideal, {17}},
      {"0 1 0 1 2 3 20 5 1", 192000, SpeakerVoice::small, {4096, 3}},
  };
  for (const ExactCase& c : cases) {
    const std::vector<float> want = program_samples(c.tail, c.rate_hz, c.voice);
    ASSERT_GT(want.size(), c.rate_hz) << c.tail;
    auto controls = controls_for(c.tail);
    controls[kControlSpeaker] = c.voice == SpeakerVoice::small ? 1.0f : 0.0f;
    constexpr std::uint64_t kStart = 1001;
    const Played p = play(c.rate_hz, controls, kStart + want.size() + 500, {note_on(kStart, 72)}, c.blocks);
    EXPECT_TRUE(std::all_of(p.audio.begin(), p.audio.begin() + kStart, [](float s) { return s == 0; }));
    EXPECT_EQ(first_difference(p.audio, kStart, want), -1)
        << c.tail << " at " << c.rate_hz << " Hz, blocks of " << c.blocks[0];
    expect_tones(tones_of(p.midi), program_tones(c.tail, c.rate_hz, kStart));
  }
}

TEST(Instrument, PitchByKeyTransposesBySemitones) {
  constexpr std::uint64_t kStart = 480;
  const std::vector<OutTone> want = program_tones(kBanner, 48000, kStart);
  for (int key : {60, 84, 73}) {
    const Played p = play(48000, controls_for(kBanner), 48000 * 2, {note_on(kStart, std::uint8_t(key))});
    std::vector<OutTone> got = tones_of(p.midi);
    ASSERT_GE(got.size(), 10u);
    for (std::size_t k = 0; k < 10; ++k) {
      // The bend of a whole number of semitones away is the program's.
      EXPECT_EQ(int(got[k].note), int(want[k].note) + key - 72) << "key " << key << " tone " << k;
      EXPECT_EQ(got[k].bend, want[k].bend) << "key " << key << " tone " << k;
      EXPECT_EQ(got[k].on, want[k].on);
    }
    // Its first tone's rising zero crossings: the program's 570 Hz, times
    // 2^((key - 72) / 12).
    int crossings = 0;
    for (std::uint64_t k = kStart + 200; k < kStart + 200 + 4800; ++k) {
      if (p.audio[k - 1] < 0 && p.audio[k] >= 0) ++crossings;
    }
    const double want_hz = 1193181.0 / (1193181 / 570) * std::exp2((key - 72) / 12.0);
    EXPECT_NEAR(crossings * 10.0, want_hz, 11) << "key " << key;
  }
  // Pitch "program": every key plays the program's pitches.
  auto controls = controls_for(kBanner);
  controls[kControlPitch] = 1;
  const Played p = play(48000, controls, 48000, {note_on(kStart, 40)});
  const std::vector<OutTone> got = tones_of(p.midi);
  ASSERT_GE(got.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(got[k].note, want[k].note);
}

TEST(Instrument, HostTempoScalesTheLengths) {
  auto controls = controls_for(kArctangent);
  controls[kControlTempo] = 1;
  constexpr std::uint64_t kStart = 77;
  const std::vector<float> want = program_samples(kArctangent, 48000);
  // 100 beats a minute: the program's own lengths, sample for sample.
  const Played at100 = play(48000, controls, kStart + want.size() + 100,
                            {{0, {}, 100}, note_on(kStart, 72)}, {64});
  EXPECT_EQ(first_difference(at100.audio, kStart, want), -1);
  // 150: two thirds of each length.
  const Played at150 = play(48000, controls, kStart + want.size(),
                            {{0, {}, 150}, note_on(kStart, 72)}, {256});
  expect_tones(tones_of(at150.midi), program_tones(kArctangent, 48000, kStart, 2.0 / 3));
  // No tempo from the host: 120.
  const Played at120 = play(48000, controls, kStart + want.size(), {note_on(kStart, 72)}, {256});
  expect_tones(tones_of(at120.midi), program_tones(kArctangent, 48000, kStart, 100.0 / 120));
}

TEST(Instrument, NoteOffGatesPlaysOnOrLoops) {
  constexpr std::uint64_t kStart = 100;
  constexpr std::uint64_t kOff = kStart + 48000 / 2 + 1234;  // inside the fourth tone
  const std::vector<float> whole = program_samples(kBanner, 48000);
  const std::vector<OutTone> program = program_tones(kBanner, 48000, kStart);

  // Gate: the note ends at the note-off, and the sound soon after.
  const Played gate = play(48000, controls_for(kBanner), 48000 * 2,
                           {note_on(kStart, 72), note_off(kOff, 72)});
  const std::vector<OutTone> gated = tones_of(gate.midi);
  ASSERT_EQ(gated.size(), 4u);
  EXPECT_EQ(gated[3].on, program[3].on);
  EXPECT_EQ(gated[3].off, kOff);
  const std::vector<float> before(whole.begin(), whole.begin() + (kOff - kStart));
  EXPECT_EQ(first_difference(gate.audio, kStart, before), -1);
  EXPECT_TRUE(std::all_of(gate.audio.begin() + kOff + 100, gate.audio.end(),
                          [](float s) { return s == 0; }));

  // One-shot: the whole run, as if held.
  auto controls = controls_for(kBanner);
  controls[kControlNoteOff] = 1;
  const Played shot = play(48000, controls, kStart + whole.size() + 10,
                           {note_on(kStart, 72), note_off(kOff, 72)}, {100});
  EXPECT_EQ(first_difference(shot.audio, kStart, whole), -1);
  expect_tones(tones_of(shot.midi), program);

  // Loop: a three-tone run again and again while the key is held.
  const std::string three = "1 -1.1 1 1 1 6 2 9.42477 0";
  controls = controls_for(three);
  controls[kControlNoteOff] = 2;
  const Played loop = play(48000, controls, 48000 * 2, {note_on(0, 72), note_off(48000, 72)});
  const std::vector<OutTone> looped = tones_of(loop.midi);
  const std::vector<OutTone> once = program_tones(three, 48000, 0);
  ASSERT_EQ(once.size(), 3u);
  ASSERT_EQ(looped.size(), 7u);  // 150 ms each: the seventh is cut at 1 s
  for (std::size_t k = 0; k < looped.size(); ++k) {
    EXPECT_EQ(looped[k].note, once[k % 3].note) << k;
    EXPECT_EQ(looped[k].on, k * 7200) << k;
  }
  EXPECT_EQ(looped.back().off, 48000u);
}

TEST(Instrument, ThePitchWheelBendsEveryVoice) {
  // The wheel at its top before the note, then back to the centre in the
  // second tone: every note and bend sounds the tone's frequency times
  // 2^(bend / 12), worked out here from the speaker's frequency.
  constexpr std::uint64_t kStart = 200;
  constexpr std::uint64_t kCentre = kStart + 7200 + 3000;
  const double top = (16383.0 - 8192) / 8192 * 2;
  const Played p = play(48000, controls_for(kBanner), 48000,
                        {{10, {0xE0, 0x7F, 0x7F}}, note_on(kStart, 72), {kCentre, {0xE0, 0x00, 0x40}}});
  const sound::SoundTimeline timeline = program_timeline(kBanner);
  std::vector<std::uint16_t> hz;
  for (const auto& c : timeline.calls) {
    if (c.call.kind == sound::SpeakerCallKind::tone) hz.push_back(c.call.hz);
  }
  // The bend of each channel at each frame, from the events in order.
  std::uint16_t bend = 8192;
  std::uint8_t note = 0;
  std::size_t tone = 0;
  bool sounding = false;
  const auto cents_off = [&](double want_shift) {
    const double sounding_hz = 440 * std::exp2((note - 69 + (bend - 8192) / 4096.0) / 12);
    const double want_hz = 1193181.0 / (1193181 / hz[tone]) * std::exp2(want_shift / 12);
    return 1200 * std::log2(sounding_hz / want_hz);
  };
  int checked = 0;
  for (const MidiEvent& e : p.midi) {
    const std::uint8_t kind = e.bytes[0] & 0xF0;
    if (kind == 0xE0) bend = static_cast<std::uint16_t>(e.bytes[1] | e.bytes[2] << 7);
    if (kind == 0x90) {
      note = e.bytes[1];
      if (sounding) ++tone;
      sounding = true;
    }
    // At each note-on (its bend just before it) and at the wheel's move.
    if ((kind == 0x90 || (kind == 0xE0 && e.frame == kCentre)) && tone < 4) {
      EXPECT_NEAR(cents_off(e.frame < kCentre ? top : 0), 0, 1.0) << "frame " << e.frame;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 5);
  // The sound of the first tone: its frequency bent up.
  int crossings = 0;
  for (std::uint64_t k = kStart + 300; k < kStart + 300 + 4800; ++k) {
    if (p.audio[k - 1] < 0 && p.audio[k] >= 0) ++crossings;
  }
  EXPECT_NEAR(crossings * 10.0, 1193181.0 / (1193181 / hz[0]) * std::exp2(top / 12), 11);
}

TEST(Instrument, TwoKeysAreTwoVoicesOnTwoChannels) {
  const auto controls = controls_for(kBanner);
  const Played one = play(48000, controls, 48000, {note_on(10, 72)});
  const Played other = play(48000, controls, 48000, {note_on(3000, 60, 64)});
  const Played both = play(48000, controls, 48000, {note_on(10, 72), note_on(3000, 60, 64)});
  for (std::size_t k = 0; k < both.audio.size(); ++k) {
    ASSERT_EQ(both.audio[k], one.audio[k] + other.audio[k]) << k;
  }
  std::vector<OutTone> tones = tones_of(both.midi);
  ASSERT_FALSE(tones.empty());
  EXPECT_EQ(tones[0].channel, 0);
  EXPECT_EQ(tones[1].channel, 1);
  EXPECT_EQ(tones[1].on, 3000u);
}

TEST(Instrument, AChangeWhileANotePlaysIsHeardFromTheNextTone) {
  const std::string before = kBanner;
  const std::string after = "1 -1.1 0.5 1 1 6 100 9.42477 0";
  // The change comes in the middle of the second tone (150 to 300 ms).
  constexpr std::uint64_t kChange = 48000 / 1000 * 220;
  Event change{kChange, {}, 0, controls_for(after)};
  const Played p = play(48000, controls_for(before), 48000 * 2, {note_on(0, 72), change});
  const std::vector<OutTone> got = tones_of(p.midi);
  const std::vector<OutTone> old_run = program_tones(before, 48000, 0);
  const std::vector<OutTone> new_run = program_tones(after, 48000, 0);
  ASSERT_GE(got.size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) {
    const OutTone& want = k < 2 ? old_run[k] : new_run[k];
    EXPECT_EQ(got[k].note, want.note) << k;
    EXPECT_EQ(got[k].bend, want.bend) << k;
    EXPECT_EQ(got[k].on, want.on) << k;
    EXPECT_EQ(got[k].off, want.off) << k;
  }
  // The second tone is heard whole: up to the edge of the third's window.
  const std::vector<float> whole = program_samples(before, 48000);
  const std::vector<float> heard(whole.begin(), whole.begin() + 48000 * 300 / 1000 - sound::kStepHalfWidth);
  EXPECT_EQ(first_difference(p.audio, 0, heard), -1);
  EXPECT_GE(p.requests, 1);
}

TEST(Instrument, ARunEndingInARunTimeErrorPlaysTheTonesBeforeIt) {
  // x1 is too large for a frequency: tone 0 plays, tone 1 is error 207.
  const std::string failing = "1 -1.1 1 1 50000000 6 2 9.42477 0";
  InstrumentRun run;
  run.compute(failing);
  EXPECT_EQ(run.exit_code(), kErrorInvalidRealOp);
  EXPECT_EQ(run.tone_count(), 1);
  // The same first tone alone is the run with n = 0.
  const std::vector<float> want = program_samples("1 -1.1 1 1 1 6 0 9.42477 0", 48000);
  const Played p = play(48000, controls_for(failing), 48000, {note_on(5, 72)});
  EXPECT_EQ(first_difference(p.audio, 5, want), -1);
  EXPECT_EQ(tones_of(p.midi).size(), 1u);
  EXPECT_TRUE(std::all_of(p.audio.begin() + 5 + std::ptrdiff_t(want.size()) + 100, p.audio.end(),
                          [](float s) { return s == 0; }));
  // A step's error ends the run before its first tone, as in the program.
  run.compute("1 -1.1 1 1 1 6 100 0 0");
  EXPECT_EQ(run.exit_code(), kErrorDivisionByZero);
  EXPECT_EQ(run.tone_count(), 0);
}

// A run that cannot fail computes its values as its tones are asked for;
// one that could is computed whole first. Either way its tones are the
// program's, and its end is the program's.
TEST(InstrumentRun, ItsTonesAreTheProgramsWhetherComputedWholeOrAsTheyPlay) {
  const char* tails[] = {
      "1 -1.1 1 1 1 6 100 9.42477 0",
      "1 -1.1 1 1 1 6 10000 9.42477 1",
      "1.5 -1.5 1.5 1 1 6 300 476 1",    // just inside what the arguments prove
      "1.5 -1.5 1.5 1 1 6 300 480 1",    // just outside: computed whole
      "0 0 1 1 1 2145 10 9.42477 0",     // a first sum of 2145
      "0 0 1 1 1 2147.5 10 9.42477 0",   // a first sum that trunc cannot take
      "0.9 0 0.1 1 1 3000 50 9.42477 0", // the third step fails
      "1 -1.1 1 1 1 1000 100 9.42477 1", // large start values, and fine
      "1 -1.1 1 1 1 6 100 692 0",        // a bound of 2145.2: computed as it plays
      "1 -1.1 1 1 1 6 100 693 0",        // 2148.3: computed whole
      "0 0 1.01 1 1 6 3000 2130 0",      // 2151.3, and a late step fails
      "0 0 0 1 1 5e7 5 9.42477 0",       // the third start value's frequency fails
      "0 0 1.9 1 1 6 300 2000 0",        // a step fails late: no tone
      "1 -1.1 1 1 50000000 6 2 9.42477 0",  // a frequency fails
      "0 0 0 1 50000000 6 2 9.42477 0",     // the same, with sums of zero
      "1 -1.1 1 1 1 6 100 0 0",          // division by zero
      "1 -1.1 1 1 1 6 2 9.42477 1",
      "1 -1.1 1 1 1 6 -5 9.42477 0",
  };
  for (const char* tail : tails) {
    QuietRun program;
    quiet_run(tail, program, Shortcut::off);
    InstrumentRun whole;
    whole.compute(tail);
    for (std::int32_t ready : {0, 5}) {
      InstrumentRun run;
      run.compute(tail, ready);
      ASSERT_EQ(run.exit_code(), program.exit_code) << tail;
      ASSERT_EQ(run.tone_count(), std::int32_t(program.hz.size())) << tail;
      for (std::int32_t i = 0; i < run.tone_count(); ++i) {
        const RunTone got = run.tone(i);
        ASSERT_EQ(got.hz, program.hz[std::size_t(i)]) << tail << ", tone " << i;
        ASSERT_EQ(got.length_ms, whole.tone(i).length_ms) << tail << ", tone " << i;
      }
    }
  }
}

TEST(Instrument, ANinthNoteTakesTheOldestVoice) {
  std::vector<Event> events;
  for (int k = 0; k < 9; ++k) events.push_back(note_on(100 + 10 * k, std::uint8_t(60 + k)));
  const Played p = play(48000, controls_for(kBanner), 4800, events);
  const std::vector<OutTone> tones = tones_of(p.midi);
  ASSERT_EQ(tones.size(), 9u);
  EXPECT_EQ(tones[0].channel, 0);
  EXPECT_EQ(tones[0].off, 180u);  // stopped by the ninth
  EXPECT_EQ(tones[8].channel, 0);
  EXPECT_EQ(tones[8].on, 180u);
  for (int k = 1; k < 8; ++k) EXPECT_EQ(tones[k].channel, k);
}

TEST(Instrument, ThePedalHoldsNotesAndAllOffStopsThem) {
  const Played p = play(48000, controls_for(kBanner), 48000,
                        {note_on(0, 72), {100, {0xB0, 64, 127}}, note_off(200, 72),
                         {24000, {0xB0, 64, 0}}, note_on(30000, 60), {36000, {0xB0, 120, 0}}});
  const std::vector<OutTone> tones = tones_of(p.midi);
  ASSERT_GE(tones.size(), 5u);
  EXPECT_EQ(tones[3].off, 24000u);  // the pedal let go in the fourth tone
  EXPECT_EQ(tones.back().off, 36000u);  // all sound off
  EXPECT_TRUE(std::all_of(p.audio.begin() + 36100, p.audio.end(), [](float s) { return s == 0; }));
}

TEST(Instrument, AutomationAtEveryBlockAsksForOneRunAVoiceAndTone) {
  // 8 voices, n = 10000, a, b and c moved at every block of 64 frames for 5 s.
  std::vector<Event> events;
  for (int k = 0; k < 8; ++k) events.push_back(note_on(0, std::uint8_t(60 + 3 * k)));
  auto controls = controls_for("1 -1.1 1 1 1 6 10000 9.42477 0");
  for (std::uint64_t f = 64; f < 48000 * 5; f += 64) {
    controls[kControlA] = 1 - float(f) * 1e-7f;
    controls[kControlB] = -1.1f + float(f) * 1e-7f;
    controls[kControlC] = 1 + float(f) * 2e-7f;
    events.push_back({f, {}, 0, controls});
  }
  const Played p = play(48000, controls_for("1 -1.1 1 1 1 6 10000 9.42477 0"), 48000 * 5, events);
  // The voices start together, so their tones end together: one run a tone.
  EXPECT_GE(p.requests, 30);
  EXPECT_LE(p.requests, 5000 / 150 + 2);
  EXPECT_EQ(tones_of(p.midi).size(), 8u * 34);
}

TEST(Instrument, NoControlValueOrEventStopsTheOthers) {
  std::mt19937 random(7);
  const float odd[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 0, -0.0f};
  // Garbage events, none of them a new note (a ninth would take the note's
  // voice), a note-off of key 72 or an "all off": the note plays on through
  // them to its end, 15 s later.
  std::vector<Event> events{note_on(0, 72)};
  for (std::uint64_t f = 100; f < 48000 * 3; f += 997) {
    std::vector<std::uint8_t> bytes(random() % 5);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const bool stops = bytes.size() >= 2 &&
                       ((bytes[0] & 0xF0) == 0x90 || ((bytes[0] & 0xF0) == 0x80 && bytes[1] == 72) ||
                        ((bytes[0] & 0xF0) == 0xB0 && (bytes[1] == 120 || bytes[1] == 123)));
    if (!bytes.empty() && !stops) events.push_back({f, bytes});
    events.push_back({f + 1, {}, double(int(random() % 3000) - 1000)});
  }
  const Played p = play(48000, controls_for(kBanner), 48000 * 3, events, {61, 1, 4096});
  EXPECT_TRUE(std::all_of(p.audio.begin(), p.audio.end(), [](float s) { return std::isfinite(s); }));
  const std::vector<OutTone> tones = tones_of(p.midi);
  ASSERT_FALSE(tones.empty());
  EXPECT_EQ(tones[0].channel, 0);
  EXPECT_GT(std::count_if(tones.begin(), tones.end(),
                          [](const OutTone& t) { return t.channel == 0 && t.on >= 48000 * 3 - 7200; }),
            0);

  // Controls at odd values, each read as its default or its nearest end.
  auto controls = controls_for(kBanner);
  std::vector<Event> changes{note_on(0, 72), note_on(10, 60)};
  for (std::uint64_t f = 64; f < 48000 * 2; f += 640) {
    auto changed = controls;
    changed[random() % kControlCount] = odd[random() % std::size(odd)];
    changes.push_back({f, {}, 0, changed});
  }
  const Played q = play(48000, controls, 48000 * 2, changes, {64});
  EXPECT_TRUE(std::all_of(q.audio.begin(), q.audio.end(), [](float s) { return std::isfinite(s); }));
}

TEST(InstrumentControls, OutOfRangeAndNotANumberAreClampedOrTheDefault) {
  EXPECT_EQ(control_value(kControlA, std::nanf("")), 1.0f);
  EXPECT_EQ(control_value(kControlB, INFINITY), -1.1f);
  EXPECT_EQ(control_value(kControlN, 20000.4f), 10000.0f);
  EXPECT_EQ(control_value(kControlN, 99.6f), 100.0f);
  EXPECT_EQ(control_value(kControlM, -3), 0.0f);
  EXPECT_EQ(control_value(kControlNoteOff, 7), 2.0f);
  std::array<char, kArgumentTextRoom> text{};
  const auto text_of = [&](Control k, float v) {
    return std::string(text.data(), argument_text(k, v, text));
  };
  EXPECT_EQ(text_of(kControlM, 9.42477f), "9.42477");
  EXPECT_EQ(text_of(kControlB, -1.1f), "-1.1");
  EXPECT_EQ(text_of(kControlX1, 1e8f), "1e+08");
  EXPECT_EQ(text_of(kControlN, 100), "100");
}

}  // namespace
}  // namespace pelnoro
