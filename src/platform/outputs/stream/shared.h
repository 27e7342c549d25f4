// What the system-audio streams share in keeping their contract
// (contract.h): opening within a time limit, waiting with signals held off,
// the time a stopped process leaves unaccounted for, and being lost.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/outputs/stream/contract.h"
#include "platform/system/time_limit.h"

namespace pelnoro::platform {

// A wait that ends this much after its time was not spent waiting: the
// process was stopped (Ctrl-Z, SIGSTOP), and that is no stall of the device.
inline constexpr std::uint64_t kStoppedSlackMs = 100;
// What a sound server may still play from its own device buffer once the
// stream ran dry is waited for, up to this much.
inline constexpr std::uint64_t kLongestDeviceTailMs = 2000;

// What every stream is opened with; each stream's own settings add to it.
struct StreamConfig {
  std::uint32_t rate_hz = 48000;
  // A device that has not let the stream open in this time never will (one
  // behind a sound server that took the connection and does not answer).
  std::uint32_t open_timeout_ms = 3000;
  // A device that takes nothing for this long while it holds sound has
  // stalled.
  std::uint32_t stall_timeout_ms = 1000;
};

// A stream keeps the first reason it was lost for: what went wrong first is
// what the run's warning tells.
class StreamBase {
 public:
  using Result = StreamResult;

  StreamBase(const StreamBase&) = delete;
  StreamBase& operator=(const StreamBase&) = delete;

  const std::string& lost_reason() const { return lost_reason_; }

 protected:
  StreamBase() = default;
  ~StreamBase() = default;

  bool lost() const { return !lost_reason_.empty(); }
  void lose(std::string reason) {
    if (lost_reason_.empty()) lost_reason_ = std::move(reason);
  }

 private:
  std::string lost_reason_;
};

// What an opening on a thread of its own hands back.
template <class Stream>
struct Opening {
  std::unique_ptr<Stream> stream;  // null when the opening failed
  std::string error;
  bool unanswered = false;  // a server took the connection but never answered
};

// The stream open() opens on a thread of its own (system/time_limit.h),
// given up on after limit: a sound server can keep a client library waiting,
// or spinning, for ever. The stream is used on the caller's thread once the
// opening is over. Null with *error set when the opening failed or did not
// end in time (*error is then no_answer, and *unanswered set).
template <class Stream, class Open>
std::unique_ptr<Stream> open_in_time(std::chrono::milliseconds limit, Open open,
                                     const std::string& no_answer, std::string* error,
                                     bool* unanswered = nullptr) {
  std::optional<Opening<Stream>> opened = call_within<Opening<Stream>>(limit, std::move(open));
  if (!opened) {
    *error = no_answer;
    if (unanswered) *unanswered = true;
    return nullptr;
  }
  if (!opened->stream) {
    *error = opened->error;
    if (unanswered) *unanswered = opened->unanswered;
  }
  return std::move(opened->stream);
}

// Waits for fds (none: for the time alone) up to timeout_ms (for ever when
// negative), or less when a signal arrives; not at all when stop is set (a
// null stop is never set). Signals are held off between the look at the
// stop flag and the wait, and let in only during the wait itself: one that
// arrives in between still ends the wait at once. What ppoll returns, with
// an interruption as 0.
int poll_unless_stopped(pollfd* fds, nfds_t count, int timeout_ms, const sound::StopFlag* stop);

}  // namespace pelnoro::platform
