// The program heard through a real sound server: a private server with a null
// sink, its monitor recorded while the program plays, the tones found in the
// recording. And the real PC speaker's events, written to a file that stands
// in for the device, on every way a run can end.
#include <gtest/gtest.h>
#include <linux/input.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "e2e/pulse_harness.h"
#include "e2e/pulse_tones.h"
#include "platform/outputs/stream/alsa.h"
#include "platform/outputs/pcspkr_device.h"
#include "platform/outputs/stream/pulse.h"
#include "platform/outputs/stream/sdl.h"
#include "support/process.h"

namespace pelnoro {
namespace {

using Clock = std::chrono::steady_clock;
using test::ExpectedTone;

// Eleven tones of 150 ms from the banner's example, cut short at n = 10.
const std::vector<std::string> kShort{"1", "-1.1", "1", "1", "1", "6", "10", "9.42477", "0"};
const std::vector<double> kShortHz{570, 570, 820, 815, 534, 511, 789, 814, 510, 455, 760};

std::vector<ExpectedTone> uniform(const std::vector<double>& hz, double length_ms) {
  std::vector<ExpectedTone> tones;
  for (double f : hz) tones.push_back({f, length_ms});
  return tones;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> warnings(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("pelnoro: ")) lines.push_back(line);
  return lines;
}

struct Played {
  int exit_code = -1;
  std::string err;
  std::vector<test::HeardTone> heard;
  double wall_s = 0;
};

class PlaybackBase : public test::PrivateServerTest {
 protected:
  // Runs the program while recording; during() runs once it has started.
  // recorder_latency_ms 0 leaves the null sink idle (test::Recorder).
  // before() runs once the recording has begun, before the program starts.
  Played play(const std::vector<std::string>& args, std::map<std::string, std::string> env,
              const std::function<void(test::Child&)>& during = {}, int recorder_latency_ms = 10,
              const std::function<void()>& before = {}) {
    for (const auto& [key, value] : server_->client_env()) env.emplace(key, value);
    test::Recorder recorder(*server_, recorder_latency_ms);
    EXPECT_TRUE(recorder.wait_started());
    if (before) before();
    Played p;
    const Clock::time_point start = Clock::now();
    {
      test::Child child(PELNORO_BINARY, args, env, server_->dir() + "/out",
                        server_->dir() + "/err");
      if (during) during(child);
      p.exit_code = child.wait();
    }
    p.wall_s = seconds_since(start);
    // The monitor lags the sink a little.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p.heard = test::find_tones(recorder.stop(), test::kPulseRateHz);
    p.err = test::read_file(server_->dir() + "/err");
    return p;
  }
};

// The system-audio outputs, and how far each runs ahead of what is heard.
struct SystemAudio {
  const char* kind;
  double ahead_ms;
};

void PrintTo(const SystemAudio& audio, std::ostream* out) {
  *out << audio.kind;
}

class Playback : public PlaybackBase, public ::testing::WithParamInterface<SystemAudio> {
 protected:
  std::map<std::string, std::string> audio() const { return {{"PELNORO_AUDIO", GetParam().kind}}; }

  // SIGTERM 800 ms into a run of these arguments: the program exits at once
  // and, whatever the server held, hardly anything is heard after it.
  void expect_silenced_at_once_by_sigterm(const std::vector<std::string>& args) {
    Clock::time_point signalled;
    const Played p = play(args, audio(), [&](test::Child& child) {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      signalled = Clock::now();
      child.signal(SIGTERM);
    });
    EXPECT_EQ(p.exit_code, 255) << p.err;
    // (The 100 ms is the wait after the recording.)
    EXPECT_LT(seconds_since(signalled), 0.1 + 0.3);
    ASSERT_FALSE(p.heard.empty());
    EXPECT_LT(test::heard_span_ms(p.heard), 800 + 60) << test::describe(p.heard);
  }
};

INSTANTIATE_TEST_SUITE_P(
    Outputs, Playback,
    ::testing::Values(SystemAudio{"sdl", platform::SdlStreamConfig{}.queue_ahead_ms},
                      SystemAudio{"pulse", platform::PulseStreamConfig{}.buffer_ms},
                      // ALSA's plugin for PulseAudio gives all the buffer asked for.
                      SystemAudio{"alsa:pulse", platform::AlsaStreamConfig{}.buffer_ms}),
    [](const auto& info) {
      std::string name = info.param.kind;
      std::replace(name.begin(), name.end(), ':', '_');
      return name;
    });

double heard_total_ms(const std::vector<test::HeardTone>& heard) {
  double sum = 0;
  for (const test::HeardTone& t : heard) sum += t.length_ms;
  return sum;
}

TEST_P(Playback, EveryToneIsHeardWholeInTune) {
  const Played p = play(kShort, audio());
  EXPECT_EQ(p.exit_code, 0) << p.err;
  EXPECT_EQ(warnings(p.err), std::vector<std::string>{}) << p.err;
  EXPECT_EQ(test::compare_tones(p.heard, uniform(kShortHz, 150), 0.01, 10), "");
}

TEST_P(Playback, ArctangentLengthsAreHeardAsLong) {
  std::vector<std::string> args = kShort;
  args[6] = "12";
  args[8] = "1";
  const std::vector<double> length_ms{123, 72, 63, 75, 282, 80, 64, 77, 458, 94, 64, 78};
  std::vector<ExpectedTone> expected;
  std::vector<double> hz = kShortHz;
  hz.push_back(822);
  for (std::size_t i = 0; i < hz.size(); ++i) expected.push_back({hz[i], length_ms[i]});
  const Played p = play(args, audio());
  EXPECT_EQ(p.exit_code, 0) << p.err;
  EXPECT_EQ(test::compare_tones(p.heard, expected, 0.01, 10), "");
}

TEST_P(Playback, ABreakKeyLetsEveryTonePlay) {
  const Played p = play(kShort, audio(), [](test::Child& child) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    child.signal(SIGINT);
  });
  EXPECT_EQ(p.exit_code, 255) << p.err;
  EXPECT_EQ(test::compare_tones(p.heard, uniform(kShortHz, 150), 0.01, 10), "");
}

TEST_P(Playback, TheOperatingSystemsBreakSilencesAtOnce) {
  std::vector<std::string> args = kShort;
  args[6] = "100";
  expect_silenced_at_once_by_sigterm(args);
}

// All 1.65 s of tones are handed over at once: the break comes while the
// program waits for them to be heard before it exits.
TEST_P(Playback, TheOperatingSystemsBreakSilencesTheLastTonesAtOnce) {
  expect_silenced_at_once_by_sigterm(kShort);
}

TEST_P(Playback, ASoundServerThatDiesCostsTheSoundNotTheTiming) {
  std::vector<std::string> args = kShort;
  args[6] = "20";  // 21 tones, 3.15 s
  const Played p = play(args, audio(), [&](test::Child&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    server_->kill_now();
  });
  EXPECT_EQ(p.exit_code, 0) << p.err;
  const std::vector<std::string> w = warnings(p.err);
  ASSERT_EQ(w.size(), 1u) << p.err;
  EXPECT_NE(w[0].find("timed in silence"), std::string::npos) << w[0];
  EXPECT_GT(p.wall_s, 3.15);
  EXPECT_LT(p.wall_s, 3.15 + 1.0);
}

TEST_P(Playback, AProcessStoppedForAWhilePlaysOnWhenContinued) {
  std::vector<std::string> args = kShort;
  args[6] = "30";  // 31 tones, 4.65 s: longer than the server holds
  const Played p = play(args, audio(), [](test::Child& child) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    child.signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    child.signal(SIGCONT);
  });
  EXPECT_EQ(p.exit_code, 0) << p.err;
  EXPECT_EQ(warnings(p.err), std::vector<std::string>{}) << p.err;
  ASSERT_FALSE(p.heard.empty());
  // Nothing lost, nothing played twice: a tone cut by the pause is heard in
  // two pieces.
  EXPECT_NEAR(heard_total_ms(p.heard), 31 * 150, 31 * 2.0) << test::describe(p.heard);
  EXPECT_NEAR(p.heard.back().hz, 604, 604 * 0.01) << test::describe(p.heard);  // GT(30)
  EXPECT_NEAR(p.heard.back().length_ms, 150, 10);
  // What the server held played on during the stop; the rest came after.
  EXPECT_GT(p.wall_s, 4.65 + 3.0 - GetParam().ahead_ms / 1000 - 0.1);
}

TEST_P(Playback, AServerThatFreezesIsTakenForGone) {
  std::vector<std::string> args = kShort;
  args[6] = "20";  // 21 tones, 3.15 s
  const Played p = play(args, audio(), [&](test::Child&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    server_->freeze();
  });
  EXPECT_EQ(p.exit_code, 0) << p.err;
  const std::vector<std::string> w = warnings(p.err);
  ASSERT_EQ(w.size(), 1u) << p.err;
  EXPECT_NE(w[0].find("timed in silence"), std::string::npos) << w[0];
  EXPECT_GT(p.wall_s, 3.15);
  EXPECT_LT(p.wall_s, 3.15 + 1.5);
}

TEST_P(Playback, AServerThatNeverAnswersIsGivenUpOn) {
  server_->freeze();
  std::map<std::string, std::string> env = server_->client_env();
  env["PELNORO_AUDIO"] = GetParam().kind;
  const Clock::time_point start = Clock::now();
  const test::ProcessResult r = test::run_process(PELNORO_BINARY, kShort, env);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("does not answer"), std::string::npos) << r.err;
  EXPECT_LT(seconds_since(start), 5.0);
}

using AutoPlayback = PlaybackBase;

TEST_F(AutoPlayback, ChoosesSystemAudio) {
  std::vector<std::string> args = kShort;
  args[6] = "2";
  const Played p = play(args, {{"PELNORO_AUDIO", ""}});
  EXPECT_EQ(p.exit_code, 0) << p.err;
  EXPECT_EQ(warnings(p.err), std::vector<std::string>{}) << p.err;
  EXPECT_EQ(test::compare_tones(p.heard, uniform({570, 570, 820}, 150), 0.01, 10), "");
}

// No sound server for the PulseAudio protocol, but ALSA's default device
// reaches one (through ALSA's plugin, named in the user's ALSA settings):
// auto plays through ALSA (SDL, told to speak to the server, finds none).
TEST_F(AutoPlayback, WithoutASoundServerPlaysThroughAlsa) {
  std::ofstream(server_->dir() + "/.asoundrc")
      << "pcm.!default { type pulse server \"unix:" << server_->dir() << "/native\" }\n";
  std::vector<std::string> args = kShort;
  args[6] = "2";
  const Played p =
      play(args, {{"PELNORO_AUDIO", ""}, {"PULSE_SERVER", "unix:/nonexistent/native"}});
  EXPECT_EQ(p.exit_code, 0) << p.err;
  EXPECT_EQ(warnings(p.err), std::vector<std::string>{}) << p.err;
  EXPECT_EQ(test::compare_tones(p.heard, uniform({570, 570, 820}, 150), 0.01, 10), "")
      << test::describe(p.heard);
}

TEST_F(AutoPlayback, GoesOnToTheNextOutputWhenTheServerNeverAnswers) {
  server_->freeze();
  std::map<std::string, std::string> env = server_->client_env();
  env["PELNORO_AUDIO"] = "";
  const Clock::time_point start = Clock::now();
  const test::ProcessResult r = test::run_process(PELNORO_BINARY, kShort, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(warnings(r.err).size(), 1u) << r.err;
  // The server is waited for once, not once per output that reaches it.
  EXPECT_LT(seconds_since(start), 5.0 + 1.65);
}

// The five tones of the banner's example, 750 ms, as the issue found them:
// an idle null sink keeps a new stream waiting up to 2 s, and system audio
// that took that for a stall played nothing in about one run of three.
TEST_F(AutoPlayback, AnIdleSinkThatStartsTheStreamLateHearsEveryTone) {
  std::vector<std::string> args = kShort;
  args[6] = "4";
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const Played p = play(args, {{"PELNORO_AUDIO", ""}}, {}, 0);
    EXPECT_EQ(p.exit_code, 0) << p.err;
    const std::vector<std::string> w = warnings(p.err);
    ASSERT_LE(w.size(), 1u) << p.err;
    if (!w.empty()) {
      EXPECT_NE(w[0].find("to start playing"), std::string::npos) << w[0];
    }
    EXPECT_EQ(test::compare_tones(p.heard, uniform({570, 570, 820, 815, 534}, 150), 0.01, 10), "")
        << test::describe(p.heard);
  }
}

TEST_F(AutoPlayback, AStreamStartedSecondsLateIsHeardWholeWithOneWarning) {
  const Played p = play(
      kShort, {{"PELNORO_AUDIO", ""}},
      [&](test::Child&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        server_->suspend_sink(false);
      },
      10, [&] { server_->suspend_sink(true); });
  EXPECT_EQ(p.exit_code, 0) << p.err;
  const std::vector<std::string> w = warnings(p.err);
  ASSERT_EQ(w.size(), 1u) << p.err;
  EXPECT_NE(w[0].find("took 2."), std::string::npos) << w[0];
  EXPECT_NE(w[0].find("to start playing"), std::string::npos) << w[0];
  // Every tone, each of its length: all late by the same amount.
  EXPECT_EQ(test::compare_tones(p.heard, uniform(kShortHz, 150), 0.01, 10), "")
      << test::describe(p.heard);
  EXPECT_GT(p.wall_s, 2.5 + 1.65);
  EXPECT_LT(p.wall_s, 2.5 + 1.65 + 0.5);
}

// The server is killed at a point of the program's start-up that moves by a
// millisecond each time, so that it dies before, during and after each step
// of opening the stream. The program never aborts: it plays, falls back or
// says that no output opens.
TEST_F(AutoPlayback, AServerThatDiesWhileTheStreamOpensNeverAbortsTheProgram) {
  std::vector<std::string> args = kShort;
  args[6] = "1";
  for (const char* kind : {"", "pulse"}) {
    for (int delay_ms = 0; delay_ms <= 14; ++delay_ms) {
      SCOPED_TRACE(std::string("PELNORO_AUDIO=") + kind + ", killed after " +
                   std::to_string(delay_ms) + " ms");
      std::string why;
      auto server = test::PulseServer::start(&why);
      ASSERT_TRUE(server) << why;
      std::map<std::string, std::string> env = server->client_env();
      env["PELNORO_AUDIO"] = kind;
      int code = -1;
      {
        test::Child child(PELNORO_BINARY, args, env, server->dir() + "/out",
                          server->dir() + "/err");
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        server->kill_now();
        code = child.wait();
      }
      const std::string err = test::read_file(server->dir() + "/err");
      EXPECT_TRUE(code == 0 || (code == 2 && *kind != '\0')) << "exit code " << code << ": " << err;
      EXPECT_EQ(err.find("Assertion"), std::string::npos) << err;
    }
  }
}

TEST(PlaybackWithoutServer, SystemAudioThatCannotOpenIsAnError) {
  const test::ProcessResult r = test::run_process(PELNORO_BINARY, kShort,
                                                  {{"PELNORO_AUDIO", "sdl"},
                                                   {"SDL_AUDIODRIVER", "pulseaudio"},
                                                   {"PULSE_SERVER", "unix:/nonexistent/native"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("no system audio"), std::string::npos) << r.err;
}

TEST(PlaybackWithoutServer, NoSoundLibraryWritesOnTheScreen) {
  // ALSA without a card reports on standard error, which is the screen.
  const test::ProcessResult r = test::run_process(PELNORO_BINARY, kShort,
                                                  {{"PELNORO_AUDIO", "sdl"},
                                                   {"SDL_AUDIODRIVER", "alsa"},
                                                   {"PULSE_SERVER", "unix:/nonexistent"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(PlaybackWithoutServer, AutoWithNoDeviceTimesTheTonesInSilence) {
  std::string unused;
  if (platform::find_tone_device({}, &unused)) GTEST_SKIP() << "this machine has a PC speaker";
  const Clock::time_point start = Clock::now();
  const test::ProcessResult r = test::run_process(PELNORO_BINARY, kShort,
                                                  {{"PELNORO_AUDIO", ""},
                                                   {"SDL_AUDIODRIVER", "pulseaudio"},
                                                   {"PULSE_SERVER", "unix:/nonexistent/native"}});
  const double wall_s = seconds_since(start);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> w = warnings(r.err);
  ASSERT_EQ(w.size(), 1u) << r.err;
  EXPECT_NE(w[0].find("timed in silence"), std::string::npos) << w[0];
  EXPECT_GT(wall_s, 1.65);
  EXPECT_LT(wall_s, 1.65 + 0.5);
}

// The speaker's events as a file receives them.
std::vector<std::int32_t> speaker_events(const std::string& path) {
  const std::string bytes = test::read_file(path);
  std::vector<input_event> events(bytes.size() / sizeof(input_event));
  std::memcpy(events.data(), bytes.data(), events.size() * sizeof(input_event));
  std::vector<std::int32_t> hz;
  for (const input_event& e : events) {
    EXPECT_EQ(e.type, EV_SND);
    EXPECT_EQ(e.code, SND_TONE);
    hz.push_back(e.value);
  }
  return hz;
}

std::vector<std::int32_t> sounding(const std::vector<std::int32_t>& events) {
  std::vector<std::int32_t> hz;
  for (std::int32_t e : events)
    if (e != 0) hz.push_back(e);
  return hz;
}

struct SpeakerRun {
  int exit_code;
  std::string err;
  std::vector<std::int32_t> events;
  double wall_s;
};

SpeakerRun run_speaker(const std::vector<std::string>& args, int signal_after_ms = 0, int sig = 0) {
  const std::string dir = test::make_temp_dir();
  const std::string device = dir + "/event-spkr";
  std::ofstream(device).close();
  SpeakerRun r{};
  const Clock::time_point start = Clock::now();
  {
    test::Child child(PELNORO_BINARY, args, {{"PELNORO_AUDIO", "pcspkr:" + device}}, dir + "/out",
                      dir + "/err");
    if (sig != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(signal_after_ms));
      child.signal(sig);
    }
    r.exit_code = child.wait();
  }
  r.wall_s = seconds_since(start);
  r.err = test::read_file(dir + "/err");
  r.events = speaker_events(device);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return r;
}

TEST(PcSpeaker, PlaysTheTonesInRealTimeAndEndsSilent) {
  const SpeakerRun r = run_speaker(kShort);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(sounding(r.events),
            (std::vector<std::int32_t>{570, 570, 820, 815, 534, 511, 789, 814, 510, 455, 760}));
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.back(), 0);
  EXPECT_GT(r.wall_s, 1.65);
  EXPECT_LT(r.wall_s, 1.65 + 0.5);
}

TEST(PcSpeaker, EndsSilentWhenTheOperatingSystemStopsTheRun) {
  std::vector<std::string> args = kShort;
  args[6] = "100";
  const SpeakerRun r = run_speaker(args, 400, SIGTERM);
  EXPECT_EQ(r.exit_code, 255) << r.err;
  EXPECT_LT(r.wall_s, 1.0);
  ASSERT_GE(sounding(r.events).size(), 1u);
  EXPECT_EQ(r.events.back(), 0);
}

TEST(PcSpeaker, EndsSilentAfterARuntimeError) {
  std::vector<std::string> args = kShort;
  args[3] = "100000000";  // x0 = 1e8: error 207 before its tone
  args[6] = "0";
  const SpeakerRun r = run_speaker(args);
  EXPECT_EQ(r.exit_code, 207) << r.err;
  EXPECT_EQ(sounding(r.events), std::vector<std::int32_t>{});
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.back(), 0);
}

}  // namespace
}  // namespace pelnoro
