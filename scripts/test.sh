#!/usr/bin/env bash
# Installs what is missing, builds pelnoro with its tests, and runs the whole
# suite: once in a release build (with the browser page's tests), once under
# AddressSanitizer and UndefinedBehaviorSanitizer; then a short fuzzing run. One line a step; the
# builds' and the tests' full output is kept under build/logs/, and ctest's
# summary and every failing test's output are shown.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/steps.sh"
jobs=$(nproc 2>/dev/null || echo 2)
"$root/scripts/install-deps.sh" --test --package --web

# The browser page, and the browser driver of its tests.
"$root/scripts/web.sh" --build
steps_run web-npm "Installing the browser tests' driver" \
  npm ci --prefix "$root/tests/web" --no-audit --no-fund

# ctest with its whole output in the step's log; the report shows the
# summary, and on failure the output of each test that did not pass.
run_ctest() {
  local dir=$1 rc=0
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 || rc=$?
  local log=$STEPS_LOG
  if ((rc)); then
    awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { show = ($0 !~ /(Passed|\*\*\*Skipped) +[0-9.]+ sec$/) }
         /^ *Start +[0-9]+: / { show = 0 }
         /tests passed, [0-9]+ tests failed out of/ { exit }
         show' "$log" | head -n 400 >>"$STEPS_REPORT"
  fi
  sed -n '/tests passed, [0-9]* tests* failed out of/,$p' "$log" | sed '/^$/d' >>"$STEPS_REPORT"
  return "$rc"
}

suite() {
  local name=$1 label=$2
  shift 2
  steps_build "$name" "Building the tests ($label)" "$root/build/$name" \
    -DPELNORO_BUILD_TESTS=ON -DPELNORO_WERROR=ON "$@"
  steps_run "$name-ctest" "Running the tests ($label)" run_ctest "$root/build/$name"
}

suite test-release "release, with the page's browser tests" -DCMAKE_BUILD_TYPE=Release \
  -DPELNORO_WEB_PAGE="$root/build/web"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  suite test-sanitize "address and undefined-behaviour sanitizers" -DCMAKE_BUILD_TYPE=Debug -DPELNORO_SANITIZE=ON
# Short fuzzing of every fuzz target (FUZZ_SECONDS each).
"$root/scripts/fuzz.sh"
