// The interposed allocator: every allocation and release function, defined
// in the executable so that it and every library it loads call these, each
// forwarding to glibc's own and counting the call on a thread whose tally is
// counting.
#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "support/alloc_counter.h"

extern "C" {
// glibc exports these beside the public names. Calling malloc() from the wrappers would come back
// into the definitions below and recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* pointer);
}

namespace pelnoro::lv2test::alloc {

// Overrides the weak definition in alloc_tally.cpp, so which of the two the linker picked is
// itself the answer.
bool interposed() { return true; }

namespace {

// Bytes are the block's usable size, which may exceed what was asked for; release() measures the
// same way, so a block taken and released while counting adds up to zero. A null result counts as
// a call but adds no bytes.
void* took(void* pointer) {
  if (tally.counting) {
    ++tally.calls;
    if (pointer) tally.bytes += static_cast<std::int64_t>(malloc_usable_size(pointer));
  }
  return pointer;
}

// The size is read while the block is still live. Releasing null counts as a call too, and a block
// taken while not counting drives the bytes below zero.
void release(void* pointer) {
  if (tally.counting) {
    ++tally.calls;
    if (pointer) tally.bytes -= static_cast<std::int64_t>(malloc_usable_size(pointer));
  }
  __libc_free(pointer);
}

// n & (n - 1) clears the lowest set bit: 16 & 15 is 0, but 24 & 23 is 16. Zero would pass that
// test, so it is ruled out first.
bool power_of_two(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// An alignment of 0 selects plain malloc. Failed attempts do not reach took(), so a request that
// succeeds after retries still counts as one call.
void* new_or_throw(std::size_t size, std::size_t alignment) {
  // operator new must return a non-null pointer even for zero bytes, and the loop below takes null
  // for failure.
  if (size == 0) size = 1;
  for (;;) {
    void* pointer = alignment ? __libc_memalign(alignment, size) : __libc_malloc(size);
    if (pointer) return took(pointer);
    // Fetched again in each round, because a handler may install another one or remove itself to
    // end the loop.
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

// Goes through the same handler loop; whatever is thrown there becomes null, since an exception
// leaving a noexcept function would terminate the program.
void* new_or_null(std::size_t size, std::size_t alignment) noexcept {
  try {
    return new_or_throw(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace
}  // namespace pelnoro::lv2test::alloc

using pelnoro::lv2test::alloc::new_or_null;
using pelnoro::lv2test::alloc::new_or_throw;
using pelnoro::lv2test::alloc::release;
using pelnoro::lv2test::alloc::took;

extern "C" {

void* malloc(std::size_t size) { return took(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return took(__libc_calloc(count, size)); }
void free(void* pointer) { release(pointer); }

// One call in the tally, not a release and an allocation: growing from 24 usable bytes to 104 adds
// 1 call and 80 bytes.
void* realloc(void* pointer, std::size_t size) {
  using pelnoro::lv2test::alloc::tally;
  // The old block's size, taken before glibc may release it.
  const std::size_t old_size = pointer ? malloc_usable_size(pointer) : 0;
  void* result = __libc_realloc(pointer, size);
  if (tally.counting) {
    ++tally.calls;
    // A failed call leaves the old block live, so its bytes stay in the tally. Null for size 0 is
    // different: glibc has released the block.
    if (result || size == 0) tally.bytes -= static_cast<std::int64_t>(old_size);
    if (result) tally.bytes += static_cast<std::int64_t>(malloc_usable_size(result));
  }
  return result;
}

// Does not count here: realloc() above does, so calling took() as well would count twice. On
// overflow the old block is left alone and nothing is counted.
void* reallocarray(void* pointer, std::size_t count, std::size_t size) {
  std::size_t total;
  if (__builtin_mul_overflow(count, size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(pointer, total);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return took(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  if (!pelnoro::lv2test::alloc::power_of_two(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return took(__libc_memalign(alignment, size));
}

// Reports errors by its return value and writes *out only on success. With 8-byte pointers an
// alignment of 16 passes, while 4 is a power of two but no multiple of 8.
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (!pelnoro::lv2test::alloc::power_of_two(alignment) || alignment % sizeof(void*) != 0) {
    return EINVAL;
  }
  void* pointer = took(__libc_memalign(alignment, size));
  if (!pointer) return ENOMEM;
  *out = pointer;
  return 0;
}

void* valloc(std::size_t size) { return took(__libc_valloc(size)); }
void* pvalloc(std::size_t size) { return took(__libc_pvalloc(size)); }

}  // extern "C"

// The operators call glibc's functions directly rather than malloc() above, which would count each
// of them twice.
void* operator new(std::size_t size) { return new_or_throw(size, 0); }
void* operator new[](std::size_t size) { return new_or_throw(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return new_or_null(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return new_or_null(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return new_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return new_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return new_or_null(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return new_or_null(size, static_cast<std::size_t>(alignment));
}

// Size and alignment are dropped in the forms below: glibc's free needs neither, also for blocks
// from memalign.
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { release(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  release(pointer);
}
