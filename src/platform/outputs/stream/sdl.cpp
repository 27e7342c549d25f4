#include "platform/outputs/stream/sdl.h"

#include <SDL.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/outputs/options.h"
#include "platform/outputs/stream/alsa.h"
#include "platform/outputs/stream/stream_output.h"
#include "platform/system/shared_library.h"
#include "platform/system/signal_mask.h"

namespace pelnoro::platform {

namespace {

// Periods the device takes after the last sample left the queue before that
// sample is surely out of the speakers: SDL's own buffer and the sound
// server's, which SDL asks to be about one period long, with one to spare.
constexpr std::uint64_t kDrainTailPeriods = 4;

// A blocked writer looks at the stop flag and the device at least this
// often, even when the device has stopped calling back.
constexpr auto kLongestWait = std::chrono::milliseconds(50);

// clang-format off
#define PELNORO_SDL_FUNCTIONS(X) \
  X(SDL_SetHint) \
  X(SDL_InitSubSystem) \
  X(SDL_QuitSubSystem) \
  X(SDL_GetError) \
  X(SDL_OpenAudioDevice) \
  X(SDL_CloseAudioDevice) \
  X(SDL_PauseAudioDevice) \
  X(SDL_GetAudioDeviceStatus) \
  X(SDL_TLSCleanup)
// clang-format on

// The sound library, loaded only when this output is used: linked into the
// program it would cost every run a few ms of start-up (it draws in the
// window system's libraries), before the first sound.
struct SdlLibrary {
  PELNORO_LIBRARY_TABLE(PELNORO_SDL_FUNCTIONS)
};

const SdlLibrary& sdl() {
  // Stays loaded for the rest of the run: SDL's threads may outlive a
  // closed device.
  static const SdlLibrary library =
      load_library<SdlLibrary>("libSDL2-2.0.so.0", "SDL 2's audio functions");
  return library;
}

}  // namespace

void silence_and_close(std::unique_ptr<SdlStream> stream) {
  stream->silence_now();
  // Threads that SDL and the sound libraries start inherit this mask, so the
  // frame's signals reach the program's own thread, where a waiting writer
  // notices them.
  BlockAsyncSignals blocked;
  std::thread([closing = std::move(stream)]() mutable {
    closing.reset();
    sdl().SDL_TLSCleanup();  // SDL keeps per-thread data for threads it did not start
  }).detach();
}

std::unique_ptr<SdlStream> SdlStream::open(const SdlStreamConfig& config, std::string* error) {
  if (!sdl().error.empty()) {
    *error = "no system audio: " + sdl().error;
    return nullptr;
  }
  sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl().SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "pelnoro");
  sdl().SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "tones");
  // SDL reaches ALSA through the same library, loaded once.
  silence_alsa_diagnostics();

  // A sound server that takes the connection and never answers would keep
  // SDL waiting for ever.
  return open_in_time<SdlStream>(
      std::chrono::milliseconds(config.open_timeout_ms),
      [config] {
        Opening<SdlStream> o;
        o.stream = open_here(config, &o.error);
        sdl().SDL_TLSCleanup();  // SDL keeps per-thread data for threads it did not start
        return o;
      },
      "the system audio server does not answer", error);
}

std::unique_ptr<SdlStream> SdlStream::open_here(const SdlStreamConfig& config, std::string* error) {
  if (sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = std::string("no system audio: ") + sdl().SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<SdlStream> stream(new SdlStream());
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(config.rate_hz);
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = config.period_samples;
  want.callback = &SdlStream::callback;
  want.userdata = stream.get();
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device takes, so the
  // samples keep the emulated clock's rate.
  stream->device_ = sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (stream->device_ == 0) {
    *error = std::string("no system audio device opens: ") + sdl().SDL_GetError();
    return nullptr;  // the destructor leaves the audio subsystem
  }
  stream->stall_timeout_ = std::chrono::milliseconds(config.stall_timeout_ms);
  stream->rate_hz_ = static_cast<std::uint32_t>(have.freq);
  stream->ring_.resize(std::max<std::size_t>(config.rate_hz * config.queue_ahead_ms / 1000,
                                             2 * std::size_t{have.samples}));
  sdl().SDL_PauseAudioDevice(stream->device_, 0);
  return stream;
}

SdlStream::~SdlStream() {
  if (device_ != 0) sdl().SDL_CloseAudioDevice(device_);
  sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlStream::callback(void* self, std::uint8_t* stream, int length_bytes) {
  static_cast<SdlStream*>(self)->fill(reinterpret_cast<float*>(stream),
                                      static_cast<std::size_t>(length_bytes) / sizeof(float));
}

void SdlStream::fill(float* out, std::size_t count) {
  std::size_t taken = 0;
  bool wake = false;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  {
    std::lock_guard lock(mutex_);
    if (periods_ == 0) first_period_ = now;
    const std::int64_t since_first_ns =
        (std::int64_t{now.tv_sec} - first_period_.tv_sec) * 1'000'000'000 +
        (now.tv_nsec - first_period_.tv_nsec);
    const std::uint64_t played =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, since_first_ns)) * rate_hz_ /
        1'000'000'000;
    heard_ = {std::min(taken_samples_, played), now};
    while (taken < count && ring_count_ > 0) {
      const std::size_t run = std::min({count - taken, ring_count_, ring_.size() - ring_head_});
      std::memcpy(out + taken, ring_.data() + ring_head_, run * sizeof(float));
      ring_head_ = (ring_head_ + run) % ring_.size();
      ring_count_ -= run;
      taken += run;
    }
    taken_samples_ += taken;
    ++periods_;
    wake = wake_space_ != 0 && ring_.size() - ring_count_ >= wake_space_;
  }
  // An empty queue means the program is computing or has fallen behind;
  // silence keeps the device fed until it goes on.
  std::fill(out + taken, out + count, 0.0f);
  if (wake) taken_.notify_one();
}

bool SdlStream::check_lost() {
  if (lost()) return true;
  if (sdl().SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED)
    lose("the system audio device went away");
  else if (idle_waits_ * kLongestWait >= stall_timeout_)
    lose("the system audio device stopped playing");
  else
    return false;
  ring_count_ = 0;
  return true;
}

SdlStream::Result SdlStream::write(std::span<const float> samples, const StopFlag& stop) {
  std::unique_lock lock(mutex_);
  while (!samples.empty()) {
    if (stop) return Result::stopped;
    if (check_lost()) return Result::lost;
    const std::size_t space = ring_.size() - ring_count_;
    if (space == 0) {
      // Woken when half the queue is free, not for every period: one wake-up
      // per half queue keeps the program's share of the processor small.
      wait_for_device(lock, ring_.size() / 2);
      continue;
    }
    const std::size_t tail = (ring_head_ + ring_count_) % ring_.size();
    const std::size_t run = std::min({samples.size(), space, ring_.size() - tail});
    std::memcpy(ring_.data() + tail, samples.data(), run * sizeof(float));
    ring_count_ += run;
    samples = samples.subspan(run);
  }
  return Result::queued;
}

SdlStream::Result SdlStream::drain(const StopFlag& stop) {
  std::unique_lock lock(mutex_);
  std::uint64_t tail_end = 0;
  for (;;) {
    if (stop) return Result::stopped;
    if (check_lost()) return Result::lost;
    if (ring_count_ == 0) {
      if (tail_end == 0) tail_end = periods_ + kDrainTailPeriods;
      if (periods_ >= tail_end) return Result::queued;
    }
    wait_for_device(lock, ring_.size());  // that is, when the queue is empty
  }
}

void SdlStream::wait_for_device(std::unique_lock<std::mutex>& lock, std::size_t wake_space) {
  const std::uint64_t seen = periods_;
  wake_space_ = wake_space;
  const bool timed_out = taken_.wait_for(lock, kLongestWait) == std::cv_status::timeout;
  wake_space_ = 0;
  // Counted in waits rather than by the clock, so that a process stopped
  // for a while (Ctrl-Z) does not take the device for stalled on resuming.
  if (periods_ != seen)
    idle_waits_ = 0;
  else if (timed_out)
    ++idle_waits_;
}

HeardPoint SdlStream::heard() {
  std::lock_guard lock(mutex_);
  return heard_;
}

void SdlStream::silence_now() {
  sdl().SDL_PauseAudioDevice(device_, 1);
}

OpenedOutput open_sdl(const AudioSpec& spec) {
  SdlStreamConfig config;
  if (std::string problem = system_audio_options(spec, &config.rate_hz); !problem.empty())
    return {nullptr, problem};
  std::string error;
  auto stream = SdlStream::open(config, &error);
  if (!stream) return {nullptr, error};
  return {std::make_unique<StreamOutput<SdlStream>>(std::move(stream), config.rate_hz), ""};
}

}  // namespace pelnoro::platform
