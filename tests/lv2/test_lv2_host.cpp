// The test host against a plugin it does not own: Debian's mda JX10 sounds a
// note, lets it fade after the note-off, takes its presets, and allocates
// nothing in run(); and the interposed allocator counts what it should.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "support/alloc_counter.h"
#include "support/lv2_host.h"

namespace pelnoro::lv2test {
namespace {

constexpr const char* jx10 = "http://drobilla.net/plugins/mda/JX10";
constexpr double rate_hz = 48000;

double rms(const std::vector<float>& audio, std::size_t from, std::size_t count) {
  double sum = 0;
  for (std::size_t i = from; i < from + count; ++i) sum += double(audio[i]) * audio[i];
  return std::sqrt(sum / double(count));
}

// Runs frames in blocks of odd sizes, so that blocks and events never line up.
void run_frames(Host& host, std::uint64_t frames) {
  static constexpr std::uint32_t sizes[] = {37, 256, 1, 101, 64};
  std::size_t next = 0;
  while (frames > 0) {
    const auto block = static_cast<std::uint32_t>(std::min<std::uint64_t>(sizes[next], frames));
    host.run(block);
    frames -= block;
    next = (next + 1) % std::size(sizes);
  }
}

TEST(Lv2Host, PlaysANoteThatFadesAfterItsNoteOff) {
  Host host("", jx10, rate_hz, 256);
  host.set_control("env_rel", 0.2f);  // a short release
  host.activate();
  run_frames(host, 4800);
  host.midi(17, {0x90, 60, 100});
  host.run(256);
  run_frames(host, 48000 - 256);
  host.midi(3, {0x80, 60, 0});
  host.run(64);
  run_frames(host, 48000);
  const auto& audio = host.audio();
  ASSERT_EQ(audio.size(), host.frames());
  EXPECT_EQ(rms(audio, 0, 4800 + 17), 0.0) << "sound before the note";
  const double held = rms(audio, 24000, 24000);
  EXPECT_GT(held, 0.01) << "the held note";
  const double after = rms(audio, audio.size() - 4800, 4800);
  EXPECT_LT(after, held / 100) << "1 s after the note-off";
  EXPECT_EQ(host.allocations_in_run(), 0u);
}

TEST(Lv2Host, LoadsAPresetByUri) {
  Host host("", jx10, rate_hz, 64);
  const auto presets = host.presets();
  ASSERT_GT(presets.size(), 10u);
  const std::string pad = "http://drobilla.net/plugins/mda/presets#JX10-5th-sweep-pad";
  ASSERT_NE(std::find(presets.begin(), presets.end(), pad), presets.end());
  host.set_control("vcf_reso", 0.0f);
  host.load_preset(pad);
  EXPECT_FLOAT_EQ(host.control("vcf_reso"), 0.6f);
  EXPECT_THROW(host.load_preset("urn:pelnoro:no-such-preset"), std::runtime_error);
}

TEST(Lv2Host, NamesWhatIsWrong) {
  try {
    Host host("", "urn:pelnoro:no-such-plugin", rate_hz, 64);
    FAIL() << "loaded a plugin that does not exist";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("urn:pelnoro:no-such-plugin"), std::string::npos);
  }
  Host host("", jx10, rate_hz, 64);
  EXPECT_THROW(host.set_control("no_such_control", 1), std::runtime_error);
  host.activate();
  EXPECT_THROW(host.run(65), std::runtime_error);
  host.midi(64, {0x90, 60, 100});
  EXPECT_THROW(host.run(64), std::runtime_error) << "an event past the block's end";
}

// The instrument's worker works out a new run when a number changes: on a
// thread of its own, settled after every block, it gives what the
// synchronous worker gives, and the change is heard.
TEST(Lv2Host, TheWorkerThreadGivesWhatTheSynchronousOneGives) {
  auto play = [](WorkerMode mode, bool change) {
    Host host(PELNORO_LV2_DIR, "urn:pelnoro:instrument", rate_hz, 64, mode);
    host.activate();
    host.midi(10, {0x90, 72, 127});
    for (int block = 0; block < 1500; ++block) {  // 2 s
      if (change && block == 300) host.set_control("c", 1.5f);
      host.run(64);
      host.settle();
    }
    return std::make_pair(host.audio(), host.midi_out().size());
  };
  const auto synchronous = play(WorkerMode::synchronous, true);
  const auto threaded = play(WorkerMode::threaded, true);
  EXPECT_EQ(threaded.first, synchronous.first);
  EXPECT_EQ(threaded.second, synchronous.second);
  EXPECT_NE(play(WorkerMode::threaded, false).first, threaded.first) << "the change is not heard";
}

// Where the compiler cannot see the allocation is unused.
void* volatile sink;

TEST(AllocCounter, CountsOnlyInsideAScope) {
  PELNORO_NEED_INTERPOSED_ALLOCATOR();
  const alloc::Tally before = alloc::tally;
  sink = std::malloc(100);
  std::free(sink);
  EXPECT_EQ(alloc::tally.calls, before.calls);
  std::int64_t held_bytes = 0;
  {
    alloc::Scope scope;
    sink = std::malloc(100);
    held_bytes = alloc::tally.bytes - before.bytes;
    std::free(sink);
    sink = new int[3];
    delete[] static_cast<int*>(sink);
    {
      alloc::Pause pause;
      sink = std::malloc(8);
      std::free(sink);
    }
  }
  EXPECT_GE(held_bytes, 100);
  EXPECT_EQ(alloc::tally.calls - before.calls, 4u);
  EXPECT_EQ(alloc::tally.bytes, before.bytes);
}

}  // namespace
}  // namespace pelnoro::lv2test
