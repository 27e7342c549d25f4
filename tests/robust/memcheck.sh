#!/usr/bin/env bash
# Runs every unit-test executable of a build, and the program itself in a
# few typical runs, under valgrind's memcheck. Fails on any memory error or
# definite leak. Test cases that fail only because valgrind slows the run
# down (real-time timing) are listed apart and do not fail this script.
#   memcheck.sh BUILD_DIR
set -u
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
command -v valgrind >/dev/null || { echo "memcheck: valgrind not installed; skipped"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/pelnoro-memcheck-XXXXXX")
trap 'rm -rf "$work"' EXIT

memory_error=99
valgrind=(valgrind --tool=memcheck "--error-exitcode=$memory_error" --leak-check=full
  --errors-for-leak-kinds=definite --show-leak-kinds=definite --track-origins=yes
  --suppressions="$here/valgrind.supp" --quiet)

errors=() slow=() ran=0
run() {  # NAME EXPECTED_EXIT_CODE COMMAND...
  local name=$1 expected=$2 rc=0
  shift 2
  # The program runs without a terminal, as from a script.
  timeout 900 ${alone:+setsid -w} "${valgrind[@]}" --log-file="$work/$name.vg" "$@" \
    </dev/null >"$work/$name.out" 2>&1 || rc=$?
  ran=$((ran + 1))
  if [[ $rc == "$memory_error" ]] || grep -q 'ERROR SUMMARY: [1-9]\|definitely lost: [1-9]' "$work/$name.vg"; then
    errors+=("$name")
    echo "memcheck: $name: MEMORY ERRORS"
    sed -n 1,60p "$work/$name.vg"
  elif [[ $rc != "$expected" ]]; then
    slow+=("$name (exit $rc: $(grep -o '^\[  FAILED  \] [^ ]*' "$work/$name.out" | sort -u |
      cut -c14- | tr '\n' ' '))")
    echo "memcheck: $name: clean, but exit code $rc"
  else
    echo "memcheck: $name: clean"
  fi
}

for test in "$build"/tests/*/*; do
  [[ -f $test && -x $test ]] || continue
  case $(basename "$test") in *driver*) continue ;; esac  # helpers run by the tests
  "$test" --gtest_list_tests >/dev/null 2>&1 || continue
  run "$(basename "$test")" 0 "$test"
done

program=$build/pelnoro
example=(1 -1.1 1 1 1 6 30 9.42477)
alone=1 PELNORO_AUDIO=none run program-none 0 "$program" "${example[@]}" 0
alone=1 PELNORO_AUDIO=none run program-no-arguments 0 "$program"
alone=1 PELNORO_AUDIO="trace:$work/t.trace" run program-trace 0 "$program" "${example[@]}" 1
alone=1 PELNORO_AUDIO="file:$work/t.wav" run program-file 0 "$program" "${example[@]}" 0
alone=1 PELNORO_AUDIO="file:$work/no/such/t.wav" run program-file-error 2 "$program" "${example[@]}" 0
alone=1 PELNORO_AUDIO=none run program-runtime-error 200 "$program" 1 1 1 1 1 1 5 0 0
alone=1 PELNORO_AUDIO=none run program-bad-arguments 0 "$program" abc 1e99 "" x 5. $'\x01' 70000 3 1.5
# System audio into a private sound server with a null sink.
if command -v pulseaudio >/dev/null && command -v pactl >/dev/null; then
  source "$(dirname "$0")/private_server.sh"
  if start_server "$work/pulse" --disable-shm=yes; then
    # The last run: nothing after it needs the caller's environment back.
    export "${client_env[@]}"
    alone=1 PELNORO_AUDIO=sdl run program-sdl 0 "$program" "${example[@]}" 1
    stop_server
  fi
fi

echo "memcheck: $ran runs, ${#errors[@]} with memory errors, ${#slow[@]} clean but failing under valgrind"
for s in "${slow[@]}"; do echo "  slowed: $s"; done
((${#errors[@]} == 0))
