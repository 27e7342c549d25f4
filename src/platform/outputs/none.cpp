#include "platform/outputs/none.h"

#include "platform/outputs/options.h"
#include "platform/system/pacer.h"

namespace pelnoro::platform {
namespace {

// Silence, in real time: the run takes as long as its tones would sound.
class NoneOutput final : public Output {
 public:
  OutputResult on_time(std::uint64_t from_ms, std::uint64_t to_ms, const StopFlag& stop) override {
    return {pacer_.wait(from_ms, to_ms, stop), ""};
  }
  AudioStatus finish(bool /*drain*/, const StopFlag& /*stop*/) override { return {}; }

 private:
  Pacer pacer_;
};

}  // namespace

OpenedOutput open_none(const AudioSpec& spec) {
  for (const std::string& problem : {check_options(spec, {}), check_path(spec, false)}) {
    if (!problem.empty()) return {nullptr, problem};
  }
  return {std::make_unique<NoneOutput>(), ""};
}

}  // namespace pelnoro::platform
