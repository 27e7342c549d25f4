#!/usr/bin/env bash
# Real-time playback, side by side: pelnoro and two plain players (paplay,
# and sox's play) playing pelnoro's own WAV render of the same tones, one
# after another through one private PulseAudio server whose null sink's
# monitor is recorded. For each player:
#   CPU     processor time (user + system, every thread) over wall time, for
#           the whole run of the banner's example (101 tones, 15.15 s);
#   first   program start to the first sound in the recording, one-tone
#           runs (median, and the range);
#   length  the sound heard, first sample to last, against the sum of the
#           tone lengths.
# Then the sound server dying while the stream opens, RACE_RUNS times (200
# by default; tests/robust/open_race.sh).
# Usage: bench/measure_realtime.sh [PELNORO_BINARY]
#   WITH_SDL=1 adds pelnoro through SDL; WITH_ALSA=1 pelnoro's alsa output
#   and aplay, both through ALSA's plugin for PulseAudio
#   RUNS=3 (whole runs per player), LATENCY_RUNS=7 (one-tone runs per player)
# Installs what it needs (scripts/install-deps.sh --bench).
set -euo pipefail

binary=$(realpath "${1:-build/release/pelnoro}")
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --bench
runs=${RUNS:-3}
latency_runs=${LATENCY_RUNS:-7}
race_runs=${RACE_RUNS:-200}
args=(1 -1.1 1 1 1 6 100 9.42477 0)
one_tone=(1 -1.1 1 1 1 6 0 9.42477 0)
expected_ms=15150
rate_hz=48000

dir=$(mktemp -d)
server_sink=rec server_sink_args="format=float32le rate=$rate_hz channels=1"
source "$root/tests/robust/private_server.sh"
parec_pid=
cleanup() {
  [[ -n $parec_pid ]] && kill "$parec_pid" 2>/dev/null || true
  stop_server
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

start_server "$dir" || { echo "measure_realtime: the sound server does not answer" >&2; exit 1; }
export "${client_env[@]}"
# sox's play reaches the same server and sink.
export AUDIODRIVER=pulseaudio AUDIODEV=rec

# The same tones for every player: pelnoro's own render.
PELNORO_AUDIO=file:$dir/tones.wav "$binary" "${args[@]}" </dev/null >/dev/null 2>&1
PELNORO_AUDIO=file:$dir/one.wav "$binary" "${one_tone[@]}" </dev/null >/dev/null 2>&1

players=(pelnoro paplay play)
if [[ ${WITH_SDL:-0} == 1 ]]; then players+=(pelnoro-sdl); fi
# Through ALSA's plugin for PulseAudio: the alsa output and aplay.
if [[ ${WITH_ALSA:-0} == 1 ]]; then players+=(pelnoro-alsa aplay); fi
unset PELNORO_AUDIO
# The command of player $1 for the whole example (or, with $2 = one, the one
# tone) in cmd, and the PELNORO_AUDIO it runs with in audio ("": auto).
player_cmd() {
  local wav=$dir/tones.wav pargs=("${args[@]}")
  if [[ ${2:-all} == one ]]; then wav=$dir/one.wav pargs=("${one_tone[@]}"); fi
  audio=
  case $1 in
    pelnoro) cmd=("$binary" "${pargs[@]}") ;;
    pelnoro-sdl) cmd=("$binary" "${pargs[@]}") audio=sdl ;;
    pelnoro-alsa) cmd=("$binary" "${pargs[@]}") audio=alsa:pulse ;;
    aplay) cmd=(aplay -q -D pulse "$wav") ;;
    paplay) cmd=(paplay "$wav") ;;
    play) cmd=(play -q "$wav") ;;
  esac
}

# Runs a command; writes its user and system processor time and its wall
# time, in s to the microsecond (time(1) counts in 10 ms), to file $1.
run_timed() {
  local out=$1
  shift
  python3 -c '
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[2:])
wall = time.monotonic() - start
r = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write("%.6f %.6f %.6f\n" % (r.ru_utime, r.ru_stime, wall))
' "$out" "$@"
}

raw=(-t raw -r $rate_hz -e floating-point -b 32 -c 1)
samples() { sox "${raw[@]}" "$1" -n stat 2>&1 | awk '/Samples read/ {print $3}'; }
# Recording $1 from its first sample: the first and the last non-silent sample.
sound_bounds() {
  local total lead tail
  total=$(samples "$1")
  sox "${raw[@]}" "$1" "${raw[@]}" "$dir/lead.raw" silence 1 1s 0.1%
  sox "${raw[@]}" "$1" "${raw[@]}" "$dir/tail.raw" reverse silence 1 1s 0.1% reverse
  lead=$((total - $(samples "$dir/lead.raw")))
  tail=$((total - $(samples "$dir/tail.raw")))
  echo "$lead $((total - tail))"
}
start_recording() {
  parec -d rec.monitor --raw --format=float32le --rate=$rate_hz --channels=1 \
    --latency-msec=${REC_LATENCY_MS:-5} >"$1" 2>/dev/null &
  parec_pid=$!
  # An idle null sink wakes only every 2 s; once recorded, it follows the
  # recording's latency.
  for _ in $(seq 200); do [[ -s $1 ]] && break; sleep 0.02; done
  sleep 0.3
}
stop_recording() {
  sleep 0.3
  kill "$parec_pid"
  wait "$parec_pid" 2>/dev/null || true
  parec_pid=
}

declare -A cpu_figures length_figures first_figures
for run in $(seq "$runs"); do
  for player in "${players[@]}"; do
    start_recording "$dir/rec.raw"
    player_cmd "$player"
    PELNORO_AUDIO=$audio run_timed "$dir/time" setsid "${cmd[@]}" \
      </dev/null >/dev/null 2>"$dir/err.$player" || true
    stop_recording
    read -r user_s sys_s wall_s <"$dir/time"
    read -r first last < <(sound_bounds "$dir/rec.raw")
    cpu_figures[$player]+="$(awk -v u="$user_s" -v s="$sys_s" -v w="$wall_s" \
      'BEGIN { printf "%.3f", 100 * (u + s) / w }') "
    length_figures[$player]+="$(awk -v f="$first" -v l="$last" -v r=$rate_hz -v e=$expected_ms \
      'BEGIN { printf "%+.3f", 1000 * (l + 1 - f) / r - e }') "
    if grep -q '^pelnoro: ' "$dir/err.$player"; then grep '^pelnoro: ' "$dir/err.$player"; fi
  done
done

for _ in $(seq "$latency_runs"); do
  for player in "${players[@]}"; do
    start_recording "$dir/one.raw"
    at_start=$(stat -c %s "$dir/one.raw")
    player_cmd "$player" one
    PELNORO_AUDIO=$audio setsid "${cmd[@]}" </dev/null >/dev/null 2>&1 || true
    stop_recording
    read -r first _ < <(sound_bounds "$dir/one.raw")
    first_figures[$player]+="$(awk -v f="$first" -v s=$((at_start / 4)) -v r=$rate_hz \
      'BEGIN { printf "%.1f", 1000 * (f - s) / r }') "
  done
done

# min-max of a list, and its median.
range() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END {
  printf "%s to %s", v[1], v[NR] }'; }
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END {
  printf "%s", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo
echo "Banner example, $runs runs each; first sound over $latency_runs one-tone runs each"
printf '| %-11s | %-17s | %-31s | %-22s |\n' player "CPU over wall, %" \
  "first sound, ms: median (range)" "length error, ms"
printf '|%s|%s|%s|%s|\n' ------------- ------------------- --------------------------------- \
  ------------------------
for player in "${players[@]}"; do
  printf '| %-11s | %-17s | %-31s | %-22s |\n' "$player" "$(range "${cpu_figures[$player]}")" \
    "$(median "${first_figures[$player]}") ($(range "${first_figures[$player]}"))" \
    "$(range "${length_figures[$player]}")"
done
for player in "${players[@]}"; do
  echo "  $player, every run: CPU ${cpu_figures[$player]}; first ${first_figures[$player]}" | tr -s ' '
done

# Targets: pelnoro's median CPU at most the lower of the two players'
# medians, its median first sound at most paplay's + 5 ms, its length within
# 1 ms in every run.
verdict=ok
pelnoro_cpu=$(median "${cpu_figures[pelnoro]}")
best_player_cpu=$(printf '%s\n' "$(median "${cpu_figures[paplay]}")" \
  "$(median "${cpu_figures[play]}")" | sort -g | head -1)
awk -v a="$pelnoro_cpu" -v b="$best_player_cpu" 'BEGIN { exit !(a <= b) }' ||
  { echo "target missed: CPU $pelnoro_cpu % > $best_player_cpu %"; verdict=missed; }
awk -v a="$(median "${first_figures[pelnoro]}")" -v b="$(median "${first_figures[paplay]}")" \
  'BEGIN { exit !(a <= b + 5) }' || { echo "target missed: first sound"; verdict=missed; }
for e in ${length_figures[pelnoro]}; do
  awk -v e="$e" 'BEGIN { exit !(e <= 1 && e >= -1) }' ||
    { echo "target missed: length $e ms"; verdict=missed; }
done
echo "targets: $verdict"

if ((race_runs > 0)); then
  echo
  echo "The sound server dying while the stream opens, $race_runs runs:"
  "$root/tests/robust/open_race.sh" "$binary" "$race_runs"
fi
