// Holding off the signals the program handles, in threads that must not take
// them: threads of the sound libraries, and a wait that lets them in only
// while it sleeps.
#pragma once

#include <pthread.h>

#include <csignal>

namespace pelnoro::platform {

// Every signal but those a fault raises in the thread that faults.
inline sigset_t async_signals() {
  sigset_t set;
  sigfillset(&set);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&set, sig);
  return set;
}

// Blocks them in this thread while it lives; threads started meanwhile keep
// them blocked for good.
class BlockAsyncSignals {
 public:
  BlockAsyncSignals() {
    const sigset_t blocked = async_signals();
    pthread_sigmask(SIG_BLOCK, &blocked, &saved_);
  }
  ~BlockAsyncSignals() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  BlockAsyncSignals(const BlockAsyncSignals&) = delete;
  BlockAsyncSignals& operator=(const BlockAsyncSignals&) = delete;

  // The mask from before, as a wait that lets the signals in takes it.
  const sigset_t& saved() const { return saved_; }

 private:
  sigset_t saved_;
};

}  // namespace pelnoro::platform
