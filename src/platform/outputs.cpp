#include "platform/outputs.h"

#include "platform/output_pcspkr.h"
#include "platform/output_pulse.h"
#include "platform/output_sdl.h"

namespace pelnoro::sound {
namespace {

using platform::open_file;
using platform::open_none;
using platform::open_pcspkr;
using platform::open_pulse;
using platform::open_sdl;
using platform::open_trace;
using platform::pulse_server_unanswering;

// SDL reaches the same sound server as pulse does, so once that server has
// taken a connection and never answered, SDL is not kept waiting on it too.
// Asked for by name, sdl is the first to try and always does.
OpenedOutput open_sdl_unless_server_unanswering(const AudioSpec& spec) {
  if (pulse_server_unanswering())
    return {nullptr, "system audio through SDL not tried: the same sound server would not answer"};
  return open_sdl(spec);
}

constexpr OutputKind kOutputKinds[] = {
    {"none", open_none},
    {"file", open_file},
    {"trace", open_trace},
    {"pulse", open_pulse},
    {"sdl", open_sdl_unless_server_unanswering},
    {"pcspkr", open_pcspkr},
};

// A PulseAudio-speaking sound server (PulseAudio, PipeWire), else system
// audio through SDL (which also reaches ALSA and JACK), else the PC speaker,
// else silence timed in real time.
constexpr std::string_view kAutoOrder[] = {"pulse", "sdl", "pcspkr", "none"};

}  // namespace

std::span<const OutputKind> output_kinds() {
  return kOutputKinds;
}
std::span<const std::string_view> auto_order() {
  return kAutoOrder;
}

}  // namespace pelnoro::sound

namespace pelnoro::platform {

std::string system_audio_options(const AudioSpec& spec, std::uint32_t* rate_hz) {
  if (std::string problem = check_options(spec, {"rate"}); !problem.empty()) return problem;
  if (std::string problem = check_path(spec, false); !problem.empty()) return problem;
  if (auto rate = spec.option("rate")) {
    auto hz = parse_rate_hz(*rate);
    if (!hz) return "PELNORO_AUDIO: rate \"" + std::string(*rate) + "\" is not 8000 to 192000";
    *rate_hz = *hz;
  }
  return "";
}

}  // namespace pelnoro::platform
