// Running a call on a thread of its own, given up on after a time: a sound
// server can keep a client library waiting, or spinning, for ever, in an
// opening or a close.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/system/signal_mask.h"

namespace pelnoro::platform {

// What call() returns, when it returns within limit; nullopt otherwise. A
// thread given up on keeps running, and what its call opens closes as it
// ends. The thread holds off the program's signals, so they reach the
// caller.
template <class Result, class Call>
std::optional<Result> call_within(std::chrono::milliseconds limit, Call call) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<Result> result;
    bool abandoned = false;
  };
  auto shared = std::make_shared<Shared>();
  {
    const BlockAsyncSignals blocked;
    std::thread([shared, call = std::move(call)]() mutable {
      Result result = call();
      std::lock_guard lock(shared->mutex);
      if (shared->abandoned) return;
      shared->result.emplace(std::move(result));
      shared->finished.notify_one();
    }).detach();
  }
  std::unique_lock lock(shared->mutex);
  if (!shared->finished.wait_for(lock, limit, [&] { return shared->result.has_value(); })) {
    shared->abandoned = true;
    return std::nullopt;
  }
  return std::move(shared->result);
}

}  // namespace pelnoro::platform
