// The program as an instrument: a note plays a run of the nine arguments
// from tone 0, through the same sequence, tones, speaker model and
// band-limited synthesiser as a file render, and its tones go out as MIDI
// notes too. Up to kInstrumentVoices notes at once, each its own run.
//
// Everything is made when the instrument is: no later call allocates, locks
// or calls the system, so a plugin can call it from its audio thread. A
// block of audio is played as
//
//   begin_block(controls, out, midi)
//   for each event, in frame order: advance_to(frame), then note_on(...),
//     midi_event(...) or tempo(...)
//   end_block()
//
// A change of the arguments while notes play moves each voice to the new run
// at its next tone. The new run is computed outside the audio thread: after
// each block the caller takes the instrument's request (take_run_request),
// has compute_run(index) done on another thread, and hands the result back
// with run_computed(index) in a later block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/instrument_controls.h"
#include "app/instrument_run.h"
#include "sound/midi.h"
#include "sound/pc_speaker.h"
#include "sound/speaker_voice.h"
#include "sound/synth.h"

namespace pelnoro {

inline constexpr int kInstrumentVoices = 8;
// The key that plays the program's own pitches when Pitch is "by key": C5.
inline constexpr int kProgramKey = 72;
// The pitch wheel's reach either way.
inline constexpr double kPitchBendSemitones = 2;
// The tempo until the host says otherwise, and the one at which "host"
// leaves the program's lengths as they are.
inline constexpr double kDefaultTempoBpm = 120;
inline constexpr double kProgramTempoBpm = 100;

// Where the instrument's MIDI goes: each event at its frame in the block,
// in frame order.
class MidiSink {
 public:
  virtual void midi(std::uint32_t frame, std::span<const std::uint8_t> bytes) = 0;

 protected:
  ~MidiSink() = default;
};

class Instrument {
 public:
  explicit Instrument(std::uint32_t rate_hz);
  ~Instrument();
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  std::uint32_t rate_hz() const { return rate_hz_; }

  // Silence, no note, the pitch wheel centred, the pedal up, the tempo at
  // its default, frame 0.
  void reset();

  // controls: the host's values, in kControls' order (read by control_value).
  // out: the block's samples, written whole by end_block. midi: may be null.
  void begin_block(std::span<const float, kControlCount> controls, std::span<float> out,
                   MidiSink* midi);
  // Plays the block up to frame (not beyond out.size()).
  void advance_to(std::uint32_t frame);
  void note_on(std::uint8_t key, std::uint8_t velocity);
  void note_off(std::uint8_t key);
  // A MIDI message of any channel: notes, the sustain pedal (CC 64),
  // all-sound-off (CC 120), reset-all-controllers (CC 121), all-notes-off
  // (CC 123) and pitch bend; anything else is ignored.
  void midi_event(std::span<const std::uint8_t> bytes);
  // The host's tempo, kept until it changes; values that are no tempo
  // (zero, negative, above 1000, not finite) are ignored.
  void tempo(double bpm);
  void end_block();

  // A run to compute off the audio thread, asked for at the end of a block.
  std::optional<std::uint32_t> take_run_request();
  // Computes run index: safe on any thread while the request is out, as it
  // touches that run's room alone.
  void compute_run(std::uint32_t index);
  // Back in the audio thread, before or between blocks.
  void run_computed(std::uint32_t index);
  // A request that could not be sent: it is asked for again later.
  void run_abandoned(std::uint32_t index);

 private:
  using Position = sound::SquareSynth::Position;
  struct Room;
  struct Voice;
  struct Slot;

  void read_controls(std::span<const float, kControlCount> controls);
  void ask_for_run();
  int free_room() const;
  void release_room(int room);
  // The room takes the run the controls give now, to be computed with the
  // values of its first ready_tones tones.
  void take_wanted(int room, std::int32_t ready_tones);
  void adopt(int room);
  std::uint64_t now() const { return block_start_ + frame_; }

  int start_slot();
  double voice_shift(const Voice& v) const;
  void stop_voice(Voice& v);
  void end_voice_midi(Voice& v);
  void release(Voice& v);
  void hand_on(Slot& s, Position at);
  void commit_until(Voice& v, Position limit);
  Position tone_length(std::uint16_t length_ms) const;
  void render_to(std::uint64_t frame);
  void send_midi_due(std::uint64_t frame);
  void send(std::initializer_list<std::uint8_t> bytes);
  void send_note_on(int channel, const Voice& v, sound::MidiPitch pitch);
  void finish_voice(Voice& v);
  void bend_voices();

  std::uint32_t rate_hz_;
  std::vector<Room> rooms_;
  std::vector<Voice> voices_;
  std::vector<Slot> slots_;
  std::vector<float> scratch_;
  std::optional<sound::SmallSpeaker> small_;

  // The controls' values as last handed over, and the argument texts of them.
  std::array<float, kControlCount> raw_{};
  bool controls_read_ = false;
  std::array<std::array<char, kArgumentTextRoom>, kArgumentControls> texts_{};
  std::array<std::size_t, kArgumentControls> text_lengths_{};
  // The argument texts the controls give now, joined as a command tail.
  static constexpr std::size_t kTailRoom = kArgumentControls * (kArgumentTextRoom + 1);
  std::array<char, kTailRoom> want_{};
  std::size_t want_length_ = 0;
  std::uint64_t want_generation_ = 0;
  int latest_ = -1;     // the newest run computed
  int requested_ = -1;  // the run being computed off the audio thread
  bool request_out_ = false;
  // A run of the host's controls has been computed since the instrument was
  // made: until then a note computes its own.
  bool tracking_ = false;
  // A note began on a run older than the controls: ask for theirs at once.
  bool fresh_note_ = false;
  std::uint64_t next_idle_request_ = 0;
  std::uint64_t last_request_frame_ = 0;

  PitchMode pitch_mode_ = PitchMode::by_key;
  TempoMode tempo_mode_ = TempoMode::program;
  NoteOffMode note_off_mode_ = NoteOffMode::gate;
  sound::SpeakerVoice speaker_ = sound::SpeakerVoice::ideal;
  float gain_ = 1;
  float gain_target_ = 1;
  double bend_semitones_ = 0;
  bool sustain_ = false;
  double tempo_bpm_ = kDefaultTempoBpm;

  std::span<float> out_;
  MidiSink* midi_ = nullptr;
  std::uint64_t block_start_ = 0;
  std::uint32_t frame_ = 0;
  std::uint64_t ages_ = 0;
};

}  // namespace pelnoro
