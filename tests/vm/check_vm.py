#!/usr/bin/env python3
"""pelnoro in the virtual PC (vm.sh), against the same run on this machine.

    check_vm.py CACHE PELNORO CASE

CASE is one of the names in CASES. Each boots the guest (two boots for the
udev rule), and compares the exit code, standard output and the terminal's
screen with a run of the same arguments here in a tmux pane, and the
recording with the tones of the run's trace.
"""

import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import sound  # noqa: E402

HERE = Path(__file__).parent
VM = HERE / "vm.sh"
COLUMNS, ROWS = 80, 25
BANNER = "1 -1.1 1 1 1 6 100 9.42477 0".split()
SHORT = "1 -1.1 1 1 1 6 10 9.42477 0".split()
ARCTANGENT = "1 -1.1 1 1 1 6 20 9.42477 1".split()
# The start values are played unfolded: -4 and -6 sound for about half a
# second each, then the frequency of -1e8 is too large for a 32-bit integer
# (run-time error 207). With n = 2 the same two tones play and nothing fails.
ERROR = "0 0 0 -4 -6 -1e8 5 1 1".split()
ERROR_PLAYED = "0 0 0 -4 -6 -1e8 2 1 1".split()
# Time the program may take beyond its tones when it plays nothing: start-up
# in the slow guest and the search for a sound device (1.1 s by the guest's
# clock, 1.4 to 1.7 s by the host's, most of it the first attempt to reach a
# sound server that is not there).
SILENT_SLACK_S = 3.0
SHOWN_FAILURES = 12


class Failures(list):
    def expect(self, ok, message):
        if not ok:
            self.append(message)


def tmux(socket, *args):
    return subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", *args], check=True,
                          capture_output=True, text=True).stdout


def in_pane(command, done, interrupt_after=None, timeout_s=60):
    """Runs command (a shell line) in an 80 x 25 tmux pane until the file
    done appears; returns the screen with its colours."""
    socket = f"pelnoro-vm-{os.getpid()}-{time.monotonic_ns()}"
    tmux(socket, "new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), f"{command}; sleep 3600")
    try:
        if interrupt_after is not None:
            time.sleep(interrupt_after)
            tmux(socket, "send-keys", "C-c")
        deadline = time.monotonic() + timeout_s
        while not done.exists():
            if time.monotonic() > deadline:
                raise TimeoutError(command)
            time.sleep(0.05)
        return tmux(socket, "capture-pane", "-p", "-e")
    finally:
        subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True)


def sh_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def native(binary, args, work, audio, interrupt_after=None):
    """The run on this machine's terminal: exit code, stdout, stderr, screen,
    and with audio "trace" the trace's text."""
    work.mkdir(parents=True)
    env = f"PELNORO_AUDIO=trace:{work}/trace" if audio == "trace" else f"PELNORO_AUDIO={audio}"
    command = (f"cd {work} && {env} {sh_quote(str(binary))} {' '.join(map(sh_quote, args))}"
               f" >stdout 2>stderr; echo $? >rc.tmp; mv rc.tmp rc")
    screen = in_pane(command, work / "rc", interrupt_after)
    trace = work / "trace"
    return dict(exit=int((work / "rc").read_text()), stdout=(work / "stdout").read_text(),
                stderr=(work / "stderr").read_text(), screen=screen,
                trace=trace.read_text() if trace.exists() else None)


def guest(cache, binary, out, args, options):
    """The run in the virtual PC, with the screen it left on the console
    shown in a pane like the native one."""
    started = time.monotonic()
    subprocess.run([str(VM), "run", str(cache), str(out), "--add", f"{binary}=/bin/pelnoro",
                    *options, "--", "pelnoro", *args], check=True)
    seconds = time.monotonic() - started
    done = out / "shown"
    screen = in_pane(f"cat {out}/screen; touch {done}", done)
    timeline = dict(line.split() for line in (out / "vm-log").read_text().splitlines()
                    if len(line.split()) == 2)
    return dict(exit=int((out / "exit-code").read_text()), stdout=(out / "stdout").read_text(),
                stderr=(out / "stderr").read_text(), screen=screen, out=out, seconds=seconds,
                run_s=float(timeline["end"]) - float(timeline["start"]))


def expect_as_natively(failures, got, want):
    failures.expect(got["exit"] == want["exit"], f"exit code {got['exit']}, natively {want['exit']}")
    failures.expect(got["stdout"] == want["stdout"],
                    f"standard output {got['stdout']!r}, natively {want['stdout']!r}")
    failures.expect(got["screen"] == want["screen"],
                    f"the screen differs from the native one:\n{got['screen']}\n--- natively:\n{want['screen']}")


def expect_tones(failures, got, trace, dropouts=False):
    problems, figures = sound.check(got["out"] / "sound.wav", sound.tones_of_trace(trace), dropouts)
    print(f"  recording: {figures}")
    failures.extend(problems)


def expect_no_warning(failures, got):
    failures.expect(got["stderr"] == "", f"standard error: {got['stderr']!r}")


def speaker(args, tones_args=None, interrupt_after=None):
    """PELNORO_AUDIO=pcspkr as root: the run as natively, every tone heard;
    a second after the end the speaker must still be silent."""
    def case(cache, binary, work):
        options = ["--speaker", "--env", "PELNORO_AUDIO=pcspkr", "--after", "sleep 1"]
        if interrupt_after is not None:
            options += ["--interrupt-after", str(interrupt_after)]
        with ThreadPoolExecutor() as pool:
            want = pool.submit(native, binary, args, work / "native",
                               "none" if interrupt_after is not None else "trace", interrupt_after)
            tones = pool.submit(native, binary, tones_args or args, work / "tones", "trace")
            got = guest(cache, binary, work / "guest", args, options)
            want, tones = want.result(), tones.result()
        failures = Failures()
        expect_as_natively(failures, got, want)
        expect_no_warning(failures, got)
        if interrupt_after is not None:
            failures.expect(got["exit"] == 255, f"exit code {got['exit']} after Ctrl-C")
        expect_tones(failures, got, tones["trace"])
        return failures, got
    return case


def udev_rule(cache, binary, work):
    """The package's rule under Debian's udevd: the speaker's device is
    tagged for the seat's ACL; a user given it plays, one without it is told."""
    common = ["--speaker", "--udev", "--user", "--env", "PELNORO_AUDIO=pcspkr",
              "--setup", "udevadm info --query=property /dev/input/by-path/*-event-spkr >/out/speaker-udev"]
    with ThreadPoolExecutor() as pool:
        want = pool.submit(native, binary, SHORT, work / "native", "trace")
        refused = pool.submit(guest, cache, binary, work / "refused", SHORT, common)
        got = guest(cache, binary, work / "granted", SHORT, common + ["--grant-speaker"])
        want, refused = want.result(), refused.result()
    failures = Failures()
    properties = (got["out"] / "files" / "speaker-udev").read_text()
    tags = [line for line in properties.splitlines() if line.startswith("TAGS=")]
    failures.expect(tags and "uaccess" in tags[0].split("=", 1)[1].split(":"),
                    f"the speaker's device is not tagged uaccess:\n{properties}")
    expect_as_natively(failures, got, want)
    expect_no_warning(failures, got)
    expect_tones(failures, got, want["trace"])
    lines = refused["stderr"].splitlines()
    failures.expect(refused["exit"] == 2, f"without access: exit code {refused['exit']}, expected 2")
    failures.expect(len(lines) == 1 and "permission" in refused["stderr"].lower(),
                    f"without access: standard error {refused['stderr']!r}, expected one line that says so")
    failures.expect(refused["screen"].strip() == "", f"without access the screen was touched:\n{refused['screen']}")
    failures.expect(not sound.read_wav(refused["out"] / "sound.wav")[1], "without access something sounded")
    return failures, got


def alsa(card):
    """PELNORO_AUDIO unset on a machine with ALSA and no sound server: heard
    through the card without a dropout, or with no card (its driver not
    loaded) timed in silence after one warning."""
    def case(cache, binary, work):
        options = ["--card"] + ([] if card else ["--no-driver"])
        with ThreadPoolExecutor() as pool:
            want = pool.submit(native, binary, BANNER, work / "native", "trace")
            got = guest(cache, binary, work / "guest", BANNER, options)
            want = want.result()
        failures = Failures()
        expect_as_natively(failures, got, want)
        tones_s = sum(length for _, length, _ in sound.tones_of_trace(want["trace"]))
        print(f"  the run took {got['run_s']:.2f} s in the guest for {tones_s:.2f} s of tones")
        if card:
            expect_no_warning(failures, got)
            expect_tones(failures, got, want["trace"], dropouts=True)
            # The card plays at the program's own rate, so the recording's
            # start is the native render's, scaled by the card's volume.
            render_wav = work / "render.wav"
            subprocess.run([str(binary), *BANNER], env={"PELNORO_AUDIO": f"file:{render_wav}"},
                           check=True, capture_output=True)
            failures.extend(sound.onset_failures(got["out"] / "sound.wav", render_wav))
        else:
            lines = got["stderr"].splitlines()
            failures.expect(len(lines) == 1 and lines[0].startswith("pelnoro: "),
                            f"standard error {got['stderr']!r}, expected one warning line")
            failures.expect(tones_s <= got["run_s"] <= tones_s + SILENT_SLACK_S,
                            f"ran {got['run_s']:.2f} s in silence for {tones_s:.2f} s of tones")
        return failures, got
    return case


CASES = {
    "speaker-banner": speaker(BANNER),
    "speaker-arctangent": speaker(ARCTANGENT),
    "speaker-run-time-error": speaker(ERROR, tones_args=ERROR_PLAYED),
    "speaker-ctrl-c": speaker(BANNER[:6] + ["30"] + BANNER[7:], interrupt_after=2.0),
    "udev-rule": udev_rule,
    "alsa-card": alsa(card=True),
    "alsa-no-card": alsa(card=False),
}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in CASES:
        sys.exit(f"usage: check_vm.py CACHE PELNORO {{{'|'.join(CASES)}}}")
    cache, binary, name = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve(), sys.argv[3]
    with tempfile.TemporaryDirectory(prefix=f"pelnoro-vm-{name}-") as scratch:
        failures, got = CASES[name](cache, binary, Path(scratch))
        print(f"  guest boot and run: {got['seconds']:.1f} s")
        # A dropout moves every later tone: the first few say enough.
        for failure in failures[:SHOWN_FAILURES]:
            print(f"FAIL {name}: {failure}")
        if len(failures) > SHOWN_FAILURES:
            print(f"FAIL {name}: and {len(failures) - SHOWN_FAILURES} more")
        if failures:
            keep = Path(os.environ.get("PELNORO_VM_KEEP", tempfile.mkdtemp(prefix=f"pelnoro-vm-{name}-kept-")))
            subprocess.run(["cp", "-a", f"{got['out']}/.", str(keep)], check=True)
            print(f"  the guest's output is kept in {keep}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
