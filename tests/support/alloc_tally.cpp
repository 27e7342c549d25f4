// The tally and its flag live with the host, so that the host builds with or
// without the interposed allocator.
#include "support/alloc_counter.h"

namespace pelnoro::lv2test::alloc {

constinit thread_local Tally tally{false, 0, 0};

// alloc_counter.cpp defines the strong one.
[[gnu::weak]] bool interposed() { return false; }

}  // namespace pelnoro::lv2test::alloc
