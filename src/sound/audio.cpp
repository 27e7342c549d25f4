#include "sound/audio.h"

#include <array>
#include <memory>
#include <optional>

#include "sound/output.h"
#include "sound/pc_speaker.h"
#include "sound/synth.h"

namespace pelnoro::sound {
namespace {

// Samples handed to an output at a time: about 85 ms at 48 kHz.
constexpr std::size_t kBlockSamples = 4096;

// The emulated machine and its output. Emulated time only moves in
// audio_wait_ms; every port access happens at the current time, and the
// sound that a run of accesses leaves is handed on when time next moves.
struct Machine {
  PcSpeaker speaker;
  SpeakerSound sound_handed_on;
  std::uint64_t now_ms = 0;
  std::unique_ptr<Output> output;
  std::optional<SquareSynth> synth;
  std::string failure;
  std::string message;
  std::array<float, kBlockSamples> block{};
};

Machine& machine() {
  static Machine m;
  return m;
}

void hand_on_sound(Machine& m) {
  const SpeakerSound sound = m.speaker.sound();
  if (sound == m.sound_handed_on) return;
  m.sound_handed_on = sound;
  if (m.synth) m.synth->set_sound(m.now_ms, sound);
  m.output->on_sound(m.now_ms, sound);
}

WaitEnd fail(Machine& m, std::string reason) {
  m.failure = reason;
  m.message = std::move(reason);
  return WaitEnd::failed;
}

// Hands on the samples that render (a SquareSynth member) produces.
template <class Render>
OutputResult pass_samples(Machine& m, const StopFlag& stop, Render render) {
  while (const std::size_t count = render(std::span<float>(m.block))) {
    OutputResult r = m.output->on_samples(std::span<const float>(m.block.data(), count), stop);
    if (r.end != WaitEnd::elapsed) return r;
  }
  return {};
}

std::string known_outputs() {
  std::string list;
  for (const OutputKind& kind : output_kinds()) {
    list += (list.empty() ? "" : ", ") + std::string{kind.name};
  }
  return list + " or auto";
}

OpenedOutput open_kind(const AudioSpec& spec) {
  if (spec.kind == "auto") {
    if (!spec.options.empty() || spec.path)
      return {nullptr, "PELNORO_AUDIO: auto takes no options"};
    std::string reasons;
    for (std::string_view name : auto_order()) {
      for (const OutputKind& kind : output_kinds()) {
        if (kind.name != name) continue;
        AudioSpec plain{std::string{name}, {}, std::nullopt};
        OpenedOutput opened = kind.open(plain);
        if (opened.output) {
          // Ending up silent is worth one warning; the reasons say why.
          if (name == "none" && !reasons.empty())
            opened.message =
                "no sound device could be opened, the tones are timed in silence (" + reasons + ")";
          return opened;
        }
        reasons += (reasons.empty() ? "" : "; ") + opened.message;
      }
    }
    return {nullptr, "PELNORO_AUDIO: no sound output could be opened: " + reasons};
  }
  for (const OutputKind& kind : output_kinds()) {
    if (kind.name == spec.kind) return kind.open(spec);
  }
  return {nullptr,
          "PELNORO_AUDIO: unknown output \"" + spec.kind + "\"; expected " + known_outputs()};
}

}  // namespace

std::uint8_t port_in(std::uint16_t port) {
  return machine().speaker.in(port);
}

void port_out(std::uint16_t port, std::uint8_t value) {
  machine().speaker.out(port, value);
}

void note_speaker_tone(std::uint16_t hz) {
  Machine& m = machine();
  if (m.output) m.output->on_speaker_call(m.now_ms, {SpeakerCallKind::tone, hz});
}

void note_speaker_off() {
  Machine& m = machine();
  if (m.output) m.output->on_speaker_call(m.now_ms, {SpeakerCallKind::off, 0});
}

AudioStatus audio_open(const char* spec) {
  audio_close(false);
  ParsedAudioSpec parsed = parse_audio_spec(spec);
  if (!parsed.spec) return {false, parsed.message};
  return audio_open_output(open_kind(*parsed.spec));
}

AudioStatus audio_open_output(OpenedOutput opened) {
  audio_close(false);
  if (!opened.output) return {false, opened.message};

  Machine& m = machine();
  m.speaker = PcSpeaker{};
  m.sound_handed_on = m.speaker.sound();
  m.now_ms = 0;
  m.failure.clear();
  m.message.clear();  // a warning from opening is in the status returned
  m.output = std::move(opened.output);
  if (const std::uint32_t rate = m.output->sample_rate_hz(); rate != 0) m.synth.emplace(rate);
  return {true, opened.message};
}

WaitEnd audio_wait_ms(std::uint16_t ms, const volatile std::sig_atomic_t& stop) {
  Machine& m = machine();
  if (!m.output) {
    // Nothing open: time passes at once, unheard.
    m.now_ms += ms;
    return WaitEnd::elapsed;
  }
  if (!m.failure.empty()) return fail(m, m.failure);
  if (stop != 0) return WaitEnd::stop_requested;
  hand_on_sound(m);
  const std::uint64_t from_ms = m.now_ms;
  m.now_ms += ms;
  OutputResult r;
  if (m.synth) {
    r = pass_samples(m, stop, [&](std::span<float> out) { return m.synth->render(m.now_ms, out); });
  }
  if (r.end == WaitEnd::elapsed) r = m.output->on_time(from_ms, m.now_ms, stop);
  if (r.end == WaitEnd::failed) return fail(m, std::move(r.message));
  return r.end;
}

AudioStatus audio_close(bool drain, const StopFlag& stop) {
  Machine& m = machine();
  if (!m.output) return {};
  AudioStatus status;
  if (drain && m.failure.empty()) {
    hand_on_sound(m);
    if (m.synth) {
      OutputResult r = pass_samples(
          m, stop, [&](std::span<float> out) { return m.synth->render_end(m.now_ms, out); });
      if (r.end == WaitEnd::failed) status = {false, r.message};
    }
  }
  // A stop that came while the last samples were handed over ends the run
  // as any other stop: nothing is kept.
  const bool whole = drain && status.ok && m.failure.empty() && stop == 0;
  AudioStatus finished = m.output->finish(whole, stop);
  const bool stopped = finished.stopped || (!whole && stop != 0);
  if (status.ok) status = finished;
  status.stopped = stopped;
  m.output.reset();
  m.synth.reset();
  return status;
}

std::string audio_take_message() {
  std::string message = std::move(machine().message);
  machine().message.clear();
  return message;
}

}  // namespace pelnoro::sound
