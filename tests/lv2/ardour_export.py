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
instrument (mda JX10 too), and dies of it ("free(): invalid size",
"corrupted size vs. prev_size", a segmentation fault in free()), nearly
always while it tears the export and the session down: in about one export
of ten on the development machine. It runs under gdb, so that a death by a
signal comes with the backtrace of the thread it struck. The script says
"export written" as soon as the export is done; a death after that is
reported and the export checked as written, as everything this test looks
at is in it. A death before it with no frame of the plugin's in that
backtrace (seen in Ardour's export graph being reset, before the WAV's
header was written) means that the DAW could not be tried this time:
reported with the backtrace, and the test skipped (exit code 77) when no
export could be checked at all. A death in the plugin's own code, or any
other end before the export, fails (without gdb, any death before it)."""
import os
import re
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
# Exports that ardour7-lua died on, of its own fault, before writing them.
aborted = []
# Where gdb is, it runs ardour7-lua (a shell script that executes Ardour's
# Lua session), and on a fatal signal prints the backtrace of the thread it
# struck; the signals Ardour uses for itself pass.
GDB = shutil.which("gdb")
GDB_COMMANDS = ["set pagination off", "set confirm off", "handle SIGPIPE SIGUSR1 SIGUSR2 nostop noprint pass",
                "run", "echo \\n--- the thread the signal struck ---\\n", "bt 40"]
SKIPPED = 77


def ardour_command(script_args):
    command = ["ardour7-lua", *script_args]
    if not GDB:
        return command
    gdb = [GDB, "-q", "-batch", "-nx"]
    for line in GDB_COMMANDS:
        gdb += ["-ex", line]
    return gdb + ["--args", "/bin/sh", shutil.which("ardour7-lua"), *script_args]


def ended(log, returncode):
    """How ardour7-lua ended: (signal name or None, backtrace of the thread
    it struck, exit code when it exited)."""
    if not GDB:
        return (f"signal {-returncode}" if returncode < 0 else None), "", returncode
    struck = re.search(r"received signal (SIG\w+)", log)
    if struck:
        return struck.group(1), log.split("--- the thread the signal struck ---", 1)[-1], None
    code = re.search(r"\[Inferior \d+ \(process \d+\) exited (normally|with code (\d+))\]", log)
    return None, "", (0 if code and code.group(1) == "normally" else int(code.group(2)) if code else -1)


def check(condition, message):
    if not condition:
        failures.append(message)


def export(procs, scratch, name, tempo):
    """The WAV of one session, or None."""
    session, out = os.path.join(scratch, f"session-{name}"), os.path.join(scratch, f"export-{name}")
    os.makedirs(out)
    procs.env["PELNORO_CONTROLS"] = " ".join(ARGS + [str(v) for v in
                                                     (PITCH, tempo, NOTE_OFF, SPEAKER, VOLUME)])
    ardour = procs.start(f"ardour-{name}", ardour_command([os.path.join(HERE, "ardour", "export_note.lua"),
                                                            session, out, str(EXPORT_S)]))
    try:
        ardour.wait(ARDOUR_LIMIT_S)
    except subprocess.TimeoutExpired:
        procs.stop(ardour)
        failures.append(f"{name}: ardour7-lua still running after {ARDOUR_LIMIT_S} s")
        return None
    wav = os.path.join(out, "pelnoro.wav")
    log = procs.log(f"ardour-{name}")
    written = "export written" in log
    signal_name, backtrace, code = ended(log, ardour.returncode)
    if signal_name and written and os.path.exists(wav):
        print(f"{name}: ardour7-lua died of {signal_name} after writing its export "
              f"(its own fault in tearing down); the export is checked as written")
        return wav
    if signal_name and backtrace and not re.search(r"pelnoro\.so|pelnoro::", backtrace):
        print(f"{name}: ardour7-lua died of {signal_name} before its export was written, in its own "
              f"code:{backtrace[:1500]}")
        aborted.append(name)
        return None
    if code != 0 or not os.path.exists(wav):
        how = f"died of {signal_name}" if signal_name else f"ended with {code}"
        failures.append(f"{name}: ardour7-lua {how} and {'a' if os.path.exists(wav) else 'no'} WAV:\n"
                        f"{log[-1500:]}")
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
        print("SKIPPED: ardour7-lua died of its own fault before both exports")
        return SKIPPED
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
