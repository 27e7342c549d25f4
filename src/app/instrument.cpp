#include "app/instrument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/speaker.h"

namespace pelnoro {
namespace {

using sound::SquareSynth;
using Position = SquareSynth::Position;

// Rooms for runs: one a voice, the newest, one being computed, and one
// more, so that one is always free.
constexpr int kRooms = kInstrumentVoices + 3;
// Synthesisers: a voice's, and one for each voice whose sound is dying
// away after it was stopped (a band-limited step takes half a window).
constexpr int kSlots = 2 * kInstrumentVoices;
// Samples synthesised at a time.
constexpr std::size_t kChunk = 256;
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint8_t kNoteOnStatus = 0x90;
constexpr std::uint8_t kNoteOffStatus = 0x80;
constexpr std::uint8_t kControlStatus = 0xB0;
constexpr std::uint8_t kBendStatus = 0xE0;
constexpr std::uint8_t kSustainPedal = 64;
constexpr std::uint8_t kAllSoundOff = 120;
constexpr std::uint8_t kResetControllers = 121;
constexpr std::uint8_t kAllNotesOff = 123;
constexpr int kBendCentre = sound::kMidiBendCentre;
constexpr std::uint64_t kMsUnits = SquareSynth::kMsUnits;
constexpr int kFinerBits = SquareSynth::kFinerBits;
// The tones past the furthest voice's whose values a run is computed with:
// the voices reach them before the next run comes, and a voice that goes
// further computes a step a tone.
constexpr std::int32_t kTonesAhead = 16;

// The first sample after the window of a step at `at`: from there on the
// step has settled.
std::uint64_t settled_after(Position at) {
  return at.whole + sound::kStepHalfWidth + 1;
}

}  // namespace

struct Instrument::Room {
  InstrumentRun run;
  std::array<char, kTailRoom> tail{};
  std::size_t tail_length = 0;
  std::uint64_t generation = 0;
  std::int32_t ready_tones = 0;  // the tones whose values are computed with it
  int users = 0;
  bool computing = false;
};

// A tone's MIDI note, from its first frame to the first after it.
struct OutNote {
  std::uint64_t on_frame = 0;
  std::uint64_t off_frame = 0;
  std::uint16_t hz = 0;
  bool sent = false;
  sound::MidiPitch pitch;
};

struct Instrument::Voice {
  bool active = false;
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;
  bool held = false;       // the key is down
  bool sustained = false;  // released while the pedal is down
  std::uint64_t age = 0;
  int slot = -1;
  int room = -1;
  std::int32_t tone = -1;  // the last tone the synthesiser was told of
  Position next_at;        // where it ends, from the voice's first sample
  std::uint64_t tone_frame = 0;  // the frame at which it was told of
  bool ended = false;      // no tone follows
  // The notes of its tones not yet ended: the one sounding and the one
  // the synthesiser has been told of ahead of it.
  std::array<OutNote, 4> notes{};
  std::size_t note_count = 0;
};

struct Instrument::Slot {
  explicit Slot(std::uint32_t rate_hz) : synth(rate_hz) {}
  SquareSynth synth;
  sound::PcSpeaker speaker;
  sound::SpeakerSound handed;  // the sound the synthesiser last heard of
  std::uint64_t start = 0;     // the frame of its first sample
  float gain = 0;
  bool busy = false;
  int voice = -1;  // -1 once its voice has gone: it is dying away
  std::uint64_t free_after = kNever;
};

Instrument::Instrument(std::uint32_t rate_hz) : rate_hz_(rate_hz) {
  rooms_.resize(kRooms);
  voices_.resize(kInstrumentVoices);
  slots_.reserve(kSlots);
  for (int k = 0; k < kSlots; ++k) {
    slots_.emplace_back(rate_hz);
    slots_.back().synth.reserve_room(kChunk);
  }
  scratch_.resize(kChunk);
  // The controls' defaults, and their run ready for the first note.
  std::array<float, kControlCount> defaults{};
  for (std::size_t k = 0; k < kControlCount; ++k) defaults[k] = kControls[k].default_value;
  read_controls(defaults);
  const int room = free_room();
  take_wanted(room, kTonesAhead);
  compute_run(static_cast<std::uint32_t>(room));
  adopt(room);
}

Instrument::~Instrument() = default;

void Instrument::reset() {
  for (Voice& v : voices_) {
    if (v.active) release_room(v.room);
    v = Voice{};
  }
  for (Slot& s : slots_) {
    s.busy = false;
    s.voice = -1;
  }
  if (small_) small_.emplace(rate_hz_);
  gain_ = gain_target_;
  bend_semitones_ = 0;
  sustain_ = false;
  tempo_bpm_ = kDefaultTempoBpm;
  block_start_ = 0;
  frame_ = 0;
  next_idle_request_ = 0;
  last_request_frame_ = 0;
}

void Instrument::read_controls(std::span<const float, kControlCount> controls) {
  // Hosts hand the same values block after block: only a control whose
  // value changed is read again, and only a changed argument written anew.
  bool arguments_changed = false;
  bool others_changed = false;
  std::array<float, kControlCount> v{};
  for (std::size_t k = 0; k < kControlCount; ++k) {
    const bool same = controls_read_ && std::memcmp(&controls[k], &raw_[k], sizeof(float)) == 0;
    raw_[k] = controls[k];
    v[k] = control_value(static_cast<Control>(k), controls[k]);
    if (same) continue;
    if (k < kArgumentControls) {
      text_lengths_[k] = argument_text(static_cast<Control>(k), v[k], texts_[k]);
      arguments_changed = true;
    } else {
      others_changed = true;
    }
  }
  controls_read_ = true;
  if (arguments_changed) {
    std::array<char, kTailRoom> tail{};
    std::size_t length = 0;
    for (std::size_t k = 0; k < kArgumentControls; ++k) {
      if (k > 0) tail[length++] = ' ';
      std::memcpy(tail.data() + length, texts_[k].data(), text_lengths_[k]);
      length += text_lengths_[k];
    }
    if (length != want_length_ || std::memcmp(tail.data(), want_.data(), length) != 0) {
      want_ = tail;
      want_length_ = length;
      ++want_generation_;
    }
  }
  if (!others_changed) return;
  const auto pitch = static_cast<PitchMode>(v[kControlPitch]);
  const bool pitch_changed = pitch != pitch_mode_;
  pitch_mode_ = pitch;
  tempo_mode_ = static_cast<TempoMode>(v[kControlTempo]);
  note_off_mode_ = static_cast<NoteOffMode>(v[kControlNoteOff]);
  const auto speaker = static_cast<sound::SpeakerVoice>(v[kControlSpeaker]);
  if (speaker != speaker_) {
    speaker_ = speaker;
    if (speaker == sound::SpeakerVoice::small) {
      small_.emplace(rate_hz_);
    } else {
      small_.reset();
    }
  }
  gain_target_ = static_cast<float>(std::pow(10.0, double(v[kControlVolume]) / 20));
  if (pitch_changed) bend_voices();
}

void Instrument::begin_block(std::span<const float, kControlCount> controls, std::span<float> out,
                             MidiSink* midi) {
  out_ = out;
  midi_ = midi;
  frame_ = 0;
  read_controls(controls);
}

void Instrument::end_block() {
  advance_to(static_cast<std::uint32_t>(out_.size()));
  ask_for_run();
  block_start_ += frame_;
  frame_ = 0;
  out_ = {};
  midi_ = nullptr;
}

// --- runs ---

int Instrument::free_room() const {
  for (int k = 0; k < kRooms; ++k) {
    const Room& r = rooms_[k];
    if (r.users == 0 && !r.computing && k != latest_) return k;
  }
  return -1;
}

void Instrument::release_room(int room) {
  if (room >= 0) --rooms_[room].users;
}

void Instrument::take_wanted(int room, std::int32_t ready_tones) {
  Room& r = rooms_[room];
  std::memcpy(r.tail.data(), want_.data(), want_length_);
  r.tail_length = want_length_;
  r.generation = want_generation_;
  r.ready_tones = ready_tones;
}

void Instrument::adopt(int room) {
  if (latest_ < 0 || rooms_[room].generation > rooms_[latest_].generation) latest_ = room;
}

void Instrument::ask_for_run() {
  if (rooms_[latest_].generation == want_generation_) fresh_note_ = false;
  if (requested_ >= 0 || rooms_[latest_].generation == want_generation_) return;
  // A voice needs the new run by its next tone, and the run takes a block
  // or two to come back: asked for once a voice's next tone is that near,
  // runs are computed at most once a voice and tone, however often the
  // controls change; and at once for a note that began on an older run.
  // Without a voice, at most one each 10 ms.
  const std::uint64_t horizon = now() + 2 * std::max<std::uint64_t>(out_.size(), 1) +
                                rate_hz_ / 50 + sound::kStepHalfWidth;
  bool playing = false;
  bool needed = fresh_note_;
  fresh_note_ = false;
  std::int32_t furthest_tone = 0;
  for (const Voice& v : voices_) {
    if (!v.active || v.ended) continue;
    playing = true;
    furthest_tone = std::max(furthest_tone, v.tone + 1);
    // A run asked for since the voice's tone began serves its next tone.
    if (slots_[v.slot].start + v.next_at.whole < horizon && last_request_frame_ < v.tone_frame) {
      needed = true;
    }
  }
  if (!playing) needed = needed || now() >= next_idle_request_;
  if (!needed) return;
  const int room = free_room();
  if (room < 0) return;
  take_wanted(room, furthest_tone + kTonesAhead);
  rooms_[room].computing = true;
  requested_ = room;
  request_out_ = true;
  next_idle_request_ = now() + rate_hz_ / 100;
  last_request_frame_ = now();
}

std::optional<std::uint32_t> Instrument::take_run_request() {
  if (!request_out_) return std::nullopt;
  request_out_ = false;
  return static_cast<std::uint32_t>(requested_);
}

void Instrument::compute_run(std::uint32_t index) {
  Room& r = rooms_[index];
  r.run.compute(std::string_view(r.tail.data(), r.tail_length), r.ready_tones);
}

void Instrument::run_computed(std::uint32_t index) {
  if (index >= rooms_.size() || !rooms_[index].computing) return;
  rooms_[index].computing = false;
  if (requested_ == static_cast<int>(index)) requested_ = -1;
  adopt(static_cast<int>(index));
  tracking_ = true;
}

void Instrument::run_abandoned(std::uint32_t index) {
  if (index >= rooms_.size() || !rooms_[index].computing) return;
  rooms_[index].computing = false;
  if (requested_ == static_cast<int>(index)) requested_ = -1;
}

// --- voices ---

int Instrument::start_slot() {
  int chosen = -1;
  for (int k = 0; k < kSlots; ++k) {
    const Slot& s = slots_[k];
    if (!s.busy) return k;
    // Else the one dying away that is nearest its end is cut short.
    if (s.voice < 0 && (chosen < 0 || s.free_after < slots_[chosen].free_after)) chosen = k;
  }
  return chosen;
}

double Instrument::voice_shift(const Voice& v) const {
  const double key = pitch_mode_ == PitchMode::by_key ? double(v.key) - kProgramKey : 0.0;
  return key + bend_semitones_;
}

void Instrument::send(std::initializer_list<std::uint8_t> bytes) {
  if (midi_ != nullptr) midi_->midi(frame_, std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

void Instrument::send_note_on(int channel, const Voice& v, sound::MidiPitch pitch) {
  const auto ch = static_cast<std::uint8_t>(channel);
  send({static_cast<std::uint8_t>(kBendStatus | ch), static_cast<std::uint8_t>(pitch.bend & 0x7F),
        static_cast<std::uint8_t>(pitch.bend >> 7)});
  send({static_cast<std::uint8_t>(kNoteOnStatus | ch), pitch.note, v.velocity});
}

void Instrument::note_on(std::uint8_t key, std::uint8_t velocity) {
  if (key > 127 || velocity > 127) return;
  if (velocity == 0) {
    note_off(key);
    return;
  }
  // A note plays the newest run computed. Before any run of the host's
  // controls has been (the first note after the plugin starts), it is
  // computed here; after that, a note that comes before the run of a change
  // is back from the worker plays the one before and moves to the new one
  // at its next tone, as a voice already playing does, so that a note never
  // makes a block slow.
  if (!tracking_ && rooms_[latest_].generation != want_generation_) {
    const int room = free_room();
    if (room >= 0) {
      take_wanted(room, kTonesAhead);
      compute_run(static_cast<std::uint32_t>(room));
      adopt(room);
      tracking_ = true;
    }
  }
  // A free voice, else the oldest.
  int chosen = -1;
  for (int k = 0; k < kInstrumentVoices; ++k) {
    if (!voices_[k].active) {
      chosen = k;
      break;
    }
    if (chosen < 0 || voices_[k].age < voices_[chosen].age) chosen = k;
  }
  Voice& v = voices_[chosen];
  if (v.active) {
    stop_voice(v);
    finish_voice(v);
  }
  const int slot = start_slot();
  Slot& s = slots_[slot];
  s.synth.reset();
  s.speaker = sound::PcSpeaker{};
  s.handed = s.speaker.sound();
  s.start = now();
  s.gain = float(velocity) / 127;
  s.busy = true;
  s.voice = chosen;
  s.free_after = kNever;
  v = Voice{};
  v.active = true;
  v.key = key;
  v.velocity = velocity;
  v.held = true;
  v.age = ++ages_;
  v.slot = slot;
  v.room = latest_;
  ++rooms_[latest_].users;
  if (rooms_[latest_].generation != want_generation_) fresh_note_ = true;
  s.synth.set_pitch_ratio(std::exp2(voice_shift(v) / 12));
  // The bend range of the voice's channel, then the null parameter so that
  // no later data entry changes it.
  const auto ch = static_cast<std::uint8_t>(kControlStatus | chosen);
  send({ch, 101, 0});
  send({ch, 100, 0});
  send({ch, 6, static_cast<std::uint8_t>(sound::kMidiBendRangeSemitones)});
  send({ch, 38, 0});
  send({ch, 101, 127});
  send({ch, 100, 127});
}

void Instrument::note_off(std::uint8_t key) {
  for (Voice& v : voices_) {
    if (v.active && v.held && v.key == key) {
      v.held = false;
      if (sustain_) {
        v.sustained = true;
      } else {
        release(v);
      }
    }
  }
}

void Instrument::release(Voice& v) {
  if (note_off_mode_ == NoteOffMode::one_shot) return;
  stop_voice(v);
  finish_voice(v);
}

void Instrument::hand_on(Slot& s, Position at) {
  const sound::SpeakerSound sound = s.speaker.sound();
  if (sound == s.handed) return;
  s.handed = sound;
  s.synth.set_sound_at(std::max(at, s.synth.wave_limit()), sound);
}

void Instrument::stop_voice(Voice& v) {
  Slot& s = slots_[v.slot];
  if (!v.ended) {
    speaker_off_on(s.speaker);
    const Position at = std::max(Position{now() - s.start, 0}, s.synth.wave_limit());
    hand_on(s, at);
    s.free_after = settled_after(at);
    v.ended = true;
  }
  end_voice_midi(v);
}

void Instrument::end_voice_midi(Voice& v) {
  const int channel = static_cast<int>(&v - voices_.data());
  for (std::size_t k = 0; k < v.note_count; ++k) {
    const OutNote& note = v.notes[k];
    if (note.sent && !note.pitch.rest) {
      send({static_cast<std::uint8_t>(kNoteOffStatus | channel), note.pitch.note, 0});
    }
  }
  v.note_count = 0;
}

void Instrument::finish_voice(Voice& v) {
  slots_[v.slot].voice = -1;
  release_room(v.room);
  v.active = false;
}

Position Instrument::tone_length(std::uint16_t length_ms) const {
  if (tempo_mode_ == TempoMode::program) return SquareSynth::position_of_ms(length_ms, rate_hz_);
  // length * 100 / bpm ms: exactly, for a tempo in thousandths of a beat a
  // minute, so that 100 beats a minute gives the program's own positions.
  const double milli = tempo_bpm_ * 1000;
  if (std::nearbyint(milli) == milli) {
    const auto bpm_milli = static_cast<std::uint64_t>(milli);
    const std::uint64_t scaled = std::uint64_t{length_ms} * rate_hz_ * 100;
    // The fraction (scaled mod bpm_milli) / bpm_milli in units of a position,
    // rounded, in two steps that stay within 64 bits.
    const std::uint64_t units = scaled % bpm_milli * kMsUnits;
    const std::uint64_t fine = (units % bpm_milli << kFinerBits) + bpm_milli / 2;
    return SquareSynth::added({scaled / bpm_milli, 0}, {0, (units / bpm_milli << kFinerBits) + fine / bpm_milli});
  }
  return SquareSynth::advanced({}, double(length_ms) * rate_hz_ * 100 / (1000 * tempo_bpm_));
}

void Instrument::commit_until(Voice& v, Position limit) {
  Slot& s = slots_[v.slot];
  while (!v.ended && v.next_at < limit) {
    const Position at = v.next_at;
    if (v.tone >= 0) speaker_off_on(s.speaker);
    // A change of the arguments is heard from the next tone on.
    if (latest_ != v.room && rooms_[latest_].generation > rooms_[v.room].generation) {
      release_room(v.room);
      v.room = latest_;
      ++rooms_[v.room].users;
    }
    InstrumentRun& run = rooms_[v.room].run;
    std::int32_t next = v.tone + 1;
    if (next >= run.tone_count() && note_off_mode_ == NoteOffMode::loop && (v.held || v.sustained)) {
      next = 0;
    }
    if (next >= run.tone_count()) {
      hand_on(s, at);
      s.free_after = settled_after(at);
      v.ended = true;
      break;
    }
    const RunTone tone = run.tone(next);
    speaker_tone_on(s.speaker, tone.hz);
    hand_on(s, at);
    const Position end = SquareSynth::added(at, tone_length(tone.length_ms));
    const std::uint64_t on = s.start + SquareSynth::first_sample_at(at);
    const std::uint64_t off = s.start + SquareSynth::first_sample_at(end);
    if (off > on && v.note_count < v.notes.size()) v.notes[v.note_count++] = {on, off, tone.hz, false, {}};
    v.tone = next;
    v.next_at = end;
    v.tone_frame = now();
  }
}

void Instrument::bend_voices() {
  for (Voice& v : voices_) {
    if (!v.active) continue;
    const double shift = voice_shift(v);
    slots_[v.slot].synth.set_pitch_ratio(std::exp2(shift / 12));
    const int channel = static_cast<int>(&v - voices_.data());
    const auto ch = static_cast<std::uint8_t>(channel);
    for (std::size_t k = 0; k < v.note_count; ++k) {
      OutNote& note = v.notes[k];
      if (!note.sent || sound::tone_divisor(note.hz) == 0) continue;
      const double semitones = sound::midi_semitones(note.hz) + shift;
      if (!note.pitch.rest) {
        if (const auto bend = sound::midi_bend(note.pitch.note, semitones)) {
          if (*bend != note.pitch.bend) {
            note.pitch.bend = *bend;
            send({static_cast<std::uint8_t>(kBendStatus | ch), static_cast<std::uint8_t>(*bend & 0x7F),
                  static_cast<std::uint8_t>(*bend >> 7)});
          }
          continue;
        }
        // Beyond the bend's reach of its note: the tone goes on as the note
        // nearest it now.
        send({static_cast<std::uint8_t>(kNoteOffStatus | ch), note.pitch.note, 0});
      }
      note.pitch = sound::midi_pitch_at(semitones);
      if (!note.pitch.rest) send_note_on(channel, v, note.pitch);
    }
  }
}

void Instrument::send_midi_due(std::uint64_t frame) {
  // In frame order across the voices, as a sequence of events must be.
  for (;;) {
    int due = -1;
    std::uint64_t at = frame;
    for (int k = 0; k < kInstrumentVoices; ++k) {
      const Voice& v = voices_[k];
      if (!v.active) continue;
      std::uint64_t t = kNever;
      if (v.note_count > 0) {
        t = v.notes[0].sent ? v.notes[0].off_frame : v.notes[0].on_frame;
      } else if (v.ended) {
        t = 0;
      }
      if (t < at) {
        due = k;
        at = t;
      }
    }
    if (due < 0) return;
    Voice& v = voices_[due];
    if (v.note_count == 0) {
      finish_voice(v);
      continue;
    }
    OutNote& n = v.notes[0];
    const std::uint32_t saved = frame_;
    frame_ = static_cast<std::uint32_t>(std::max(at, block_start_) - block_start_);
    if (!n.sent) {
      n.sent = true;
      n.pitch = sound::midi_pitch_at(sound::tone_divisor(n.hz) == 0
                                         ? -1.0
                                         : sound::midi_semitones(n.hz) + voice_shift(v));
      if (!n.pitch.rest) send_note_on(due, v, n.pitch);
    } else {
      if (!n.pitch.rest) {
        send({static_cast<std::uint8_t>(kNoteOffStatus | due), n.pitch.note, 0});
      }
      std::copy(v.notes.begin() + 1, v.notes.begin() + std::ptrdiff_t(v.note_count), v.notes.begin());
      --v.note_count;
    }
    frame_ = saved;
  }
}

// --- sound ---

void Instrument::render_to(std::uint64_t frame) {
  while (now() < frame) {
    const std::uint64_t first = now();
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(frame - first, kChunk));
    float* out = out_.data() + frame_;
    std::fill(out, out + count, 0.0f);
    for (Slot& s : slots_) {
      if (!s.busy) continue;
      const std::uint64_t end = first + count - s.start;
      if (s.voice >= 0) commit_until(voices_[s.voice], SquareSynth::sample_limit(end));
      const std::uint64_t from = s.synth.emitted();
      const std::size_t got =
          s.synth.render_to_sample(end, std::span<float>(scratch_.data(), count));
      float* dst = out + (from + s.start - first);
      const float g = s.gain;
      for (std::size_t k = 0; k < got; ++k) dst[k] += g * scratch_[k];
      if (s.voice < 0 && s.synth.emitted() >= s.free_after) s.busy = false;
    }
    if (small_) small_->process(std::span<float>(out, count));
    if (gain_ == gain_target_) {
      if (gain_ != 1) {
        for (std::size_t k = 0; k < count; ++k) out[k] *= gain_;
      }
    } else {
      // A change of volume glides over the chunk, without a click.
      const float step = (gain_target_ - gain_) / float(count);
      for (std::size_t k = 0; k < count; ++k) out[k] *= gain_ + step * float(k + 1);
      gain_ = gain_target_;
    }
    frame_ += static_cast<std::uint32_t>(count);
  }
}

void Instrument::advance_to(std::uint32_t frame) {
  const std::uint64_t target = block_start_ + std::min<std::uint64_t>(frame, out_.size());
  if (target <= now()) return;
  render_to(target);
  send_midi_due(target);
}

void Instrument::tempo(double bpm) {
  if (std::isfinite(bpm) && bpm > 0 && bpm <= 1000) tempo_bpm_ = bpm;
}

void Instrument::midi_event(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const std::uint8_t status = bytes[0];
  if (status < 0x80 || status >= 0xF0) return;
  const std::uint8_t kind = status & 0xF0;
  if (kind == 0xC0 || kind == 0xD0 || bytes.size() < 3 || bytes[1] > 127 || bytes[2] > 127) return;
  const std::uint8_t d1 = bytes[1];
  const std::uint8_t d2 = bytes[2];
  switch (kind) {
    case kNoteOnStatus:
      note_on(d1, d2);
      break;
    case kNoteOffStatus:
      note_off(d1);
      break;
    case kBendStatus:
      bend_semitones_ = (double((d2 << 7) | d1) - kBendCentre) / kBendCentre * kPitchBendSemitones;
      bend_voices();
      break;
    case kControlStatus:
      if (d1 == kSustainPedal) {
        sustain_ = d2 >= 64;
        if (!sustain_) {
          for (Voice& v : voices_) {
            if (v.active && v.sustained) {
              v.sustained = false;
              release(v);
            }
          }
        }
      } else if (d1 == kAllSoundOff) {
        for (Voice& v : voices_) {
          if (!v.active) continue;
          stop_voice(v);
          finish_voice(v);
        }
      } else if (d1 == kAllNotesOff) {
        for (Voice& v : voices_) {
          if (v.active && (v.held || v.sustained)) {
            v.held = false;
            v.sustained = false;
            release(v);
          }
        }
      } else if (d1 == kResetControllers) {
        sustain_ = false;
        bend_semitones_ = 0;
        bend_voices();
      }
      break;
    default:
      break;
  }
}

}  // namespace pelnoro
