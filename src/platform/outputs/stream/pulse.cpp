#include "platform/outputs/stream/pulse.h"

#include <pthread.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <unistd.h>  // environ

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>

#include "platform/outputs/options.h"
#include "platform/outputs/stream/pulse_lookup.h"
#include "platform/outputs/stream/stream_output.h"
#include "platform/system/shared_library.h"

namespace pelnoro::platform {

namespace {

constexpr std::size_t kBytesPerSample = sizeof(float);

// The longest single wait for the server. When it passes without a sign of
// progress the server is asked where it has got to, so a stall is noticed
// within the stall timeout and the heard point is never much older.
constexpr std::uint64_t kSliceMs = 500;
// How long a stop may wait for the server to confirm that it dropped its
// buffer; a server that does not answer is left to the disconnect.
constexpr std::uint64_t kSilenceWaitMs = 200;
// The opening's own time limit passes this much after its wait for the
// server's answers has.
constexpr std::chrono::milliseconds kOpeningSlack{1000};

// Every function of the client library that this output calls.
// clang-format off
#define PELNORO_PULSE_FUNCTIONS(X) \
  X(pa_context_connect) \
  X(pa_context_disconnect) \
  X(pa_context_errno) \
  X(pa_context_get_state) \
  X(pa_context_get_tile_size) \
  X(pa_context_new_with_proplist) \
  X(pa_context_unref) \
  X(pa_mainloop_dispatch) \
  X(pa_mainloop_free) \
  X(pa_mainloop_get_api) \
  X(pa_mainloop_new) \
  X(pa_mainloop_poll) \
  X(pa_mainloop_prepare) \
  X(pa_mainloop_set_poll_func) \
  X(pa_operation_unref) \
  X(pa_proplist_free) \
  X(pa_proplist_new) \
  X(pa_proplist_sets) \
  X(pa_stream_connect_playback) \
  X(pa_stream_disconnect) \
  X(pa_stream_drain) \
  X(pa_stream_flush) \
  X(pa_stream_get_state) \
  X(pa_stream_get_timing_info) \
  X(pa_stream_new_with_proplist) \
  X(pa_stream_set_started_callback) \
  X(pa_stream_set_underflow_callback) \
  X(pa_stream_set_write_callback) \
  X(pa_stream_unref) \
  X(pa_stream_update_timing_info) \
  X(pa_stream_writable_size) \
  X(pa_stream_write) \
  X(pa_strerror)
// clang-format on

// The client library, loaded only when this output is tried: linked into
// the program it would be loaded with its dozens of dependencies by every
// run, on a machine without a sound server too, before the first sound.
struct PulseLibrary {
  PELNORO_LIBRARY_TABLE(PELNORO_PULSE_FUNCTIONS)
};

const PulseLibrary& pulse() {
  // Stays loaded for the rest of the run: a stream given up on while it
  // opened may still be closing on its own thread.
  static const PulseLibrary library =
      load_library<PulseLibrary>("libpulse.so.0", "the PulseAudio client's functions");
  return library;
}

std::uint32_t bytes_for_ms(std::uint32_t rate_hz, std::uint32_t ms) {
  return static_cast<std::uint32_t>(std::uint64_t{rate_hz} * ms / 1000 * kBytesPerSample);
}

std::string seconds_text(std::uint64_t ms) {
  return std::to_string(ms / 1000) + (ms % 1000 ? "." + std::to_string(ms % 1000 / 100) : "") +
         " s";
}

}  // namespace

std::unique_ptr<PulseStream> PulseStream::open(const PulseStreamConfig& config, std::string* error,
                                               bool* unanswered) {
  if (!pulse().error.empty()) {
    *error = "no PulseAudio sound server: " + pulse().error;
    return nullptr;
  }
  // A server that dies at the wrong moment while the stream is created can
  // leave the client library spinning for ever as it tears the connection
  // down.
  return open_in_time<PulseStream>(
      std::chrono::milliseconds(config.open_timeout_ms) + kOpeningSlack,
      [config] {
        Opening<PulseStream> o;
        o.stream.reset(new PulseStream());
        if (!o.stream->connect(config, &o.error, &o.unanswered)) o.stream.reset();
        return o;
      },
      "the PulseAudio sound server does not answer", error, unanswered);
}

bool PulseStream::connect(const PulseStreamConfig& config, std::string* error, bool* unanswered) {
  rate_hz_ = config.rate_hz;
  start_timeout_ms_ = config.start_timeout_ms;
  stall_timeout_ms_ = config.stall_timeout_ms;
  timing_due_ms_ = kSliceMs;

  loop_ = pulse().pa_mainloop_new();
  if (loop_ == nullptr) {
    *error = "no PulseAudio sound server: out of memory";
    return false;
  }
  pulse().pa_mainloop_set_poll_func(loop_, &PulseStream::poll_with_signals, this);
  pa_proplist* properties = pulse().pa_proplist_new();
  pulse().pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "pelnoro");
  context_ = pulse().pa_context_new_with_proplist(pulse().pa_mainloop_get_api(loop_), "pelnoro",
                                                  properties);
  pulse().pa_proplist_free(properties);
  if (context_ == nullptr) {
    *error = "no PulseAudio sound server: out of memory";
    return false;
  }
  if (pulse().pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    *error = std::string("no PulseAudio sound server: ") +
             pulse().pa_strerror(pulse().pa_context_errno(context_));
    return false;
  }

  // Every step can fail at any time: the server may die or freeze halfway.
  const timespec opened = monotonic_now();
  auto wait_ready = [&](auto state_of, auto ready, auto good, const char* what) {
    for (;;) {
      const auto state = state_of();
      if (state == ready) return true;
      if (!good(state)) {
        *error = std::string(what) + pulse().pa_strerror(pulse().pa_context_errno(context_));
        return false;
      }
      const std::uint64_t spent_ms = ms_between(opened, monotonic_now());
      if (spent_ms >= config.open_timeout_ms) {
        *error = "the PulseAudio sound server does not answer";
        *unanswered = true;
        return false;
      }
      if (!turn(static_cast<int>(config.open_timeout_ms - spent_ms))) {
        *error = "the PulseAudio sound server connection failed";
        return false;
      }
    }
  };
  if (!wait_ready([&] { return pulse().pa_context_get_state(context_); }, PA_CONTEXT_READY,
                  [](pa_context_state_t s) { return PA_CONTEXT_IS_GOOD(s); },
                  "no PulseAudio sound server: "))
    return false;

  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, config.rate_hz, 1};
  pa_proplist* stream_properties = pulse().pa_proplist_new();
  pulse().pa_proplist_sets(stream_properties, PA_PROP_MEDIA_NAME, "tones");
  stream_ =
      pulse().pa_stream_new_with_proplist(context_, "tones", &spec, nullptr, stream_properties);
  pulse().pa_proplist_free(stream_properties);
  if (stream_ == nullptr) {
    *error = std::string("the PulseAudio sound server refused the stream: ") +
             pulse().pa_strerror(pulse().pa_context_errno(context_));
    return false;
  }
  pulse().pa_stream_set_write_callback(stream_, &PulseStream::on_request, this);
  pulse().pa_stream_set_started_callback(stream_, &PulseStream::on_started, this);
  pulse().pa_stream_set_underflow_callback(stream_, &PulseStream::on_underflow, this);

  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = bytes_for_ms(config.rate_hz, config.buffer_ms);
  attr.prebuf = bytes_for_ms(config.rate_hz, config.start_ms);
  attr.minreq = bytes_for_ms(config.rate_hz, config.refill_ms);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  // The sink's own latency is left as it is: the buffer is the stream's.
  if (pulse().pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr,
                                         nullptr) < 0) {
    *error = std::string("the PulseAudio sound server refused the stream: ") +
             pulse().pa_strerror(pulse().pa_context_errno(context_));
    return false;
  }
  if (!wait_ready(
          [&] {
            // A server that dies now fails the context; the stream follows.
            return PA_CONTEXT_IS_GOOD(pulse().pa_context_get_state(context_))
                       ? pulse().pa_stream_get_state(stream_)
                       : PA_STREAM_FAILED;
          },
          PA_STREAM_READY, [](pa_stream_state_t s) { return PA_STREAM_IS_GOOD(s); },
          "the PulseAudio sound server refused the stream: "))
    return false;
  // Each piece handed over is one block of the server's memory and one
  // message back when it has been played: pieces of a block's size keep the
  // wake-ups few.
  const std::size_t tile_bytes = pulse().pa_context_get_tile_size(context_, &spec);
  chunk_samples_ = std::max<std::size_t>(
      tile_bytes == static_cast<std::size_t>(-1) ? 0 : tile_bytes / kBytesPerSample, 1024);
  staged_.reserve(chunk_samples_);
  lead_samples_ = std::uint64_t{config.rate_hz} * config.lead_in_ms / 1000;
  return true;
}

PulseStream::~PulseStream() {
  if (stream_ != nullptr) {
    pulse().pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pulse().pa_stream_set_started_callback(stream_, nullptr, nullptr);
    pulse().pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pulse().pa_stream_get_state(stream_)))
      pulse().pa_stream_disconnect(stream_);
    pulse().pa_stream_unref(stream_);
  }
  if (context_ != nullptr) {
    // Closes the connection at once; the server drops the stream with it.
    pulse().pa_context_disconnect(context_);
    pulse().pa_context_unref(context_);
  }
  if (loop_ != nullptr) pulse().pa_mainloop_free(loop_);
}

int PulseStream::poll_with_signals(struct pollfd* fds, unsigned long count, int timeout_ms,
                                   void* self) {
  return poll_unless_stopped(fds, count, timeout_ms, static_cast<PulseStream*>(self)->stop_);
}

bool PulseStream::turn(int timeout_ms) {
  if (pulse().pa_mainloop_prepare(loop_, timeout_ms < 0 ? -1 : timeout_ms * 1000) < 0) return false;
  if (pulse().pa_mainloop_poll(loop_) < 0) return false;
  return pulse().pa_mainloop_dispatch(loop_) >= 0;
}

void PulseStream::send_now() {
  turn(0);
}

void PulseStream::note_progress() {
  ++progress_;
}

bool PulseStream::check_lost() {
  if (lost()) return true;
  if (!PA_CONTEXT_IS_GOOD(pulse().pa_context_get_state(context_)))
    lose("the PulseAudio sound server went away");
  else if (!PA_STREAM_IS_GOOD(pulse().pa_stream_get_state(stream_)))
    lose("the PulseAudio sound server closed the stream");
  return lost();
}

void PulseStream::ask_for_timing() {
  if (timing_asked_) return;
  if (pa_operation* op =
          pulse().pa_stream_update_timing_info(stream_, &PulseStream::on_timing, this)) {
    pulse().pa_operation_unref(op);
    timing_asked_ = true;
  }
}

void PulseStream::on_request(pa_stream*, std::size_t, void* self) {
  auto* stream = static_cast<PulseStream*>(self);
  // Before the first start the server only asks for the buffer's first fill.
  if (stream->started_) stream->note_progress();
}

void PulseStream::mark_started() {
  if (!ever_started_) {
    ever_started_ = true;
    // The wait so far, and the part of the current one that has passed.
    const std::uint64_t this_turn_ms = waiting_ ? ms_between(turn_began_, monotonic_now()) : 0;
    start_wait_ms_ =
        std::max<std::uint64_t>(idle_ms_ + std::min(this_turn_ms, kSliceMs + kStoppedSlackMs), 1);
    if (!heard_.known()) heard_.at = monotonic_now();
  }
  started_ = true;
  note_progress();
}

void PulseStream::on_started(pa_stream*, void* self) {
  static_cast<PulseStream*>(self)->mark_started();
}

void PulseStream::on_underflow(pa_stream*, void* self) {
  auto* stream = static_cast<PulseStream*>(self);
  // The program fell behind (it was stopped): the server waits for the start
  // threshold again. The end of a drain runs dry on purpose.
  if (!stream->draining_) stream->started_ = false;
}

void PulseStream::on_timing(pa_stream* s, int success, void* self) {
  auto* stream = static_cast<PulseStream*>(self);
  stream->timing_asked_ = false;
  const pa_timing_info* timing = success ? pulse().pa_stream_get_timing_info(s) : nullptr;
  if (timing == nullptr) return;
  stream->sink_latency_us_ = timing->sink_usec;
  if (timing->read_index_corrupt || timing->read_index < 0) return;
  // Counted from the program's first sample, after the lead-in.
  const auto read = static_cast<std::uint64_t>(timing->read_index) / kBytesPerSample;
  const std::uint64_t samples = read > stream->lead_samples_ ? read - stream->lead_samples_ : 0;
  if (samples >= stream->heard_.samples) {
    const bool taken = samples > stream->heard_.samples;
    stream->heard_ = {samples, monotonic_now()};
    // Taken, so playing, even by a server that never says it started.
    if (taken) stream->mark_started();
  }
}

void PulseStream::on_done(pa_stream*, int, void* self) {
  auto* stream = static_cast<PulseStream*>(self);
  if (stream->pending_done_ > 0) --stream->pending_done_;
  stream->note_progress();
}

template <class Done>
PulseStream::Result PulseStream::wait_until(Done done, const StopFlag& stop) {
  stop_ = &stop;
  for (;;) {
    if (check_lost()) return Result::lost;
    if (done()) return Result::queued;
    if (stop) return Result::stopped;
    const std::uint64_t limit_ms = started_ ? stall_timeout_ms_ : start_timeout_ms_;
    if (idle_ms_ >= limit_ms) {
      lose(started_ ? "the PulseAudio sound server stopped playing"
                    : "the PulseAudio sound server did not start playing within " +
                          seconds_text(start_timeout_ms_));
      return Result::lost;
    }
    const std::uint64_t slice_ms = std::min(kSliceMs, limit_ms - idle_ms_);
    const std::uint64_t seen = progress_;
    turn_began_ = monotonic_now();
    waiting_ = true;
    const bool turned = turn(static_cast<int>(slice_ms));
    waiting_ = false;
    if (!turned) {
      lose("the PulseAudio sound server connection failed");
      return Result::lost;
    }
    const std::uint64_t waited_ms = ms_between(turn_began_, monotonic_now());
    if (progress_ != seen) {
      idle_ms_ = 0;
      timing_due_ms_ = kSliceMs;
      continue;
    }
    if (waited_ms <= slice_ms + kStoppedSlackMs) idle_ms_ += waited_ms;
    if (idle_ms_ >= timing_due_ms_) {
      ask_for_timing();
      timing_due_ms_ = idle_ms_ + kSliceMs;
    }
  }
}

PulseStream::Result PulseStream::write(std::span<const float> samples, const StopFlag& stop) {
  stop_ = &stop;
  while (!samples.empty()) {
    if (stop) return Result::stopped;
    if (check_lost()) return Result::lost;
    const std::size_t writable = pulse().pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1)) {
      lose("the PulseAudio sound server closed the stream");
      return Result::lost;
    }
    const std::size_t room =
        writable / kBytesPerSample - std::min(writable / kBytesPerSample, staged_.size());
    if (room == 0) {
      if (!send_staged()) return Result::lost;
      const Result r = wait_until(
          [&] {
            const std::size_t space = pulse().pa_stream_writable_size(stream_);
            return space != static_cast<std::size_t>(-1) && space >= kBytesPerSample;
          },
          stop);
      if (r != Result::queued) return r;
      continue;
    }
    const std::size_t count = std::min({samples.size(), room, chunk_samples_ - staged_.size()});
    staged_.insert(staged_.end(), samples.begin(),
                   samples.begin() + static_cast<std::ptrdiff_t>(count));
    samples = samples.subspan(count);
    // The first samples start the sound and go out at once; after them, a
    // piece as large as the server's blocks, or all it asked for.
    if (written_samples_ == 0 || staged_.size() >= chunk_samples_ ||
        staged_.size() >= writable / kBytesPerSample) {
      if (!send_staged()) return Result::lost;
    }
  }
  return Result::queued;
}

bool PulseStream::send_staged() {
  if (staged_.empty()) return true;
  if (written_samples_ == 0 && lead_samples_ > 0) {
    // The stream starts on a moment of silence and the first tone follows
    // it without a break. A stream that starts with a tone makes the server
    // render again what its device has just taken, and a recording of the
    // device loses the first moment of that tone.
    const std::vector<float> silence(lead_samples_, 0.0f);
    if (pulse().pa_stream_write(stream_, silence.data(), silence.size() * kBytesPerSample, nullptr,
                                0, PA_SEEK_RELATIVE) < 0) {
      lose("the PulseAudio sound server closed the stream");
      return false;
    }
  }
  if (pulse().pa_stream_write(stream_, staged_.data(), staged_.size() * kBytesPerSample, nullptr, 0,
                              PA_SEEK_RELATIVE) < 0) {
    lose("the PulseAudio sound server closed the stream");
    return false;
  }
  written_samples_ += staged_.size();
  staged_.clear();
  send_now();
  return true;
}

PulseStream::Result PulseStream::drain(const StopFlag& stop) {
  stop_ = &stop;
  if (check_lost() || !send_staged()) return Result::lost;
  draining_ = true;
  pa_operation* op = pulse().pa_stream_drain(stream_, &PulseStream::on_done, this);
  if (op == nullptr) {
    lose("the PulseAudio sound server closed the stream");
    return Result::lost;
  }
  pulse().pa_operation_unref(op);
  ++pending_done_;
  Result r = wait_until([&] { return pending_done_ == 0; }, stop);
  if (r != Result::queued) return r;

  // The stream is empty; the last of it may still be in the server's device
  // buffer, which a disconnect could cut short.
  ask_for_timing();
  r = wait_until([&] { return !timing_asked_; }, stop);
  if (r != Result::queued) return r;
  const std::uint64_t tail_ms =
      std::min<std::uint64_t>(sink_latency_us_ / 1000, kLongestDeviceTailMs);
  const timespec from = monotonic_now();
  for (std::uint64_t spent = 0; spent < tail_ms; spent = ms_between(from, monotonic_now())) {
    if (stop) return Result::stopped;
    if (!turn(static_cast<int>(tail_ms - spent))) break;
  }
  return Result::queued;
}

void PulseStream::silence_now() {
  if (lost() || check_lost()) return;
  // The stop flag is set by now; the wait for the server's answer must not
  // end at once on it.
  stop_ = nullptr;
  pa_operation* op = pulse().pa_stream_flush(stream_, &PulseStream::on_done, this);
  if (op == nullptr) return;
  pulse().pa_operation_unref(op);
  ++pending_done_;
  const timespec from = monotonic_now();
  for (std::uint64_t spent = 0; pending_done_ > 0 && spent < kSilenceWaitMs;
       spent = ms_between(from, monotonic_now())) {
    if (check_lost() || !turn(static_cast<int>(kSilenceWaitMs - spent))) return;
  }
}

void silence_and_close(std::unique_ptr<PulseStream> stream) {
  stream->silence_now();
}

namespace {

// A server that keeps the first sound waiting longer than this is worth a
// word: the tones are heard that much late.
constexpr std::uint64_t kSlowStartNoticeMs = 1000;

bool server_unanswering = false;

class PulseOutput final : public StreamOutput<PulseStream> {
 public:
  using StreamOutput::StreamOutput;

 private:
  void on_release(const PulseStream& stream) override { start_wait_ms_ = stream.start_wait_ms(); }

  std::string warning(const std::string& lost_reason) const override {
    const bool late = start_wait_ms_ > kSlowStartNoticeMs;
    const std::string late_text =
        "the PulseAudio sound server took " + seconds_text(start_wait_ms_) + " to start playing";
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
  if (unanswered) server_unanswering = true;
  if (!stream) return {nullptr, error};
  return {std::make_unique<PulseOutput>(std::move(stream), config.rate_hz), ""};
}

}  // namespace pelnoro::platform
