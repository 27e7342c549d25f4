/*
 * Checks the settings given for a sound output. An empty string means nothing is wrong and
 * anything else is the message to show, so a caller can chain checks and stop at the first
 * problem.
 */
#include "platform/outputs/options.h"

namespace pelnoro::platform {

std::string reject_standard_output(const AudioSpec& spec) {
  if (spec.path && *spec.path == "-") {
    return "PELNORO_AUDIO: " + spec.kind +
           ":- would write to standard output, which carries only the run-time error line; name "
           "a file instead (./- for one called -)";
  }
  return "";
}

// *rate_hz changes only when a rate is given and parses; otherwise the caller's default stands.
std::string read_rate_option(const AudioSpec& spec, std::uint32_t* rate_hz) {
  if (const auto rate = spec.option("rate")) {
    const auto parsed = parse_rate_hz(*rate);
    if (!parsed)
      return "PELNORO_AUDIO: rate=" + std::string{*rate} +
             " is not a sample rate from 8000 to 192000 Hz";
    *rate_hz = *parsed;
  }
  return "";
}

std::string system_audio_options(const AudioSpec& spec, std::uint32_t* rate_hz, bool names_device) {
  if (std::string problem = check_options(spec, {"rate"}); !problem.empty()) return problem;
  // With names_device the path is left for the caller to interpret.
  if (!names_device)
    if (std::string problem = check_path(spec, false); !problem.empty()) return problem;
  return read_rate_option(spec, rate_hz);
}

}  // namespace pelnoro::platform
