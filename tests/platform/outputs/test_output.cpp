/*
 * Runs the audio interface end to end and checks what is left on disk: sample times in sound
 * files, the text of traces, and which file survives an abort, a stop or a write error. A test
 * opens an output from a spec string, mixes port writes or notes with audio_wait_ms, and closes
 * before it reads the result. Calls between two waits share one moment, since the waits move the
 * time. The open output is held behind the audio functions, not by the tests, so the fixture
 * closes it afterwards. The last tests cover the spec parser and the real-time none output.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sound/audio.h"
#include "sound/audio_spec.h"
#include "sound/pc_speaker.h"
#include "support/process.h"

// The file and trace outputs, driven through the emulated machine.
namespace pelnoro::platform {
namespace {

using namespace sound;
namespace fs = std::filesystem;

const volatile std::sig_atomic_t kNoStop = 0;

// The port writes of the program's speaker_tone from silence, and its speaker_off.
void sound_on(std::uint16_t divisor) {
  // Sets the gate and data bits and keeps the other bits of the port as they were.
  port_out(kPortSpeaker, port_in(kPortSpeaker) | 0x03);
  // Channel 2, low byte then high byte, square wave; the two count writes below must follow in
  // that order. 11932 is 0x2E9C, so 0x9C goes first, then 0x2E.
  port_out(kPortTimerControl, 0xB6);
  port_out(kPortTimer2Count, divisor & 0xFF);
  port_out(kPortTimer2Count, divisor >> 8);
}
void sound_off() {
  port_out(kPortSpeaker, port_in(kPortSpeaker) & 0xFC);
}

std::vector<float> read_sound(const std::string& path, int& rate_hz) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << path;
  // EXPECT_NE does not leave the function, so this return keeps the null handle from the calls
  // below. rate_hz then keeps the caller's value.
  if (f == nullptr) return {};
  EXPECT_EQ(info.channels, 1);
  rate_hz = info.samplerate;
  // sf_read_float counts single samples, not frames; the two agree here because the file is
  // expected to be mono.
  std::vector<float> x(std::size_t(info.frames));
  EXPECT_EQ(sf_read_float(f, x.data(), info.frames), info.frames);
  sf_close(f);
  return x;
}

void write_text(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // caller goes on.
  std::ofstream(path) << text;
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = test::make_temp_dir(); }
  void TearDown() override {
    // A test left early by a failed ASSERT still has its output open. It is given up here, before
    // its folder is deleted.
    audio_close(false);
    fs::remove_all(folder_);
  }
  std::string path(const char* name) const { return folder_ + "/" + name; }
  // The order is whatever the file system yields, so a test that expects several names must sort
  // them. Comparing the whole list also shows up leftover temporary files.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename());
    return names;
  }
  std::string folder_;
};

// Precondition: x[at] lies between the levels before and after a step near at.
double crossing_near(const std::vector<float>& x, double at, float level) {
  const auto centre = std::size_t(at);
  for (std::size_t i = centre - 3; i <= centre + 3; ++i) {
    const float a = x[i] - level;
    const float b = x[i + 1] - level;
    if ((a < 0) != (b < 0)) return double(i) + a / (a - b);
  }
  return -1;
}

TEST_F(OutputTest, ToneBoundariesLandOnTheirExactSampleTimes) {
  // 100 Hz: its edges lie at least 1 ms from every tone boundary below.
  constexpr std::uint16_t kDivisor = 11932;
  // In the 10 ms period the tones stop 3, 2, 3, 2, 4, 7 and 8 ms in, so the first five are cut in
  // the high half and the last two in the low one.
  const std::uint16_t tone_ms[] = {123, 72, 63, 282, 94, 77, 458};
  const std::uint16_t gap_ms[] = {7, 13, 1, 9, 3, 11, 5};
  // At 48 kHz each millisecond is 48 whole samples. At 44.1 kHz boundaries can fall between
  // samples: the first tone ends at 133 ms, which is sample 5865.3.
  for (std::uint32_t rate : {48000u, 44100u}) {
    const std::string file = path("tones.wav");
    const std::string spec = "file,rate=" + std::to_string(rate) + ":" + file;
    ASSERT_TRUE(audio_open(spec.c_str()).ok);
    std::vector<std::uint64_t> starts, ends;
    std::uint64_t now = 10;
    // Leading silence, so that the first start has samples before it for crossing_near to read.
    ASSERT_EQ(audio_wait_ms(now, kNoStop), WaitEnd::elapsed);
    for (int k = 0; k < 7; ++k) {
      sound_on(kDivisor);
      starts.push_back(now);
      ASSERT_EQ(audio_wait_ms(tone_ms[k], kNoStop), WaitEnd::elapsed);
      now += tone_ms[k];
      sound_off();
      ends.push_back(now);
      ASSERT_EQ(audio_wait_ms(gap_ms[k], kNoStop), WaitEnd::elapsed);
      now += gap_ms[k];
    }
    ASSERT_TRUE(audio_close(true).ok);

    int file_rate = 0;
    const std::vector<float> x = read_sound(file, file_rate);
    EXPECT_EQ(file_rate, int(rate));
    // The length is rounded up to a whole sample: 1228 ms at 44.1 kHz are 54154.8 samples, so the
    // file holds 54155.
    EXPECT_EQ(x.size(), (now * rate + 999) / 1000) << rate;
    for (int k = 0; k < 7; ++k) {
      const double start = double(starts[k]) * rate / 1000;
      const double end = double(ends[k]) * rate / 1000;
      // Each tone starts high; it ends from whichever half it is in.
      const float high = x[std::size_t(start) + 40];
      const float last = x[std::size_t(end) - 40];
      // Half the level is the middle of the step between silence and the tone. The tolerance is a
      // twentieth of a sample, so a step rounded to the nearest sample would fail at 5865.3.
      EXPECT_NEAR(crossing_near(x, start, high / 2), start, 0.05) << "tone " << k << " at " << rate;
      EXPECT_NEAR(crossing_near(x, end, last / 2), end, 0.05) << "tone " << k << " at " << rate;
    }
  }
}

// Times count from the first logged call: 0, then 150, then 150 + 123 = 273, then 274. Calls with
// no wait between them carry the same time and keep their order.
TEST_F(OutputTest, TraceLogsEachCallWithItsTime) {
  const std::string file = path("trace.txt");
  ASSERT_TRUE(audio_open(("trace:" + file).c_str()).ok);
  audio_wait_ms(40, kNoStop);  // before the first call: not counted
  note_speaker_tone(570);
  audio_wait_ms(150, kNoStop);
  note_speaker_off();
  note_speaker_tone(8);  // sounds nothing, logged all the same
  audio_wait_ms(123, kNoStop);
  note_speaker_off();
  note_speaker_tone(65531);
  audio_wait_ms(1, kNoStop);
  note_speaker_off();
  ASSERT_TRUE(audio_close(true).ok);
  EXPECT_EQ(test::read_file(file),
            "0 tone 570\n150 off\n150 tone 8\n273 off\n273 tone 65531\n274 off\n");
}

// A tone played into the output of spec, over a file that holds "old".
void play_over_old_file(const std::string& spec, const std::string& file) {
  write_text(file, "old");
  ASSERT_TRUE(audio_open((spec + file).c_str()).ok);
  // The tone is given both as a note, which the trace logs, and as port writes, which make the
  // sound: 1193181 / 2294 is about 520 Hz. The output stays open, so the caller chooses how it
  // ends.
  note_speaker_tone(520);
  sound_on(2294);
  audio_wait_ms(150, kNoStop);
}

// The outputs that keep a file, each with a name it writes.
struct KeptFile {
  const char* spec;
  const char* name;
};
// The file output takes its format from the extension, so it is listed for both sampled sound and
// MIDI.
constexpr KeptFile kKeptFiles[] = {
    {"file:", "keep.wav"}, {"trace:", "keep.txt"}, {"file:", "keep.mid"}};

TEST_F(OutputTest, AbortedRunLeavesTheExistingFileAsItWas) {
  for (const auto& [spec, name] : kKeptFiles) {
    const std::string file = path(name);
    play_over_old_file(spec, file);
    EXPECT_TRUE(audio_close(false).ok);
    EXPECT_EQ(test::read_file(file), "old") << name;
    // A single entry means that the aborted run left no partial file beside the old one.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{name}) << name;
    // The next case expects its own name alone in the folder.
    fs::remove(file);
  }
}

TEST_F(OutputTest, CloseSaysWhetherAStopKeptTheOldFile) {
  const volatile std::sig_atomic_t kStopped = 1;
  for (const auto& [spec, name] : kKeptFiles) {
    for (const bool stop : {false, true}) {
      const std::string file = path(name);
      play_over_old_file(spec, file);
      // Both runs ask to keep the result; the flag alone decides. A stop is still ok, but it is
      // reported in stopped and leaves the old file in place.
      const AudioStatus closed = audio_close(true, stop ? kStopped : kNoStop);
      EXPECT_TRUE(closed.ok) << name;
      EXPECT_EQ(closed.stopped, stop) << name;
      // Checks both directions at once: "old" must remain after a stop and must be gone without
      // one.
      EXPECT_EQ(test::read_file(file) == "old", stop) << name << " stop " << stop;
      EXPECT_EQ(folder_entries(), std::vector<std::string>{name}) << name;
      fs::remove(file);
    }
  }
}

TEST_F(OutputTest, NewFileGetsTheUmaskPermissions) {
  const std::string file = path("new.wav");
  const mode_t old_mask = umask(027);
  const bool opened = audio_open(("file:" + file).c_str()).ok;
  // Restored before the ASSERT, so a failed open cannot leave later tests with this mask. The file
  // must get 0666 without the bits of 027, which is 0640.
  umask(old_mask);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(audio_close(true).ok);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Writes beyond limit_bytes fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit_bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Without this, a write past the limit would raise SIGXFSZ and end the test process; ignored,
    // the write fails with EFBIG. Hence it comes before the limit is lowered, and the destructor
    // undoes the two in reverse.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Lowers the soft limit alone; an unprivileged process could not raise the hard one again. The
    // limit holds for the whole process, so keep the object's scope short.
    limit.rlim_cur = limit_bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int);
};

TEST_F(OutputTest, WriteFailureMidRunFailsTheWaitWithTheReason) {
  const std::string file = path("full.wav");
  write_text(file, "old");
  ASSERT_TRUE(audio_open(("file:" + file).c_str()).ok);
  {
    FileSizeLimit limit(100000);  // about one second of 16-bit sound at 48 kHz
    sound_on(2294);
    WaitEnd end = WaitEnd::elapsed;
    // Up to 6 s of sound against a limit near one second, so the failure may surface some waits
    // after the limit is passed if writes are buffered.
    for (int i = 0; i < 40 && end == WaitEnd::elapsed; ++i) end = audio_wait_ms(150, kNoStop);
    EXPECT_EQ(end, WaitEnd::failed);
    const std::string message = audio_take_message();
    EXPECT_NE(message.find(file), std::string::npos) << message;
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    // Taking the message clears it, though the output itself stays failed.
    EXPECT_EQ(audio_take_message(), "");
    EXPECT_EQ(audio_wait_ms(150, kNoStop), WaitEnd::failed);  // and stays failed
  }
  audio_close(false);
  EXPECT_EQ(test::read_file(file), "old");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"full.wav"});
}

TEST_F(OutputTest, TraceThatCannotBeWrittenFailsTheClose) {
  const std::string file = path("full.txt");
  write_text(file, "old");
  ASSERT_TRUE(audio_open(("trace:" + file).c_str()).ok);
  note_speaker_tone(520);
  audio_wait_ms(150, kNoStop);
  note_speaker_off();
  AudioStatus closed;
  {
    // The whole trace is 19 bytes, so 5 cannot hold it. The limit covers the close alone, after
    // the run itself has gone through.
    FileSizeLimit limit(5);
    closed = audio_close(true);
  }
  EXPECT_FALSE(closed.ok);
  EXPECT_NE(closed.message.find("File too large"), std::string::npos) << closed.message;
  EXPECT_EQ(test::read_file(file), "old");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"full.txt"});
}

// Holds strings rather than literals because some specs contain the test's temporary folder.
struct OpenErrorCase {
  std::string spec;
  std::string message_part;
};

TEST_F(OutputTest, BadSpecsAndUnwritableTargetsFailToOpenWithOneMessage) {
  // An ordinary file to be used as a folder, and below it a folder whose name passes as a sound
  // file.
  write_text(path("plain"), "");
  fs::create_directory(path("folder.wav"));
  const OpenErrorCase cases[] = {
      {"bogus", "unknown output \"bogus\""},
      {"File:x.wav", "expected an output name"},
      {"none:x", "takes no path"},
      {"none,level=3", "no option \"level\""},
      {"auto,x=1", "auto takes no options"},
      {"file", "needs a path"},
      {"trace:", "needs a path"},
      {"file:-", "standard output"},
      {"trace:-", "standard output"},
      {"file:" + path("x.mp4"), "cannot tell the sound format"},
      {"file,rate=5:" + path("x.wav"), "rate=5"},
      // Every output that takes a rate says the same of a bad one.
      {"pulse,rate=5", "rate=5 is not a sample rate"},
      {"alsa,rate=5", "rate=5 is not a sample rate"},
      {"sdl,rate=5", "rate=5 is not a sample rate"},
      {"file,rate:" + path("x.wav"), "not NAME=VALUE"},
      {"file:" + path("missing/x.wav"), "No such file or directory"},
      {"trace:" + path("plain/x.txt"), "Not a directory"},
      {"file:" + path("folder.wav"), "Is a directory"},
      {"file,speaker=loud:" + path("x.wav"), "speaker=loud is not a speaker"},
      {"trace,speaker=small:" + path("x.txt"), "makes none"},
      {"file,speaker=small:" + path("x.mid"), "makes none"},
      {"file,rate=8000:" + path("x.mid"), "MIDI file"},
      {"file:" + path("missing/x.mid"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    const AudioStatus status = audio_open(c.spec.c_str());
    EXPECT_FALSE(status.ok) << c.spec;
    EXPECT_NE(status.message.find(c.message_part), std::string::npos)
        << c.spec << ": " << status.message;
    EXPECT_EQ(status.message.find('\n'), std::string::npos) << c.spec;
  }
  std::vector<std::string> left = folder_entries();
  std::sort(left.begin(), left.end());
  // Just the two prepared entries: the failed opens created nothing.
  EXPECT_EQ(left, (std::vector<std::string>{"folder.wav", "plain"}));
}

TEST(AudioSpec, TakesKindOptionsAndPathApart) {
  const ParsedAudioSpec empty = parse_audio_spec(nullptr);
  ASSERT_TRUE(empty.spec);
  EXPECT_EQ(empty.spec->kind, "auto");

  // The first colon ends the options; later colons, commas and equals signs belong to the path.
  const ParsedAudioSpec full = parse_audio_spec("file,rate=44100:dir:x/a,b=c.flac");
  ASSERT_TRUE(full.spec);
  EXPECT_EQ(full.spec->kind, "file");
  EXPECT_EQ(full.spec->option("rate"), "44100");
  EXPECT_EQ(full.spec->path, "dir:x/a,b=c.flac");

  // A repeated option and an empty kind both yield no spec.
  EXPECT_FALSE(parse_audio_spec("file,rate=1,rate=2:x").spec);
  EXPECT_FALSE(parse_audio_spec(",rate=1:x").spec);
}

volatile std::sig_atomic_t alarm_stop = 0;
void on_alarm(int) {
  alarm_stop = 1;
}

TEST(NoneOutput, WaitsInRealTimeAndWakesOnTheStopFlag) {
  ASSERT_TRUE(audio_open("none").ok);
  auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(audio_wait_ms(40, kNoStop), WaitEnd::elapsed);
  // Only a lower bound, since a busy machine may wake late.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(120));

  struct sigaction action {};
  action.sa_handler = on_alarm;  // no SA_RESTART, as the frame's own handlers
  sigaction(SIGALRM, &action, nullptr);
  itimerval timer{};
  // Fires once after 50 ms, as the interval stays zero.
  timer.it_value.tv_usec = 50000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  begin = std::chrono::steady_clock::now();
  // The 10 s bound below is half this wait, so it tells a wake by the flag from a wait that ran
  // its course, even on a slow machine.
  EXPECT_EQ(audio_wait_ms(20000, alarm_stop), WaitEnd::stop_requested);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  signal(SIGALRM, SIG_DFL);
  EXPECT_TRUE(audio_close(false).ok);
}

}  // namespace
}  // namespace pelnoro::platform
