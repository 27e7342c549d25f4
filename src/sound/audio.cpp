/*
 * Keeps the one emulated machine that these free functions share and drives its output. Port
 * writes change the speaker at once, but the output learns the result at the next wait or draining
 * close, so a run of writes at one emulated time counts as a single change. A wait hands on the
 * sound, moves the clock, renders samples through the optional voice if the output takes them,
 * then lets the output spend the time. The shared state carries no lock, so calls must not overlap
 * between threads.
 */
#include "sound/audio.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "sound/output.h"
#include "sound/pc_speaker.h"
#include "sound/speaker_voice.h"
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
  std::optional<SmallSpeaker> voice;
  std::string command_tail;
  // Stays set until the next opening, so every later wait on this output fails again; message is
  // the copy that audio_take_message empties.
  std::string failure;
  std::string message;
  std::array<float, kBlockSamples> block{};
};

Machine& machine() {
  static Machine m;
  return m;
}

// Must run before now_ms moves, so that the change is stamped with the time of the port accesses.
// A tone switched on and off again within the same ms compares equal to the last sound and is not
// passed on.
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
  // A count of 0 from render ends the loop. The voice reshapes the block in place, and just the
  // first count samples are valid, since the rest may be left from an earlier round.
  while (const std::size_t count = render(std::span<float>(m.block))) {
    if (m.voice) m.voice->process(std::span<float>(m.block.data(), count));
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
    // The first output that opens wins. Each failure adds its message, so two of them read "a; b"
    // in the final error, or in the warning when none is reached.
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

// The view points into the machine's own string and holds until the next audio_open replaces it.
std::string_view run_command_tail() {
  return machine().command_tail;
}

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

// The old output is closed before the new value is parsed, so a bad value leaves nothing open. The
// command tail is stored before the output is opened, so run_command_tail already returns it
// during the opening.
AudioStatus audio_open(const char* spec, std::string_view command_tail) {
  audio_close(false);
  ParsedAudioSpec parsed = parse_audio_spec(spec);
  if (!parsed.spec) return {false, parsed.message};
  AudioSpec& output_spec = *parsed.spec;
  machine().command_tail = command_tail;
  // The voice is the machine's to give, for every output that takes samples.
  SpeakerVoice voice = SpeakerVoice::ideal;
  const auto option = std::find_if(output_spec.options.begin(), output_spec.options.end(),
                                   [](const auto& o) { return o.first == "speaker"; });
  if (option != output_spec.options.end()) {
    const auto parsed_voice = parse_speaker_voice(option->second);
    if (!parsed_voice) {
      return {false, "PELNORO_AUDIO: speaker=" + option->second +
                         " is not a speaker; expected speaker=ideal or speaker=small"};
    }
    voice = *parsed_voice;
    // Taken out before open_kind, which refuses auto with any option left: "auto,speaker=small"
    // must arrive there as plain auto.
    output_spec.options.erase(option);
  }
  OpenedOutput opened = open_kind(output_spec);
  // A rate of 0 means the output takes no samples, so a small speaker would have nothing to shape.
  // With auto this is let through, as the user did not choose the output, and the voice is then
  // left out.
  if (opened.output && voice == SpeakerVoice::small && opened.output->sample_rate_hz() == 0 &&
      output_spec.kind != "auto") {
    return {false, "PELNORO_AUDIO: speaker= shapes sampled sound, and the " + output_spec.kind +
                       " output" + (output_spec.path ? " for " + *output_spec.path : "") +
                       " makes none"};
  }
  AudioStatus status = audio_open_output(std::move(opened));
  Machine& m = machine();
  // Follows audio_open_output, which creates the synth whose rate the voice needs and, through its
  // own close, clears any earlier voice.
  if (status.ok && voice == SpeakerVoice::small && m.synth) m.voice.emplace(m.synth->rate_hz());
  return status;
}

AudioStatus audio_open_output(OpenedOutput opened) {
  audio_close(false);
  if (!opened.output) return {false, opened.message};

  Machine& m = machine();
  m.speaker = PcSpeaker{};
  // The fresh speaker's state counts as already handed on, so the output hears of nothing until a
  // port access changes it.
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
  // With now_ms at 100 and a wait of 50, the sound is handed on at 100, samples are rendered up to
  // 150, and on_time covers 100 to 150. After a stop now_ms stays at 150, even if the output did
  // not get that far.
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
    // Port writes made since the last wait have not reached the output yet. render_end then gives
    // the samples still owed at the final time.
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
  // A failure while draining takes precedence over what finish reports, though finish still runs.
  // stopped is set afterwards because this assignment replaces the whole status.
  if (status.ok) status = finished;
  status.stopped = stopped;
  m.output.reset();
  m.synth.reset();
  m.voice.reset();
  return status;
}

std::string audio_take_message() {
  std::string message = std::move(machine().message);
  machine().message.clear();
  return message;
}

}  // namespace pelnoro::sound
