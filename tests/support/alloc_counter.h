// Counting the allocator's calls made on one thread while a flag is set.
//
// The counting itself is the interposed allocator (alloc_counter.cpp, the
// object library pelnoro_alloc_counter): malloc, free and their kin and
// every form of operator new and delete, forwarded to glibc. Only
// executables that want it link it, and never a sanitizer build, whose
// runtime owns the allocator. Without it the tally stays at zero and
// interposed() says so.
#pragma once

#include <cstdint>

namespace pelnoro::lv2test::alloc {

struct Tally {
  bool counting;
  std::uint64_t calls;  // every call of any allocation or release function
  std::int64_t bytes;   // usable bytes allocated less those released
};
// This thread's tally; constinit so that the allocator reads it without a
// wrapper that could itself allocate.
extern constinit thread_local Tally tally;

// Whether this executable links the interposed allocator.
bool interposed();

// Counts on this thread for its lifetime.
class Scope {
 public:
  Scope() : was_(tally.counting) { tally.counting = true; }
  ~Scope() { tally.counting = was_; }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  bool was_;
};

// Does not count on this thread for its lifetime (inside a Scope).
class Pause {
 public:
  Pause() : was_(tally.counting) { tally.counting = false; }
  ~Pause() { tally.counting = was_; }
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;

 private:
  bool was_;
};

}  // namespace pelnoro::lv2test::alloc

// At the start of a test that counts: skips it under the sanitizers, whose
// runtime owns the allocator, and fails it where the executable was to link
// the interposed allocator and does not.
#if defined(__SANITIZE_ADDRESS__)
#define PELNORO_NEED_INTERPOSED_ALLOCATOR()                                   \
  if (!::pelnoro::lv2test::alloc::interposed()) {                            \
    GTEST_SKIP() << "the sanitizers' runtime owns the allocator";             \
  }
#else
#define PELNORO_NEED_INTERPOSED_ALLOCATOR()                                   \
  if (!::pelnoro::lv2test::alloc::interposed()) {                            \
    FAIL() << "this test links the interposed allocator";                     \
  }
#endif
