#!/usr/bin/env bash
# pelnoro-map's time over three sizes and three n, the default view of the
# banner example's other arguments, best of RUNS runs each: seconds, and
# nanoseconds per pixel per tone, which stays level when the time grows
# linearly with both. The last line is the target case, 1024 x 1024 runs at
# n = 1000 (at most 5 s on a 15-core machine).
# Usage: bench/measure_map.sh [PELNORO_MAP_BINARY]   RUNS=3
# The binary defaults to the benchmarks' release build, build/release/ (made
# as docs/testing.md shows).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/release/pelnoro-map}
[[ -x $binary ]] || { echo "measure_map.sh: no program at $binary; build it, or name it as the argument" >&2; exit 2; }
runs=${RUNS:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

seconds() {
  local size=$1 n=$2 best="" k start end t
  for ((k = 0; k < runs; ++k)); do
    start=$(date +%s.%N)
    "$binary" --size "$size" -o "$out/map.png" a,b,-2,2,-2,2 1 -1.1 1 1 1 6 "$n" 9.42477 0
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [[ -z $best ]] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  echo "$best"
}

echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%6s %6s %10s %14s\n' size n seconds "ns/(pixel*n)"
for size in 256 512 1024; do
  for n in 250 500 1000; do
    t=$(seconds "$size" "$n")
    printf '%6d %6d %10.3f %14.1f\n' "$size" "$n" "$t" "$(echo "$t * 1000000000 / ($size * $size * $n)" | bc -l)"
  done
done
