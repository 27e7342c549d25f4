// A real PC speaker through the kernel: the speaker's input device (EV_SND /
// SND_TONE) or the console's tone ioctl (KIOCSOUND), whichever is usable.
// The kernel takes a frequency in whole Hz and works out its own timer
// divisor from it, so a tone sounds at the emulated divisor's frequency
// rounded to the nearest Hz (off by at most half a Hz, plus a unit of the
// kernel's divisor). The kernel only sounds kKernelLowestHz to
// kKernelHighestHz; the other tones pass in silence (20 Hz, for one, which
// the emulated speaker still plays, and the inaudible ones above 32 kHz).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelnoro::platform {

// The speaker driver's limits: it sounds 20 < hz < 32767 and silences the
// speaker for anything else.
inline constexpr std::uint32_t kKernelLowestHz = 21;
inline constexpr std::uint32_t kKernelHighestHz = 32766;

// The timer's input clock over the period (1 to 65536 ticks), rounded to
// the nearest Hz.
std::uint32_t hz_for_period(std::uint32_t period_ticks);

// A device that sounds one tone at a time; hz 0 silences it.
class ToneDevice {
 public:
  virtual ~ToneDevice() = default;
  // False with errno set when the device refused.
  virtual bool sound(std::uint32_t hz) = 0;
  virtual const std::string& path() const = 0;
};

// Where to look; the defaults are the system's, tests point them elsewhere.
struct SpeakerPlaces {
  std::string input_dir = "/dev/input";
  // The kernel's list of input devices and what they can do.
  std::string sys_input_dir = "/sys/class/input";
  std::vector<std::string> consoles = {"/dev/tty", "/dev/console"};
};

// The first usable device: input_dir/by-path/*-event-spkr, then any
// input_dir/event* that reports SND_TONE, then the consoles. A device is
// usable when it accepts "silence"; a console only when some input device
// under sys_input_dir sounds tones, since the console hands its tones to
// them and drops them silently when there is none. Null with *error listing
// what was tried.
std::unique_ptr<ToneDevice> find_tone_device(const SpeakerPlaces& places, std::string* error);

// path as an event device if it takes EV_SND events (or is not a device at
// all: a file or pipe receives the events), else as a console.
std::unique_ptr<ToneDevice> open_tone_device(const std::string& path, std::string* error);

}  // namespace pelnoro::platform
