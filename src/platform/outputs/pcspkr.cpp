#include "platform/outputs/pcspkr.h"

#include <cerrno>
#include <cstring>

#include "platform/outputs/options.h"
#include "platform/system/pacer.h"

namespace pelnoro::platform {

namespace {

class SpeakerOutput : public Output {
 public:
  explicit SpeakerOutput(std::unique_ptr<ToneDevice> device) : device_(std::move(device)) {}
  ~SpeakerOutput() override { silence_for_good(); }

  void on_sound(std::uint64_t, const SpeakerSound& sound) override {
    const std::uint32_t hz = sound.running && sound.audible ? hz_for_period(sound.period_ticks) : 0;
    // Out-of-range tones are sent as silence rather than left to the driver,
    // so that every kernel treats them alike.
    const std::uint32_t sent_hz = hz >= kKernelLowestHz && hz <= kKernelHighestHz ? hz : 0;
    // A wave that starts afresh is sent again, so the kernel restarts it too.
    if (sent_hz != sounding_hz_ || (sent_hz != 0 && sound.restarts != restarts_)) send(sent_hz);
    restarts_ = sound.restarts;
  }

  OutputResult on_time(std::uint64_t from_ms, std::uint64_t to_ms, const StopFlag& stop) override {
    return {pacer_.wait(from_ms, to_ms, stop), ""};
  }

  AudioStatus finish(bool, const StopFlag&) override {
    silence_for_good();
    return {true, warning_};
  }

 private:
  void send(std::uint32_t hz) {
    if (!device_) return;
    if (device_->sound(hz)) {
      sounding_hz_ = hz;
      return;
    }
    // A speaker that stops taking tones (unplugged, revoked) costs the sound,
    // not the run.
    warning_ = "the PC speaker " + device_->path() + " stopped taking tones (" +
               std::strerror(errno) + "); the remaining tones were timed in silence";
    silence_for_good();
  }

  // However the run ends, the speaker is left silent.
  void silence_for_good() {
    if (!device_) return;
    device_->sound(0);
    device_.reset();
  }

  std::unique_ptr<ToneDevice> device_;
  std::uint32_t sounding_hz_ = 0;
  std::uint32_t restarts_ = 0;
  Pacer pacer_;
  std::string warning_;
};

}  // namespace

std::unique_ptr<Output> make_pcspkr_output(std::unique_ptr<ToneDevice> device) {
  return std::make_unique<SpeakerOutput>(std::move(device));
}

OpenedOutput open_pcspkr(const AudioSpec& spec) {
  if (std::string problem = check_options(spec, {}); !problem.empty()) return {nullptr, problem};
  std::string error;
  auto device = spec.path && !spec.path->empty() ? open_tone_device(*spec.path, &error)
                                                 : find_tone_device(SpeakerPlaces{}, &error);
  if (!device) return {nullptr, error};
  return {make_pcspkr_output(std::move(device)), ""};
}

}  // namespace pelnoro::platform
