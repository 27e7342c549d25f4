// PELNORO_AUDIO=pulse[,rate=HZ]: system audio spoken to a PulseAudio-speaking
// sound server directly (PulseAudio itself, or PipeWire's server for
// PulseAudio clients), paced by the server while it plays. The tone list is
// known before the first tone and a break lets every tone finish, so the
// server is handed seconds of sound at once: a small start threshold gives a
// quick first sound, large refills few wake-ups, and a stop flushes what the
// server holds.
//
// The client library runs on the program's own thread (the opening apart,
// pulse.cpp says why), in a main loop that turns only while the program
// waits for the server: no thread of its own wakes, and a signal ends any
// wait at once.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/outputs/stream/shared.h"
#include "sound/output.h"

// The client library's objects; only pulse.cpp, which loads the library,
// sees their declarations.
struct pa_context;
struct pa_mainloop;
struct pa_stream;

namespace pelnoro::platform {

// The server is the device: a started stream from which it takes nothing
// for stall_timeout_ms has stalled.
struct PulseStreamConfig : StreamConfig {
  // What the server holds ahead of what is heard (its target buffer). The
  // program runs this far ahead of the sound; a stop signal drops it.
  std::uint32_t buffer_ms = 2000;
  // The server starts playing once this much is buffered: the first tone
  // sounds as soon as its first samples arrive.
  std::uint32_t start_ms = 10;
  // Silence the stream starts with, right before the first tone, so that
  // the tone starts on a stream already playing (pulse.cpp says why).
  // It delays the first sound by as much.
  std::uint32_t lead_in_ms = 1;
  // The server asks for sound in refills of at least this much, so the
  // program wakes about once per refill.
  std::uint32_t refill_ms = 1000;
  // A server may take seconds to start a new stream (an idle null sink, a
  // server started on first use, a wireless headset waking up); one that
  // has not started it after this long is taken for stalled.
  std::uint32_t start_timeout_ms = 10000;
};

class PulseStream : public StreamBase {
 public:
  // Null with *error set when no server answers or the stream cannot open.
  // *unanswered is set when a server took the connection but never answered.
  static std::unique_ptr<PulseStream> open(const PulseStreamConfig& config, std::string* error,
                                           bool* unanswered = nullptr);
  // Disconnects at once: whatever the server still holds is dropped.
  ~PulseStream();

  // The contract (contract.h), the server as the device.
  Result write(std::span<const float> samples, const sound::StopFlag& stop);
  Result drain(const sound::StopFlag& stop);
  void silence_now();
  HeardPoint heard() const { return heard_; }

  // How long the server kept the stream waiting before it first played it,
  // in ms of waiting (time the process was stopped not counted); 0 until
  // then.
  std::uint64_t start_wait_ms() const { return start_wait_ms_; }

 private:
  PulseStream() = default;
  bool connect(const PulseStreamConfig& config, std::string* error, bool* unanswered);
  // One turn of the main loop: waits at most timeout_ms for the server, or
  // less when a signal arrives or stop is set. False when the loop failed.
  bool turn(int timeout_ms);
  // Waits until done() holds, watching stop and the server's progress.
  template <class Done>
  Result wait_until(Done done, const sound::StopFlag& stop);
  // Sends what is queued for the server without waiting.
  void send_now();
  // Hands the staged samples to the server; false when it is lost.
  bool send_staged();
  bool check_lost();
  void note_progress();
  void mark_started();
  void ask_for_timing();

  static void on_request(pa_stream* stream, std::size_t bytes, void* self);
  static void on_started(pa_stream* stream, void* self);
  static void on_underflow(pa_stream* stream, void* self);
  static void on_timing(pa_stream* stream, int success, void* self);
  static void on_done(pa_stream* stream, int success, void* self);
  static int poll_with_signals(struct pollfd* fds, unsigned long count, int timeout_ms, void* self);

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  const sound::StopFlag* stop_ = nullptr;  // watched by the poll while a wait runs

  std::uint32_t rate_hz_ = 0;
  std::uint32_t start_timeout_ms_ = 0;
  std::uint32_t stall_timeout_ms_ = 0;
  std::uint64_t written_samples_ = 0;  // handed to the server
  std::vector<float> staged_;          // not yet handed over
  std::size_t chunk_samples_ = 0;
  std::uint64_t lead_samples_ = 0;  // silence before the first sample written
  std::uint64_t progress_ = 0;      // counts signs that the server plays on
  bool started_ = false;            // playing, not waiting to start (or restart)
  bool ever_started_ = false;
  bool draining_ = false;
  bool timing_asked_ = false;
  int pending_done_ = 0;       // drain or flush replies still awaited
  std::uint64_t idle_ms_ = 0;  // waited without a sign of progress
  // The server is asked where it has got to when idle_ms_ reaches this.
  std::uint64_t timing_due_ms_ = 0;
  bool waiting_ = false;  // in a turn of wait_until, begun at turn_began_
  timespec turn_began_{};
  std::uint64_t start_wait_ms_ = 0;
  HeardPoint heard_;
  std::uint64_t sink_latency_us_ = 0;
};

// Drops what the server holds and disconnects: the sound stops now.
void silence_and_close(std::unique_ptr<PulseStream> stream);

sound::OpenedOutput open_pulse(const sound::AudioSpec& spec);

// True once an open in this process found a sound server that took the
// connection but never answered: another client of the same server would
// wait as long again.
bool pulse_server_unanswering();

static_assert(AudioStream<PulseStream>);

}  // namespace pelnoro::platform
