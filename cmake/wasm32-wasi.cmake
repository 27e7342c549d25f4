# The browser build: C++ to WebAssembly with Debian's clang, lld and llvm
# (its archiver, which indexes the link-time-optimised objects), its WASI C
# library and libc++ (packages clang-19, lld-19, llvm-19, wasi-libc,
# libc++-19-dev-wasm32, libclang-rt-19-dev-wasm32).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(PELNORO_WEB ON CACHE BOOL "Build the browser page's WebAssembly core" FORCE)

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_AR llvm-ar-19)
set(CMAKE_RANLIB llvm-ranlib-19)
# Debian puts the WASI headers and libraries under /usr/{include,lib}/wasm32-wasi.
set(CMAKE_C_FLAGS_INIT "--sysroot=/usr")
# Optimised at link time: the arithmetic's calls, which pass and return their
# six bytes through memory in WebAssembly, are then inlined into the
# sequence's loop (2.5 times as fast). sig_atomic_t is the one name taken
# from <signal.h>; nothing signals here.
set(CMAKE_CXX_FLAGS_INIT "--sysroot=/usr -fno-exceptions -D_WASI_EMULATED_SIGNAL -flto")
set(CMAKE_EXE_LINKER_FLAGS_INIT "--sysroot=/usr -flto")
# Nothing here can run on the build machine; libraries are enough to check
# that the compiler works.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
