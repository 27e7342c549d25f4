#!/usr/bin/python3
"""The MIDI file of a run, read back by an independent parser (mido) and set
against the trace of the same run: every tone's onset and length to the
millisecond, its note and bend within a fortieth of a cent of the frequency
the speaker sounds, rests where the tones are silent or above the top note;
the file's start and its length, over silences long enough for times of
three bytes; and an existing file left alone by a run that fails.
  check_midi.py PELNORO_BINARY"""
import math
import os
import subprocess
import sys
import tempfile

import mido

TIMER_INPUT_HZ = 1193181
HIGHEST_SILENT_HZ = 18
TOP_NOTE = 127
BEND_RANGE_CENTS = 200
# What the writer promises (sound/midi.h): a fortieth of a cent; a step of
# the bend is 200 / 8192 cents and rounding to the nearest keeps within half
# of it. The margin is the two sides' own rounding of the logarithm and of
# the sums in doubles, some 1e-12 cents.
CENTS_TOLERANCE = 1 / 40 + 1e-9

CASES = [
    ("the banner example", "1 -1.1 1 1 1 6 100 9.42477 0", 0),
    ("arctangent lengths", "1 -1.1 1 1 1 6 100 9.42477 1", 0),
    ("silent, lowest and too high tones", "0 0 0 -10 -10.25 1300 2 3 0", 0),
    ("high and low tones", "0.5 0.25 -1 7 -300 350 60 400 1", 0),
    ("tones across the range", "-1 0.5 0.5 -9.6 -9.8 300 60 400 0", 0),
    ("error 207 after one tone", "0 0 0 1 1e8 1 2 3 0", 207),
    # 30.15 s of silence: the end of the track 30150 ms after its start.
    ("a silent run", "0 0 1 -10.1 -10.1 -10.1 200 20 0", 0),
    # Silent for 24.15 s, then tones: the first note 24150 ms after the start.
    ("a long silence, then tones", "0 0 0.9999 -10.2 -10.2 -10.2 200 20 0", 0),
]

failures = []
# The longest time between two events in the files read.
longest_time = 0


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(binary, args, audio):
    env = dict(os.environ, PELNORO_AUDIO=audio)
    return subprocess.run([binary, *args], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def cents_of(hz):
    """The sounding frequency of a tone request, in cents above MIDI note 0."""
    sounding = TIMER_INPUT_HZ / (TIMER_INPUT_HZ // hz)
    return 6900 + 1200 * math.log2(sounding / 440)


def expected_notes(trace):
    """(onset, length, cents) of every tone that sounds; the rests' count."""
    calls = []
    for line in trace.splitlines():
        fields = line.split()
        calls.append((int(fields[0]), int(fields[2]) if fields[1] == "tone" else None))
    notes, rests = [], {"silent": 0, "above the top note": 0}
    for (at, hz), (next_at, _) in zip(calls, calls[1:]):
        if hz is None or next_at == at:
            continue
        if hz <= HIGHEST_SILENT_HZ:
            rests["silent"] += 1
        elif round(cents_of(hz) / 100) > TOP_NOTE:
            rests["above the top note"] += 1
        else:
            notes.append((at, next_at - at, cents_of(hz)))
    return notes, rests, calls[-1][0] if calls else 0


def read_midi(path):
    midi = mido.MidiFile(path)
    header = {"type": midi.type, "tracks": len(midi.tracks), "ticks": midi.ticks_per_beat}
    global longest_time
    now, bend, sounding = 0, 0, {}
    notes, start, controls = [], [], []
    for message in midi.tracks[0]:
        now += message.time
        longest_time = max(longest_time, message.time)
        if message.type == "pitchwheel":
            bend = message.pitch
        elif message.type == "note_on" and message.velocity > 0:
            check(not sounding, f"{path}: a note starts at {now} ms while another sounds")
            sounding[message.note] = (now, message.note * 100 + bend * BEND_RANGE_CENTS / 8192)
        elif message.type in ("note_off", "note_on"):
            onset, cents = sounding.pop(message.note)
            notes.append((onset, now - onset, cents))
        elif message.type == "control_change":
            controls.append((message.control, message.value))
        if not notes and not sounding:
            start.append(message)
    return header, notes, start, controls, now


def check_case(binary, scratch, name, tail, exit_code):
    args = tail.split()
    trace_path = os.path.join(scratch, "run.txt")
    midi_path = os.path.join(scratch, "run.mid")
    traced = run(binary, args, f"trace:{trace_path}")
    played = run(binary, args, f"file:{midi_path}")
    check(traced.returncode == exit_code and played.returncode == exit_code,
          f"{name}: exit codes {traced.returncode}, {played.returncode}, not {exit_code}")
    with open(trace_path) as f:
        expected, rests, end_ms = expected_notes(f.read())
    header, notes, start, controls, length = read_midi(midi_path)
    check(header == {"type": 0, "tracks": 1, "ticks": 500}, f"{name}: header {header}")
    check(length == end_ms, f"{name}: the track ends at {length} ms, the run at {end_ms}")

    names = [m.name for m in start if m.type == "track_name"]
    check(names == [" ".join(["pelnoro", *args])], f"{name}: track name {names}")
    tempos = [m.tempo for m in start if m.type == "set_tempo"]
    check(tempos == [500000], f"{name}: tempo {tempos}: 500 ticks a quarter at 120 bpm is 1 ms a tick")
    programs = [m.program for m in start if m.type == "program_change"]
    check(programs == [80], f"{name}: programs {programs}, not the square lead")
    rpn = [(m.control, m.value) for m in start if m.type == "control_change"]
    check(rpn[:4] == [(101, 0), (100, 0), (6, 2), (38, 0)],
          f"{name}: the bend range is not set to 2 semitones by RPN 0: {rpn}")

    check(len(notes) == len(expected), f"{name}: {len(notes)} notes, the trace has {len(expected)}")
    for k, ((onset, ms, cents), (want_onset, want_ms, want_cents)) in enumerate(zip(notes, expected)):
        check((onset, ms) == (want_onset, want_ms),
              f"{name}: note {k} at {onset} ms for {ms} ms, the trace at {want_onset} for {want_ms}")
        check(abs(cents - want_cents) <= CENTS_TOLERANCE,
              f"{name}: note {k} is {cents:.4f} cents, the speaker sounds {want_cents:.4f}")
    return rests


def check_untouched(binary, scratch):
    path = os.path.join(scratch, "kept.mid")
    for audio, why in [(f"file,rate=8000:{path}", "an option a MIDI file does not take"),
                       (f"file,speaker=small:{path}", "a voice for a file without sound"),
                       (f"file,speaker=loud:{path}", "a speaker that is not one")]:
        with open(path, "w") as f:
            f.write("old contents")
        result = run(binary, "1 -1.1 1 1 1 6 100 9.42477 0".split(), audio)
        check(result.returncode == 2, f"{why}: exit code {result.returncode}")
        check(result.stdout == b"", f"{why}: the screen was touched")
        check(result.stderr.count(b"\n") == 1, f"{why}: not one line: {result.stderr!r}")
        with open(path) as f:
            check(f.read() == "old contents", f"{why}: the old file was changed")
    check(sorted(os.listdir(scratch)) == ["kept.mid"], f"left behind: {os.listdir(scratch)}")


def main():
    binary = sys.argv[1]
    rests = {"silent": 0, "above the top note": 0}
    with tempfile.TemporaryDirectory() as scratch:
        for name, tail, exit_code in CASES:
            for kind, count in check_case(binary, scratch, name, tail, exit_code).items():
                rests[kind] += count
    with tempfile.TemporaryDirectory() as scratch:
        check_untouched(binary, scratch)
    # The cases reach both kinds of rest, or the check of rests checks nothing.
    for kind, count in rests.items():
        check(count > 0, f"no tone {kind} in the cases")
    # A time of three bytes: 16384 ms or more between two events.
    check(longest_time >= 0x4000, f"the longest time between events is {longest_time} ms")
    for failure in failures:
        print("FAIL", failure)
    print(f"check_midi: {len(CASES)} runs, rests {rests}, longest time {longest_time} ms, "
          f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
