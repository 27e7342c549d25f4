"""What a recording of the instrument holds, against the program's trace of
the same arguments: pitches measured from zero crossings (interpolated
between samples), tone changes located where the half periods change, and
the sound's starts after silence. Pure Python: the hosts' tests need
nothing beyond Debian's python3."""
import os
import subprocess
import tempfile
import wave

PIT_HZ = 1193181
# A change of pitch is located only between tones this far apart.
LOCATABLE_RATIO = 1.05


def sounding_hz(hz):
    """The frequency the speaker really sounds for a request of hz."""
    return PIT_HZ / (PIT_HZ // hz)


def trace(binary, args):
    """The run's tones as (start_ms, end_ms, hz) from its trace, hz 0 for rests."""
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "trace.txt")
        subprocess.run([binary, *args], env=dict(os.environ, PELNORO_AUDIO=f"trace:{path}"),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60, check=False)
        with open(path, encoding="ascii") as f:
            lines = [line.split() for line in f if line.strip()]
    tones = []
    for i, words in enumerate(lines):
        if words[1] != "tone":
            continue
        start = int(words[0])
        end = int(lines[i + 1][0]) if i + 1 < len(lines) else start
        hz = int(words[2])
        tones.append((start, end, sounding_hz(hz) if hz > 18 else 0.0))
    return tones


def scaled(tones, scale=1.0, until_ms=None):
    """The tones with their times scaled, cut at until_ms. Tones of the same
    pitch one after another stay apart: each starts its own waveform."""
    out = []
    for start, end, hz in tones:
        start, end = start * scale, end * scale
        if until_ms is not None:
            if start >= until_ms:
                break
            end = min(end, until_ms)
        if end > start:
            out.append((start, end, hz))
    return out


def read_wav(path):
    """(rate_hz, samples of the first channel from -1 to 1)."""
    with wave.open(path, "rb") as w:
        rate, channels, width, frames = (w.getframerate(), w.getnchannels(), w.getsampwidth(),
                                         w.getnframes())
        data = w.readframes(frames)
    if width not in (2, 4):
        raise ValueError(f"{path}: {8 * width}-bit samples")
    full = float(1 << (8 * width - 1))
    step = width * channels
    samples = [int.from_bytes(data[i:i + width], "little", signed=True) / full
               for i in range(0, len(data) - step + 1, step)]
    return rate, samples


def sound_starts(samples, rate, silence_s=0.05, threshold=0.01):
    """Where the sound starts after at least silence_s below threshold / 10."""
    quiet_needed = int(silence_s * rate)
    starts, quiet = [], quiet_needed
    for i, x in enumerate(samples):
        if abs(x) >= threshold:
            if quiet >= quiet_needed:
                starts.append(i)
            quiet = 0
        elif abs(x) < threshold / 10:
            quiet += 1
    return starts


def crossings(samples, begin, end, threshold=0.01):
    """Zero crossings between begin and end, in samples, interpolated; a
    crossing counts only between samples of some level, so that silence and
    the ripple of the edges make none."""
    out = []
    last_sign, last_i = 0, None
    for i in range(max(begin, 0), min(end, len(samples))):
        x = samples[i]
        if abs(x) < threshold:
            continue
        sign = 1 if x > 0 else -1
        if last_sign and sign != last_sign and last_i is not None:
            # Interpolated between the two samples that straddle zero.
            j = i - 1
            while j > last_i and (samples[j] > 0) == (x > 0):
                j -= 1
            a, b = samples[j], samples[j + 1]
            out.append(j + (a / (a - b) if a != b else 0.5))
        last_sign, last_i = sign, i
    return out


def pitch_hz(samples, rate, begin, end):
    """The frequency between begin and end from its first and last zero
    crossings; 0 when it holds fewer than three."""
    found = crossings(samples, begin, end)
    if len(found) < 3:
        return 0.0
    return (len(found) - 1) / 2 / ((found[-1] - found[0]) / rate)


def change_at(samples, rate, near, before_hz, after_hz, window_s=0.012):
    """Where the tone changes from before_hz to after_hz near sample near: the
    first crossing after which every half period within the window is
    nearer after_hz's; None when there is none."""
    found = crossings(samples, int(near - window_s * rate), int(near + window_s * rate))
    before, after = rate / 2 / before_hz, rate / 2 / after_hz
    nearer_after = [abs((b - a) - after) < abs((b - a) - before) for a, b in zip(found, found[1:])]
    for i in range(len(nearer_after)):
        if all(nearer_after[i:]):
            return found[i]
    return None


def check_tones(samples, rate, start, expected, tolerance_ms, pitch_tolerance):
    """Problems found in the sound from sample start against the expected
    (start_ms, end_ms, hz) tones: each tone's pitch inside it, and each
    locatable change of pitch within tolerance_ms of its place."""
    problems = []
    margin = int(0.004 * rate)
    for begin_ms, end_ms, hz in expected:
        begin = start + int(begin_ms * rate / 1000) + margin
        end = start + int(end_ms * rate / 1000) - margin
        if end - begin < margin:
            continue
        heard = pitch_hz(samples, rate, begin, end)
        if hz == 0:
            if heard:
                problems.append(f"{begin_ms:.0f}-{end_ms:.0f} ms: {heard:.1f} Hz in a rest")
        elif abs(heard - hz) > hz * pitch_tolerance:
            problems.append(f"{begin_ms:.0f}-{end_ms:.0f} ms: {heard:.1f} Hz, not {hz:.1f} Hz")
    for (_, _, before_hz), (at_ms, _, after_hz) in zip(expected, expected[1:]):
        if not before_hz or not after_hz:
            continue
        if max(before_hz, after_hz) / min(before_hz, after_hz) < LOCATABLE_RATIO:
            continue
        near = start + at_ms * rate / 1000
        found = change_at(samples, rate, near, before_hz, after_hz)
        # A change is seen at the first crossing of the new tone, up to a half
        # period after it.
        allowed = tolerance_ms + 1000 / 2 / after_hz
        if found is None:
            problems.append(f"{at_ms:.0f} ms: no change from {before_hz:.1f} to {after_hz:.1f} Hz")
        elif abs(found - near) * 1000 / rate > allowed:
            problems.append(f"{at_ms:.0f} ms: {before_hz:.1f} to {after_hz:.1f} Hz at "
                            f"{(found - start) * 1000 / rate:.1f} ms")
    return problems
