#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "platform/system/pacer.h"

namespace pelnoro::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

volatile std::sig_atomic_t no_stop = 0;

milliseconds time_of(Pacer& pacer, std::uint64_t from_ms, std::uint64_t to_ms) {
  const auto start = Clock::now();
  EXPECT_EQ(pacer.wait(from_ms, to_ms, no_stop), sound::WaitEnd::elapsed);
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST(Pacer, KeepsAbsoluteDeadlinesAcrossWaits) {
  Pacer pacer;
  time_of(pacer, 0, 50);
  // Time spent between waits is taken from the next one, not added.
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_LT(time_of(pacer, 50, 100), milliseconds(40));
}

TEST(Pacer, StartsAfreshAfterTheProcessWasStopped) {
  Pacer pacer;
  time_of(pacer, 0, 50);
  // As after Ctrl-Z and fg: far past the next deadline.
  std::this_thread::sleep_for(milliseconds(400));
  EXPECT_GE(time_of(pacer, 50, 200), milliseconds(140)) << "the tone keeps its length";
}

}  // namespace
}  // namespace pelnoro::platform
