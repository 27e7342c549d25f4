#include "sound/midi.h"

#include <cmath>
#include <numbers>

#include "sound/pc_speaker.h"

namespace pelnoro::sound {
namespace {

constexpr double kA4Hz = 440;
constexpr int kA4Note = 69;
constexpr int kBendSteps = 8192;  // from the centre to either end of the range
constexpr std::uint8_t kChannel = 0;

// log2(x) for x > 0 from the series of atanh, term by term in a fixed order:
// the C library's logarithm may differ in its last bit from one system to
// the next, and the page's file must equal the native one.
double log2_of(double x) {
  int exponent = 0;
  while (x >= 2) {
    x = x / 2;
    ++exponent;
  }
  while (x < 1) {
    x = x * 2;
    --exponent;
  }
  // ln x = 2 atanh(z), z = (x - 1) / (x + 1) < 1/3.
  const double z = (x - 1) / (x + 1);
  const double z2 = z * z;
  double power = z;
  double sum = 0;
  for (int k = 0; k < 30; ++k) {
    sum = sum + power / (2 * k + 1);
    power = power * z2;
  }
  return exponent + 2 * sum / std::numbers::ln2;
}

// A variable-length quantity: seven bits a byte, most significant first.
void put_quantity(std::string& out, std::uint64_t value) {
  char bytes[10];
  int n = 0;
  do {
    bytes[n++] = static_cast<char>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out += static_cast<char>(bytes[--n] | 0x80);
  out += bytes[0];
}

// Events in time order, each after the time since the one before.
class Track {
 public:
  void event(std::uint64_t time_ms, std::initializer_list<std::uint8_t> bytes) {
    put_quantity(data_, time_ms - now_ms_);
    now_ms_ = time_ms;
    for (std::uint8_t b : bytes) data_ += static_cast<char>(b);
  }
  void text(std::string_view s) {
    put_quantity(data_, s.size());
    data_ += s;
  }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
  std::uint64_t now_ms_ = 0;
};

void put_be(std::string& out, std::uint32_t value, int size) {
  for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

void controller(Track& t, std::uint8_t number, std::uint8_t value) {
  t.event(0, {static_cast<std::uint8_t>(0xB0 | kChannel), number, value});
}

}  // namespace

double midi_semitones(std::uint16_t hz) {
  const double sounding_hz = double(kTimerInputHz) / tone_divisor(hz);
  return kA4Note + 12 * log2_of(sounding_hz / kA4Hz);
}

std::optional<std::uint16_t> midi_bend(std::uint8_t note, double semitones, int range_semitones) {
  const double steps = (semitones - note) / range_semitones * kBendSteps;
  const double bend = kMidiBendCentre + std::floor(steps + 0.5);
  if (!(bend >= 0 && bend < 2 * kBendSteps)) return std::nullopt;
  return static_cast<std::uint16_t>(bend);
}

MidiPitch midi_pitch_at(double semitones, int range_semitones) {
  const double nearest = std::floor(semitones + 0.5);
  if (!(nearest <= kMidiTopNote && nearest >= 0)) return {};
  const auto note = static_cast<std::uint8_t>(nearest);
  const std::optional<std::uint16_t> bend = midi_bend(note, semitones, range_semitones);
  if (!bend) return {};
  return {false, note, *bend};
}

MidiPitch midi_pitch(std::uint16_t hz) {
  if (tone_divisor(hz) == 0) return {};
  return midi_pitch_at(midi_semitones(hz));
}

std::string midi_track_name(std::string_view command_tail) {
  std::string name = "pelnoro";
  if (!command_tail.empty()) name += ' ';
  name += command_tail;
  return name;
}

std::string midi_file(std::span<const TimedCall> calls, std::string_view track_name) {
  Track t;
  t.event(0, {0xFF, 0x03});
  t.text(track_name);
  t.event(0, {0xFF, 0x51, 0x03, std::uint8_t(kMidiMicrosecondsPerQuarter >> 16),
              std::uint8_t(kMidiMicrosecondsPerQuarter >> 8 & 0xFF),
              std::uint8_t(kMidiMicrosecondsPerQuarter & 0xFF)});
  t.event(0, {static_cast<std::uint8_t>(0xC0 | kChannel), kMidiSquareLead});
  // Registered parameter 0, the pitch bend range, then the null parameter
  // so that no later data entry changes it.
  controller(t, 101, 0);
  controller(t, 100, 0);
  controller(t, 6, kMidiBendRangeSemitones);
  controller(t, 38, 0);
  controller(t, 101, 127);
  controller(t, 100, 127);

  std::uint64_t end_ms = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    end_ms = calls[i].time_ms;
    if (calls[i].call.kind != SpeakerCallKind::tone || i + 1 == calls.size()) continue;
    const std::uint64_t start_ms = calls[i].time_ms;
    const std::uint64_t stop_ms = calls[i + 1].time_ms;
    const MidiPitch pitch = midi_pitch(calls[i].call.hz);
    if (pitch.rest || stop_ms == start_ms) continue;
    t.event(start_ms, {static_cast<std::uint8_t>(0xE0 | kChannel), std::uint8_t(pitch.bend & 0x7F),
                       std::uint8_t(pitch.bend >> 7)});
    t.event(start_ms, {static_cast<std::uint8_t>(0x90 | kChannel), pitch.note, kMidiVelocity});
    t.event(stop_ms, {static_cast<std::uint8_t>(0x80 | kChannel), pitch.note, 0});
  }
  t.event(end_ms, {0xFF, 0x2F, 0x00});

  std::string file = "MThd";
  put_be(file, 6, 4);
  put_be(file, 0, 2);  // format 0
  put_be(file, 1, 2);  // one track
  put_be(file, kMidiTicksPerQuarter, 2);
  file += "MTrk";
  put_be(file, static_cast<std::uint32_t>(t.data().size()), 4);
  file += t.data();
  return file;
}

}  // namespace pelnoro::sound
