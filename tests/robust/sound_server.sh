#!/usr/bin/env bash
# System audio whose sound server fails in the middle of the play: killed
# outright, ended politely, or frozen (stopped, so it no longer answers). Each
# time the program must notice, time the remaining tones in silence, say so
# in one warning line on standard error, and end normally with exit code 0,
# on time.
#   sound_server.sh PELNORO_BINARY
# Exit 77 (skipped) when no private sound server can be started (1 under
# PELNORO_REQUIRE_SOUND_SERVER).
set -u
binary=$(realpath "$1")
source "$(dirname "$0")/private_server.sh"
command -v pulseaudio >/dev/null && command -v pactl >/dev/null ||
  skip_without_server "sound_server: pulseaudio not installed; skipped"
work=$(mktemp -d "${TMPDIR:-/tmp}/pelnoro-sound-XXXXXX")
trap 'stop_server; rm -rf "$work"' EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

passed=0 failed=0
failures=()
# 21 tones of 150 ms: 3150 ms of play.
play_ms=3150
for fault in KILL:400 TERM:1200 STOP:800 KILL:2500; do
  signal=${fault%:*}
  after_ms=${fault#*:}
  dir="$work/$signal-$after_ms"
  start_server "$dir" --disable-shm=yes ||
    skip_without_server "sound_server: no sound server could be started here; skipped"
  start=$(now_ms)
  env "${client_env[@]}" PELNORO_AUDIO=sdl timeout 30 setsid -w "$binary" 1 -1.1 1 1 1 6 20 9.42477 0 \
    </dev/null >"$dir/stdout" 2>"$dir/stderr" &
  program=$!
  sleep "$(printf '%d.%03d' $((after_ms / 1000)) $((after_ms % 1000)))"
  kill -s "$signal" "$server_pid"
  rc=0
  # wait's notice of the server's end is no part of the report.
  wait "$program" 2>/dev/null || rc=$?
  wall=$(($(now_ms) - start))
  stop_server

  problems=()
  [[ $rc == 0 ]] || problems+=("exit code $rc")
  [[ -s $dir/stdout ]] && problems+=("standard output: $(head -c 200 "$dir/stdout")")
  warnings=$(grep -c '^pelnoro: ' "$dir/stderr")
  [[ $warnings == 1 ]] || problems+=("$warnings warning lines: $(grep '^pelnoro: ' "$dir/stderr")")
  grep -q '^pelnoro: .*silence' "$dir/stderr" ||
    problems+=("no warning about the silence")
  ((wall >= play_ms)) || problems+=("over after ${wall} ms, before the tones' ${play_ms} ms")
  ((wall <= play_ms + 1500)) || problems+=("took ${wall} ms for ${play_ms} ms of tones")
  if ((${#problems[@]})); then
    failed=$((failed + 1))
    failures+=("SIG$signal after $after_ms ms: ${problems[*]}")
    echo "  FAIL server SIG$signal after $after_ms ms: ${problems[*]}"
  else
    passed=$((passed + 1))
    echo "  ok   server SIG$signal after $after_ms ms: exit 0 after $wall ms;" \
      "$(grep -m1 '^pelnoro: ' "$dir/stderr")"
  fi
done

record() {  # NAME PROBLEMS...
  local name=$1
  shift
  if (($#)); then
    failed=$((failed + 1))
    failures+=("$name: $*")
    echo "  FAIL $name: $*"
  else
    passed=$((passed + 1))
    echo "  ok   $name"
  fi
}

# A server that takes the connection but never answers: the program must
# give up on system audio (exit code 2, one message) instead of hanging
# before anything is shown.
dir="$work/frozen-at-open"
start_server "$dir" --disable-shm=yes || skip_without_server "sound_server: no sound server; skipped"
kill -STOP "$server_pid"
start=$(now_ms)
rc=0
env "${client_env[@]}" PELNORO_AUDIO=sdl timeout -s KILL 20 setsid -w "$binary" 1 1 1 1 1 1 3 9 0 </dev/null >/dev/null 2>"$dir/stderr" ||
  rc=$?
wall=$(($(now_ms) - start))
stop_server
problems=()
[[ $rc == 2 ]] || problems+=("exit code $rc after ${wall} ms")
((wall <= 15000)) || problems+=("hung for ${wall} ms")
record "server frozen before the start (exit $rc after $wall ms)" "${problems[@]}"

echo "sound_server: $passed passed, $failed failed"
((failed == 0))
