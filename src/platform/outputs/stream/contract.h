// The contract every system-audio stream keeps (alsa.h, pulse.h, sdl.h), and
// through which StreamOutput (stream_output.h) plays any of them:
//   - Result: queued, stopped or lost;
//   - write(samples, stop) hands the samples to the device, waiting while its
//     buffer is full. It ends early with stopped as soon as stop is non-zero,
//     or lost when the device went away or stalled; the rest is dropped;
//   - drain(stop) returns once every sample written has been heard (or stop
//     is set, or the device is lost);
//   - silence_now() drops what the device holds, so the sound stops now;
//   - lost_reason() is set once the device went away or stalled, "" while it
//     plays;
//   - heard() tells where the sound has been heard up to, as far as the
//     device last told (system/pacer.h);
//   - silence_and_close(std::unique_ptr<Stream>), found beside the stream,
//     stops its sound at once and lets it go without keeping the run waiting.
// What the streams share in keeping it is in shared.h.
#pragma once

#include <concepts>
#include <memory>
#include <span>
#include <string>

#include "platform/system/pacer.h"
#include "sound/output.h"

namespace pelnoro::platform {

enum class StreamResult { queued, stopped, lost };

template <class Stream>
concept AudioStream = requires(Stream& stream, const Stream& seen, std::span<const float> samples,
                               const sound::StopFlag& stop, std::unique_ptr<Stream> owned) {
  requires std::same_as<typename Stream::Result, StreamResult>;
  { stream.write(samples, stop) } -> std::same_as<StreamResult>;
  { stream.drain(stop) } -> std::same_as<StreamResult>;
  stream.silence_now();
  { seen.lost_reason() } -> std::convertible_to<const std::string&>;
  { stream.heard() } -> std::same_as<HeardPoint>;
  silence_and_close(std::move(owned));
};

}  // namespace pelnoro::platform
