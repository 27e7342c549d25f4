/*
 * Writes the run's samples into a sound file through libsndfile, which is loaded on first use.
 * open_file turns away a bad spec before it creates anything, hands MIDI names to open_midi, and
 * picks the format from the name's extension. The samples go into an AtomicFile through
 * on_samples, which keeps the first failure in failure_ and returns it again on later calls.
 * finish closes the sound file first and then commits or discards the AtomicFile, so a failed or
 * stopped run is not committed.
 */
#include "platform/outputs/file.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/outputs/midi.h"
#include "platform/outputs/options.h"
#include "platform/system/atomic_file.h"
#include "platform/system/shared_library.h"
#include "sound/synth.h"

namespace pelnoro::platform {
namespace {

// 48 kHz: the rate of most sound hardware; any can be asked for with rate=.
constexpr std::uint32_t kDefaultFileRateHz = 48000;

struct Format {
  std::string_view extension;
  int format;
};

constexpr Format kFormats[] = {
    {".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},  {".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},  {".oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {".opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},   {".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {".aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}, {".au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
};

// Every function of the sound file library that this output calls.
// clang-format off
#define PELNORO_SNDFILE_FUNCTIONS(X) \
  X(sf_close) \
  X(sf_error_number) \
  X(sf_format_check) \
  X(sf_open_fd) \
  X(sf_strerror) \
  X(sf_write_float) \
  X(sf_write_short)
// clang-format on

// The sound file library, loaded only when a file is written: linked into
// the program it would be loaded with its codecs' libraries by every run,
// before the first sound.
struct SndfileLibrary {
  PELNORO_LIBRARY_TABLE(PELNORO_SNDFILE_FUNCTIONS)
};

// Loads the library at the first call and keeps the result, good or bad, for the rest of the
// process. The error field has to be looked at before any function is called; open_file does so,
// and FileOutput relies on it.
const SndfileLibrary& sndfile() {
  static const SndfileLibrary library =
      load_library<SndfileLibrary>("libsndfile.so.1", "the sound file functions");
  return library;
}

// The extension of path's last component, in lower case; "" when none.
std::string extension_of(std::string_view path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  // A dot before the last slash belongs to a directory: in "out.d/tone" the dot is at 3 and the
  // slash at 5, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string extension{path.substr(dot)};
  for (char& ch : extension) ch = char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  return extension;
}

std::optional<int> format_of(std::string_view path) {
  const std::string extension = extension_of(path);
  for (const Format& f : kFormats) {
    if (f.extension == extension) return f.format;
  }
  return std::nullopt;
}

// The tones as notes rather than sound (midi.h).
constexpr std::string_view kMidiExtensions[] = {".mid", ".midi"};

bool names_midi_file(std::string_view path) {
  const std::string extension = extension_of(path);
  return std::find(std::begin(kMidiExtensions), std::end(kMidiExtensions), extension) !=
         std::end(kMidiExtensions);
}

std::string known_extensions() {
  std::string list;
  for (const Format& f : kFormats) list += (list.empty() ? "" : ", ") + std::string{f.extension};
  for (std::string_view e : kMidiExtensions) list += ", " + std::string{e};
  return list;
}

// The sound, rendered as fast as it can be written.
class FileOutput final : public Output {
 public:
  // Takes over the open sound handle, which finish closes.
  FileOutput(std::unique_ptr<AtomicFile> file, SNDFILE* sound, std::uint32_t rate_hz, bool pcm16)
      : file_(std::move(file)), sound_(sound), rate_hz_(rate_hz), pcm16_(pcm16) {}
  // Throws the file away if finish was not called before; after a finish, sound_ is null and this
  // does nothing.
  ~FileOutput() override { finish(false, sound::kNeverStop); }

  std::uint32_t sample_rate_hz() const override { return rate_hz_; }

  OutputResult on_samples(std::span<const float> samples, const StopFlag&) override {
    if (!failure_.empty()) return {WaitEnd::failed, failure_};
    // Cleared so that reason() does not report an error left over from some earlier call.
    errno = 0;
    const auto count = static_cast<sf_count_t>(samples.size());
    sf_count_t written = 0;
    if (pcm16_) {
      // Converted here: libsndfile's own conversion is a third of the run.
      pcm_.resize(samples.size());
      sound::to_pcm16(samples, pcm_.data());
      written = sndfile().sf_write_short(sound_, pcm_.data(), count);
    } else {
      written = sndfile().sf_write_float(sound_, samples.data(), count);
    }
    // A short count is a failure too: the rest is not tried again, as the file would have a gap.
    if (written != count) {
      failure_ = "cannot write " + file_->target() + ": " + reason();
      return {WaitEnd::failed, failure_};
    }
    return {};
  }

  AudioStatus finish(bool drain, const StopFlag& stop) override {
    if (sound_ == nullptr) return {};
    // Closing comes before the commit because libsndfile completes the header and writes out what
    // it still holds only now.
    const int closed = sndfile().sf_close(sound_);
    sound_ = nullptr;
    if (!drain) {
      file_->discard();
      return {};
    }
    // A failure from an earlier write keeps its own message. The handle is gone by now, so the
    // text is looked up by error number.
    if (failure_.empty() && closed != 0) {
      failure_ = "cannot write " + file_->target() + ": " + sndfile().sf_error_number(closed);
    }
    // Asked only when nothing failed, so a run that failed and was also stopped reports the
    // failure.
    if (failure_.empty() && stop != 0) {
      file_->discard();
      return {true, "", true};
    }
    if (failure_.empty()) {
      failure_ = file_->commit();
    } else {
      file_->discard();
    }
    return {failure_.empty(), failure_};
  }

 private:
  std::string reason() const {
    // libsndfile keeps the system's reason in its own message.
    if (errno != 0) return std::strerror(errno);
    return sndfile().sf_strerror(sound_);
  }

  std::unique_ptr<AtomicFile> file_;
  SNDFILE* sound_;
  std::uint32_t rate_hz_;
  bool pcm16_;
  // Kept between calls so that its storage is used again.
  std::vector<std::int16_t> pcm_;
  // Empty as long as all has gone well; once set, it blocks further writes and the commit.
  std::string failure_;
};

}  // namespace

OpenedOutput open_file(const AudioSpec& spec) {
  if (spec.path && names_midi_file(*spec.path)) return open_midi(spec);
  // All the checks run before the loop starts, and the first problem in list order is the one
  // reported. Reading *spec.path further down relies on the path check having passed.
  for (const std::string& problem :
       {check_options(spec, {"rate"}), check_path(spec, true), reject_standard_output(spec)}) {
    if (!problem.empty()) return {nullptr, problem};
  }
  std::uint32_t rate_hz = kDefaultFileRateHz;
  if (std::string problem = read_rate_option(spec, &rate_hz); !problem.empty()) {
    return {nullptr, problem};
  }
  const std::string& path = *spec.path;
  const auto format = format_of(path);
  if (!format) {
    return {nullptr, "PELNORO_AUDIO: cannot tell the sound format of " + path +
                         " from its name; use one of " + known_extensions()};
  }
  if (!sndfile().error.empty()) {
    return {nullptr, "PELNORO_AUDIO: cannot write " + path + ": " + sndfile().error};
  }
  SF_INFO info{};
  info.samplerate = int(rate_hz);
  info.channels = 1;
  info.format = *format;
  // Asked before the file is created, so that a refused format and rate leave nothing behind.
  if (!sndfile().sf_format_check(&info)) {
    return {nullptr, "PELNORO_AUDIO: " + path + ": this format cannot be written at " +
                         std::to_string(rate_hz) + " Hz"};
  }
  auto file = std::make_unique<AtomicFile>();
  if (std::string problem = file->create(path); !problem.empty()) {
    return {nullptr, "PELNORO_AUDIO: " + problem};
  }
  // SF_FALSE keeps sf_close from closing the descriptor, which still belongs to the AtomicFile.
  SNDFILE* sound = sndfile().sf_open_fd(file->fd(), SFM_WRITE, &info, SF_FALSE);
  if (sound == nullptr) {
    return {nullptr, "PELNORO_AUDIO: cannot write " + path + ": " + sndfile().sf_strerror(nullptr)};
  }
  // True for the formats stored as 16-bit samples; Vorbis and Opus are given the floats as they
  // are.
  const bool pcm16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  return {std::make_unique<FileOutput>(std::move(file), sound, rate_hz, pcm16), ""};
}

}  // namespace pelnoro::platform
