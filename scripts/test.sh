#!/usr/bin/env bash
# Installs what is missing, builds pelnoro with its tests, and runs the whole
# suite: once in a release build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
"$root/scripts/install-deps.sh" --test
source "$root/scripts/sound-server.sh"
start_sound_server

# The browser page and the browser driver of its tests.
"$root/scripts/web.sh" --build
npm ci --prefix "$root/tests/web" --no-audit --no-fund --loglevel=error >/dev/null

run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DPELNORO_BUILD_TESTS=ON -DPELNORO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300
}

echo "== release build"
run_suite "$root/build/test-release" -DCMAKE_BUILD_TYPE=Release -DPELNORO_WEB_PAGE="$root/build/web"
echo "== sanitizer build (address, undefined)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$root/build/test-sanitize" -DCMAKE_BUILD_TYPE=Debug -DPELNORO_SANITIZE=ON

# Short fuzzing of the numeric, console and trace targets (FUZZ_SECONDS each).
echo "== fuzzing"
"$root/scripts/fuzz.sh"
