#include "platform/outputs/trace.h"

#include <string>

#include "platform/outputs/options.h"
#include "platform/system/atomic_file.h"

namespace pelnoro::platform {
namespace {

// Written out in pieces of about this size; the rest at the end.
constexpr std::size_t kFlushBytes = 64 * 1024;

// One line per speaker call, with the emulated time in whole ms since the
// first call: "T tone HZ" or "T off". Written as fast as the run goes.
class TraceOutput final : public Output {
 public:
  explicit TraceOutput(std::unique_ptr<AtomicFile> file) : file_(std::move(file)) {}

  void on_speaker_call(std::uint64_t time_ms, SpeakerCall call) override {
    if (!started_) {
      origin_ms_ = time_ms;
      started_ = true;
    }
    text_ += std::to_string(time_ms - origin_ms_);
    text_ += call.kind == SpeakerCallKind::tone ? " tone " + std::to_string(call.hz) : " off";
    text_ += '\n';
    if (text_.size() >= kFlushBytes) flush();
  }

  OutputResult on_time(std::uint64_t, std::uint64_t, const StopFlag&) override {
    if (failure_.empty()) return {};
    return {WaitEnd::failed, failure_};
  }

  AudioStatus finish(bool drain, const StopFlag& stop) override {
    if (!drain) {
      file_->discard();
      return {};
    }
    flush();
    if (failure_.empty() && stop != 0) {
      file_->discard();
      return {true, "", true};
    }
    if (failure_.empty()) failure_ = file_->commit();
    file_->discard();
    return {failure_.empty(), failure_};
  }

 private:
  void flush() {
    if (failure_.empty()) {
      const std::string reason = file_->write_all(text_.data(), text_.size());
      if (!reason.empty()) failure_ = "cannot write " + file_->target() + ": " + reason;
    }
    text_.clear();
  }

  std::unique_ptr<AtomicFile> file_;
  std::string text_;
  std::string failure_;
  bool started_ = false;
  std::uint64_t origin_ms_ = 0;
};

}  // namespace

OpenedOutput open_trace(const AudioSpec& spec) {
  for (const std::string& problem :
       {check_options(spec, {}), check_path(spec, true), reject_standard_output(spec)}) {
    if (!problem.empty()) return {nullptr, problem};
  }
  auto file = std::make_unique<AtomicFile>();
  if (std::string problem = file->create(*spec.path); !problem.empty()) {
    return {nullptr, "PELNORO_AUDIO: " + problem};
  }
  return {std::make_unique<TraceOutput>(std::move(file)), ""};
}

}  // namespace pelnoro::platform
