#include "platform/output_pulse.h"

#include <thread>

#include "platform/pacer.h"
#include "platform/pulse_stream.h"
#include "platform/signals.h"
#include "sound/synth.h"

namespace pelnoro::platform {

namespace {

// A server that keeps the first sound waiting longer than this is worth a
// word: the tones are heard that much late.
constexpr std::uint64_t kSlowStartNoticeMs = 1000;

bool server_unanswering = false;

std::string seconds_text(std::uint64_t ms) {
  return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

class PulseOutput : public Output {
 public:
  // warm builds the synthesiser's table; the program's first tone needs it.
  PulseOutput(std::unique_ptr<PulseStream> stream, std::uint32_t rate_hz, std::thread warm)
      : stream_(std::move(stream)), rate_hz_(rate_hz), warm_(std::move(warm)) {}
  ~PulseOutput() override {
    if (warm_.joinable()) warm_.join();
  }

  std::uint32_t sample_rate_hz() const override { return rate_hz_; }

  OutputResult on_samples(std::span<const float> samples, const StopFlag& stop) override {
    if (!stream_) return {};
    switch (stream_->write(samples, stop)) {
      case PulseStream::Result::queued:
        return {};
      case PulseStream::Result::stopped:
        return {WaitEnd::stop_requested, ""};
      case PulseStream::Result::lost:
        lose();
        return {};
    }
    return {};
  }

  OutputResult on_time(std::uint64_t from_ms, std::uint64_t to_ms, const StopFlag& stop) override {
    // The server's consumption paces the run while it plays.
    if (stream_) return {};
    return {pacer_.wait(from_ms, to_ms, stop), ""};
  }

  AudioStatus finish(bool drain, const StopFlag& stop) override {
    bool stopped = false;
    if (stream_ && drain) {
      switch (stream_->drain(stop)) {
        case PulseStream::Result::queued:
          break;
        case PulseStream::Result::stopped:
          stream_->silence_now();
          stopped = true;
          break;
        case PulseStream::Result::lost:
          lose();
          // What the server had not played yet still takes its time.
          stopped = pacer_.wait(end_ms_, end_ms_, stop) == WaitEnd::stop_requested;
          break;
      }
    } else if (stream_) {
      stream_->silence_now();
    }
    if (stream_) start_wait_ms_ = stream_->start_wait_ms();
    stream_.reset();
    return {true, warning(), stopped};
  }

 private:
  // Once the server is gone the remaining tones are timed by the clock, in
  // silence, from where the sound was last heard; the run still ends
  // normally.
  void lose() {
    lost_reason_ = stream_->lost_reason();
    start_wait_ms_ = stream_->start_wait_ms();
    pacer_.tie(stream_->heard(), rate_hz_);
    end_ms_ = (stream_->samples_written() * 1000 + rate_hz_ - 1) / rate_hz_;
    stream_.reset();
  }

  std::string warning() const {
    const bool late = start_wait_ms_ > kSlowStartNoticeMs;
    const std::string late_text =
        "the PulseAudio sound server took " + seconds_text(start_wait_ms_) + " to start playing";
    if (lost_reason_.empty())
      return late ? late_text + "; every tone was heard that much late" : "";
    return (late ? late_text + ", then " : "") + lost_reason_ +
           "; the remaining tones were timed in silence";
  }

  std::unique_ptr<PulseStream> stream_;
  std::uint32_t rate_hz_;
  std::thread warm_;
  Pacer pacer_;
  std::uint64_t end_ms_ = 0;
  std::uint64_t start_wait_ms_ = 0;
  std::string lost_reason_;
};

}  // namespace

bool pulse_server_unanswering() {
  return server_unanswering;
}

OpenedOutput open_pulse(const AudioSpec& spec) {
  PulseStreamConfig config;
  if (std::string problem = system_audio_options(spec, &config.rate_hz); !problem.empty())
    return {nullptr, problem};
  // The synthesiser's step table takes a few ms to build, all of it before
  // the first sound: it is built while the server connection is set up and
  // the program starts. Signals stay with the program's own thread.
  std::thread warm = [] {
    const BlockAsyncSignals blocked;
    return std::thread([] { sound::SquareSynth::prepare(); });
  }();
  std::string error;
  bool unanswered = false;
  auto stream = PulseStream::open(config, &error, &unanswered);
  if (unanswered) server_unanswering = true;
  if (!stream) {
    warm.join();
    return {nullptr, error};
  }
  return {std::make_unique<PulseOutput>(std::move(stream), config.rate_hz, std::move(warm)), ""};
}

}  // namespace pelnoro::platform
