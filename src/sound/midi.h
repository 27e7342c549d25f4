// A run's tones as a standard MIDI file, for a sequencer: format 0, one
// track, 500 ticks per quarter note at 120 beats per minute, so one tick is
// one millisecond and every tone starts and ends on its own millisecond.
//
// Each tone (from a tone call to the next call) is the MIDI note nearest the
// frequency the speaker sounds, kTimerInputHz / tone_divisor(hz), bent to
// that frequency exactly (to within a fortieth of a cent) with a bend range
// of +-2 semitones, set at the start with the standard registered parameter.
// Tones of kHighestSilentHz or less, tones whose nearest note is above the
// top MIDI note, and tones of no length are rests: no note. The track starts
// with its name (the command line) and a square-wave lead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sound/timeline.h"

namespace pelnoro::sound {

inline constexpr std::uint16_t kMidiTicksPerQuarter = 500;
inline constexpr std::uint32_t kMidiMicrosecondsPerQuarter = 500000;
// General MIDI program 81, "Lead 1 (square)", numbered from 0.
inline constexpr std::uint8_t kMidiSquareLead = 80;
inline constexpr std::uint8_t kMidiTopNote = 127;
inline constexpr int kMidiBendRangeSemitones = 2;
inline constexpr std::uint16_t kMidiBendCentre = 8192;
inline constexpr std::uint8_t kMidiVelocity = 100;

struct MidiPitch {
  bool rest = true;
  std::uint8_t note = 0;
  std::uint16_t bend = kMidiBendCentre;  // 0 to 16383
};

// The note and bend of a speaker_tone(hz).
MidiPitch midi_pitch(std::uint16_t hz);

// The MIDI note number, with its fraction, of the frequency that
// speaker_tone(hz) sounds (69 is 440 Hz).
// Precondition: tone_divisor(hz) != 0.
double midi_semitones(std::uint16_t hz);
// The nearest note to a note number and its bend, with a bend range of
// range_semitones; a rest outside the notes, or where the bend would not
// reach.
MidiPitch midi_pitch_at(double semitones, int range_semitones = kMidiBendRangeSemitones);
// The bend of note that sounds semitones, or nullopt where it would not reach.
std::optional<std::uint16_t> midi_bend(std::uint8_t note, double semitones,
                                       int range_semitones = kMidiBendRangeSemitones);

// The whole file of the calls' tones; track_name is written as it stands.
std::string midi_file(std::span<const TimedCall> calls, std::string_view track_name);

// The track name of a run of pelnoro with this command tail.
std::string midi_track_name(std::string_view command_tail);

}  // namespace pelnoro::sound
