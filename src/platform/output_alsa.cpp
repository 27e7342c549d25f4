/*
 * Checks the spec, opens an ALSA stream and wraps it in StreamOutput; a bad option or a failed
 * open comes back as a null output with its reason.
 */
#include "platform/output_alsa.h"

#include "platform/outputs/stream/alsa.h"
#include "platform/outputs/stream/stream_output.h"

namespace pelnoro::platform {

OpenedOutput open_alsa(const AudioSpec& spec) {
  AlsaStreamConfig config;
  if (std::string problem = system_audio_options(spec, &config.rate_hz, true); !problem.empty())
    return {nullptr, problem};
  // A missing or empty path leaves the config's own device in place.
  if (spec.path && !spec.path->empty()) config.device = *spec.path;
  std::string error;
  auto stream = AlsaStream::open(config, &error);
  if (!stream) return {nullptr, error};
  return {std::make_unique<StreamOutput<AlsaStream>>(std::move(stream), config.rate_hz), ""};
}

}  // namespace pelnoro::platform
