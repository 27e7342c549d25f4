/*
 * Opens a PulseAudio stream as a sound output and words the warning about a late start or a lost
 * server. open_pulse checks the options, then asks a lookup whether a server can be there at all,
 * and only then connects. A server that did not answer is remembered in server_unanswering, which
 * is never reset.
 */
#include "platform/output_pulse.h"

#include <unistd.h>  // environ

#include "platform/outputs/stream/pulse_lookup.h"
#include "platform/outputs/stream/pulse.h"
#include "platform/outputs/stream/stream_output.h"

namespace pelnoro::platform {

namespace {

// A server that keeps the first sound waiting longer than this is worth a
// word: the tones are heard that much late.
constexpr std::uint64_t kSlowStartNoticeMs = 1000;

bool server_unanswering = false;

// Cuts to tenths rather than rounding: 1999 ms gives "1.9 s".
std::string seconds_text(std::uint64_t ms) {
  return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

class PulseOutput final : public StreamOutput<PulseStream> {
 public:
  using StreamOutput::StreamOutput;

 private:
  // Keeps the number itself, so that warning() does not need the stream.
  void on_release(const PulseStream& stream) override { start_wait_ms_ = stream.start_wait_ms(); }

  std::string warning(const std::string& lost_reason) const override {
    const bool late = start_wait_ms_ > kSlowStartNoticeMs;
    const std::string late_text =
        "the PulseAudio sound server took " + seconds_text(start_wait_ms_) + " to start playing";
    // Empty when nothing was lost and the wait was at most 1000 ms, so there is nothing to warn
    // of.
    if (lost_reason.empty()) return late ? late_text + "; every tone was heard that much late" : "";
    return (late ? late_text + ", then " : "") + lost_reason + kTimedInSilence;
  }

  std::uint64_t start_wait_ms_ = 0;
};

}  // namespace

bool pulse_server_unanswering() {
  return server_unanswering;
}

OpenedOutput open_pulse(const AudioSpec& spec) {
  PulseStreamConfig config;
  if (std::string problem = system_audio_options(spec, &config.rate_hz); !problem.empty())
    return {nullptr, problem};
  if (!pulse_server_may_answer({environ, ""}))
    return {nullptr,
            "no PulseAudio sound server: none runs here, none is named, none is installed"};
  std::string error;
  bool unanswered = false;
  auto stream = PulseStream::open(config, &error, &unanswered);
  // Recorded before the null check, so that an open that failed for this reason still counts.
  if (unanswered) server_unanswering = true;
  if (!stream) return {nullptr, error};
  return {std::make_unique<PulseOutput>(std::move(stream), config.rate_hz), ""};
}

}  // namespace pelnoro::platform
