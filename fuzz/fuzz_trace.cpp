// The sound platform driven through its public interface by an arbitrary
// sequence of speaker calls, raw port accesses and waits, into a trace file
// (and now and then an audio file) in a folder of its own. A drained run
// leaves a well-formed trace of exactly the calls made, at their emulated
// times; an abandoned one leaves nothing, and no temporary file is left.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/speaker.h"
#include "sound/audio.h"

namespace {

namespace fs = std::filesystem;
using pelnoro::sound::AudioStatus;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_trace: %s\n", what.c_str());
  std::abort();
}

// A fresh folder for each input, removed when the input is done (libFuzzer
// ends without running exit handlers); kept after a finding.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "pelnoro-fuzz-trace-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fail("no temporary folder");
    path_ = pattern;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void check_folder_holds(const Folder& folder, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder.path()))
    found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  std::vector<std::string> wanted = names;
  std::sort(wanted.begin(), wanted.end());
  if (found != wanted) {
    std::string list;
    for (const std::string& f : found) list += " " + f;
    fail("the folder holds:" + list);
  }
}

void check_audio_file(const fs::path& path, std::uint64_t emulated_ms) {
  SF_INFO info{};
  SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
  if (sound == nullptr) fail("the audio file cannot be read: " + std::string(sf_strerror(nullptr)));
  if (info.samplerate != 8000 || info.channels != 1) fail("the audio file has the wrong format");
  const auto lowest = static_cast<sf_count_t>(emulated_ms * 8);
  if (info.frames < lowest) fail("the audio file is shorter than the run");
  std::vector<float> samples(static_cast<std::size_t>(info.frames));
  sf_readf_float(sound, samples.data(), info.frames);
  sf_close(sound);
  for (float s : samples) {
    if (!std::isfinite(s) || s < -1.0f || s > 1.0f) fail("a sample outside -1 .. 1");
  }
}

}  // namespace

// Input: byte 0 selects the output (bit 0: audio file instead of trace) and
// the end (bit 1: drain, else abandon; bit 2: an old file at the target);
// then commands of three bytes: kind, and a 16-bit argument.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool audio_file = (data[0] & 1) != 0;
  const bool drain = (data[0] & 2) != 0;
  const bool old_file = (data[0] & 4) != 0;
  const Folder folder;
  const fs::path target = folder.path() / (audio_file ? "out.wav" : "out.trace");
  if (old_file) std::ofstream(target) << "old contents\n";
  const std::string spec = (audio_file ? "file,rate=8000:" : "trace:") + target.string();
  const AudioStatus opened = pelnoro::sound::audio_open(spec.c_str());
  if (!opened.ok) fail("cannot open " + spec + ": " + opened.message);

  static const volatile std::sig_atomic_t kNoStop = 0;
  std::string expected;
  bool started = false;
  std::uint64_t now_ms = 0, origin_ms = 0, total_ms = 0;
  auto note = [&](const std::string& what) {
    if (!started) origin_ms = now_ms;
    started = true;
    expected += std::to_string(now_ms - origin_ms) + " " + what + "\n";
  };
  for (std::size_t i = 1; i + 3 <= size; i += 3) {
    const std::uint16_t arg = static_cast<std::uint16_t>(data[i + 1] | data[i + 2] << 8);
    switch (data[i] % 5) {
      case 0:
        pelnoro::speaker_tone(arg);
        note("tone " + std::to_string(arg));
        break;
      case 1:
        pelnoro::speaker_off();
        note("off");
        break;
      case 2: {
        // Keeps the emulated time (and the audio file) small.
        const std::uint16_t ms = arg % (audio_file ? 200 : 5000);
        if (total_ms + ms > (audio_file ? 3000 : 60000)) break;
        if (pelnoro::sound::audio_wait_ms(ms, kNoStop) != pelnoro::sound::WaitEnd::elapsed)
          fail("a wait did not elapse");
        now_ms += ms;
        total_ms += ms;
        break;
      }
      case 3:
        pelnoro::sound::port_out(static_cast<std::uint16_t>(0x40 + data[i + 1] % 0x30),
                                    data[i + 2]);
        break;
      case 4:
        (void)pelnoro::sound::port_in(static_cast<std::uint16_t>(0x40 + data[i + 1] % 0x30));
        break;
    }
  }
  const AudioStatus closed = pelnoro::sound::audio_close(drain);
  if (!closed.ok) fail("close failed: " + closed.message);
  if (!pelnoro::sound::audio_close(drain).ok) fail("a second close failed");

  if (!drain) {
    if (old_file) {
      if (read_all(target) != "old contents\n") fail("an abandoned run changed the old file");
      check_folder_holds(folder, {target.filename()});
      fs::remove(target);
    }
    check_folder_holds(folder, {});
    return 0;
  }
  check_folder_holds(folder, {target.filename()});
  if (audio_file) {
    check_audio_file(target, total_ms);
  } else if (read_all(target) != expected) {
    fail("the trace is not the calls made:\n" + read_all(target) + "--- expected:\n" + expected);
  }
  return 0;
}
