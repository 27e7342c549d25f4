/*
 * Waits on descriptors by blocking signals, checking the stop flag, then having ppoll swap in the
 * saved mask atomically.
 */
#include "platform/outputs/stream/shared.h"

#include <cerrno>
#include <ctime>

#include "platform/system/signal_mask.h"

namespace pelnoro::platform {

int poll_unless_stopped(pollfd* fds, nfds_t count, int timeout_ms, const sound::StopFlag* stop) {
  const BlockAsyncSignals held;
  if (stop != nullptr && *stop != 0) return 0;
  // 1500 ms becomes 1 s and 500,000,000 ns; a negative timeout passes null instead.
  const timespec limit{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1'000'000};
  const int result = ppoll(fds, count, timeout_ms < 0 ? nullptr : &limit, &held.saved());
  return result < 0 && errno == EINTR ? 0 : result;
}

}  // namespace pelnoro::platform
