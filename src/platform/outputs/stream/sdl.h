// PELNORO_AUDIO=sdl[,rate=HZ]: system audio through SDL2, which reaches
// PipeWire, PulseAudio, ALSA or JACK, paced by the device while it plays.
// The emulated clock is tied to the samples written: the stream takes
// samples only while less than a short stretch is queued ahead of the
// device, so the program runs in step with what is heard.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/outputs/stream/shared.h"
#include "sound/output.h"

namespace pelnoro::platform {

// A device that takes no period for stall_timeout_ms has stalled (one whose
// server dies is noticed at once). A working server takes a period every few
// ms; an idle null sink can keep a new stream waiting up to 2 s, which counts
// as stalled too.
struct SdlStreamConfig : StreamConfig {
  // One device period, 21.3 ms at 48 kHz. With the sound server holding
  // about one period, the first tone is heard some 40 to 60 ms after
  // start-up; shorter periods wake the sound library more often (at this
  // length it takes about 1 % of a core).
  std::uint16_t period_samples = 1024;
  // How far the program may run ahead of the device; the program refills
  // the queue when half of it has been played.
  std::uint32_t queue_ahead_ms = 60;
};

// The playback device, mono float samples, fed from a bounded queue that the
// device's callback empties.
class SdlStream : public StreamBase {
 public:
  // Null with *error set when no device opens.
  static std::unique_ptr<SdlStream> open(const SdlStreamConfig& config, std::string* error);
  // Closing can take a while: the sound server may first play out its own
  // buffer (up to 2 s for a null sink).
  ~SdlStream();

  // The contract (contract.h). write waits on the queue, and silence_now
  // stops the device taking samples, so what is queued is never heard.
  Result write(std::span<const float> samples, const sound::StopFlag& stop);
  Result drain(const sound::StopFlag& stop);
  void silence_now();
  // The samples the device had taken before its latest period, at the start
  // of that period, but no more than its clock has played since its first
  // period began: as far as the sound can have been heard. (At the start
  // the device takes periods in a burst to fill the sound server's buffer,
  // about 10 ms ahead of what has played; a server that dies never plays
  // what it holds.)
  HeardPoint heard();

 private:
  SdlStream() = default;
  // Blocks as long as SDL does.
  static std::unique_ptr<SdlStream> open_here(const SdlStreamConfig& config, std::string* error);
  static void callback(void* self, std::uint8_t* stream, int length_bytes);
  void fill(float* out, std::size_t count);
  // Caller holds mutex_ (through lock).
  bool check_lost();
  void wait_for_device(std::unique_lock<std::mutex>& lock, std::size_t wake_space);

  std::uint32_t device_ = 0;  // an SDL_AudioDeviceID
  std::chrono::milliseconds stall_timeout_{0};

  std::mutex mutex_;
  std::condition_variable taken_;
  std::vector<float> ring_;  // its size is the queue-ahead limit
  std::size_t ring_head_ = 0;
  std::size_t ring_count_ = 0;
  // The free space a waiting writer wants before it is woken; 0: none waits.
  std::size_t wake_space_ = 0;
  std::uint64_t periods_ = 0;
  std::uint64_t taken_samples_ = 0;  // queued samples the device has taken
  std::uint32_t rate_hz_ = 0;
  timespec first_period_{};  // when the device asked for its first period
  HeardPoint heard_;
  std::uint32_t idle_waits_ = 0;  // waits in a row in which no period was taken
};

// Silences the stream at once and closes it on a thread of its own, so that
// a run that stops need not wait for the sound server.
void silence_and_close(std::unique_ptr<SdlStream> stream);

static_assert(AudioStream<SdlStream>);

sound::OpenedOutput open_sdl(const sound::AudioSpec& spec);

}  // namespace pelnoro::platform
