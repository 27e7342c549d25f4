// What the toolchain's compiler runtime expects of the C library: it was
// built with stack protection, which this C library does not provide.
#include <cstdint>

extern "C" {
std::uintptr_t __stack_chk_guard = 0x2545F491u;
[[noreturn]] void __stack_chk_fail() {
  __builtin_trap();
}
}
