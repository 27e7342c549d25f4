#include "platform/output.h"
#include "platform/output_pcspkr.h"
#include "platform/output_sdl.h"

namespace pelnoro::platform {
namespace {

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

}  // namespace pelnoro::platform
