#!/usr/bin/python3
"""The instrument in a real standalone host: a private JACK server (dummy
backend, no device, no real-time), jalv loading the plugin by URI with the
run's numbers as controls, a looped note from jack_midiseq, the sound
recorded with jack_rec and both MIDI streams with jack_midi_dump.

  jalv_jack.py PELNORO_BINARY LV2_DIR

The server's period is 1024 frames (21 ms): with no real-time scheduling, a
busy machine (CI's two cores running other tests) can keep a client from
its cycle for longer than a 256-frame period's 5 ms, and the cycle's sound
is lost.

1. Tempo "program": every loop's sound starts one loop after the last (the
   note-on's own frame, not its block's), the first tones have the trace's
   pitches and places, and the plugin's MIDI out starts a note at the
   note-on's frame and at each later tone's.
2. jack_transport as timebase master at 150 BPM and Tempo "host": the same
   tones, each lasting 100 ms for the trace's 150.

Every process has a time limit and dies with this script; the server's
files go with it."""
import glob
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tones  # noqa: E402
from children import Processes, verdict, wait_for  # noqa: E402

URI = "urn:pelnoro:instrument"
RATE = 48000
PERIOD = 1024
ARGS = "1 -1.1 1 1 1 6 100 9.42477 0".split()
SYMBOLS = "a b c x0 x1 x2 n m l".split()
KEY = 60  # with Pitch "program", so that the tones' own notes (G4 and up) differ from it
# A loop whose length is no multiple of the period, so that a note started
# at its block's start instead of its own frame shows.
LOOP_FRAMES = RATE + 100
NOTE_FRAMES = 29760  # 620 ms
RECORD_S = 4
ONSET_MS = 3  # the largest error of a located tone change
PITCH_TOLERANCE = 0.002
LIMIT_S = 100  # the whole test

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def start_server(procs):
    """A JACK server of one of a few names of its own, the first free. JACK
    keeps its servers in a table of 8 that frees a dead server's place only
    when a server of the same name starts: a name of its own for every run
    would fill it."""
    for slot in range(4):
        server = f"pelnoro-test-{slot}"
        procs.env["JACK_DEFAULT_SERVER"] = server
        jackd = procs.start(f"jackd-{slot}", ["jackd", "--no-realtime", "-n", server, "-d", "dummy",
                                              "-r", str(RATE), "-p", str(PERIOD)])
        log = f"jackd-{slot}"
        # It says which mode it starts in only once its name is its own.
        wait_for("jackd", lambda: jackd.poll() is not None or "starting in" in procs.log(log))
        if jackd.poll() is None:
            if "available" not in procs.run(["jack_wait", "-w", "-t", "15"], timeout=20).stdout:
                raise RuntimeError(f"jackd does not answer:\n{procs.log(log)}")
            return server
        if "already active" not in procs.log(log):
            raise RuntimeError(f"jackd ended with {jackd.returncode}:\n{procs.log(log)}")
    raise RuntimeError("four JACK servers of this test are running already")


def ports(procs):
    return procs.run(["jack_lsp"]).stdout.split()


def midi_dump(text):
    """(frame, bytes) of every event jack_midi_dump printed."""
    events = []
    for line in text.splitlines():
        match = re.match(r"\s*(\d+): ((?:[0-9a-f]{2} ?)+)", line)
        if match:
            events.append((int(match.group(1)), bytes.fromhex(match.group(2).replace(" ", ""))))
    return events


def phase(procs, scratch, name, controls, expected):
    """One jalv with the given controls, two loops of the note recorded."""
    jalv = procs.start(f"jalv-{name}",
                       ["jalv", "-x", "-n", "pelnoro"] +
                       [arg for c in controls for arg in ("-c", c)] + [URI],
                       stdin=subprocess.PIPE)  # jalv's console ends at the end of its input
    wait_for("jalv's ports", lambda: "pelnoro:audio_out" in ports(procs)
             or jalv.poll() is not None)
    if jalv.poll() is not None:
        raise RuntimeError(f"jalv ended with {jalv.returncode}:\n{procs.log(f'jalv-{name}')[-2000:]}")
    wav = os.path.join(scratch, f"{name}.wav")
    dump = procs.start(f"dump-{name}", ["jack_midi_dump", "-a", "dump"])
    wait_for("jack_midi_dump's port", lambda: "dump:input" in ports(procs))
    procs.run(["jack_connect", "pelnoro:midi_out", "dump:input"])
    seq = procs.start(f"seq-{name}", ["jack_midiseq", "seq", str(LOOP_FRAMES), "0", str(KEY),
                                      str(NOTE_FRAMES)])
    wait_for("jack_midiseq's port", lambda: "seq:out" in ports(procs))
    procs.run(["jack_connect", "seq:out", "pelnoro:midi_in"])
    procs.run(["jack_connect", "seq:out", "dump:input"])
    # The recorder's buffer holds the whole recording, so that it never waits
    # for its disk.
    rec = procs.start(f"rec-{name}", ["jack_rec", "-f", wav, "-d", str(RECORD_S),
                                      "-B", str(2 * RECORD_S * RATE), "pelnoro:audio_out"])
    rec.wait(RECORD_S + 30)
    for child in (seq, dump, jalv):
        procs.stop(child)
    check(rec.returncode == 0, f"{name}: jack_rec ended with {rec.returncode}")
    check(os.path.exists(wav), f"{name}: jack_rec wrote nothing")
    if not os.path.exists(wav):
        return

    rate, samples = tones.read_wav(wav)
    check(rate == RATE, f"{name}: recorded at {rate} Hz")
    starts = tones.sound_starts(samples, rate)
    # Only whole notes: the first may have begun before the recording.
    starts = [s for s in starts if s > 0 and s + NOTE_FRAMES <= len(samples)]
    check(len(starts) >= 2, f"{name}: {len(starts)} whole notes in {RECORD_S} s")
    for a, b in zip(starts, starts[1:]):
        check(abs(b - a - LOOP_FRAMES) <= 1,
              f"{name}: notes {b - a} frames apart, not the loop's {LOOP_FRAMES}")
    for start in starts:
        for problem in tones.check_tones(samples, rate, start, expected, ONSET_MS, PITCH_TOLERANCE):
            failures.append(f"{name}, note at {start / rate:.3f} s: {problem}")

    events = midi_dump(procs.log(f"dump-{name}"))
    keys = [f for f, e in events if e == bytes([0x90, KEY, 64])]
    check(len(keys) >= 2, f"{name}: {len(keys)} note-ons of the key seen by jack_midi_dump")
    # The plugin's notes on its first voice's channel: a note-on at each
    # sounding tone's start within the note.
    notes = [f for f, e in events if len(e) == 3 and e[0] == 0x90 and e[2] > 0 and e[1] != KEY]
    wanted = [round(s * RATE / 1000) for s, _, hz in expected if hz]
    for key in keys[:-1]:
        heard = [f - key for f in notes if key <= f < key + NOTE_FRAMES]
        check(heard == wanted,
              f"{name}: MIDI out note-ons at {heard[:8]} frames after the key's, not {wanted[:8]}")


def main():
    binary, lv2_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(TimeoutError("time limit")))
    signal.alarm(LIMIT_S)
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: sys.exit("jalv_jack.py: stopped by a signal"))
    traced = tones.trace(binary, ARGS)
    note_ms = NOTE_FRAMES * 1000 / RATE
    numbers = [f"{s}={v}" for s, v in zip(SYMBOLS, ARGS)]
    env = dict(os.environ, JACK_NO_START_SERVER="1", JACK_NO_AUDIO_RESERVATION="1",
               LV2_PATH=lv2_dir)
    server = None
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as scratch:
        procs = Processes(env, scratch)
        try:
            server = start_server(procs)
            phase(procs, scratch, "program-tempo", numbers + ["pitch=1", "tempo=0"],
                  tones.scaled(traced, 1, note_ms))
            transport = procs.start("transport", ["jack_transport"], stdin=subprocess.PIPE)
            transport.stdin.write(b"master\ntempo 150\nplay\n")
            transport.stdin.flush()
            # Its commands echo only when it ends: what it did shows in the
            # tones' lengths.
            time.sleep(1)
            if transport.poll() is not None:
                raise RuntimeError(f"jack_transport ended:\n{procs.log('transport')}")
            phase(procs, scratch, "host-tempo", numbers + ["pitch=1", "tempo=1"],
                  tones.scaled(traced, 100 / 150, note_ms))
        except (RuntimeError, TimeoutError, subprocess.TimeoutExpired) as e:
            failures.append(str(e))
        finally:
            signal.alarm(0)
            procs.stop_all()
            if server:
                for path in glob.glob(f"/dev/shm/jack_{server}_*") + \
                        glob.glob(f"/dev/shm/jack_sem.*_{server}_*"):
                    os.remove(path)
        if failures:
            for name, _ in procs.children:
                print(f"--- {name} (its end)\n{procs.log(name)[-600:]}")
    print(f"jalv in JACK: {time.monotonic() - started:.1f} s")
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
