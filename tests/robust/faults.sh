#!/usr/bin/env bash
# The sound output meets a hostile file system: a folder that cannot be
# written, a missing folder, a disk that fills up in the middle of the run, a
# full device and a null device as the target. Each time: exit code 2, one
# clear message on standard error, nothing on standard output, any existing
# file unchanged and no temporary file left behind; a device stays a device.
# Last, a closed standard stream must not let the trace take its place.
#   faults.sh PELNORO_BINARY
# Cases that need root (mounts, device nodes) are skipped without it, and
# fail instead under PELNORO_REQUIRE_ROOT_CASES=1 (as CI sets it).
set -u
binary=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/pelnoro-faults-XXXXXX")
mounts=()
cleanup() {
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
  chmod -R u+w "$work" 2>/dev/null  # the unwritable folder, without root
  rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0 skipped=0
failures=()
note_skip() {
  if [[ -n ${PELNORO_REQUIRE_ROOT_CASES:-} ]]; then
    failed=$((failed + 1))
    failures+=("cannot run, and PELNORO_REQUIRE_ROOT_CASES is set: $*")
    echo "  FAIL (cannot run): $*"
  else
    echo "  skip: $*"
    skipped=$((skipped + 1))
  fi
}

# run_case NAME AUDIO EXPECTED_RC N [MESSAGE_PATTERN]: runs the example with
# n = N without a terminal and checks the common rules.
run_case() {
  local name=$1 audio=$2 expected=$3 n=$4 pattern=${5:-}
  local out="$work/$name.out" err="$work/$name.err" rc=0
  PELNORO_AUDIO=$audio timeout 60 setsid -w "$binary" 1 -1.1 1 1 1 6 "$n" 9.42477 0 \
    </dev/null >"$out" 2>"$err" || rc=$?
  local problems=()
  [[ $rc == "$expected" ]] || problems+=("exit code $rc, expected $expected")
  [[ -s $out ]] && problems+=("standard output: $(head -c 200 "$out")")
  if [[ $expected != 0 ]]; then
    # The banner goes to standard error too when there is no terminal; the
    # message is the line naming the output.
    local messages
    messages=$(grep -c '^pelnoro: ' "$err")
    [[ $messages == 1 ]] || problems+=("$messages messages on standard error, expected 1")
    [[ -n $pattern ]] && ! grep -q -- "$pattern" "$err" &&
      problems+=("message lacks '$pattern': $(grep '^pelnoro: ' "$err")")
  fi
  if ((${#problems[@]})); then
    failed=$((failed + 1))
    failures+=("$name: ${problems[*]}")
    echo "  FAIL $name: ${problems[*]}"
  else
    passed=$((passed + 1))
    echo "  ok   $name: exit $rc; $(grep -m1 '^pelnoro: ' "$err" || echo 'no message')"
  fi
}

# check NAME CONDITION-DESCRIPTION COMMAND...: an extra assertion.
check() {
  local name=$1 what=$2
  shift 2
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name: $what")
    echo "  FAIL $name: $what"
  fi
}
no_temporaries() { [[ -z $(find "$1" -name '*.tmp' 2>/dev/null) ]]; }
same_file() { cmp -s "$1" "$2"; }
absent() { [[ ! -e $1 ]]; }
is_char_device() { [[ -c $1 ]]; }

echo "$(printf 'old contents\n')" >"$work/old"

echo "faults: a folder that does not exist"
run_case missing-folder "file:$work/no/such/folder/out.wav" 2 3 "$work/no/such/folder"
run_case missing-folder-trace "trace:$work/no/such/folder/out.trace" 2 3 "$work/no/such/folder"

echo "faults: a folder that cannot be written"
locked="$work/locked"
mkdir -p "$locked"
cp "$work/old" "$locked/out.wav"
cp "$work/old" "$locked/out.trace"
if [[ $(id -u) != 0 ]]; then
  chmod 555 "$locked"
  can_lock=1
elif mount -t tmpfs -o size=64k tmpfs "$locked" 2>/dev/null; then
  mounts+=("$locked")
  cp "$work/old" "$locked/out.wav"
  cp "$work/old" "$locked/out.trace"
  mount -o remount,ro "$locked" && can_lock=1 || can_lock=0
else
  can_lock=0
fi
if ((can_lock)); then
  run_case unwritable-folder "file:$locked/out.wav" 2 3 "$locked"
  check unwritable-folder "the existing file is unchanged" same_file "$work/old" "$locked/out.wav"
  run_case unwritable-folder-trace "trace:$locked/out.trace" 2 3 "$locked"
  check unwritable-folder-trace "the existing trace is unchanged" same_file "$work/old" \
    "$locked/out.trace"
  run_case unwritable-folder-new "file:$locked/new.wav" 2 3 "$locked"
  check unwritable-folder-new "no file is created" absent "$locked/new.wav"
else
  note_skip "cannot make a folder unwritable here (no mount as root)"
fi

echo "faults: the disk fills up during the run"
small="$work/small"
mkdir -p "$small"
if [[ $(id -u) == 0 ]] && mount -t tmpfs -o size=64k tmpfs "$small" 2>/dev/null; then
  mounts+=("$small")
  cp "$work/old" "$small/out.wav"
  cp "$work/old" "$small/out.trace"
  # 10001 tones: a 24 MB sound file and a trace of about 200 kB.
  run_case disk-full-file "file,rate=8000:$small/out.wav" 2 10000 "No space left"
  check disk-full-file "the existing file is unchanged" same_file "$work/old" "$small/out.wav"
  check disk-full-file "no temporary file is left" no_temporaries "$small"
  run_case disk-full-trace "trace:$small/out.trace" 2 10000 "No space left"
  check disk-full-trace "the existing trace is unchanged" same_file "$work/old" "$small/out.trace"
  check disk-full-trace "no temporary file is left" no_temporaries "$small"
  run_case disk-full-new "trace:$small/new.trace" 2 10000 "No space left"
  check disk-full-new "no file is left" absent "$small/new.trace"
  used=$(du -sk "$small" | cut -f1)
  check disk-full "the space is given back (${used} kB used)" test "$used" -le 8
  # What fits still works.
  run_case small-trace-fits "trace:$small/fits.trace" 0 20
  check small-trace-fits "the trace ends with the speaker off" \
    test "$(tail -n 1 "$small/fits.trace")" = "3150 off"
else
  note_skip "no small tmpfs (mount -t tmpfs needs root)"
fi

echo "faults: a device as the target"
devices="$work/devices"
mkdir -p "$devices"
# Nodes of our own with the numbers of the full and the null device, so that
# nothing under /dev is ever at risk.
if [[ $(id -u) == 0 ]] && mknod "$devices/full.wav" c 1 7 2>/dev/null &&
  mknod "$devices/full.trace" c 1 7 && mknod "$devices/null.trace" c 1 3; then
  run_case full-device-file "file:$devices/full.wav" 2 3 "$devices/full.wav"
  check full-device-file "the device is still a device" is_char_device "$devices/full.wav"
  run_case full-device-trace "trace:$devices/full.trace" 2 3 "$devices/full.trace"
  check full-device-trace "the device is still a device" is_char_device "$devices/full.trace"
  # Writing into the null device is fine; replacing it is not.
  rc=0
  PELNORO_AUDIO="trace:$devices/null.trace" timeout 60 setsid -w "$binary" 1 1 1 1 1 1 3 9 0 \
    </dev/null >/dev/null 2>&1 || rc=$?
  check null-device-trace "the device is still a device (exit code $rc)" \
    is_char_device "$devices/null.trace"
  check null-device-trace "no temporary file is left" no_temporaries "$devices"
else
  note_skip "device nodes need root"
fi

echo "faults: standard streams closed"
# A closed standard stream must not lend its number to the output file: the
# banner (standard error without a terminal) or the error line would land in
# the trace.
well_formed_trace() { ! grep -qvE '^[0-9]+ (tone [0-9]+|off)$' "$1" && [[ -s $1 ]]; }
for stream in 0 1 2; do
  trace="$work/closed-$stream.trace"
  PELNORO_AUDIO="trace:$trace" timeout 60 setsid -w bash -c \
    'exec "$0" 1 1 1 1 1 1 3 9 0 '"$stream"'>&-' "$binary" </dev/null >/dev/null 2>&1
  check "closed-fd-$stream" "the trace holds only speaker calls: $(grep -vE '^[0-9]+ (tone [0-9]+|off)$' "$trace" | head -c 120)" \
    well_formed_trace "$trace"
done

echo "faults: $passed checks passed, $failed failed, $skipped groups skipped"
for f in "${failures[@]}"; do echo "  $f"; done
((failed == 0))
