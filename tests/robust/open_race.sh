#!/usr/bin/env bash
# A sound server that dies while the program opens its stream, at a moment
# that moves from run to run: killed a few ms after the program starts (before,
# during or after each step of the opening), or frozen first and then ended
# while the program waits for its answer. The program must never abort: it
# plays, falls back to the next output, or says that none opens (exit 0, or
# 2 when pulse was asked for by name), and never hangs.
#   open_race.sh PELNORO_BINARY [RUNS]      (RUNS: 8 by default)
# RACE_SEED=N repeats a run. Exit 77 (skipped) when no private sound server
# can be started (1 under PELNORO_REQUIRE_SOUND_SERVER).
set -u
binary=$(realpath "$1")
runs=${2:-8}
RANDOM=${RACE_SEED:-$$}
source "$(dirname "$0")/private_server.sh"
command -v pulseaudio >/dev/null && command -v pactl >/dev/null ||
  skip_without_server "open_race: pulseaudio not installed; skipped"
work=$(mktemp -d "${TMPDIR:-/tmp}/pelnoro-race-XXXXXX")
trap 'stop_server 2>/dev/null; rm -rf "$work"' EXIT

passed=0 failed=0
declare -A outcomes=()
for run in $(seq "$runs"); do
  dir="$work/$run"
  start_server "$dir" || skip_without_server "open_race: no sound server could be started; skipped"
  kinds=("" pulse)
  kind=${kinds[RANDOM % 2]}
  if ((RANDOM % 2)); then
    # Dies outright, 0 to 15 ms after the program starts.
    style=kill
    delay=$(printf '0.%03d' $((RANDOM % 16)))
  else
    # Frozen before the program starts, then ended 0 to 2.5 s later: the
    # answers it owes go out, or some of them, as it dies.
    style=freeze
    delay=$(printf '%d.%03d' $((RANDOM % 3)) $((RANDOM % 1000)))
    [[ $delay > 2.5 ]] && delay=2.5
    kill -STOP "$server_pid"
  fi
  env "${client_env[@]}" PELNORO_AUDIO=$kind \
    timeout -s KILL 30 setsid -w "$binary" 1 1 1 1 1 1 3 9 0 </dev/null >/dev/null \
    2>"$dir/stderr" &
  program=$!
  sleep "$delay"
  if [[ $style == kill ]]; then
    kill -KILL "$server_pid"
  else
    kill -CONT "$server_pid"
    kill -TERM "$server_pid"
  fi
  rc=0
  wait "$program" 2>/dev/null || rc=$?
  stop_server 2>/dev/null
  problems=()
  if [[ $rc == 0 || ($rc == 2 && -n $kind) ]]; then :; else
    problems+=("exit code $rc: $(grep -E 'Assertion|^pelnoro:' "$dir/stderr" | head -3)")
  fi
  grep -q 'Assertion' "$dir/stderr" && problems+=("$(grep -m1 Assertion "$dir/stderr")")
  name="PELNORO_AUDIO=${kind:-auto}, server ${style} after ${delay} s"
  if ((${#problems[@]})); then
    failed=$((failed + 1))
    echo "  FAIL $name: ${problems[*]}"
  else
    passed=$((passed + 1))
    outcomes["${kind:-auto} exit $rc"]=$((${outcomes["${kind:-auto} exit $rc"]:-0} + 1))
  fi
  rm -rf "$dir"
done
for outcome in "${!outcomes[@]}"; do echo "  $outcome: ${outcomes[$outcome]} runs"; done
echo "open_race: $passed passed, $failed failed"
((failed == 0))
