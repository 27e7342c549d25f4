/*
 * Gets hold of something that can sound a tone and hands it back as a ToneDevice: an event device
 * fed SND_TONE events, or a console driven by KIOCSOUND. Each candidate is opened, wrapped and
 * then asked for silence, and one that refuses is dropped. From the wrapping on, the wrapper owns
 * the descriptor and closes it when destroyed. Reasons for failure travel in errno, so they are
 * turned into text before another call can overwrite them.
 */
#include "platform/outputs/pcspkr_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "sound/pc_speaker.h"

namespace pelnoro::platform {

namespace {

// The kernel's own figure for the timer clock, with which it turns the count
// that KIOCSOUND takes back into Hz.
constexpr std::uint32_t kKernelTimerHz = 1193182;

// Bit 18, for instance, is bit 2 of byte 2 (18 % 8 and 18 / 8).
bool test_bit(const unsigned char* bits, unsigned bit) {
  return (bits[bit / CHAR_BIT] >> (bit % CHAR_BIT)) & 1u;
}

class EventTone : public ToneDevice {
 public:
  EventTone(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~EventTone() override { ::close(fd_); }
  bool sound(std::uint32_t hz) override {
    input_event event{};
    event.type = EV_SND;
    event.code = SND_TONE;
    event.value = static_cast<std::int32_t>(hz);
    for (;;) {
      const ssize_t n = ::write(fd_, &event, sizeof event);
      if (n == static_cast<ssize_t>(sizeof event)) return true;
      // A signal that interrupts the write before anything went out is no refusal: the same event
      // is sent again.
      if (n < 0 && errno == EINTR) continue;
      // A short write sets no errno, yet callers describe a false return with strerror(errno), so
      // one is supplied.
      if (n >= 0) errno = EIO;
      return false;
    }
  }
  const std::string& path() const override { return path_; }

 private:
  int fd_;
  std::string path_;
};

class ConsoleTone : public ToneDevice {
 public:
  ConsoleTone(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~ConsoleTone() override { ::close(fd_); }
  bool sound(std::uint32_t hz) override {
    // Adding hz / 2 rounds to the nearest count: 440 Hz gives (1193182 + 220) / 440 = 2712. Zero
    // is kept out of the division, and a count of 0 turns the sound off.
    const unsigned long count = hz == 0 ? 0 : (kKernelTimerHz + hz / 2) / hz;
    return ioctl(fd_, KIOCSOUND, count) == 0;
  }
  const std::string& path() const override { return path_; }

 private:
  int fd_;
  std::string path_;
};

// Opens for writing without waiting for a reader (a pipe) or taking the
// terminal as controlling terminal; blocking afterwards.
int open_for_tones(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // EventTone retries only EINTR, so a full pipe has to block the write rather than fail it with
  // EAGAIN.
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A directory that cannot be opened gives an empty list, so the search simply moves on. readdir
// promises no order, hence the sort.
std::vector<std::string> entries(const std::string& dir, bool (*wanted)(const std::string&)) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* entry = readdir(d)) {
    if (wanted(entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(d);
  // event2 before event10.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

bool is_speaker_link(const std::string& name) {
  constexpr std::string_view kSuffix = "-event-spkr";
  return name.size() > kSuffix.size() && name.ends_with(kSuffix);
}

// "event12" passes; a bare "event" or "event3x" does not.
bool is_event_node(const std::string& name) {
  constexpr std::string_view kPrefix = "event";
  return name.size() > kPrefix.size() && name.starts_with(kPrefix) &&
         std::all_of(name.begin() + kPrefix.size(), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The sounds are asked for only once EV_SND is among the event types. A descriptor that is no
// event device fails the first ioctl and answers false, which open_tone_device relies on to
// recognise a console.
bool reports_tone(int fd) {
  // One bit for each code from 0 to the maximum, in whole bytes: with EV_MAX at 31, (31 + 8) / 8 =
  // 4.
  unsigned char types[(EV_MAX + CHAR_BIT) / CHAR_BIT] = {};
  unsigned char sounds[(SND_MAX + CHAR_BIT) / CHAR_BIT] = {};
  return ioctl(fd, EVIOCGBIT(0, sizeof types), types) >= 0 && test_bit(types, EV_SND) &&
         ioctl(fd, EVIOCGBIT(EV_SND, sizeof sounds), sounds) >= 0 && test_bit(sounds, SND_TONE);
}

// capabilities/snd holds the sound bits as hexadecimal words, the lowest
// last.
bool kernel_has_tone_device(const std::string& sys_input_dir) {
  for (const std::string& name :
       entries(sys_input_dir, [](const std::string& n) { return n.starts_with("input"); })) {
    std::ifstream in(sys_input_dir + "/" + name + "/capabilities/snd");
    std::string word, last;
    while (in >> word) last = word;
    // A file that is missing or empty leaves no word, and that device is passed over.
    if (last.empty()) continue;
    // SND_TONE is bit 2, so the lowest word is enough: "6" is binary 110 and has it set.
    const unsigned long bits = std::strtoul(last.c_str(), nullptr, 16);
    if ((bits >> SND_TONE) & 1u) return true;
  }
  return false;
}

// Keeps device if it accepts silence, else adds why to *tried.
std::unique_ptr<ToneDevice> if_usable(std::unique_ptr<ToneDevice> device, std::string* tried) {
  // Ownership passes to the caller on success; a refused device is destroyed on return, closing
  // its descriptor.
  if (device->sound(0)) return device;
  *tried += "; " + device->path() + ": " + std::strerror(errno);
  return nullptr;
}

}  // namespace

std::uint32_t hz_for_period(std::uint32_t period_ticks) {
  // A period of 0 has no frequency and maps to 0, which is silence.
  if (period_ticks == 0) return 0;
  return (sound::kTimerInputHz + period_ticks / 2) / period_ticks;
}

std::unique_ptr<ToneDevice> find_tone_device(const SpeakerPlaces& places, std::string* error) {
  std::string tried;
  // Call it straight after the failure, while errno still belongs to that path.
  auto note = [&](const std::string& path) { tried += "; " + path + ": " + std::strerror(errno); };

  const std::string by_path = places.input_dir + "/by-path";
  for (const std::string& name : entries(by_path, is_speaker_link)) {
    const std::string path = by_path + "/" + name;
    const int fd = open_for_tones(path);
    if (fd < 0) {
      note(path);
      continue;
    }
    if (auto device = if_usable(std::make_unique<EventTone>(fd, path), &tried)) return device;
  }
  for (const std::string& name : entries(places.input_dir, is_event_node)) {
    const std::string path = places.input_dir + "/" + name;
    // Most input devices are not the user's to open, and not speakers: only
    // a device that reports tones is worth a word in the message.
    const int fd = open_for_tones(path);
    if (fd < 0) continue;
    // No wrapper owns the descriptor yet, so a device turned down here is closed by hand.
    if (!reports_tone(fd)) {
      ::close(fd);
      continue;
    }
    if (auto device = if_usable(std::make_unique<EventTone>(fd, path), &tried)) return device;
  }
  // Accepting silence does not prove that a console has a speaker behind it, so this test comes
  // before the consoles are tried.
  if (!kernel_has_tone_device(places.sys_input_dir)) {
    *error =
        "no PC speaker is usable: the kernel has no speaker device (is the pcspkr driver "
        "loaded?)" +
        tried;
    return nullptr;
  }
  for (const std::string& path : places.consoles) {
    const int fd = open_for_tones(path);
    if (fd < 0) {
      note(path);
      continue;
    }
    if (auto device = if_usable(std::make_unique<ConsoleTone>(fd, path), &tried)) return device;
  }
  *error = "no PC speaker is usable: no speaker device under " + places.input_dir + tried;
  return nullptr;
}

std::unique_ptr<ToneDevice> open_tone_device(const std::string& path, std::string* error) {
  const int fd = open_for_tones(path);
  if (fd < 0) {
    *error = "PC speaker " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  std::unique_ptr<ToneDevice> device;
  // Only a character device without tone events becomes a console, as /dev/tty does. A regular
  // file or pipe gets an EventTone and receives raw input_event records.
  if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && !reports_tone(fd))
    device = std::make_unique<ConsoleTone>(fd, path);
  else
    device = std::make_unique<EventTone>(fd, path);
  // This probe is a real write: a file or pipe receives a tone event of value 0 as its first
  // record.
  if (!device->sound(0)) {
    *error = "PC speaker " + path + " takes no tones: " + std::strerror(errno);
    return nullptr;
  }
  return device;
}

}  // namespace pelnoro::platform
