// PELNORO_AUDIO=alsa[,rate=HZ][:DEVICE]: system audio straight to an ALSA
// device, "default" unless named (on a machine without a sound server, the
// card through ALSA's software mixer), paced by the device while it plays.
// The tone list is known before the first tone and a break lets every tone
// finish, so the device is handed as much sound ahead as it holds, in large
// pieces: the program sleeps until half of that has been played and fills
// it up again, a few times a second, on its own thread; no thread of the
// library's wakes.
//
// The library is opened at run time (alsa.cpp says why).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/outputs/stream/shared.h"
#include "sound/output.h"

// The device's handle as the library declares it; only alsa.cpp, which
// loads the library, sees the rest of it.
typedef struct _snd_pcm snd_pcm_t;

namespace pelnoro::platform {

struct AlsaStreamConfig : StreamConfig {
  // An ALSA device name, as in aplay -D.
  std::string device = "default";
  // Asked of the device; it may give less (ALSA's software mixer gives at
  // most its own buffer, 16 periods of 1024 frames by default: 341 ms).
  std::uint32_t buffer_ms = 2000;
  // The device starts playing once this much has been written: the first
  // tone sounds as soon as its first samples arrive.
  std::uint32_t start_ms = 10;
  // Silence the device starts with, right before the first tone, so that
  // the tone starts on a stream already playing (alsa.cpp says why;
  // ALSA's plugin for PulseAudio lost up to 8 ms with 1 ms of it, and a
  // card behind ALSA's software mixer its first 3 to 8 samples). It delays
  // the first sound by as much.
  std::uint32_t lead_in_ms = 10;
};

class AlsaStream : public StreamBase {
 public:
  // Null with *error set when the device does not open.
  static std::unique_ptr<AlsaStream> open(const AlsaStreamConfig& config, std::string* error);
  // What the device took as its buffer, in frames.
  std::size_t buffer_frames() const { return buffer_frames_; }
  // Closes at once: whatever the device still holds is dropped.
  ~AlsaStream();

  // The contract (contract.h).
  Result write(std::span<const float> samples, const sound::StopFlag& stop);
  Result drain(const sound::StopFlag& stop);
  void silence_now();
  HeardPoint heard() const { return heard_; }

 private:
  AlsaStream() = default;
  bool configure(const AlsaStreamConfig& config, std::string* error);
  // Sleeps for timeout_ms, or less when a signal arrives or stop is set.
  void wait(std::uint64_t timeout_ms, const sound::StopFlag& stop);
  // Takes an error from the device: an underrun (the program fell behind,
  // or was stopped) or a suspend is recovered from, anything else loses it.
  bool recover(long error);
  // Notes where the device has got to; false when it is lost.
  bool update_heard();
  // Notes that the device has taken this many frames, the lead-in included.
  void hear_up_to(std::uint64_t frames);
  // After a wait begun at from: notes where the device has got to, and
  // counts the time spent without it taking anything; false once lost.
  bool after_wait(const timespec& from, std::uint64_t slice_ms);

  snd_pcm_t* pcm_ = nullptr;
  std::string device_;
  std::uint32_t rate_hz_ = 0;
  std::uint32_t stall_timeout_ms_ = 0;
  std::size_t buffer_frames_ = 0;
  std::size_t refill_frames_ = 0;  // room the device makes before a refill
  bool filling_ = true;            // writing until the buffer is full
  std::uint64_t written_ = 0;      // frames handed to the device, lead-in included
  std::uint64_t lead_frames_ = 0;  // silence before the program's first sample
  std::uint64_t idle_ms_ = 0;      // waited without the device taking any
  std::uint64_t room_made_ = 0;    // frames written plus room free, at the last look
  HeardPoint heard_;
};

// Drops what the device holds and closes it on a thread of its own, so
// that a run that stops need not wait for it.
void silence_and_close(std::unique_ptr<AlsaStream> stream);

static_assert(AudioStream<AlsaStream>);

// Loads ALSA's library with its diagnostics on standard error (the screen)
// silenced; another library that loads it later inherits the silence.
void silence_alsa_diagnostics();

sound::OpenedOutput open_alsa(const sound::AudioSpec& spec);

}  // namespace pelnoro::platform
