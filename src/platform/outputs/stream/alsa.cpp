#include "platform/outputs/stream/alsa.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/outputs/options.h"
#include "platform/outputs/stream/shared.h"
#include "platform/outputs/stream/stream_output.h"
#include "platform/system/shared_library.h"

namespace pelnoro::platform {

namespace {

// The longest single wait for the device: a stall is noticed within the
// stall timeout, and a stop signal that slips in before a wait within this.
constexpr std::uint64_t kSliceMs = 250;
// A device behind a sound server may take seconds to start a new stream (an
// idle sink); one that has taken nothing after this long has stalled.
constexpr std::uint64_t kStartTimeoutMs = 10000;
// The program refills the device once this share of its buffer is free:
// large pieces, a few wake-ups a second, and half a buffer still to play.
constexpr std::size_t kRefillDivisor = 2;

// The longest a close may keep the run waiting.
constexpr std::chrono::milliseconds kLongestCloseWait{100};

// Every function of the library that this output calls.
// clang-format off
#define PELNORO_ALSA_FUNCTIONS(X) \
  X(snd_pcm_open) \
  X(snd_pcm_close) \
  X(snd_pcm_hw_params_malloc) \
  X(snd_pcm_hw_params_free) \
  X(snd_pcm_hw_params_any) \
  X(snd_pcm_hw_params_set_access) \
  X(snd_pcm_hw_params_set_format) \
  X(snd_pcm_hw_params_set_channels) \
  X(snd_pcm_hw_params_set_rate_resample) \
  X(snd_pcm_hw_params_set_rate) \
  X(snd_pcm_hw_params_set_buffer_time_near) \
  X(snd_pcm_hw_params_set_period_time_near) \
  X(snd_pcm_hw_params) \
  X(snd_pcm_hw_params_get_buffer_size) \
  X(snd_pcm_sw_params_malloc) \
  X(snd_pcm_sw_params_free) \
  X(snd_pcm_sw_params_current) \
  X(snd_pcm_sw_params_set_start_threshold) \
  X(snd_pcm_sw_params) \
  X(snd_pcm_avail_update) \
  X(snd_pcm_writei) \
  X(snd_pcm_delay) \
  X(snd_pcm_state) \
  X(snd_pcm_start) \
  X(snd_pcm_drop) \
  X(snd_pcm_recover) \
  X(snd_strerror) \
  X(snd_lib_error_set_handler)
// clang-format on

// The library, loaded only when this output or SDL's is tried: linked into
// the program it would be loaded, with its configuration, by every run.
struct AlsaLibrary {
  PELNORO_LIBRARY_TABLE(PELNORO_ALSA_FUNCTIONS)
};

extern "C" void quiet_alsa_error(const char*, int, const char*, int, const char*, ...) {}

const AlsaLibrary& alsa() {
  static const AlsaLibrary library = [] {
    // Stays loaded for the rest of the run: unloading it would drop the
    // error handler, and a stream closing on its own thread still uses it.
    AlsaLibrary l = load_library<AlsaLibrary>("libasound.so.2", "ALSA's playback functions");
    // ALSA reports a missing card on standard error, which would scribble
    // over the text screen.
    if (l.error.empty()) l.snd_lib_error_set_handler(quiet_alsa_error);
    return l;
  }();
  return library;
}

std::string quoted(const std::string& device) {
  return "\"" + device + "\"";
}

}  // namespace

void silence_alsa_diagnostics() {
  alsa();
}

std::unique_ptr<AlsaStream> AlsaStream::open(const AlsaStreamConfig& config, std::string* error) {
  if (!alsa().error.empty()) {
    *error = "no ALSA: " + alsa().error;
    return nullptr;
  }
  // A device behind a sound server (ALSA's plugin for one) can keep the
  // opening waiting for ever.
  return open_in_time<AlsaStream>(
      std::chrono::milliseconds(config.open_timeout_ms),
      [config] {
        Opening<AlsaStream> o;
        o.stream.reset(new AlsaStream());
        if (!o.stream->configure(config, &o.error)) o.stream.reset();
        return o;
      },
      "the ALSA device " + quoted(config.device) + " does not answer", error);
}

bool AlsaStream::configure(const AlsaStreamConfig& config, std::string* error) {
  const AlsaLibrary& a = alsa();
  device_ = config.device;
  rate_hz_ = config.rate_hz;
  stall_timeout_ms_ = config.stall_timeout_ms;
  // Non-blocking: a card held by another program fails the open rather than
  // keeping it waiting, and every wait is the program's own.
  if (const int e =
          a.snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
      e < 0) {
    pcm_ = nullptr;
    *error = "no ALSA device " + quoted(device_) + " opens: " + a.snd_strerror(e);
    return false;
  }

  snd_pcm_hw_params_t* hw = nullptr;
  if (a.snd_pcm_hw_params_malloc(&hw) < 0) {
    *error = "no ALSA device: out of memory";
    return false;
  }
  unsigned int buffer_us = config.buffer_ms * 1000;
  snd_pcm_uframes_t buffer_frames = 0;
  // Exactly the emulated clock's rate: ALSA converts to what the card takes.
  int e = a.snd_pcm_hw_params_any(pcm_, hw);
  if (e >= 0) e = a.snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (e >= 0) e = a.snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_FLOAT);
  if (e >= 0) e = a.snd_pcm_hw_params_set_channels(pcm_, hw, 1);
  if (e >= 0) e = a.snd_pcm_hw_params_set_rate_resample(pcm_, hw, 1);
  if (e >= 0) e = a.snd_pcm_hw_params_set_rate(pcm_, hw, rate_hz_, 0);
  if (e >= 0) e = a.snd_pcm_hw_params_set_buffer_time_near(pcm_, hw, &buffer_us, nullptr);
  // A device wakes the program at most once a period: periods as long as a
  // refill, where the device allows (ALSA's software mixer has its own).
  unsigned int period_us = buffer_us / kRefillDivisor;
  if (e >= 0) e = a.snd_pcm_hw_params_set_period_time_near(pcm_, hw, &period_us, nullptr);
  if (e >= 0) e = a.snd_pcm_hw_params(pcm_, hw);
  if (e >= 0) e = a.snd_pcm_hw_params_get_buffer_size(hw, &buffer_frames);
  a.snd_pcm_hw_params_free(hw);
  if (e < 0) {
    *error = "the ALSA device " + quoted(device_) + " cannot play " + std::to_string(rate_hz_) +
             " Hz mono: " + a.snd_strerror(e);
    return false;
  }
  buffer_frames_ = buffer_frames;
  lead_frames_ = std::min<std::uint64_t>(std::uint64_t{rate_hz_} * config.lead_in_ms / 1000,
                                         buffer_frames / 2);

  snd_pcm_sw_params_t* sw = nullptr;
  if (a.snd_pcm_sw_params_malloc(&sw) < 0) {
    *error = "no ALSA device: out of memory";
    return false;
  }
  const snd_pcm_uframes_t start_frames = std::clamp<snd_pcm_uframes_t>(
      snd_pcm_uframes_t{rate_hz_} * config.start_ms / 1000, 1, buffer_frames);
  e = a.snd_pcm_sw_params_current(pcm_, sw);
  if (e >= 0) e = a.snd_pcm_sw_params_set_start_threshold(pcm_, sw, start_frames);
  if (e >= 0) e = a.snd_pcm_sw_params(pcm_, sw);
  a.snd_pcm_sw_params_free(sw);
  if (e < 0) {
    *error = "the ALSA device " + quoted(device_) + " refused its settings: " + a.snd_strerror(e);
    return false;
  }

  refill_frames_ = std::max<std::size_t>(buffer_frames / kRefillDivisor, 1);
  return true;
}

AlsaStream::~AlsaStream() {
  if (pcm_ == nullptr) return;
  // A device behind a sound server that froze keeps the close waiting for
  // its answer; the run is not kept waiting with it.
  call_within<bool>(kLongestCloseWait, [pcm = pcm_] { return alsa().snd_pcm_close(pcm) == 0; });
}

bool AlsaStream::recover(long error) {
  // An underrun: everything written has been played.
  if (error == -EPIPE) hear_up_to(written_);
  filling_ = true;
  if ((error == -EPIPE || error == -ESTRPIPE || error == -EINTR) &&
      alsa().snd_pcm_recover(pcm_, static_cast<int>(error), 1) == 0)
    return true;
  lose("the ALSA device " + quoted(device_) + " went away (" +
       alsa().snd_strerror(static_cast<int>(error)) + ")");
  return false;
}

void AlsaStream::hear_up_to(std::uint64_t frames) {
  // Counted from the program's first sample, after the lead-in.
  const std::uint64_t samples = frames > lead_frames_ ? frames - lead_frames_ : 0;
  if (frames > 0 && (samples > heard_.samples || !heard_.known()))
    heard_ = {samples, monotonic_now()};
}

bool AlsaStream::update_heard() {
  snd_pcm_sframes_t delay = 0;
  if (const int e = alsa().snd_pcm_delay(pcm_, &delay); e < 0) return recover(e);
  const std::uint64_t ahead = std::clamp<std::int64_t>(delay, 0, std::int64_t(written_));
  hear_up_to(written_ - ahead);
  return true;
}

void AlsaStream::wait(std::uint64_t timeout_ms, const StopFlag& stop) {
  poll_unless_stopped(nullptr, 0, static_cast<int>(timeout_ms), &stop);
}

bool AlsaStream::after_wait(const timespec& from, std::uint64_t slice_ms) {
  const std::uint64_t waited_ms = ms_between(from, monotonic_now());
  const std::uint64_t heard_before = heard_.samples;
  const std::uint64_t room_before = room_made_;
  if (!update_heard()) return false;
  // Some devices tell where they are only now and then (one behind a sound
  // server): room made in the buffer is a sign of progress too.
  // An underrun is left to the caller's next look: for a drain it is the end.
  const snd_pcm_sframes_t avail = alsa().snd_pcm_avail_update(pcm_);
  if (avail < 0 && avail != -EPIPE) return recover(avail);
  room_made_ = std::max(room_made_, avail < 0 ? written_ : written_ + std::uint64_t(avail));
  if (heard_.samples != heard_before || room_made_ != room_before) {
    idle_ms_ = 0;
  } else if (waited_ms <= slice_ms + kStoppedSlackMs) {
    idle_ms_ += waited_ms;
  }
  const std::uint64_t limit_ms = heard_.known() ? stall_timeout_ms_ : kStartTimeoutMs;
  if (idle_ms_ < limit_ms) return true;
  lose("the ALSA device " + quoted(device_) + " stopped playing");
  return false;
}

AlsaStream::Result AlsaStream::write(std::span<const float> samples, const StopFlag& stop) {
  const AlsaLibrary& a = alsa();
  while (!samples.empty()) {
    if (stop) return Result::stopped;
    if (lost()) return Result::lost;
    if (written_ == 0 && lead_frames_ > 0) {
      // The device starts on a moment of silence and the first tone follows
      // it without a break: behind a sound server, a stream that starts
      // with a tone loses its first moment to the server's rewind.
      const std::vector<float> silence(lead_frames_, 0.0f);
      const snd_pcm_sframes_t lead = a.snd_pcm_writei(pcm_, silence.data(), silence.size());
      if (lead < 0 && !recover(lead)) return Result::lost;
      if (lead > 0) written_ += static_cast<std::uint64_t>(lead);
      lead_frames_ = written_;
      continue;
    }
    snd_pcm_sframes_t done = a.snd_pcm_avail_update(pcm_);
    // Once full, the device is left to play half its buffer before the next
    // refill: large pieces, a few wake-ups a second, whatever its periods.
    if (done > 0 && (filling_ || static_cast<std::size_t>(done) >= refill_frames_)) {
      filling_ = true;
      const auto count = std::min<snd_pcm_uframes_t>(done, samples.size());
      done = a.snd_pcm_writei(pcm_, samples.data(), count);
      if (done > 0) {
        written_ += static_cast<std::uint64_t>(done);
        samples = samples.subspan(static_cast<std::size_t>(done));
        continue;
      }
    }
    if (done >= 0 || done == -EAGAIN) {
      // Waited for by the clock rather than the device's descriptors, which
      // some devices (ALSA's software mixer) make ready every period.
      filling_ = false;
      const std::size_t room = done > 0 ? static_cast<std::size_t>(done) : 0;
      const std::uint64_t slice_ms = std::min<std::uint64_t>(
          (refill_frames_ - std::min(room, refill_frames_)) * 1000 / rate_hz_ + 1, kSliceMs);
      const timespec from = monotonic_now();
      wait(slice_ms, stop);
      if (!after_wait(from, slice_ms)) return Result::lost;
    } else if (!recover(done)) {
      return Result::lost;
    }
  }
  return Result::queued;
}

AlsaStream::Result AlsaStream::drain(const StopFlag& stop) {
  const AlsaLibrary& a = alsa();
  if (lost()) return Result::lost;
  // Less than the start threshold never started the device.
  if (a.snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && written_ > 0) a.snd_pcm_start(pcm_);
  // When the device last said how long its sound would go on.
  timespec looked = monotonic_now();
  std::uint64_t left_ms = 0;
  for (;;) {
    if (stop) return Result::stopped;
    if (lost()) return Result::lost;
    const snd_pcm_state_t state = a.snd_pcm_state(pcm_);
    if (state == SND_PCM_STATE_SUSPENDED) {
      if (!recover(-ESTRPIPE)) return Result::lost;
      continue;
    }
    snd_pcm_sframes_t delay = 0;
    const int e = state == SND_PCM_STATE_RUNNING ? a.snd_pcm_delay(pcm_, &delay) : 0;
    // Run dry (an underrun), or nothing left after a suspend: all was played.
    if (state != SND_PCM_STATE_RUNNING || e == -EPIPE || (e == 0 && delay <= 0)) {
      // A device behind a sound server runs dry while the server still
      // plays the last of it, which a close would cut short.
      const std::uint64_t tail_ms = std::min(left_ms, kLongestDeviceTailMs);
      for (std::uint64_t since_ms = ms_between(looked, monotonic_now()); since_ms < tail_ms;
           since_ms = ms_between(looked, monotonic_now())) {
        if (stop) return Result::stopped;
        wait(tail_ms - since_ms, stop);
      }
      hear_up_to(written_);
      return Result::queued;
    }
    if (e < 0) {
      if (!recover(e)) return Result::lost;
      continue;
    }
    looked = monotonic_now();
    left_ms = static_cast<std::uint64_t>(delay) * 1000 / rate_hz_ + 1;
    const std::uint64_t slice_ms = std::min(left_ms, kSliceMs);
    const timespec from = monotonic_now();
    wait(slice_ms, stop);
    if (!after_wait(from, slice_ms)) return Result::lost;
  }
}

void AlsaStream::silence_now() {
  alsa().snd_pcm_drop(pcm_);
}

void silence_and_close(std::unique_ptr<AlsaStream> stream) {
  // A device behind a sound server that froze keeps the drop waiting for its
  // answer: the run waits for it only so long, and the device is closed on
  // the thread that drops it.
  std::shared_ptr<AlsaStream> closing(std::move(stream));
  call_within<bool>(kLongestCloseWait, [closing] {
    closing->silence_now();
    return true;
  });
}

OpenedOutput open_alsa(const AudioSpec& spec) {
  AlsaStreamConfig config;
  if (std::string problem = system_audio_options(spec, &config.rate_hz, true); !problem.empty())
    return {nullptr, problem};
  if (spec.path && !spec.path->empty()) config.device = *spec.path;
  std::string error;
  auto stream = AlsaStream::open(config, &error);
  if (!stream) return {nullptr, error};
  return {std::make_unique<StreamOutput<AlsaStream>>(std::move(stream), config.rate_hz), ""};
}

}  // namespace pelnoro::platform
