#!/usr/bin/env python3
"""Runs the built pelnoro on many seeded random argument sets and compares
each run with the model in pelnoro_model.py: the error lines after the
banner, the speaker trace, the run-time error line on standard output and
the exit code.

    check_program.py PELNORO [--runs N] [--seed S] [--time-limit SECONDS]

Every run gets PELNORO_AUDIO=trace:FILE, standard input /dev/null and a new
session, so it has no controlling terminal and writes its screen as plain
lines to standard error.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pelnoro_model as M  # noqa: E402
import model_selftest  # noqa: E402

BANNER = [
    "Welcome to the Generalized-Tribonacci sound generator",
    None,  # the copyright line, whatever its wording
    "Usage: pelnoro a b c x0 x1 x2 n m l",
    "for iterating n times (n<10000) the Generalized-Tribonacci formula:",
    "      /x0 if x=0",
    "GT(x)=|x1 if x=1",
    "      |x2 if x=2",
    "      \\a*GT(x-3)+b*GT(x-2)+c*GT(x-1) if x>2",
    "",
    "We bound GT to the interval +-m",
    "if l=0, then there is a uniform length of the notes",
    "if l=1, then there is an atangencial length of the notes",
    "",
    "e.g.: pelnoro 1 -1.1 1 1 1 6 100 9.42477 0",
    "",
]

ERROR_LINE = re.compile(rb"\ARuntime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n\Z")

# ------------------------------------------------------------------ inputs

JUNK = ["abc", "1,5", "0x10", "--1", "1e", "+", "-", ".", "1..2", "e3", "$", "$G", "1e5.5",
        "5ex", "\"1\"", "1\x7f", "\xff", "1\xff", "inf", "NaN", "１", "1_0", "+-1", "1e+",
        "0e39", "1e64", "1e-64", "1e70000", "$1F", "1.5", "7 x"]


def rdigits(rng, lo, hi):
    return "".join(rng.choice("0123456789") for _ in range(rng.randint(lo, hi)))


def small_real(rng):
    """A real with few digits, in one of the written forms."""
    sign = rng.choice(["", "", "-", "+"])
    form = rng.randrange(9)
    if form == 8:  # many digits: the last bits of every step count
        return sign + rdigits(rng, 1, 2) + "." + rdigits(rng, 5, 12) + \
            rng.choice(["", "", "e-1", "e1", "E-2"])
    if form == 0:
        return sign + str(rng.randint(0, 12))
    if form == 1:
        return sign + rdigits(rng, 0, 1) + "." + rdigits(rng, 1, 3)
    if form == 2:
        return sign + rdigits(rng, 1, 2) + "."
    if form == 3:
        return sign + rdigits(rng, 1, 2) + rng.choice("eE") + rng.choice(["", "-", "+"]) + \
            str(rng.randint(0, 2))
    if form == 4:
        return sign + "." + rdigits(rng, 1, 2) + "e" + rng.choice(["", "-"]) + str(rng.randint(0, 2))
    if form == 5:
        return sign + rdigits(rng, 1, 1) + "." + rdigits(rng, 1, 6)
    if form == 6:
        return sign + "0." + "0" * rng.randint(0, 5) + rdigits(rng, 1, 2)
    return sign + rdigits(rng, 1, 1) + "." + rdigits(rng, 1, 2) + "e-" + str(rng.randint(1, 3))


def coefficient(rng):
    r = rng.random()
    if r < 0.75:
        return small_real(rng)
    if r < 0.85:
        return rng.choice(["0", "1", "-1", "1e38", "-1e38", "1e20", "1e-30", "2", "-2", "1.1"])
    return junk_or_missing(rng, small_real)


def start_value(rng):
    r = rng.random()
    if r < 0.7:
        return small_real(rng)
    if r < 0.9:
        return rng.choice(["3000", "-3000", "1e8", "-1e8", "42949672", "-42949672", "1e33",
                           "1e38", "-1.7e38", "2147.483647", "-2147.483648", "1300", "1400",
                           "-10.25", "-10.5", "-10", "0.0000005", "1e-39", "3e-39",
                           "1" + "0" * 38, "1." + "0" * 38])
    return junk_or_missing(rng, small_real)


def bound_value(rng):
    r = rng.random()
    if r < 0.5:
        return rng.choice(["9.42477", "9.42477", "1", "3", "2.5", "-2", "100", "7.5", "0.5",
                           "1000", "2000", "-9.42477", "0.01", "0.000002"])
    if r < 0.75:
        return small_real(rng)
    if r < 0.93:
        return rng.choice(["0", "-0", "0.000001", "1e-6", "0.0000015", "2147.483648",
                           "-2147.483648", "2147.4836481", "2147.483647", "3000", "1e33",
                           "1e32", "1e38"])
    return junk_or_missing(rng, small_real)


def index_value(rng):
    r = rng.random()
    if r < 0.78:
        return str(rng.randint(-5, 300))
    if r < 0.88:
        return rng.choice(["10000", "9999", "10001", "32767", "32768", "-32768", "65535",
                           "65536", "65537", "65539", "70000", "$2710", "$2711", "$FFFF",
                           "$10003", "-$FFFFFFFD", "2147483647", "2147483648", "-2147483648",
                           "00012", "+7", "$80000000", "2684354560"])
    return junk_or_missing(rng, lambda r: str(r.randint(-5, 300)))


def mode_value(rng):
    r = rng.random()
    if r < 0.85:
        return rng.choice(["0", "1", "-1", "2", "65536"])
    if r < 0.92:
        return rng.choice(["$0", "$10000", "-65536", "32768", "+0", "00", "$ffff"])
    return junk_or_missing(rng, lambda r: r.choice(["0", "1"]))


def junk_or_missing(rng, good):
    r = rng.random()
    if r < 0.45:
        return rng.choice(JUNK)
    if r < 0.55:
        return None  # this argument and all after it are missing
    if r < 0.65:
        return good(rng) + "x"
    if r < 0.75:
        return "0" * (rng.choice([254, 255, 256, 300]) - 1) + "1"  # around the length limit
    if r < 0.85:
        return good(rng) + rng.choice(["\t", "\x01", "\x1f"]) + good(rng)  # splits in two
    if r < 0.92:
        return ""  # an empty argument is skipped
    return " " + good(rng)


def encode(parts):
    out = []
    for p in parts:
        if p is None:
            break
        out.append(p.encode("latin-1") if all(ord(ch) < 256 for ch in p) else p.encode())
    return out


def banner_example(rng):
    n = rng.choice([str(rng.randint(-5, 300)), str(rng.randint(-5, 300)),
                    rng.choice(["10000", "9999", "10001", "32767", "32768", "65535", "65536",
                                "65537", "70000"])])
    l = rng.choice(["0", "1", "-1", "2", "65536"])
    args = ["1", "-1.1", "1", "1", "1", "6", n, "9.42477", l]
    if rng.random() < 0.3:
        k = rng.randrange(9)
        args[k] = [coefficient, coefficient, coefficient, start_value, start_value,
                   start_value, index_value, bound_value, mode_value][k](rng)
    return args


def error_case(rng):
    """Argument sets aimed at each run-time error and at the limits."""
    n = str(rng.choice([3, 4, 10, 50]))
    l = rng.choice(["0", "1"])
    return rng.choice([
        ["0", "0", "1", "0", "0", small_real(rng), n, "0.000001", l],
        ["0", "0", "1", "0", "0", small_real(rng), n, "0", l],
        ["0", "0", "1", "0", "0", "1", n, rng.choice(["2147.4836481", "3000", "-5000"]), l],
        ["0", "0", "1", "0", "0", "1", n, rng.choice(["1e33", "1e38", "-1.7e38"]), l],
        ["0", "0", "1", "0", "0", rng.choice(["3000", "-3000", "2147.483648"]), n, "5", l],
        ["0", "0", "1", "0", "0", rng.choice(["1e33", "-1e33", "1e38"]), n, "5", l],
        ["0", "0", "1e38", "0", "0", "10", n, "5", l],
        ["1e38", "0", "0", "10", "0", "0", n, "5", l],
        ["0", "1e38", "0", "0", "10", "0", n, "5", l],
        ["1e20", "1e20", "0", "1e20", "1e20", "0", n, "5", l],
        ["1", "1", "1", "1.7e38", "1.7e38", "0", n, "5", l],
        ["0", "1e38", "1e38", "0", "1.5", "1.5", n, "5", l],
        ["0", "0", "1", rng.choice(["1e38", "-1e37", "1e8"]), "0", "0", rng.choice(["1", "2"]),
         "5", rng.choice(["1", "-1", "2"])],
        [small_real(rng), small_real(rng), small_real(rng), rng.choice(["1e8", "-1e8", "42949673"]),
         "1", "2", str(rng.choice([0, 1, 2])), "9.42477", l],
        [small_real(rng), small_real(rng), small_real(rng), "1", rng.choice(["1e8", "1e38"]),
         "2", str(rng.choice([1, 2, 5])), "9.42477", l],
        ["0", "0", "1", "0", "0", rng.choice(["0.0000005", "-0.0000005", "7.3", "-10", "10"]),
         "3", rng.choice(["1", "3", "-2", "2.5"]), l],
        ["2", "2", "2", "1000", "1000", "1000", "40", "2147.483648", l],
        ["-3", "2", "3", "2000", "-2000", "2147", "60", "-2147.483648", l],
    ])


def random_case(rng):
    args = [coefficient(rng), coefficient(rng), coefficient(rng), start_value(rng),
            start_value(rng), start_value(rng), index_value(rng), bound_value(rng),
            mode_value(rng)]
    r = rng.random()
    if r < 0.08:
        args = args[:rng.randint(0, 8)]
    elif r < 0.14:
        args += [rng.choice(JUNK + ["1", "2", "0"]) for _ in range(rng.randint(1, 3))]
    return args


def make_cases(seed, runs):
    rng = random.Random(seed)
    fixed = [
        [], "1 -1.1 1 1 1 6 100 9.42477 0".split(), "1 -1.1 1 1 1 6 100 9.42477 1".split(),
        "1 -1.1 1 1 1 6 10000 9.42477 0".split(), "1 -1.1 1 1 1 6 10000 9.42477 1".split(),
        "1 -1.1 1 1 1 6 10001 9.42477 0".split(), "1 -1.1 1 1 1 6 32768 9.42477 0".split(),
        "1 -1.1 1 1 1 6 65536 9.42477 1".split(), "1 -1.1 1 1 1 6 70000 9.42477 0".split(),
        "0 0 1 0 0 5 3 0.000001 0".split(), "1 -1.1 1 1 1 6 100 9.42477".split(),
    ]
    cases = [encode(c) for c in fixed]
    while len(cases) < runs:
        r = rng.random()
        if r < 0.35:
            cases.append(encode(banner_example(rng)))
        elif r < 0.55:
            cases.append(encode(error_case(rng)))
        else:
            cases.append(encode(random_case(rng)))
    return cases[:runs]


# ------------------------------------------------------------------ runs


def show(args):
    return " ".join(repr(a.decode("latin-1")) for a in args) if args else "(no arguments)"


def run_program(binary, args, workdir, timeout):
    trace_path = os.path.join(workdir, "trace.txt")
    if os.path.exists(trace_path):
        os.unlink(trace_path)
    env = dict(os.environ)
    for var in ("PELNORO_AUDIO", "NO_COLOR"):
        env.pop(var, None)
    env["PELNORO_AUDIO"] = "trace:" + trace_path
    p = subprocess.run([binary] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=env, cwd=workdir, timeout=timeout,
                       start_new_session=True)
    trace = None
    if os.path.exists(trace_path):
        with open(trace_path, "rb") as f:
            trace = f.read()
    return p.returncode, p.stdout, p.stderr, trace


def compare(args, model, rc, out, err, trace, locations):
    diffs = []
    lines = err.decode("latin-1").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    lines = [ln[:-1] if ln.endswith("\r") else ln for ln in lines]
    if len(lines) < 15:
        diffs.append("screen: %d lines, fewer than the 15 of the banner: %r" % (len(lines), lines))
    else:
        for i, want in enumerate(BANNER):
            if want is not None and lines[i] != want:
                diffs.append("banner line %d: got %r, want %r" % (i + 1, lines[i], want))
        if lines[1] == "":
            diffs.append("banner line 2 (copyright) is empty")
        if lines[15:] != model.errors:
            diffs.append("error lines: got %r, want %r" % (lines[15:], model.errors))
    if rc != model.code:
        diffs.append("exit code: got %d, want %d" % (rc, model.code))
    if model.code == 0:
        if out != b"":
            diffs.append("standard output: got %r, want nothing" % out)
    else:
        mo = ERROR_LINE.match(out)
        if not mo:
            diffs.append("standard output: got %r, want 'Runtime error %03d at SSSS:OOOO.' CR LF"
                         % (out, model.code))
        else:
            if int(mo.group(1)) != model.code:
                diffs.append("run-time error number: got %s, want %03d" % (mo.group(1), model.code))
            loc = mo.group(2) + b":" + mo.group(3)
            if loc == b"0000:0000":
                diffs.append("run-time error location is 0000:0000")
            seen = locations.setdefault(model.site, (loc, args))
            if seen[0] != loc:
                diffs.append("location of %s: %s here, %s for %s" % (
                    model.site, loc.decode(), seen[0].decode(), show(seen[1])))
    if trace is None:
        diffs.append("no trace file written")
    else:
        got = trace.decode("latin-1").split("\n")
        if got and got[-1] == "":
            got.pop()
        if got != model.trace:
            k = 0
            while k < min(len(got), len(model.trace)) and got[k] == model.trace[k]:
                k += 1
            diffs.append("trace: %d lines, want %d; first difference at line %d: got %r, want %r"
                         % (len(got), len(model.trace), k + 1,
                            got[k] if k < len(got) else "(end)",
                            model.trace[k] if k < len(model.trace) else "(end)"))
    return diffs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    # Each run starts in a folder of its own, so a relative path is made absolute first.
    ap.add_argument("binary", type=os.path.abspath)
    ap.add_argument("--runs", type=int, default=300)
    ap.add_argument("--seed", type=int, default=20240611)
    ap.add_argument("--time-limit", type=float, default=240.0,
                    help="give up, failing, after this many seconds")
    ap.add_argument("--run-timeout", type=float, default=30.0,
                    help="seconds one run may take")
    ap.add_argument("--max-reports", type=int, default=25)
    opts = ap.parse_args()

    faults = model_selftest.selftest()
    if faults:
        for f in faults:
            print("MODEL FAULT:", f)
        print("the model fails its own self-test; no program run was compared")
        return 1

    start = time.monotonic()
    cases = make_cases(opts.seed, opts.runs)
    mismatches = 0
    done = 0
    out_of_time = False
    codes = {}
    locations = {}
    with tempfile.TemporaryDirectory(prefix="pelnoro-model-") as workdir:
        for args in cases:
            if time.monotonic() - start > opts.time_limit:
                # Fewer cases than asked for are no pass: the machine is too
                # slow for the count, or a run got slow.
                print("FAIL: time limit of %g s reached after %d of %d runs"
                      % (opts.time_limit, done, len(cases)))
                out_of_time = True
                break
            model = M.run(args)
            try:
                rc, out, err, trace = run_program(opts.binary, args, workdir, opts.run_timeout)
            except subprocess.TimeoutExpired:
                diffs = ["the run took more than %.0f s" % opts.run_timeout]
            else:
                diffs = compare(args, model, rc, out, err, trace, locations)
            done += 1
            codes[model.code] = codes.get(model.code, 0) + 1
            if diffs:
                mismatches += 1
                if mismatches <= opts.max_reports:
                    print("MISMATCH for pelnoro %s" % show(args))
                    for d in diffs:
                        print("    " + d)
    summary = ", ".join("%d x exit %d" % (codes[c], c) for c in sorted(codes))
    print("%d runs (%s), %d mismatching, %.1f s" % (done, summary, mismatches,
                                                     time.monotonic() - start))
    return 1 if mismatches or out_of_time or done == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
