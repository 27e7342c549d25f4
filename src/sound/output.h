// The sound outputs behind audio.h, and how a new one plugs in.
//
// The emulated machine (audio.cpp) owns the emulated clock, the port model
// (pc_speaker.h) and, for an output that takes samples, the synthesiser
// (synth.h). An output sees the run only through the hooks of Output, in
// emulated time order, all times in whole ms since audio_open:
//   - on_speaker_call: each speaker_tone / speaker_off as the program made it
//     (call-logging outputs: trace);
//   - on_sound: each change of the emulated speaker's sound (outputs that make
//     the sound themselves: a real speaker);
//   - on_samples: the rendered sound, gapless, in blocks (sample outputs: file,
//     system audio); asked for by returning a rate from sample_rate_hz;
//   - on_time: a wait from from_ms to to_ms has been rendered and every
//     sample before to_ms handed over (real-time outputs sleep here until
//     to_ms is due);
//   - finish: the end of the run, once.
// File and trace outputs never wait; real-time outputs pace themselves, either
// by blocking in on_samples until the device has room, or with a Pacer
// (platform/system/pacer.h) in on_time. A hook that can block returns
// stop_requested as soon as stop becomes non-zero.
//
// To add an output:
//   1. derive from Output and override the hooks it needs;
//   2. write `OpenedOutput open_NAME(const AudioSpec&)`, which checks at open
//      time everything that can be checked (options, device, folder) and on
//      failure returns one message naming the problem and the OS reason;
//   3. add a line to kOutputKinds in the system's list
//      (platform/outputs/registry.cpp, web/host.cpp), and its name to
//      kAutoOrder there if `auto` should try it (the first that opens wins).
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "sound/audio.h"
#include "sound/audio_spec.h"
#include "sound/pc_speaker.h"

namespace pelnoro::sound {

using StopFlag = volatile std::sig_atomic_t;

enum class SpeakerCallKind { tone, off };

struct SpeakerCall {
  SpeakerCallKind kind;
  std::uint16_t hz;  // speaker_tone's argument; 0 for off
};

struct OutputResult {
  WaitEnd end = WaitEnd::elapsed;
  std::string message;  // the reason when failed
};

class Output {
 public:
  virtual ~Output() = default;

  // The rate of on_samples, or 0 for an output that takes no samples.
  virtual std::uint32_t sample_rate_hz() const { return 0; }

  virtual void on_speaker_call(std::uint64_t /*time_ms*/, SpeakerCall /*call*/) {}
  virtual void on_sound(std::uint64_t /*time_ms*/, const SpeakerSound& /*sound*/) {}
  virtual OutputResult on_samples(std::span<const float> /*samples*/, const StopFlag& /*stop*/) {
    return {};
  }
  virtual OutputResult on_time(std::uint64_t /*from_ms*/, std::uint64_t /*to_ms*/,
                               const StopFlag& /*stop*/) {
    return {};
  }

  // drain: everything handed over is to be heard or kept whole (files are
  // committed); otherwise silence now and discard unfinished files. A drain
  // ends as soon as stop is set, keeping nothing more, and says so in
  // stopped: a file is renamed over its target only after stop was last
  // found clear.
  virtual AudioStatus finish(bool drain, const StopFlag& stop) = 0;
};

struct OpenedOutput {
  std::unique_ptr<Output> output;  // null on failure
  std::string message;             // the failure, or a warning
};

using OpenOutputFn = OpenedOutput (*)(const AudioSpec& spec);

struct OutputKind {
  std::string_view name;
  OpenOutputFn open;
};

// audio_open with an output the caller made (an empty one fails with its
// message).
AudioStatus audio_open_output(OpenedOutput opened);

// The command tail audio_open was given, for outputs that name the run.
std::string_view run_command_tail();

// Defined by the program's outermost layer: the outputs of the system it
// runs on.
std::span<const OutputKind> output_kinds();
// The kinds `auto` tries, in order.
std::span<const std::string_view> auto_order();

}  // namespace pelnoro::sound
