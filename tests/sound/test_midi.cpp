// The MIDI file against bytes and values worked out by hand from the
// standard MIDI file format and the speaker's timer, not by the writer's
// own helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sound/midi.h"

namespace pelnoro::sound {
namespace {

std::string bytes(std::initializer_list<std::uint8_t> list) {
  return std::string(list.begin(), list.end());
}

// A track's events before its first note, for the track name "t": the name,
// the tempo 500000 us a quarter (07 A1 20), program 80 (the square lead),
// and registered parameter 0 (101 = 0x65, 100 = 0x64) set to 2 semitones and
// 0 cents (data entry 6, 38 = 0x26), then the null parameter (127, 127).
const std::string kTrackStart =
    bytes({0x00, 0xFF, 0x03, 0x01, 't',                      // name "t"
           0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,         // tempo
           0x00, 0xC0, 0x50,                                 // program 80
           0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00,   // RPN 0
           0x00, 0xB0, 0x06, 0x02, 0x00, 0xB0, 0x26, 0x00,   // 2 semitones, 0 cents
           0x00, 0xB0, 0x65, 0x7F, 0x00, 0xB0, 0x64, 0x7F});  // the null parameter

// The whole file around a track's events: format 0, one track, 500 ticks a
// quarter (01 F4), the track's length in four bytes; the end of the track
// (FF 2F 00) after the time end_quantity.
std::string whole_file(const std::string& events, const std::string& end_quantity = std::string(1, 0)) {
  const std::string track = kTrackStart + events + end_quantity + bytes({0xFF, 0x2F, 0x00});
  const auto n = static_cast<std::uint32_t>(track.size());
  return bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xF4, 'M', 'T', 'r', 'k',
                std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                std::uint8_t(n)}) +
         track;
}

std::vector<TimedCall> calls(std::initializer_list<std::pair<std::uint64_t, int>> list) {
  std::vector<TimedCall> out;
  for (const auto& [time_ms, hz] : list) {
    out.push_back({time_ms, hz < 0 ? SpeakerCall{SpeakerCallKind::off, 0}
                                   : SpeakerCall{SpeakerCallKind::tone, std::uint16_t(hz)}});
  }
  return out;
}

// By hand: divisor = 1193181 div hz, sounding = 1193181 / divisor Hz,
// s = 69 + 12 log2(sounding / 440) semitones, the note is s rounded, and the
// bend is 8192 + (s - note) / 2 * 8192 rounded to nearest (a step is 1/40
// of a cent over the +-2 semitones).
//
//   hz     divisor  sounding Hz     s            note  steps       bend
//   19     62799      19.000000   14.598814    15   -1643.2595   6549
//   440    2711      440.125784   69.004948    69      20.2687   8212
//   523    2281      523.095572   71.994852    72     -21.0845   8171
//   1000   1193     1000.151718   83.215721    83     883.5943   9076
//   3000   397      3005.493703  102.264319   102    1082.6499   9275
//   12000  99      12052.333333  126.307982   126    1261.4932   9453
//   12700  93      12829.903226  127.390355   127    1598.8959   9791
//   12900  92      12969.358696  127.577518   128: above the top note, a rest
//
// Rounded down instead, 523, 1000, 3000 and 12700 would be one step lower
// (8170, 9075, 9274, 9790); a scale 1 % off moves 1000 to 9084 or 9067.
TEST(MidiPitch, NotesAndBendsOfTonesWorkedOutByHand) {
  struct Case {
    std::uint16_t hz;
    bool rest;
    std::uint8_t note;
    std::uint16_t bend;
  };
  const std::vector<Case> cases = {
      {18, true, 0, 8192},      {19, false, 15, 6549},     {440, false, 69, 8212},
      {523, false, 72, 8171},   {1000, false, 83, 9076},   {3000, false, 102, 9275},
      {12000, false, 126, 9453}, {12700, false, 127, 9791}, {12900, true, 0, 8192},
      {65535, true, 0, 8192},
  };
  for (const Case& c : cases) {
    const MidiPitch p = midi_pitch(c.hz);
    EXPECT_EQ(p.rest, c.rest) << c.hz << " Hz";
    if (c.rest) continue;
    EXPECT_EQ(p.note, c.note) << c.hz << " Hz";
    EXPECT_EQ(p.bend, c.bend) << c.hz << " Hz";
  }
}

// Times are variable-length quantities, seven bits a byte, most significant
// first, every byte but the last with its top bit set: 0x7F is one byte,
// 0x80 and 0x3FFF two, 0x4000 (16384 ms) and 0x1FFFFF three, 0x200000 four.
TEST(MidiFile, WritesTimesOfOneToFourBytes) {
  struct Case {
    std::uint64_t ms;
    std::string quantity;
  };
  const std::vector<Case> cases = {
      {0x7F, bytes({0x7F})},
      {0x80, bytes({0x81, 0x00})},
      {0x3FFF, bytes({0xFF, 0x7F})},
      {0x4000, bytes({0x81, 0x80, 0x00})},
      {0x1FFFFF, bytes({0xFF, 0xFF, 0x7F})},
      {0x200000, bytes({0x81, 0x80, 0x80, 0x00})},
  };
  // 440 Hz: note 69 (0x45), bend 8212 = 64 * 128 + 20 (LSB 0x14, MSB 0x40).
  const std::string bend = bytes({0xE0, 0x14, 0x40});
  const std::string on = bytes({0x00, 0x90, 0x45, 0x64});
  const std::string off = bytes({0x80, 0x45, 0x00});
  for (const Case& c : cases) {
    // A tone of that length from the start.
    EXPECT_EQ(midi_file(calls({{0, 440}, {c.ms, -1}}), "t"),
              whole_file(bytes({0x00}) + bend + on + c.quantity + off))
        << c.ms << " ms long";
    // A rest of that length (a silent tone), then a tone of 2 ms.
    EXPECT_EQ(midi_file(calls({{0, 18}, {c.ms, 440}, {c.ms + 2, -1}}), "t"),
              whole_file(c.quantity + bend + on + bytes({0x02}) + off))
        << c.ms << " ms of rest";
  }
}

TEST(MidiFile, WritesEachToneAsItsBendANoteAndItsEnd) {
  // 1000 Hz for 150 ms from 0, then 3000 Hz for 200 ms, then a tone above
  // the top note (a rest) for 30 ms, a tone of no length, 12700 Hz for 5 ms,
  // and off at 385 ms.
  const std::vector<TimedCall> run =
      calls({{0, 1000}, {150, 3000}, {350, 12900}, {380, 440}, {380, 12700}, {385, -1}});
  const std::string events = bytes({
      // 9076 = 70 * 128 + 116: LSB 0x74, MSB 0x46; note 83 = 0x53.
      0x00, 0xE0, 0x74, 0x46, 0x00, 0x90, 0x53, 0x64,
      0x81, 0x16, 0x80, 0x53, 0x00,  // 150 ms = 1 * 128 + 22
      // 9275 = 72 * 128 + 59: LSB 0x3B, MSB 0x48; note 102 = 0x66.
      0x00, 0xE0, 0x3B, 0x48, 0x00, 0x90, 0x66, 0x64,
      0x81, 0x48, 0x80, 0x66, 0x00,  // 200 ms = 1 * 128 + 72
      // 9791 = 76 * 128 + 63: LSB 0x3F, MSB 0x4C; note 127 = 0x7F, 30 ms on.
      0x1E, 0xE0, 0x3F, 0x4C, 0x00, 0x90, 0x7F, 0x64,
      0x05, 0x80, 0x7F, 0x00,
  });
  EXPECT_EQ(midi_file(run, "t"), whole_file(events));
}

TEST(MidiFile, EndsAtTheLastCallAndNamesTheRun) {
  // No tone that sounds: the track holds only its start and its end, at the
  // last call (16384 ms).
  EXPECT_EQ(midi_file(calls({{0, 18}, {0x4000, -1}}), "t"),
            whole_file("", bytes({0x81, 0x80, 0x00})));
  // The end after the last note's end, at the last call.
  EXPECT_EQ(midi_file(calls({{0, 440}, {2, -1}, {0x80 + 2, -1}}), "t"),
            whole_file(bytes({0x00, 0xE0, 0x14, 0x40, 0x00, 0x90, 0x45, 0x64, 0x02, 0x80, 0x45,
                              0x00}),
                       bytes({0x81, 0x00})));
  EXPECT_EQ(midi_track_name("1 -1.1 1"), "pelnoro 1 -1.1 1");
  EXPECT_EQ(midi_track_name(""), "pelnoro");
}

}  // namespace
}  // namespace pelnoro::sound
