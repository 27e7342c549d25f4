#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/fuzz_*.cpp) with clang, address and
# undefined-behaviour sanitizers, and runs each for a bounded time from its
# seeds in fuzz/corpus/<target>. Fails on any finding; the input that caused it
# is kept under the build folder and named in the output; each run's output is
# in build/logs/TARGET.log (fuzz_real48.log and so on).
#   FUZZ_SECONDS    seconds per target (default 12: about a minute in all)
#   FUZZ_BUILD_DIR  build folder (default build/fuzz)
#   FUZZ_ARGS       extra libFuzzer options, e.g. "-runs=10000000 -jobs=8"
#   FUZZ_JOBS       compile jobs for the sanitized build (default 4)
#   fuzz.sh [TARGET...]  runs only the named targets
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/steps.sh"
seconds=${FUZZ_SECONDS:-12}
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
read -r -a extra <<<"${FUZZ_ARGS:-}"

# clang 19 (the browser build's compiler too) reads std::source_location.
compiler=clang++-19
command -v "$compiler" >/dev/null || compiler=clang++
if ! command -v "$compiler" >/dev/null; then
  echo "fuzz.sh: clang++ not found; fuzzing skipped" >&2
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
if ! "$compiler" -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  echo "fuzz.sh: clang++ cannot link libFuzzer (libclang-rt-dev missing?); fuzzing skipped" >&2
  exit 0
fi

if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=()
  for source in "$root"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

target_args=()
for target in "${targets[@]}"; do target_args+=(--target "$target"); done
# Fewer compile jobs than cores: the sanitized fuzz builds are large.
CMAKE_BUILD_PARALLEL_LEVEL=${FUZZ_JOBS:-4} steps_build fuzz "Building the fuzz targets" "$build" \
  "${target_args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="${compiler/++/}" -DCMAKE_CXX_COMPILER="$compiler" \
  -DPELNORO_BUILD_FUZZ=ON -DPELNORO_SANITIZE=ON -DPELNORO_BUILD_TESTS=OFF

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$probe/empty"

# fuzz_one TARGET: one bounded run; its output is the step's log.
fuzz_one() {
  local target=$1 work="$build/runs/$1" status=0
  rm -rf "$work/corpus"
  mkdir -p "$work/corpus" "$work/artifacts"
  local seeds="$root/fuzz/corpus/$target"
  [[ -d $seeds ]] || seeds="$probe/empty"
  # The outer limit only guards against a hung run; libFuzzer stops itself.
  timeout --kill-after=10 $((seconds + 120)) "$build/fuzz/$target" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "${extra[@]}" "$work/corpus" "$seeds" || status=$?
  local runs
  runs=$(grep -ho 'stat::number_of_executed_units: *[0-9]*' "$STEPS_LOG" | awk '{s += $2} END {print s + 0}')
  if ((status)); then
    grep -E 'fuzz_[a-z0-9]+:|ERROR:|SUMMARY:|runtime error|Test unit written' "$STEPS_LOG" |
      head -20 >"$STEPS_REPORT" || true
    return "$status"
  fi
  echo "$runs executions" >"$STEPS_NOTE"
}

failed=()
for target in "${targets[@]}"; do
  steps_run "$target" "Fuzzing $target for ${seconds} s" fuzz_one "$target" || failed+=("$target")
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
