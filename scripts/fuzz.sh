#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/fuzz_*.cpp) with clang, address and
# undefined-behaviour sanitizers, and runs each for a bounded time from its
# seeds in fuzz/corpus/<target>. Fails on any finding; the input that caused it
# is kept under the build folder and named in the output.
#   FUZZ_SECONDS    seconds per target (default 12: about a minute in all)
#   FUZZ_BUILD_DIR  build folder (default build/fuzz)
#   FUZZ_ARGS       extra libFuzzer options, e.g. "-runs=10000000 -jobs=8"
#   fuzz.sh [TARGET...]  runs only the named targets
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-12}
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
read -r -a extra <<<"${FUZZ_ARGS:-}"

# clang 19 (the browser build's compiler too) reads std::source_location.
compiler=clang++-19
command -v "$compiler" >/dev/null || compiler=clang++
if ! command -v "$compiler" >/dev/null; then
  echo "fuzz.sh: clang++ not found; fuzzing skipped"
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
if ! "$compiler" -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  echo "fuzz.sh: clang++ cannot link libFuzzer (libclang-rt-dev missing?); fuzzing skipped"
  exit 0
fi

if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=()
  for source in "$root"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="${compiler/++/}" -DCMAKE_CXX_COMPILER="$compiler" \
  -DPELNORO_BUILD_FUZZ=ON -DPELNORO_SANITIZE=ON -DPELNORO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-4}" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for target in "${targets[@]}"; do
  work="$build/runs/$target"
  rm -rf "$work/corpus"
  mkdir -p "$work/corpus" "$work/artifacts"
  seeds="$root/fuzz/corpus/$target"
  mkdir -p "$probe/empty"
  [[ -d "$seeds" ]] || seeds="$probe/empty"
  log="$work/log.txt"
  status=0
  # The outer limit only guards against a hung run; libFuzzer stops itself.
  timeout --kill-after=10 $((seconds + 120)) "$build/fuzz/$target" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "${extra[@]}" "$work/corpus" "$seeds" >"$log" 2>&1 ||
    status=$?
  runs=$(grep -ho 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{s += $2} END {print s + 0}')
  if [[ $status -eq 0 ]]; then
    echo "fuzz: $target ok, $runs executions in ${seconds}s"
  else
    echo "fuzz: $target FAILED (status $status); log $log"
    grep -E 'fuzz_[a-z0-9]+:|ERROR:|SUMMARY:|runtime error|Test unit written' "$log" | head -20 || true
    failed+=("$target")
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
