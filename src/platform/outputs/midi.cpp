/*
 * Collects the speaker calls with their times and turns them into a MIDI file when the run ends.
 * open_midi creates the AtomicFile at the start, so a path that cannot be created is reported
 * before any tone. During the run calls_ only grows in memory; finish makes the bytes, writes them
 * and commits.
 */
#include "platform/outputs/midi.h"

#include <string>
#include <vector>

#include "platform/outputs/options.h"
#include "platform/system/atomic_file.h"
#include "sound/midi.h"

namespace pelnoro::platform {
namespace {

// The tones as a MIDI file (sound/midi.h), made whole at the end of the run.
class MidiOutput final : public Output {
 public:
  MidiOutput(std::unique_ptr<AtomicFile> file, std::string track_name)
      : file_(std::move(file)), track_name_(std::move(track_name)) {}

  void on_speaker_call(std::uint64_t time_ms, SpeakerCall call) override {
    calls_.push_back({time_ms, call});
  }

  AudioStatus finish(bool drain, const StopFlag& stop) override {
    // Past this test drain is true only if stop is set, so the third value marks a stopped run and
    // stays false for an undrained one.
    if (!drain || stop != 0) {
      file_->discard();
      return {true, "", drain};
    }
    const std::string bytes = sound::midi_file(calls_, track_name_);
    std::string failure;
    if (const std::string reason = file_->write_all(bytes.data(), bytes.size()); !reason.empty()) {
      failure = "cannot write " + file_->target() + ": " + reason;
    }
    // Only a complete write is committed; a failed one keeps its own message.
    if (failure.empty()) failure = file_->commit();
    file_->discard();
    return {failure.empty(), failure};
  }

 private:
  std::unique_ptr<AtomicFile> file_;
  std::string track_name_;
  std::vector<sound::TimedCall> calls_;
};

}  // namespace

// Precondition: spec.path is set, as open_file makes sure before it calls this.
OpenedOutput open_midi(const AudioSpec& spec) {
  if (!spec.options.empty()) {
    return {nullptr, "PELNORO_AUDIO: " + *spec.path +
                         " is a MIDI file, which holds notes, not samples: it takes no option \"" +
                         spec.options.front().first + "\""};
  }
  if (std::string problem = reject_standard_output(spec); !problem.empty())
    return {nullptr, problem};
  auto file = std::make_unique<AtomicFile>();
  if (std::string problem = file->create(*spec.path); !problem.empty()) {
    return {nullptr, "PELNORO_AUDIO: " + problem};
  }
  return {std::make_unique<MidiOutput>(std::move(file),
                                       sound::midi_track_name(sound::run_command_tail())),
          ""};
}

}  // namespace pelnoro::platform
