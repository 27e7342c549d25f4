#include "platform/outputs.h"

#include "platform/output_pcspkr.h"
#include "platform/output_sdl.h"

namespace pelnoro::sound {
namespace {

using platform::open_file;
using platform::open_none;
using platform::open_pcspkr;
using platform::open_sdl;
using platform::open_trace;

constexpr OutputKind kOutputKinds[] = {
    {"none", open_none}, {"file", open_file},     {"trace", open_trace},
    {"sdl", open_sdl},   {"pcspkr", open_pcspkr},
};

// System audio, else the PC speaker, else silence timed in real time.
constexpr std::string_view kAutoOrder[] = {"sdl", "pcspkr", "none"};

}  // namespace

std::span<const OutputKind> output_kinds() {
  return kOutputKinds;
}
std::span<const std::string_view> auto_order() {
  return kAutoOrder;
}

}  // namespace pelnoro::sound
