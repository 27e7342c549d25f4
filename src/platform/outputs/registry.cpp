// The sound outputs of this system, as the emulated machine opens them by
// name: each backend's opening function, and the order auto tries them in.
#include "platform/outputs/file.h"
#include "platform/outputs/none.h"
#include "platform/outputs/pcspkr.h"
#include "platform/outputs/stream/alsa.h"
#include "platform/outputs/stream/pulse.h"
#include "platform/outputs/stream/sdl.h"
#include "platform/outputs/trace.h"

namespace pelnoro::sound {
namespace {

using platform::open_alsa;
using platform::open_file;
using platform::open_none;
using platform::open_pcspkr;
using platform::open_pulse;
using platform::open_sdl;
using platform::open_trace;
using platform::pulse_server_unanswering;

// ALSA's default device and SDL reach the same sound server as pulse does
// (where there is one), so once that server has taken a connection and
// never answered, they are not kept waiting on it too. Asked for by name,
// either is the first to try and always does.
template <OpenedOutput (*Open)(const AudioSpec&)>
OpenedOutput unless_server_unanswering(const AudioSpec& spec) {
  if (pulse_server_unanswering())
    return {nullptr, spec.kind + " not tried: the same sound server would not answer"};
  return Open(spec);
}

constexpr OutputKind kOutputKinds[] = {
    {"none", open_none},
    {"file", open_file},
    {"trace", open_trace},
    {"pulse", open_pulse},
    {"alsa", unless_server_unanswering<open_alsa>},
    {"sdl", unless_server_unanswering<open_sdl>},
    {"pcspkr", open_pcspkr},
};

// A PulseAudio-speaking sound server (PulseAudio, PipeWire), else ALSA's
// default device (a machine without a sound server), else system audio
// through SDL (for what only it reaches, such as JACK), else the PC
// speaker, else silence timed in real time.
constexpr std::string_view kAutoOrder[] = {"pulse", "alsa", "sdl", "pcspkr", "none"};

}  // namespace

std::span<const OutputKind> output_kinds() {
  return kOutputKinds;
}
std::span<const std::string_view> auto_order() {
  return kAutoOrder;
}

}  // namespace pelnoro::sound
