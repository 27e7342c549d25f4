#include "platform/output.h"

namespace pelnoro::platform {
namespace {

constexpr OutputKind kOutputKinds[] = {
    {"none", open_none},
    {"file", open_file},
    {"trace", open_trace},
};

// Until a system-audio or real-speaker output is added, `auto` is silent.
constexpr std::string_view kAutoOrder[] = {"none"};

}  // namespace

std::span<const OutputKind> output_kinds() {
  return kOutputKinds;
}
std::span<const std::string_view> auto_order() {
  return kAutoOrder;
}

}  // namespace pelnoro::platform
