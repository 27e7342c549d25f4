// Rendering speed and alias level of the emulated speaker.
//
// 1. The banner example with n = 10000 (10001 tones of 150 ms, 25 minutes)
//    rendered to a 48 kHz WAV file through the program's own player, against
//    sox synthesising the same tone list (one `synth 0.15 square F` per tone).
// 2. The worst alias product over a sweep of divisors, against a
//    point-sampled square (sox's synth square) near 6 kHz.
//
// Usage: bench_render [folder for the files, default /tmp]
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/player.h"
#include "app/sequence.h"
#include "numeric/convert.h"
#include "sound/audio.h"
#include "sound/pc_speaker.h"
#include "sound/spectrum.h"
#include "sound/synth.h"
#include "sound/timeline.h"

namespace {

using namespace pelnoro;
using Clock = std::chrono::steady_clock;

// Index of the last tone, not the number of tones: entries 0 to 10000 make 10001, so the loop over
// the table runs to i <= kBannerN and the audio length uses kBannerN + 1.
constexpr std::int16_t kBannerN = 10000;
// Goes into sox's effect list and the computed audio length, but is not passed to play_sequence,
// so it has to be kept equal to the player's own tone length by hand.
constexpr double kToneSeconds = 0.15;
// Odd, so that after sorting the element at kRuns / 2 (index 2 of 0..4) is the median itself.
constexpr int kRuns = 5;
// Targets: speed against real time, and the alias floor against the fundamental.
constexpr double kTargetRealTimeRatio = 3000;
constexpr double kTargetAliasDb = -60;

// Drops the conversion's error code, so it suits literals known to be valid, like those in
// banner_sequence.
Real48 real(const char* text) {
  return parse_real(make_text(text)).value;
}

// The three start values have to be in the table before generate_sequence runs, since the
// recurrence builds each later entry from the three before it.
GtTable banner_sequence() {
  GtTable gt{};
  gt[0] = real("1");
  gt[1] = real("1");
  gt[2] = real("6");
  generate_sequence(gt, real("1"), real("-1.1"), real("1"), real("9.42477"), kBannerN);
  return gt;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds from opening the output to the end of closing it, or -1 if either fails. The clock is
// read after audio_close, so the work done while closing counts too.
double render_ours(const GtTable& gt, const std::string& path) {
  const std::string spec = "file:" + path;
  const auto start = Clock::now();
  if (!sound::audio_open(spec.c_str()).ok) return -1;
  play_sequence(gt, kBannerN, 0);
  if (!sound::audio_close(true).ok) return -1;
  return seconds_since(start);
}

// The samples alone, from the run's recorded timeline, into one reused block:
// what the browser page's renderer does, natively.
double render_timeline(const GtTable& gt, std::uint64_t* samples) {
  sound::SoundTimeline timeline;
  if (!sound::audio_open_output({sound::record_timeline(&timeline), ""}).ok) return -1;
  play_sequence(gt, kBannerN, 0);
  if (!sound::audio_close(true).ok) return -1;
  // The clock starts after the sequence has been played into the timeline, so neither the player
  // nor the recording is part of the result.
  const auto start = Clock::now();
  sound::TimelineRenderer renderer(timeline, 48000);
  std::vector<float> block(48000);
  *samples = 0;
  while (std::size_t k = renderer.render(block)) *samples += k;
  return seconds_since(start);
}

// Runs a program found through PATH, args[0] being its name, and waits for it. Gives its exit
// code, or -1 if it did not exit normally, for example when a signal ended it.
int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // execvp wants pointers to non-const char. They point into args, which outlives the call, and
  // the null pointer ends the list.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    // Reached just when execvp fails. _exit skips the flushing of stdio buffers copied from the
    // parent, which would print their text twice; 127 is the shell's code for a command not found.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The time includes starting the sox process and reading the effects file. Any non-zero exit, a
// missing sox included, becomes -1.
double render_sox(const std::string& effects, const std::string& path) {
  const auto start = Clock::now();
  const int rc = run({"sox", "-V1", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", path,
                      "--effects-file", effects});
  return rc == 0 ? seconds_since(start) : -1;
}

// One unchanging tone of 1500 ms. Each render_end call writes behind the samples already there,
// until it returns 0.
std::vector<float> render_steady(std::uint32_t rate_hz, std::uint32_t divisor) {
  sound::SquareSynth synth(rate_hz);
  synth.set_sound(0, sound::SpeakerSound{true, true, divisor, 1});
  constexpr std::uint64_t kMs = 1500;
  std::vector<float> out(sound::SquareSynth::samples_before(kMs, rate_hz));
  std::size_t got = 0;
  while (std::size_t k = synth.render_end(kMs, std::span<float>(out).subspan(got))) got += k;
  return out;
}

std::vector<float> read_sound(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return {};
  // Sized in frames, which equals the number of samples for a mono file such as the one sox writes
  // here with -c 1. A file that cannot be opened gives an empty vector.
  std::vector<float> x(std::size_t(info.frames));
  sf_read_float(f, x.data(), info.frames);
  sf_close(f);
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const std::string ours_path = folder + "/bench_render_ours.wav";
  const std::string sox_path = folder + "/bench_render_sox.wav";
  const std::string effects_path = folder + "/bench_render_sox.effects";

  const GtTable gt = banner_sequence();
  {
    // One effect chain per line: sox concatenates their output.
    std::ofstream effects(effects_path);
    for (int i = 0; i <= kBannerN; ++i) {
      effects << "synth " << kToneSeconds << " square " << tone_frequency(gt[i]) << "\n";
    }
  }
  // 10001 * 0.15 = 1500.15 s, so the target of 3000x means rendering in about half a second.
  const double audio_s = (kBannerN + 1) * kToneSeconds;

  std::vector<double> ours, sox, samples_only;
  std::uint64_t samples = 0;
  for (int run_index = 0; run_index < kRuns; ++run_index) {
    ours.push_back(render_ours(gt, ours_path));
    sox.push_back(render_sox(effects_path, sox_path));
    samples_only.push_back(render_timeline(gt, &samples));
  }
  // Failed runs are -1 and sort to the front, so a median is negative when at least three of the
  // five runs failed.
  std::sort(ours.begin(), ours.end());
  std::sort(sox.begin(), sox.end());
  std::sort(samples_only.begin(), samples_only.end());
  const double ours_s = ours[kRuns / 2];
  const double sox_s = sox[kRuns / 2];
  if (ours_s < 0) {
    std::fprintf(stderr, "bench_render: rendering to %s failed\n", ours_path.c_str());
    return 1;
  }
  std::printf("render: %.1f s of audio (%d tones) to a 48 kHz WAV, median of %d runs\n", audio_s,
              kBannerN + 1, kRuns);
  std::printf("  pelnoro  %.3f s  %7.0fx real time  (target %.0fx)\n", ours_s, audio_s / ours_s,
              kTargetRealTimeRatio);
  std::printf("  samples alone, from the recorded timeline: %.3f s, %llu samples, %.0fx real time\n",
              samples_only[kRuns / 2], static_cast<unsigned long long>(samples),
              audio_s / samples_only[kRuns / 2]);
  if (sox_s > 0) {
    std::printf("  sox      %.3f s  %7.0fx real time\n", sox_s, audio_s / sox_s);
    std::printf("  pelnoro is %.1fx as fast as sox\n", sox_s / ours_s);
  } else {
    std::printf("  sox      not run (is sox installed?)\n");
  }

  for (std::uint32_t rate : {48000u, 44100u}) {
    sound::SquareSynth probe(rate);
    double worst = -1000;
    std::uint32_t worst_divisor = 0;
    int measured = 0;
    // Every divisor up to 160, then steps of about 2.5%: 160, 164, 168, 172 and so on. The integer
    // division adds at least 4 there, so the sweep always advances.
    for (std::uint32_t divisor = 19; divisor <= 62799;
         divisor = divisor < 160 ? divisor + 1 : divisor + divisor / 40) {
      const double f0 = double(sound::kTimerInputHz) / divisor;
      if (f0 >= probe.highest_audible_hz()) continue;
      const auto x = render_steady(rate, divisor);
      // Leaves out the first 1000 samples, about 21 ms at 48 kHz, so that the start of the tone is
      // not measured.
      const auto m = testing::measure_aliases(std::span<const float>(x).subspan(1000), rate, f0);
      ++measured;
      // Levels are relative to the fundamental, so the highest one is the worst; the sign is
      // turned for printing as "dB below".
      if (m.worst_db > worst) {
        worst = m.worst_db;
        worst_divisor = divisor;
      }
    }
    std::printf(
        "aliases at %u Hz: worst %.1f dB below the fundamental over %d divisors (at divisor %u, "
        "%.1f Hz; target %.0f dB)\n",
        rate, -worst, measured, worst_divisor, double(sound::kTimerInputHz) / worst_divisor,
        -kTargetAliasDb);
  }

  const double f0 = double(sound::kTimerInputHz) / 200;
  const std::string square_path = folder + "/bench_render_square.wav";
  // If sox fails, this comparison is left out and the benchmark goes on.
  if (run({"sox", "-V1", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", square_path, "synth",
           "1.5", "square", std::to_string(f0), "vol", "0.35"}) == 0) {
    const auto x = read_sound(square_path);
    const auto m = testing::measure_aliases(x, 48000, f0);
    std::printf("aliases of sox synth square at %.1f Hz, 48 kHz: %.1f dB below the fundamental\n",
                f0, -m.worst_db);
  }
  const auto x = render_steady(48000, 200);
  const auto m = testing::measure_aliases(std::span<const float>(x).subspan(1000), 48000, f0);
  std::printf("aliases of pelnoro at the same divisor 200: %.1f dB below the fundamental\n",
              -m.worst_db);

  // A file that was not written just makes its unlink fail, which is ignored.
  for (const auto& p : {ours_path, sox_path, effects_path, square_path}) unlink(p.c_str());
  // Targets are printed for comparison; missing one does not change the exit status.
  return 0;
}
