#!/usr/bin/python3
"""The two voices of the speaker in the program's own file renders: speaker=
ideal is the sound without the option, byte for byte; speaker=small has at
least 12 dB less energy above 8 kHz and below 60 Hz than ideal for a run
with tones across the range, at two rates; a speaker that is not one ends
the run before the screen is touched, with one line and exit code 2.
  check_voice.py PELNORO_BINARY"""
import os
import re
import subprocess
import sys
import tempfile

ACROSS_THE_RANGE = "-1 0.5 0.5 -9.6 -9.8 300 60 400 0".split()
LEAST_CUT_DB = 12

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(binary, args, audio):
    env = dict(os.environ, PELNORO_AUDIO=audio)
    return subprocess.run([binary, *args], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def rms_db(path, *effect):
    """The RMS level in dB of the file after the sox effect."""
    result = subprocess.run(["sox", path, "-n", *effect, "stats"], capture_output=True, text=True,
                            check=True)
    return float(re.search(r"RMS lev dB\s+(\S+)", result.stderr).group(1))


def main():
    binary = sys.argv[1]
    report = []
    with tempfile.TemporaryDirectory() as scratch:
        for rate in (44100, 48000):
            files = {}
            for voice in ("default", "ideal", "small"):
                files[voice] = os.path.join(scratch, f"{voice}-{rate}.wav")
                option = "" if voice == "default" else f",speaker={voice}"
                result = run(binary, ACROSS_THE_RANGE, f"file,rate={rate}{option}:{files[voice]}")
                check(result.returncode == 0, f"{voice} at {rate} Hz: exit code {result.returncode}")
            with open(files["default"], "rb") as a, open(files["ideal"], "rb") as b:
                check(a.read() == b.read(), f"speaker=ideal at {rate} Hz is not the sound without it")
            passband = rms_db(files["ideal"], "sinc", "300-3000") - rms_db(files["small"], "sinc", "300-3000")
            report.append(f"300 Hz to 3 kHz at {rate} Hz: {passband:.1f} dB less")
            for band, effect in (("above 8 kHz", ["sinc", "8k"]), ("below 60 Hz", ["sinc", "-60"])):
                cut = rms_db(files["ideal"], *effect) - rms_db(files["small"], *effect)
                report.append(f"{band} at {rate} Hz: {cut:.1f} dB less")
                check(cut >= LEAST_CUT_DB, f"{band} at {rate} Hz: small is only {cut:.1f} dB below ideal")
                # Also against the passband's own level: the filters cut, not only the gain.
                check(cut - passband >= LEAST_CUT_DB,
                      f"{band} at {rate} Hz: only {cut - passband:.1f} dB below the passband's cut")

        for value in ("loud", "", "Small"):
            result = run(binary, ACROSS_THE_RANGE, f"file,speaker={value}:{scratch}/bad.wav")
            check(result.returncode == 2, f"speaker={value}: exit code {result.returncode}")
            check(result.stdout == b"", f"speaker={value}: the screen was touched")
            lines = result.stderr.decode(errors="replace").splitlines()
            check(len(lines) == 1 and "speaker" in lines[0], f"speaker={value}: {lines}")
            check(not os.path.exists(f"{scratch}/bad.wav"), f"speaker={value}: a file was left")
    for failure in failures:
        print("FAIL", failure)
    print("check_voice: " + "; ".join(report) + f"; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
