#!/usr/bin/python3
"""The instrument in a DAW, headless: ardour7-lua on the "None (Dummy)"
backend makes a session with a MIDI track whose instrument is the plugin
(by URI), plays one note into it from a Lua DSP note generator
(ardour/pelnoro_test_note.lua: Ardour 7.3's Lua cannot make a MIDI region)
and exports the session's first seconds as WAV (ardour/export_note.lua).

  ardour_export.py PELNORO_BINARY LV2_DIR

Key 72 with Pitch "by key" plays the program's own pitches: the export's
sound starts at the note's sample, its tones have the trace's pitches and
places, and it ends at the note-off (gate). With Tempo "host" at Ardour's
default 120 BPM every tone lasts 100 / 120 of the trace's.

Ardour runs with a home, configuration and cache of its own, under a time
limit, and dies with this script.

Ardour 7.3's ardour7-lua corrupts its heap now and then in a session with
a MIDI track and an LV2 instrument on the dummy backend, whatever the
instrument (mda JX10 too), and aborts ("free(): invalid size", "corrupted
size vs. prev_size", a segmentation fault) while it tears the export and
the session down: in about one export of ten on the development machine,
nearly always after the export had been written whole. The script says
"export written" as soon as the export is done; an abort after that is
reported and the export checked as written, as everything this test looks
at is in it. An abort before it on glibc's word that the heap is corrupt
(seen once, under the load of a whole suite) means that the DAW could not
be tried this time: reported, and the test skipped (exit code 77) when no
export could be checked at all. Any other end before the export fails."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tones  # noqa: E402
from children import Processes, verdict  # noqa: E402

ARGS = "1 -1.1 1 1 1 6 100 9.42477 0".split()
RATE = 48000
# As in ardour/pelnoro_test_note.lua.
NOTE_ON, NOTE_FRAMES = 48000, 29760
EXPORT_S = 2
# Pitch by key (0), the ideal speaker, volume 0 dB, gate.
PITCH, NOTE_OFF, SPEAKER, VOLUME = 0, 0, 0, 0
ONSET_MS = 3
PITCH_TOLERANCE = 0.002
ARDOUR_LIMIT_S = 120

failures = []
# Exports that ardour7-lua aborted on before writing them, on glibc's word
# that its heap is corrupt.
aborted = []
# glibc's words when it finds the heap corrupt.
HEAP_FAULTS = ("free(): ", "corrupted size", "corrupted double-linked", "malloc(): ", "double free")
SKIPPED = 77


def check(condition, message):
    if not condition:
        failures.append(message)


def export(procs, scratch, name, tempo):
    """The WAV of one session, or None."""
    session, out = os.path.join(scratch, f"session-{name}"), os.path.join(scratch, f"export-{name}")
    os.makedirs(out)
    procs.env["PELNORO_CONTROLS"] = " ".join(ARGS + [str(v) for v in
                                                     (PITCH, tempo, NOTE_OFF, SPEAKER, VOLUME)])
    ardour = procs.start(f"ardour-{name}", ["ardour7-lua", os.path.join(HERE, "ardour", "export_note.lua"),
                                            session, out, str(EXPORT_S)])
    try:
        ardour.wait(ARDOUR_LIMIT_S)
    except subprocess.TimeoutExpired:
        procs.stop(ardour)
        failures.append(f"{name}: ardour7-lua still running after {ARDOUR_LIMIT_S} s")
        return None
    wav = os.path.join(out, "pelnoro.wav")
    written = "export written" in procs.log(f"ardour-{name}")
    if ardour.returncode != 0 and written and os.path.exists(wav):
        print(f"{name}: ardour7-lua ended with {ardour.returncode} after writing its export "
              f"(its own fault in tearing down); the export is checked as written")
        return wav
    log = procs.log(f"ardour-{name}")
    if ardour.returncode < 0 and not written and any(fault in log for fault in HEAP_FAULTS):
        print(f"{name}: ardour7-lua aborted before its export, its heap corrupt "
              f"(signal {-ardour.returncode}):\n{log[-600:]}")
        aborted.append(name)
        return None
    if ardour.returncode != 0 or not os.path.exists(wav):
        failures.append(f"{name}: ardour7-lua ended with {ardour.returncode} and "
                        f"{'a' if os.path.exists(wav) else 'no'} WAV:\n"
                        f"{procs.log(f'ardour-{name}')[-1500:]}")
        return None
    return wav


def check_export(name, wav, expected):
    rate, samples = tones.read_wav(wav)
    check(rate == RATE, f"{name}: exported at {rate} Hz")
    starts = tones.sound_starts(samples, rate)
    check(len(starts) == 1, f"{name}: sound starts at {starts}, not once")
    if not starts:
        return
    start = starts[0]
    check(abs(start - NOTE_ON) <= rate // 1000,
          f"{name}: sound starts at sample {start}, not at the note's {NOTE_ON}")
    failures.extend(f"{name}: {problem}" for problem in
                    tones.check_tones(samples, rate, start, expected, ONSET_MS, PITCH_TOLERANCE))
    last = max(i for i, x in enumerate(samples) if abs(x) >= 0.01)
    end = NOTE_ON + NOTE_FRAMES
    check(abs(last + 1 - end) <= 2 * rate // 1000,
          f"{name}: sound ends at sample {last + 1}, not at the note-off's {end}")


def main():
    binary, lv2_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: sys.exit("ardour_export.py: stopped by a signal"))
    traced = tones.trace(binary, ARGS)
    note_ms = NOTE_FRAMES * 1000 / RATE
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as scratch:
        home = os.path.join(scratch, "home")
        config = os.path.join(home, ".config", "ardour7")
        for folder, names in (("scripts", ["pelnoro_test_note.lua"]),
                              ("export", ["pelnoro-test.format", "pelnoro-test.preset"])):
            os.makedirs(os.path.join(config, folder))
            for name in names:
                shutil.copy(os.path.join(HERE, "ardour", name), os.path.join(config, folder))
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), LV2_PATH=lv2_dir)
        procs = Processes(env, scratch)
        try:
            for name, tempo, scale in (("program-tempo", 0, 1), ("host-tempo", 1, 100 / 120)):
                wav = export(procs, scratch, name, tempo)
                if wav:
                    check_export(name, wav, tones.scaled(traced, scale, note_ms))
        finally:
            procs.stop_all()
    print(f"ardour7-lua exports: {time.monotonic() - started:.1f} s")
    if not failures and len(aborted) == 2:
        print("SKIPPED: ardour7-lua aborted before both exports, its own heap corrupt")
        return SKIPPED
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
