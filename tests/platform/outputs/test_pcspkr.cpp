// The real PC speaker without one: discovery in a made-up /dev/input and
// /sys/class/input, the events written to a file standing in for the device,
// and silence at the end of every run.
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/outputs/options.h"
#include "platform/outputs/pcspkr.h"
#include "support/process.h"

namespace pelnoro::platform {
namespace {

namespace fs = std::filesystem;

constexpr StopFlag kNoStop = 0;

// Copies the bytes instead of casting the string's buffer, which need not be aligned for
// input_event. A trailing partial event is dropped by the division.
std::vector<input_event> read_events(const std::string& path) {
  const std::string bytes = test::read_file(path);
  std::vector<input_event> events(bytes.size() / sizeof(input_event));
  std::memcpy(events.data(), bytes.data(), events.size() * sizeof(input_event));
  return events;
}

// The values in the order written, where 0 means silence. Since each event must be a tone, any
// other kind in the file, such as a sync event, fails the test.
std::vector<std::int32_t> tones_in(const std::string& path) {
  std::vector<std::int32_t> hz;
  for (const input_event& e : read_events(path)) {
    EXPECT_EQ(e.type, EV_SND);
    EXPECT_EQ(e.code, SND_TONE);
    hz.push_back(e.value);
  }
  return hz;
}

SpeakerSound square(std::uint32_t period_ticks) {
  return {true, true, period_ticks, 1};
}

// Period 18 shows the rounding: cutting off the fraction would give 66287. 65536 is the longest
// period the 16-bit timer can count.
TEST(HzForPeriod, RoundsTheTimersFrequencyToWholeHz) {
  struct Case {
    std::uint32_t period_ticks, hz;
  };
  // 1193181 Hz over the period: 520.13, 20.0003, 66287.8, 18.2, 1.
  for (const Case& c : {Case{2294, 520}, Case{59659, 20}, Case{18, 66288}, Case{65536, 18},
                        Case{1, 1193181}, Case{1455, 820}})
    EXPECT_EQ(hz_for_period(c.period_ticks), c.hz) << c.period_ticks;
}

// Puts the device folder, the sysfs folder and the console path under one temporary root, so the
// search does not touch the machine's own speaker.
class FakeDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test::make_temp_dir();
    places_.input_dir = root_ + "/input";
    places_.sys_input_dir = root_ + "/sys";
    // Just a path: the file does not exist until a test touches it.
    places_.consoles = {root_ + "/console"};
    fs::create_directories(places_.input_dir + "/by-path");
    fs::create_directories(places_.sys_input_dir);
  }
  void TearDown() override { fs::remove_all(root_); }

  static void touch(const std::string& path, const std::string& text = "") {
    std::ofstream(path) << text;
  }

  std::string root_;
  SpeakerPlaces places_;
};

TEST_F(FakeDevices, FindsTheSpeakerByItsPathAndLeavesItSilent) {
  const std::string spkr = places_.input_dir + "/by-path/platform-pcspkr-event-spkr";
  touch(spkr);
  // A keyboard beside the speaker, so the search has to go by the name of the link and not take
  // whatever is there.
  touch(places_.input_dir + "/by-path/platform-i8042-serio-0-event-kbd");
  std::string error;
  auto device = find_tone_device(places_, &error);
  ASSERT_TRUE(device) << error;
  EXPECT_EQ(device->path(), spkr);
  // Trying the device is sending it silence.
  EXPECT_EQ(tones_in(spkr), std::vector<std::int32_t>{0});
}

TEST_F(FakeDevices, NamesWhatWasTriedWhenNothingIsUsable) {
  // A speaker link that cannot be opened, an event node that is no speaker
  // (a plain file answers no device query), and a console that is not one.
  fs::create_symlink(root_ + "/missing", places_.input_dir + "/by-path/platform-pcspkr-event-spkr");
  touch(places_.input_dir + "/event0");
  touch(places_.consoles[0]);
  fs::create_directories(places_.sys_input_dir + "/input3/capabilities");
  // The mask is hexadecimal: 6 sets bits 1 and 2, bell and tone. A kernel that reports a tone
  // device makes the consoles worth trying, which the console error below depends on.
  touch(places_.sys_input_dir + "/input3/capabilities/snd", "6\n");
  std::string error;
  EXPECT_FALSE(find_tone_device(places_, &error));
  EXPECT_NE(error.find("no PC speaker is usable"), std::string::npos) << error;
  EXPECT_NE(error.find("platform-pcspkr-event-spkr: No such file or directory"), std::string::npos)
      << error;
  // The text for ENOTTY, which a plain file gives when asked to act as a console.
  EXPECT_NE(error.find(places_.consoles[0] + ": Inappropriate ioctl"), std::string::npos) << error;
  // A node that is no speaker is passed over in silence: it is not named as a failure, and the
  // next check shows that no event was written to it.
  EXPECT_EQ(error.find("event0"), std::string::npos) << error;
  EXPECT_TRUE(test::read_file(places_.input_dir + "/event0").empty());
}

TEST_F(FakeDevices, SkipsTheConsolesWhenTheKernelHasNoSpeaker) {
  touch(places_.consoles[0]);
  fs::create_directories(places_.sys_input_dir + "/input0/capabilities");
  // A keyboard: click and bell, no tone.
  touch(places_.sys_input_dir + "/input0/capabilities/snd", "3\n");
  std::string error;
  EXPECT_FALSE(find_tone_device(places_, &error));
  EXPECT_NE(error.find("no speaker device"), std::string::npos) << error;
  // The console file exists, yet the message does not name it, so the missing tone bit alone kept
  // it from being tried.
  EXPECT_EQ(error.find(places_.consoles[0]), std::string::npos) << error;
}

TEST_F(FakeDevices, AGivenPathThatIsNoDeviceReceivesTheEvents) {
  const std::string path = root_ + "/events";
  touch(path);
  std::string error;
  auto device = open_tone_device(path, &error);
  ASSERT_TRUE(device) << error;
  ASSERT_TRUE(device->sound(520));
  // The 0 comes from opening, which tries the path with silence, and 520 from the call above.
  EXPECT_EQ(tones_in(path), (std::vector<std::int32_t>{0, 520}));

  EXPECT_FALSE(open_tone_device(root_ + "/absent/events", &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// Records what the output sends; refuses from the refuse_from'th call on.
class RecordingDevice : public ToneDevice {
 public:
  // The device is moved into the output and dies with it, so the record lives in the test and must
  // outlive the output. By default no call is refused.
  explicit RecordingDevice(std::vector<std::uint32_t>* sent, std::size_t refuse_from = SIZE_MAX)
      : sent_(sent), refuse_from_(refuse_from) {}
  bool sound(std::uint32_t hz) override {
    // A refused call is not recorded, so the size stays at the limit and later calls are refused
    // too.
    if (sent_->size() >= refuse_from_) {
      errno = ENODEV;
      return false;
    }
    sent_->push_back(hz);
    return true;
  }
  const std::string& path() const override { return path_; }

 private:
  std::vector<std::uint32_t>* sent_;
  std::size_t refuse_from_;
  std::string path_ = "/dev/input/event9";
};

TEST(PcspkrOutput, SendsTheRoundedHzAndSilenceForWhatTheKernelCannotSound) {
  std::vector<std::uint32_t> sent;
  auto output = make_pcspkr_output(std::make_unique<RecordingDevice>(&sent));
  output->on_sound(0, square(2294));            // 520 Hz
  output->on_sound(0, {true, false, 2294, 1});  // data bit off: silent
  output->on_sound(0, square(59659));           // 20 Hz: below the driver's range
  output->on_sound(0, square(1455));            // 820 Hz
  output->on_sound(0, square(18));              // 66288 Hz: above it
  output->on_sound(0, square(36));              // 33144 Hz: above it
  output->on_sound(0, square(37));              // 32248 Hz
  EXPECT_TRUE(output->finish(true, sound::kNeverStop).ok);
  // Seven sounds and the finish give six sends because silence is not repeated: 20 Hz arrives when
  // the speaker is already silent, and 33144 Hz follows the silence sent for 66288 Hz. The last 0
  // is from finish.
  EXPECT_EQ(sent, (std::vector<std::uint32_t>{520, 0, 820, 0, 32248, 0}));
}

// The ways a run can end: finished in full, given up, dropped without finish, or stopped during a
// wait.
enum class Ending { drained, stopped, destroyed, stopped_mid_wait };

class PcspkrEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(PcspkrEnding, LeavesTheSpeakerSilent) {
  const std::string dir = test::make_temp_dir();
  const std::string path = dir + "/events";
  // Creates the empty file that stands in for the device; closing it leaves the output as the one
  // writer.
  std::ofstream(path).close();
  OpenedOutput opened = open_pcspkr({"pcspkr", {}, path});
  ASSERT_TRUE(opened.output) << opened.message;
  opened.output->on_sound(0, square(2294));
  switch (GetParam()) {
    case Ending::drained:
      EXPECT_EQ(opened.output->on_time(0, 20, kNoStop).end, WaitEnd::elapsed);
      EXPECT_TRUE(opened.output->finish(true, sound::kNeverStop).ok);
      break;
    case Ending::stopped:
      EXPECT_TRUE(opened.output->finish(false, sound::kNeverStop).ok);
      break;
    // No finish at all, so the silence has to come from the reset after the switch.
    case Ending::destroyed:
      break;
    case Ending::stopped_mid_wait: {
      // Set before the wait begins, so the 10 s wait must return early with stop_requested.
      const StopFlag stop = 1;
      EXPECT_EQ(opened.output->on_time(0, 10'000, stop).end, WaitEnd::stop_requested);
      EXPECT_TRUE(opened.output->finish(false, sound::kNeverStop).ok);
      break;
    }
  }
  // The output is destroyed before the file is read, so whatever its destructor sends is checked
  // too.
  opened.output.reset();
  const std::vector<std::int32_t> hz = tones_in(path);
  ASSERT_FALSE(hz.empty());
  EXPECT_EQ(hz.back(), 0);
  // The tone was sent once, so no ending sounds it again on its way to silence.
  EXPECT_EQ(std::count(hz.begin(), hz.end(), 520), 1);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, PcspkrEnding,
                         ::testing::Values(Ending::drained, Ending::stopped, Ending::destroyed,
                                           Ending::stopped_mid_wait));

TEST(PcspkrOutput, ASpeakerThatGoesAwayCostsTheSoundNotTheRun) {
  std::vector<std::uint32_t> sent;
  // The device takes two calls, 520 and 0, and refuses from the third on.
  auto output = make_pcspkr_output(std::make_unique<RecordingDevice>(&sent, 2));
  output->on_sound(0, square(2294));
  output->on_sound(0, {});
  output->on_sound(0, square(1455));  // refused
  output->on_sound(0, {});
  output->on_sound(0, square(2294));
  // Time still passes as usual after the refusal, so the run goes on without sound.
  EXPECT_EQ(output->on_time(0, 5, kNoStop).end, WaitEnd::elapsed);
  const AudioStatus status = output->finish(true, sound::kNeverStop);
  // The loss is reported in the message while the status stays ok, so a caller has to read the
  // message even on success.
  EXPECT_TRUE(status.ok);
  EXPECT_NE(status.message.find("stopped taking tones"), std::string::npos) << status.message;
  EXPECT_EQ(sent, (std::vector<std::uint32_t>{520, 0}));
}

TEST(PcspkrOpen, RejectsOptions) {
  EXPECT_NE(open_pcspkr({"pcspkr", {{"rate", "48000"}}, std::nullopt}).message, "");
}

}  // namespace
}  // namespace pelnoro::platform
