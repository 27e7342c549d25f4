#!/usr/bin/env bash
# Playback on a machine without a sound server, side by side with aplay: a
# virtual PC (tests/vm/vm.sh) with an HDA card behind ALSA's software mixer
# (dmix, 48000 Hz), pelnoro's default output (auto, which finds no sound
# server and plays through ALSA) and aplay playing pelnoro's own WAV render
# of the banner's example, one after another, RUNS times each, in one boot
# per processor count. For each player:
#   CPU      processor time (user + system) over wall time, whole runs;
#   first    program start to the first sound in the recording: a silent
#            client keeps the card running for the whole boot, so the
#            card's position at each start places it in the recording;
#   dropouts runs with a stretch of 1 ms or more of digital silence between
#            their first and last sound, and every tone at its pitch and in
#            its place (tests/vm/sound.py) for pelnoro's.
# The emulated machine is slow (TCG), which inflates both players alike. Its
# clock follows the host's here (vm.sh --host-clock), so that the figures
# stay comparable with those measured so far.
# Usage: bench/measure_alsa_vm.sh [PELNORO_BINARY]
#   RUNS=10, SMP="1 2" (guest processors, one boot each), CPU=max (qemu's
#   processor model: one with RDRAND, so the guest's random pool is seeded
#   at boot as on real hardware; CPU= keeps qemu's default)
set -euo pipefail

binary=$(realpath "${1:-build/release/pelnoro}")
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-10}
smps=${SMP:-1 2}
cpu=${CPU-max}
args=(1 -1.1 1 1 1 6 100 9.42477 0)
"$root/scripts/install-deps.sh" --bench
cache=$root/build/vm-cache
"$root/tests/vm/vm.sh" fetch "$cache"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
PELNORO_AUDIO=file:"$dir/banner.wav" "$binary" "${args[@]}" 2>/dev/null
PELNORO_AUDIO=trace:"$dir/banner.txt" "$binary" "${args[@]}" 2>/dev/null

# In the guest: the silent client, then each run with the card's position
# (frames played since it started) at its start and its times.
cat >"$dir/runs.sh" <<GUEST
#!/bin/sh
aplay -q -t raw -f S16_LE -r 48000 -c 2 /dev/zero 2>/dev/null &
keeper=\$!
sleep 2
i=0
while [ \$i -lt $runs ]; do
  for who in pelnoro aplay; do
    at=\$(awk '/^hw_ptr/ { print \$NF }' /proc/asound/card0/pcm0p/sub0/status)
    if [ \$who = pelnoro ]; then
      time -f '%e %U %S' -o /out/time pelnoro ${args[*]} 2>/out/err
    else
      time -f '%e %U %S' -o /out/time aplay -q /banner.wav 2>/out/err
    fi
    echo "\$who \$at \$(tail -n1 /out/time) \$(wc -l </out/err)" >>/out/runs
    sleep 1
  done
  i=\$((i + 1))
done
kill \$keeper
GUEST

for smp in $smps; do
  out=$dir/vm-$smp
  "$root/tests/vm/vm.sh" run "$cache" "$out" --card --host-clock --smp "$smp" ${cpu:+--cpu "$cpu"} \
    --timeout $((60 + runs * 40)) --add "$binary=/usr/bin/pelnoro" --add "$dir/banner.wav=/banner.wav" \
    --add "$dir/runs.sh=/runs.sh" -- sh /runs.sh
  echo "== $smp guest processor(s), $runs runs each; qemu -cpu ${cpu:-default}"
  ROOT=$root python3 - "$out/sound.wav" "$out/files/runs" "$dir/banner.txt" "$dir/banner.wav" <<'PY'
import statistics, sys, wave, struct, tempfile, os
sys.path.insert(0, os.path.join(os.environ.get("ROOT", "."), "tests", "vm"))
import sound
wav_path, runs_path, trace_path, render_path = sys.argv[1:5]
rate, samples = sound.read_wav(wav_path)
tones = sound.tones_of_trace(open(trace_path).read())
runs = [line.split() for line in open(runs_path) if line.strip()]
ends = [int(r[1]) for r in runs[1:]] + [len(samples)]
table = {}
for (who, at, wall, user, system, warnings), end in zip(runs, ends):
    at = int(at)
    part = samples[at:end]
    moving = [i for i in range(1, len(part)) if part[i] != part[i - 1]]
    row = table.setdefault(who, {"cpu": [], "first": [], "drop": 0, "bad": 0, "warn": 0})
    row["cpu"].append((float(user) + float(system)) / float(wall))
    row["warn"] += int(warnings) > 0
    # Each run's first sound by its round, None where it made none.
    row.setdefault("by_round", []).append((moving[0] - 1) / rate * 1000 if moving else None)
    if not moving:
        row["bad"] += 1
        continue
    row["first"].append(row["by_round"][-1])
    with tempfile.NamedTemporaryFile(suffix=".wav") as f:
        with wave.open(f.name, "wb") as w:
            w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
            w.writeframes(struct.pack(f"<{len(part)}h", *part))
        failures, figures = sound.check(f.name, tones, dropouts=True)
    if any(x.startswith("dropout") for x in failures):
        row["drop"] += 1
    if who == "pelnoro" and any(not x.startswith("dropout") for x in failures):
        row["bad"] += 1
        print("  pelnoro:", "; ".join(failures))
print(f"  {'player':8} {'CPU/wall median (range)':28} {'first sound ms median (range)':32} dropouts  wrong  warned")
for who, row in table.items():
    c, fs = row["cpu"], row["first"] or [float("nan")]
    print(f"  {who:8} {statistics.median(c)*100:6.2f} % ({min(c)*100:.2f} - {max(c)*100:.2f})"
          f"{'':7} {statistics.median(fs):7.1f} ({min(fs):.1f} - {max(fs):.1f}){'':12}"
          f" {row['drop']}/{len(c)}      {row['bad']}      {row['warn']}")
# The guest's timing varies from run to run far more than the players
# differ: each pelnoro run is also set against the aplay run after it.
pairs = [p - a for p, a in zip(table.get("pelnoro", {}).get("by_round", []),
                                table.get("aplay", {}).get("by_round", []))
         if p is not None and a is not None]
if pairs:
    print(f"  first sound, pelnoro - aplay, run by run: median {statistics.median(pairs):.1f} ms"
          f" ({min(pairs):.1f} - {max(pairs):.1f})")
PY
done
