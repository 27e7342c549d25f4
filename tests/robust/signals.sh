#!/usr/bin/env bash
# Starts the program many times in tmux panes of a fixed size and sends it
# SIGINT, SIGTERM, SIGHUP or SIGQUIT (by kill or from the keyboard) at random
# moments: while the banner is being written (output held with Ctrl-S, and
# for SIGTERM, SIGHUP and SIGQUIT also with the output still held), while
# the sequence is computed and while the tones play (in real time, to a trace
# to an audio file and to a MIDI file). After every run it checks the exit code, that the
# terminal settings are as before, that standard output stayed empty, and
# that the trace or file is complete or left alone, with no temporary file.
#   signals.sh PELNORO_BINARY [RUNS]       (RUNS default 60; SIGNAL_SEED repeats a run)
# Exit 0 when every run passed, 1 on a failure, 77 when tmux is missing.
set -u
binary=$(realpath "$1")
runs=${2:-60}
seed=${SIGNAL_SEED:-$$}
time_budget=150  # seconds; no new run starts after this

command -v tmux >/dev/null || { echo "signals: tmux not installed; skipped"; exit 77; }
command -v soxi >/dev/null || { echo "signals: soxi (sox) not installed; skipped"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pelnoro-signals-XXXXXX")
socket="$work/tmux.socket"
tm() { tmux -f /dev/null -S "$socket" "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
RANDOM=$seed

# Runs inside the pane: waits for "go", records the terminal settings, runs
# the program with standard output in a file, records them again.
cat >"$work/pane.sh" <<'EOF'
dir=$1
trap ':' INT QUIT
source "$dir/command.sh"
# Once the program has given the terminal back, the terminal itself echoes
# a late Ctrl-C as "^C"; drawn as a bare control byte instead, any "^C" on
# the screen is the program's own.
stty -echoctl
touch "$dir/up"
while [[ ! -e "$dir/go" ]]; do sleep 0.01; done
stty -g >"$dir/stty.before"
sh -c 'echo $$ >"$0/pid"; exec "$@"' "$dir" env PELNORO_AUDIO="$audio" "$binary" "${args[@]}" \
  >"$dir/stdout" 2>"$dir/stderr"
echo $? >"$dir/rc.part"
trap '' INT QUIT  # a key sent just too late must not stop the stty below
stty -g >"$dir/stty.after"
mv "$dir/rc.part" "$dir/rc"
exec sleep 600
EOF
tm new-session -d -s keep -x 80 -y 25 "sleep 600" || { echo "signals: tmux fails"; exit 1; }

now_ms() { echo $(($(date +%s%N) / 1000000)); }
sleep_ms() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }
wait_for() {  # FILE TIMEOUT_MS
  local deadline=$(($(now_ms) + $2))
  while [[ ! -e $1 ]]; do
    (($(now_ms) > deadline)) && return 1
    sleep 0.01
  done
}
# The program is past its start-up once its break-key hook is in place.
wait_ready() {  # PID
  local deadline=$(($(now_ms) + 5000)) caught
  while (($(now_ms) <= deadline)); do
    [[ -e $dir/rc ]] && return 0  # already over
    if [[ $(cat "/proc/$1/comm" 2>/dev/null) == pelnoro ]]; then
      caught=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null)
      [[ -n $caught ]] && (((16#$caught & 2) != 0)) && return 0
    fi
    sleep 0.005
  done
  return 1
}

example=(1 -1.1 1 1 1 6)
# The last emulated time of a trace: the length of all tones. The MIDI file
# of the whole run beside it.
tones_ms() {  # N L
  local dir="$work/reference-$1-$2"
  mkdir -p "$dir"
  PELNORO_AUDIO="trace:$dir/t" setsid "$binary" "${example[@]}" "$1" 9.42477 "$2" \
    </dev/null >/dev/null 2>&1
  PELNORO_AUDIO="file:$dir/t.mid" setsid "$binary" "${example[@]}" "$1" 9.42477 "$2" \
    </dev/null >/dev/null 2>&1
  tail -n 1 "$dir/t" | cut -d' ' -f1
}
declare -A tone_ms tone_count
for scenario in "7 0" "7 1" "10000 0" "10000 1"; do
  tone_ms[$scenario]=$(tones_ms $scenario)
  set -- $scenario
  tone_count[$scenario]=$(($2 == 0 ? $1 + 1 : $1))
done

total=0 passed=0
declare -A count
failures=()
fail() { failures+=("run $run ($description): $*"); ok=0; }

# The outputs of a run that went to its end (tones all played).
complete() {
  case $output in
    trace)
      [[ $(grep -c ' tone ' "$dir/out.trace" 2>/dev/null) == "${tone_count[$scenario]}" &&
        $(tail -n 1 "$dir/out.trace") == "${tone_ms[$scenario]} off" ]] ||
        { fail "trace incomplete: $(wc -l <"$dir/out.trace" 2>&1) lines, ends '$(tail -n 1 "$dir/out.trace" 2>&1)'"; return; }
      ;;
    file)
      local seconds
      seconds=$(soxi -D "$dir/out.wav" 2>/dev/null)
      [[ -n $seconds ]] && (($(printf '%.0f' "$seconds") * 1000 >= ${tone_ms[$scenario]} - 1000)) ||
        fail "audio file incomplete: ${seconds:-not readable}"
      ;;
    midi)
      cmp -s "$dir/out.mid" "$work/reference-${scenario// /-}/t.mid" ||
        fail "MIDI file not that of the whole run: $(wc -c <"$dir/out.mid" 2>&1) bytes"
      ;;
    none) ((elapsed >= ${tone_ms[$scenario]} * 95 / 100)) || fail "tones cut short: ${elapsed} ms" ;;
  esac
}
# The outputs of a run stopped by the operating system: nothing kept.
untouched() {
  local path=${audio#*:}
  [[ $output == trace || $output == file || $output == midi ]] || return
  if ((old)); then
    [[ $(cat "$path") == "old contents" ]] || fail "the old $output file was changed"
  else
    [[ -e $path ]] && fail "an aborted $output file was left"
  fi
}

# Cases that must be met in every run of this script, then random ones:
# signal output phase keyboard old-file delay-ms l
directed=(
  "INT silent banner 1 0 - 0"
  "TERM silent banner 0 0 - 0"
  "HUP silent banner 0 0 - 0"
  "QUIT silent banner 1 0 - 0"
  "INT trace banner 0 1 - 1"
  "TERM trace banner 0 1 - 0"
  "INT none random 1 0 300 0"
  "INT none random 0 0 500 1"
  "TERM none random 0 0 300 0"
  "HUP none random 0 0 400 1"
  "QUIT none random 0 0 200 0"
  "TERM file random 0 1 150 0"
  "INT file random 0 1 150 0"
  "TERM none held 0 0 - 0"
  "QUIT trace held 0 1 - 0"
  "TERM midi held 0 1 - 1"
  "INT midi banner 0 1 - 1"
)

started=$(date +%s)
for ((run = 1; run <= runs; run++)); do
  if (($(date +%s) - started > time_budget)); then
    echo "signals: time budget spent after $total runs"
    break
  fi
  dir="$work/run$run"
  mkdir -p "$dir"
  if ((run <= ${#directed[@]})); then
    read -r signal output phase keyboard old_wanted delay l <<<"${directed[run - 1]}"
  else
    signals=(INT TERM HUP QUIT)
    signal=${signals[RANDOM % 4]}
    outputs=(none none trace file silent midi)
    output=${outputs[RANDOM % 6]}
    l=$((RANDOM % 2))
    phase=random
    ((RANDOM % 3 == 0)) && phase=banner
    keyboard=0
    [[ $signal == INT || $signal == QUIT ]] && ((RANDOM % 2 == 0)) && keyboard=1
    old_wanted=$((RANDOM % 2))
    delay=-
  fi
  old=0
  case $output in
    none) n=7 audio=none run_ms=${tone_ms["7 $l"]} ;;
    silent) n=-1 audio=none run_ms=100 ;;  # no tone at all
    trace) n=10000 audio="trace:$dir/out.trace" run_ms=100 ;;
    file) n=10000 audio="file,rate=8000:$dir/out.wav" run_ms=800 ;;
    midi) n=10000 audio="file:$dir/out.mid" run_ms=100 ;;
  esac
  if [[ $output == trace || $output == file || $output == midi ]] && ((old_wanted)); then
    old=1
    echo "old contents" >"${audio#*:}"
  fi
  description="SIG$signal $phase output=$output n=$n l=$l keyboard=$keyboard old=$old"
  {
    echo "binary=$(printf '%q' "$binary")"
    echo "audio=$(printf '%q' "$audio")"
    echo "args=(${example[*]} $n 9.42477 $l)"
  } >"$dir/command.sh"

  tm new-session -d -s "r$run" -x 80 -y 25 "bash $(printf '%q' "$work/pane.sh") $(printf '%q' "$dir")"
  wait_for "$dir/up" 5000 || { failures+=("run $run: the pane did not start"); continue; }
  [[ $phase != random ]] && { tm send-keys -t "r$run" C-s; sleep 0.1; }
  touch "$dir/go"
  wait_for "$dir/pid" 5000 && pid=$(cat "$dir/pid")
  ok=1
  if ! wait_ready "$pid"; then
    fail "the program did not come up"
  else
    ready=$(now_ms)
    if [[ $phase == random ]]; then
      [[ $delay == - ]] && delay=$((RANDOM % (run_ms * 12 / 10 + 50)))
      sleep_ms "$delay"
    else
      sleep 0.05
    fi
    sent_at=$(now_ms)
    sent=0
    if [[ ! -e $dir/rc ]] && kill -0 "$pid" 2>/dev/null; then
      sent=1
      if ((keyboard)); then
        key=C-c
        [[ $signal == QUIT ]] && key='C-\'
        tm send-keys -t "r$run" "$key"
      else
        kill -s "$signal" "$pid"
      fi
    fi
    if [[ $phase == held ]] && ! wait_for "$dir/rc" 2000; then
      fail "SIG$signal did not end the run in 2 s while the terminal held its output (Ctrl-S)"
    fi
    if [[ $phase != random ]]; then
      sleep 0.1
      sent_at=$(now_ms)  # output goes on from here
      tm send-keys -t "r$run" C-q
    fi
    if ! wait_for "$dir/rc" $((run_ms + 10000)); then
      fail "still running 10 s after the signal"
      kill -KILL "$pid" 2>/dev/null
      wait_for "$dir/rc" 2000
    fi
  fi
  ended=$(now_ms)
  screen=$(tm capture-pane -p -t "r$run")
  tm kill-session -t "r$run"
  rc=$(cat "$dir/rc" 2>/dev/null || echo none)

  if ((ok)); then
    [[ $(cat "$dir/stty.before") == $(cat "$dir/stty.after" 2>/dev/null) ]] ||
      fail "terminal settings changed: $(cat "$dir/stty.before") -> $(cat "$dir/stty.after")"
    [[ -s $dir/stdout ]] && fail "standard output: $(head -c 200 "$dir/stdout")"
    leftovers=$(find "$dir" -name '*.tmp')
    [[ -n $leftovers ]] && fail "temporary files left: $leftovers"
    banner_done=0
    grep -q 'e.g.: pelnoro' <<<"$screen" && banner_done=1
    caret=0
    grep -q '\^C' <<<"$screen" && caret=1
    elapsed=$((ended - ready))
    scenario="$n $l"
    if ((sent == 0)); then
      [[ $rc == 0 ]] || fail "exit code $rc for a run that ended before the signal"
      complete
    elif [[ $signal == INT ]]; then
      if [[ $rc == 255 ]]; then
        ((caret)) || fail "no ^C on the screen"
        if ((banner_done)) && [[ $output != silent ]]; then complete; fi
        if ((!banner_done)) && [[ $output == trace && -e $dir/out.trace ]]; then
          grep -q ' tone ' "$dir/out.trace" && fail "tones played after a break in the banner"
        fi
      elif [[ $rc == 0 ]]; then
        # Only a break that came after the whole run may go unnoticed.
        ((caret)) && fail "^C shown but exit code 0"
        complete
        [[ $output == none ]] && ((sent_at - ready < ${tone_ms[$scenario]} * 95 / 100)) &&
          fail "break during the tones ignored"
      else
        fail "exit code $rc after SIGINT"
      fi
    else
      ((caret)) && fail "^C shown for SIG$signal"
      [[ -s $dir/stderr ]] && fail "standard error: $(head -c 200 "$dir/stderr")"
      if [[ $rc == 255 ]]; then
        ((ended - sent_at <= 1000)) || fail "SIG$signal took $((ended - sent_at)) ms to end the run"
        untouched
      elif [[ $rc == 0 ]]; then
        # Only a signal after the last tone, and then everything must be kept.
        complete
        [[ $output == none ]] && ((sent_at - ready < ${tone_ms[$scenario]} * 95 / 100)) &&
          fail "SIG$signal during the tones ignored"
        [[ $output == silent || $phase != random ]] && fail "SIG$signal ignored (exit code 0)"
      else
        fail "exit code $rc after SIG$signal"
      fi
    fi
  fi
  total=$((total + 1))
  key="SIG$signal/$output/$phase -> $rc"
  ((sent)) || key+=" (ended before the signal)"
  count[$key]=$((${count[$key]:-0} + 1))
  if ((ok)); then passed=$((passed + 1)); else echo "FAIL ${failures[-1]}"; fi
done

echo "signals: per case (signal/output/phase -> exit code):"
while read -r key; do
  printf '  %-64s %d\n' "$key" "${count[$key]}"
done < <(printf '%s\n' "${!count[@]}" | sort)
echo "signals: $passed of $total runs passed (seed $seed), ${#failures[@]} failed"
for f in "${failures[@]}"; do echo "  $f"; done
((${#failures[@]} == 0 && total > 0))
