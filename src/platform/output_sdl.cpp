#include "platform/output_sdl.h"

#include "platform/pacer.h"
#include "platform/sdl_stream.h"

namespace pelnoro::platform {

namespace {

class SdlOutput : public Output {
 public:
  SdlOutput(std::unique_ptr<SdlStream> stream, std::uint32_t rate_hz)
      : stream_(std::move(stream)), rate_hz_(rate_hz) {}

  std::uint32_t sample_rate_hz() const override { return rate_hz_; }

  OutputResult on_samples(std::span<const float> samples, const StopFlag& stop) override {
    if (!stream_) return {};
    handed_samples_ += samples.size();
    switch (stream_->write(samples, stop)) {
      case SdlStream::Result::queued:
        return {};
      case SdlStream::Result::stopped:
        return {WaitEnd::stop_requested, ""};
      case SdlStream::Result::lost:
        lose();
        return {};
    }
    return {};
  }

  OutputResult on_time(std::uint64_t from_ms, std::uint64_t to_ms, const StopFlag& stop) override {
    // The device's consumption paces the run while it plays.
    if (stream_) return {};
    return {pacer_.wait(from_ms, to_ms, stop), ""};
  }

  AudioStatus finish(bool drain, const StopFlag& stop) override {
    bool stopped = false;
    if (stream_ && drain) {
      switch (stream_->drain(stop)) {
        case SdlStream::Result::queued:
          break;
        case SdlStream::Result::stopped:
          close_in_background(std::move(stream_));
          stopped = true;
          break;
        case SdlStream::Result::lost:
          lose();
          // What the device had not played yet still takes its time.
          stopped = pacer_.wait(end_ms(), end_ms(), stop) == WaitEnd::stop_requested;
          break;
      }
    }
    if (stream_ && !drain) close_in_background(std::move(stream_));
    stream_.reset();
    return {true, warning_, stopped};
  }

 private:
  // Once the device is gone the remaining tones are timed by the clock, in
  // silence, from where the sound was last heard; the run still ends
  // normally.
  void lose() {
    warning_ = stream_->lost_reason() + "; the remaining tones were timed in silence";
    pacer_.tie(stream_->heard(), rate_hz_);
    // Closing may wait for a server that no longer answers; the tones must
    // not.
    close_in_background(std::move(stream_));
  }

  // The end of the sound handed over, in emulated ms.
  std::uint64_t end_ms() const { return (handed_samples_ * 1000 + rate_hz_ - 1) / rate_hz_; }

  std::unique_ptr<SdlStream> stream_;
  std::uint32_t rate_hz_;
  std::uint64_t handed_samples_ = 0;
  Pacer pacer_;
  std::string warning_;
};

}  // namespace

OpenedOutput open_sdl(const AudioSpec& spec) {
  SdlStreamConfig config;
  if (std::string problem = system_audio_options(spec, &config.rate_hz); !problem.empty())
    return {nullptr, problem};
  std::string error;
  auto stream = SdlStream::open(config, &error);
  if (!stream) return {nullptr, error};
  return {std::make_unique<SdlOutput>(std::move(stream), config.rate_hz), ""};
}

}  // namespace pelnoro::platform
