#!/usr/bin/env bash
# Measures the program playing in real time through a sound server: a private
# PulseAudio server with a null sink, whose monitor is recorded.
#   (a) CPU time over wall time while playing;
#   (b) the length of the sound heard, first sample to last, against the sum
#       of the tone lengths;
#   (c) program start to the first sample of sound in the recording (an upper
#       bound on the time to the device: the monitor adds its own latency).
# Usage: bench/measure_realtime.sh [PELNORO_BINARY] [ARGS...]
# Default: the banner's example, 101 tones of 150 ms = 15.15 s.
# Needs pulseaudio, pulseaudio-utils (parec, pactl) and sox.
set -euo pipefail

binary=${1:-build/release/pelnoro}
shift || true
args=("$@")
if [[ ${#args[@]} -eq 0 ]]; then args=(1 -1.1 1 1 1 6 100 9.42477 0); fi
expected_s=${EXPECTED_S:-15.15}
rate_hz=48000

dir=$(mktemp -d)
server_pid=
parec_pid=
cleanup() {
  [[ -n $parec_pid ]] && kill "$parec_pid" 2>/dev/null || true
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

export HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_RUNTIME_PATH=$dir PULSE_STATE_PATH=$dir
export PULSE_SERVER=unix:$dir/native PULSE_SINK=rec SDL_AUDIODRIVER=pulseaudio
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --load="module-null-sink sink_name=rec format=float32le rate=$rate_hz channels=1" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
  >"$dir/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done

parec -d rec.monitor --raw --format=float32le --rate=$rate_hz --channels=1 --latency-msec=5 \
  >"$dir/rec.raw" 2>/dev/null &
parec_pid=$!
# An idle null sink wakes only every 2 s; after its first wake-up it follows
# its clients' latency.
for _ in $(seq 100); do [[ -s $dir/rec.raw ]] && break; sleep 0.02; done
sleep 0.5

# Processor time of every thread of process $1, in ns.
cpu_ns() {
  local sum=0 ns _
  for f in /proc/"$1"/task/*/schedstat; do
    read -r ns _ <"$f" 2>/dev/null && sum=$((sum + ns))
  done
  echo "$sum"
}

bytes_at_start=$(stat -c %s "$dir/rec.raw")
PELNORO_AUDIO=sdl /usr/bin/time -f "%U %S %e" -o "$dir/time" \
  setsid "$binary" "${args[@]}" </dev/null >/dev/null 2>"$dir/err" &
time_pid=$!
# The steady state: from 2 s into the run for 10 s (when the run is that long).
sleep 2
pid=$(pgrep -P "$time_pid" || true)
steady=
if [[ -n $pid ]]; then
  cpu_before=$(cpu_ns "$pid")
  t_before=$(date +%s%N)
  sleep 10
  cpu_after=$(cpu_ns "$pid")
  t_after=$(date +%s%N)
  if kill -0 "$pid" 2>/dev/null; then
    steady=$(awk -v c=$((cpu_after - cpu_before)) -v t=$((t_after - t_before)) \
      'BEGIN { printf "%.3f", 100 * c / t }')
  fi
fi
wait "$time_pid"
sleep 0.3
kill "$parec_pid"
wait "$parec_pid" 2>/dev/null || true
parec_pid=

raw=(-t raw -r $rate_hz -e floating-point -b 32 -c 1)
samples() { sox "${raw[@]}" "$1" -n stat 2>&1 | awk '/Samples read/ {print $3}'; }
total=$(samples "$dir/rec.raw")
sox "${raw[@]}" "$dir/rec.raw" "${raw[@]}" "$dir/lead.raw" silence 1 1s 0.1%
sox "${raw[@]}" "$dir/rec.raw" "${raw[@]}" "$dir/tail.raw" reverse silence 1 1s 0.1% reverse
lead=$((total - $(samples "$dir/lead.raw")))
tail=$((total - $(samples "$dir/tail.raw")))
start_sample=$((bytes_at_start / 4))

read -r user_s sys_s wall_s <"$dir/time"
awk -v steady="$steady" -v u="$user_s" -v s="$sys_s" -v w="$wall_s" -v total="$total" -v lead="$lead" \
  -v tail="$tail" -v start="$start_sample" -v rate=$rate_hz -v expected="$expected_s" 'BEGIN {
  heard = (total - lead - tail) / rate
  printf "(a) CPU %.3f s user + %.3f s system over %.2f s wall: %.2f %% of one core\n",
         u, s, w, 100 * (u + s) / w
  if (steady != "") printf "    while playing (10 s from 2 s in): %.3f %% of one core\n", steady
  printf "(b) sound heard for %.4f s, tones sum to %.4f s: %+.1f ms\n",
         heard, expected, 1000 * (heard - expected)
  printf "(c) program start to first sound in the recording: %.1f ms\n",
         1000 * (lead - start) / rate
}'
if grep -q '^pelnoro: ' "$dir/err"; then grep '^pelnoro: ' "$dir/err"; fi

# (c) again over a few one-tone runs, each into a fresh recording.
latency_runs=${LATENCY_RUNS:-5}
figures=()
for _ in $(seq "$latency_runs"); do
  parec -d rec.monitor --raw --format=float32le --rate=$rate_hz --channels=1 --latency-msec=5 \
    >"$dir/one.raw" 2>/dev/null &
  parec_pid=$!
  for _ in $(seq 100); do [[ -s $dir/one.raw ]] && break; sleep 0.02; done
  sleep 0.2
  bytes_at_start=$(stat -c %s "$dir/one.raw")
  PELNORO_AUDIO=sdl setsid "$binary" 1 -1.1 1 1 1 6 0 9.42477 0 </dev/null >/dev/null 2>&1
  sleep 0.2
  kill "$parec_pid"
  wait "$parec_pid" 2>/dev/null || true
  parec_pid=
  total=$(samples "$dir/one.raw")
  sox "${raw[@]}" "$dir/one.raw" "${raw[@]}" "$dir/lead.raw" silence 1 1s 0.1%
  lead=$((total - $(samples "$dir/lead.raw")))
  figures+=("$(awk -v l="$lead" -v s=$((bytes_at_start / 4)) -v r=$rate_hz \
    'BEGIN { printf "%.1f", 1000 * (l - s) / r }')")
done
echo "(c) over $latency_runs one-tone runs, ms: ${figures[*]}"
