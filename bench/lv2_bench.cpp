// The LV2 instrument against a classic LV2 synthesiser in the same host and
// the same run: 8 held notes at 48 kHz in blocks of 64 frames, controls
// automated at every block, 60 s of audio. Prints each plugin's processor
// time (the audio thread's and the worker's), its share of real time, the
// slowest block against the block's duration, and its footprint (what it
// allocates from instantiate() through activate(), and its shared object),
// then the ratio of the two processor times.
//   lv2_bench [--seconds S] [--lv2-path PATH] [--instead URI]
// PATH is where the instrument's bundle is (default: this build's); URI
// times another plugin in the instrument's place, its controls untouched.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/alloc_counter.h"
#include "support/lv2_host.h"

namespace {

using pelnoro::lv2test::Host;
using pelnoro::lv2test::WorkerMode;

constexpr double rate_hz = 48000;
constexpr std::uint32_t block = 64;
// A tenth of a block's time: the most a block may take.
constexpr double block_budget_us = block / rate_hz * 1e6 / 10;
constexpr std::uint8_t chord[] = {60, 64, 67, 72, 76, 79, 84, 88};
constexpr std::uint8_t velocity = 100;
// The chord starts a tenth of a second in, as in a DAW, where a plugin runs
// from its activation before the first note comes. (A note in the very first
// block after activation computes its run in that block: the plugin has had
// no time to have it computed off the audio thread.)
constexpr std::uint64_t chord_block = 75;

struct Setting {
  const char* symbol;
  float value;
};

struct Case {
  const char* name;
  const char* uri;
  std::string lv2_path;
  std::vector<Setting> settings;
  std::vector<const char*> automated;  // moved by a small ramp at every block
};

struct Figures {
  double cpu_s = 0;
  double worker_cpu_s = 0;
  double slowest_block_us = 0;
  double slowest_block_cpu_us = 0;
  std::uint64_t slowest_block_index = 0;  // by processor time
  double slowest_block_schedule_us = 0;    // the host's part of it
  double slowest_own_block_us = 0;         // less the host's waking of its worker
  std::uint64_t over_budget = 0;           // blocks over a tenth of their time, less the host's part
  std::uint64_t blocks = 0;
  double slowest_later_block_cpu_us = 0;   // after the notes' block
  std::uint64_t setup_bytes = 0;
  std::uintmax_t library_bytes = 0;
  std::string library;
  std::uint64_t allocations_in_run = 0;
};

double seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A triangle of a small step a block around the control's start, kept
// inside its range.
struct Ramp {
  const char* symbol;
  float start, step, minimum, maximum;

  float at(std::uint64_t index) const {
    constexpr std::uint64_t period = 2000;  // blocks from one end to the other and back
    const auto phase = static_cast<double>(index % period);
    const double offset = phase < period / 2.0 ? phase : period - phase;
    float value = static_cast<float>(start + step * (offset - period / 4.0));
    if (!std::isnan(minimum)) value = std::max(value, minimum);
    if (!std::isnan(maximum)) value = std::min(value, maximum);
    return value;
  }
};

Figures measure(const Case& c, double run_s) {
  Host host(c.lv2_path, c.uri, rate_hz, block, WorkerMode::threaded);
  for (const Setting& setting : c.settings) host.set_control(setting.symbol, setting.value);
  std::vector<Ramp> ramps;
  for (const char* symbol : c.automated) {
    const auto range = host.range(symbol);
    const float start = host.control(symbol);
    // A step of a ten-thousandth of the range (at most 1e-4 of a wide one).
    float step = 1e-4f;
    if (!std::isnan(range.minimum) && !std::isnan(range.maximum)) {
      step = std::min(step, (range.maximum - range.minimum) * 1e-4f);
    }
    ramps.push_back({symbol, start, step, range.minimum, range.maximum});
  }
  host.activate();
  Figures figures;
  figures.setup_bytes = host.setup_bytes();
  figures.library = host.library_path();
  figures.library_bytes = std::filesystem::file_size(figures.library);

  const auto blocks = static_cast<std::uint64_t>(std::llround(run_s * rate_hz / block));
  figures.blocks = blocks;
  const double start_cpu = seconds(CLOCK_THREAD_CPUTIME_ID);
  const double start_worker = host.worker_cpu_seconds();
  for (std::uint64_t b = 0; b < blocks; ++b) {
    for (const Ramp& ramp : ramps) host.set_control(ramp.symbol, ramp.at(b));
    if (b == chord_block) {
      for (std::size_t i = 0; i < std::size(chord); ++i) host.midi(0, {0x90, chord[i], velocity});
    }
    const double wall_before = seconds(CLOCK_MONOTONIC);
    const double cpu_before = seconds(CLOCK_THREAD_CPUTIME_ID);
    const double schedule_before = host.schedule_cpu_seconds();
    host.run(block);
    const double cpu_after = seconds(CLOCK_THREAD_CPUTIME_ID);
    const double schedule_us = (host.schedule_cpu_seconds() - schedule_before) * 1e6;
    const double wall_after = seconds(CLOCK_MONOTONIC);
    figures.slowest_block_us = std::max(figures.slowest_block_us, (wall_after - wall_before) * 1e6);
    if (b > 0) {
      figures.slowest_later_block_cpu_us =
          std::max(figures.slowest_later_block_cpu_us, (cpu_after - cpu_before) * 1e6);
    }
    if ((cpu_after - cpu_before) * 1e6 > figures.slowest_block_cpu_us) {
      figures.slowest_block_cpu_us = (cpu_after - cpu_before) * 1e6;
      figures.slowest_block_index = b;
      figures.slowest_block_schedule_us = schedule_us;
    }
    const double own_us = (cpu_after - cpu_before) * 1e6 - schedule_us;
    figures.slowest_own_block_us = std::max(figures.slowest_own_block_us, own_us);
    if (own_us > block_budget_us) ++figures.over_budget;
    host.discard_output();
    // In a host a block takes its 1.3 ms of real time, in which the worker
    // answers what the block asked for; here it takes microseconds, so the
    // worker is given that time, and runs as often as it does in a host.
    host.settle();
  }
  figures.worker_cpu_s = host.worker_cpu_seconds() - start_worker;
  figures.cpu_s = seconds(CLOCK_THREAD_CPUTIME_ID) - start_cpu + figures.worker_cpu_s;
  figures.allocations_in_run = host.allocations_in_run();
  return figures;
}

void print(const Case& c, const Figures& f, double run_s) {
  const double block_us = block / rate_hz * 1e6;
  std::printf("%s <%s>\n", c.name, c.uri);
  std::printf("  processor time    %.3f s for %.0f s of audio (%.3f %% of real time), %.3f s of it"
              " the worker's\n",
              f.cpu_s, run_s, f.cpu_s / run_s * 100, f.worker_cpu_s);
  std::printf("  slowest block     %.1f us of processor time (block %llu), %.1f us of wall time,"
              " of %.0f us\n",
              f.slowest_block_cpu_us, static_cast<unsigned long long>(f.slowest_block_index),
              f.slowest_block_us, block_us);
  std::printf("  after the notes   %.1f us of processor time at most\n",
              f.slowest_later_block_cpu_us);
  std::printf("  the host's part   %.1f us of the slowest block went to waking its worker;"
              " without that, the slowest block took %.1f us\n",
              f.slowest_block_schedule_us, f.slowest_own_block_us);
  std::printf("  over %.0f us      %llu blocks of %llu, without the host's part\n", block_budget_us,
              static_cast<unsigned long long>(f.over_budget), static_cast<unsigned long long>(f.blocks));
  if (pelnoro::lv2test::alloc::interposed()) {
    std::printf("  footprint         %llu bytes allocated through activate() + %llu bytes of %s\n",
                static_cast<unsigned long long>(f.setup_bytes),
                static_cast<unsigned long long>(f.library_bytes),
                std::filesystem::path(f.library).filename().c_str());
    std::printf("  allocator calls   %llu in run()\n",
                static_cast<unsigned long long>(f.allocations_in_run));
  }
}

}  // namespace

int main(int argc, char** argv) {
  double run_s = 60;
  std::string lv2_path = PELNORO_LV2_BUILD_PATH;
  const char* instead = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      run_s = std::atof(argv[++i]);
    } else if (arg == "--lv2-path" && i + 1 < argc) {
      lv2_path = argv[++i];
    } else if (arg == "--instead" && i + 1 < argc) {
      instead = argv[++i];
    } else {
      std::fprintf(stderr, "usage: lv2_bench [--seconds S] [--lv2-path PATH] [--instead URI]\n");
      return 2;
    }
  }
  if (!(run_s > 0)) {
    std::fprintf(stderr, "lv2_bench: --seconds must be more than 0\n");
    return 2;
  }
  std::printf("8 held notes, %.0f Hz, %u-frame blocks, %.0f s\n", rate_hz, block, run_s);
  Case pelnoro{"pelnoro", "urn:pelnoro:instrument", lv2_path, {{"n", 10000}}, {"a", "b", "c"}};
  // With a, b and c near 99.9 and m = 7.17 a step's sum could pass what
  // the fold takes, as far as the arguments show, so every run is computed
  // whole before its first tone (none fails: they play on to the end).
  Case whole{"pelnoro, a = b = c = 99.9, m = 7.17 (each run computed whole)", "urn:pelnoro:instrument",
             lv2_path, {{"n", 10000}, {"a", 99.9f}, {"b", 99.9f}, {"c", 99.9f}, {"m", 7.17f}},
             {"a", "b", "c"}};
  std::vector<Case> ours{pelnoro, whole};
  if (instead) ours = {{"instead of pelnoro", instead, lv2_path, {}, {}}};
  // Its filter's cut-off, which every voice follows.
  const Case jx10{"mda JX10", "http://drobilla.net/plugins/mda/JX10", "", {}, {"vcf_freq"}};
  try {
    std::vector<Figures> figures;
    for (const Case& c : ours) {
      figures.push_back(measure(c, run_s));
      print(c, figures.back(), run_s);
    }
    const Figures theirs = measure(jx10, run_s);
    print(jx10, theirs, run_s);
    for (std::size_t k = 0; k < ours.size(); ++k) {
      std::printf("%s / mda JX10 processor time: %.2f\n", ours[k].name,
                  figures[k].cpu_s / theirs.cpu_s);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lv2_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
