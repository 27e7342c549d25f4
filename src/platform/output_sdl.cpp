/*
 * Checks the options, opens an SDL stream and wraps it in StreamOutput, or returns a null output
 * with the reason.
 */
#include "platform/output_sdl.h"

#include "platform/outputs/stream/sdl.h"
#include "platform/outputs/stream/stream_output.h"

namespace pelnoro::platform {

OpenedOutput open_sdl(const AudioSpec& spec) {
  SdlStreamConfig config;
  // Without a rate option the config keeps its own rate.
  if (std::string problem = system_audio_options(spec, &config.rate_hz); !problem.empty())
    return {nullptr, problem};
  std::string error;
  auto stream = SdlStream::open(config, &error);
  if (!stream) return {nullptr, error};
  return {std::make_unique<StreamOutput<SdlStream>>(std::move(stream), config.rate_hz), ""};
}

}  // namespace pelnoro::platform
