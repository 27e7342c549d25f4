// A system-audio output over any stream that keeps the contract
// (contract.h), which paces the run while it plays. Once the stream is lost,
// the remaining tones are timed by the clock, in silence, from where the
// sound was last heard, and the run still ends normally with one warning.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/outputs/options.h"
#include "platform/outputs/stream/contract.h"
#include "platform/system/pacer.h"

namespace pelnoro::platform {

inline constexpr const char* kTimedInSilence = "; the remaining tones were timed in silence";

template <AudioStream Stream>
class StreamOutput : public Output {
 public:
  StreamOutput(std::unique_ptr<Stream> stream, std::uint32_t rate_hz)
      : stream_(std::move(stream)), rate_hz_(rate_hz) {}

  std::uint32_t sample_rate_hz() const override { return rate_hz_; }

  OutputResult on_samples(std::span<const float> samples, const StopFlag& stop) override {
    if (!stream_) return {};
    handed_samples_ += samples.size();
    switch (stream_->write(samples, stop)) {
      case StreamResult::queued:
        return {};
      case StreamResult::stopped:
        return {WaitEnd::stop_requested, ""};
      case StreamResult::lost:
        lose();
        return {};
    }
    return {};
  }

  OutputResult on_time(std::uint64_t from_ms, std::uint64_t to_ms, const StopFlag& stop) override {
    // The stream's consumption paces the run while it plays.
    if (stream_) return {};
    return {pacer_.wait(from_ms, to_ms, stop), ""};
  }

  AudioStatus finish(bool drain, const StopFlag& stop) override {
    bool stopped = false;
    if (stream_ && drain) {
      switch (stream_->drain(stop)) {
        case StreamResult::queued:
          let_go(true);
          break;
        case StreamResult::stopped:
          stopped = true;
          break;
        case StreamResult::lost:
          lose();
          // What the stream had not played yet still takes its time.
          stopped = pacer_.wait(end_ms(), end_ms(), stop) == WaitEnd::stop_requested;
          break;
      }
    }
    if (stream_) let_go(false);
    return {true, warning(lost_reason_), stopped};
  }

 protected:
  // The last look at the stream, just before it goes.
  virtual void on_release(const Stream&) {}
  // The run's warning; lost_reason is "" unless the stream was lost.
  virtual std::string warning(const std::string& lost_reason) const {
    return lost_reason.empty() ? "" : lost_reason + kTimedInSilence;
  }

 private:
  void lose() {
    lost_reason_ = stream_->lost_reason();
    pacer_.tie(stream_->heard(), rate_hz_);
    // Closing may wait for a server that no longer answers; the tones must
    // not.
    let_go(false);
  }

  // played_out: everything was heard, so the stream may close at leisure.
  void let_go(bool played_out) {
    on_release(*stream_);
    if (played_out) {
      stream_.reset();
    } else {
      silence_and_close(std::move(stream_));
    }
  }

  // The end of the sound handed over, in emulated ms.
  std::uint64_t end_ms() const { return (handed_samples_ * 1000 + rate_hz_ - 1) / rate_hz_; }

  std::unique_ptr<Stream> stream_;
  std::uint32_t rate_hz_;
  std::uint64_t handed_samples_ = 0;
  Pacer pacer_;
  std::string lost_reason_;
};

}  // namespace pelnoro::platform
