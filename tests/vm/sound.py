"""What a recording of the virtual PC holds, against the tones a trace lists.

Pitch is read from the zero crossings inside each tone (a few ms off both of
its ends), so it needs no tuning to the waveform: the PC speaker's full-scale
square and a sound card's band-limited one read alike.
"""

import struct
import wave

PIT_HZ = 1193181  # the PC's interval timer input clock
PITCH_TOLERANCE = 0.005  # 0.5 %, or
PITCH_TOLERANCE_HZ = 2.0  # 2 Hz, whichever is larger
LENGTH_TOLERANCE = 0.01  # heard length within 1 % of the tones' sum
# Ignored at each end of a tone: the emulated speaker takes a new wave only
# when the emulator's audio layer asks for its next 10 ms, and the guest's
# timer wake-ups add a little.
EDGE_GUARD_S = 0.012
# A period this far from the tone's median is a stray, not part of its pitch;
# the emulated speaker makes its wave at 32 kHz, so its periods vary by up to
# a 32 kHz sample (under 4 % below 1280 Hz).
STRAY_PERIOD = 0.05
# More strays than this: the tone is not one pitch (a neighbour inside it).
MOST_STRAYS = 0.1
DROPOUT_S = 0.001  # digital silence this long inside the sound is a dropout


def sounding_hz(hz):
    """The square wave the timer makes for a request of hz (0: silent)."""
    return PIT_HZ / (PIT_HZ // hz) if hz > 18 else 0.0


def tones_of_trace(text):
    """[(start_s, length_s, hz)] for the sounding stretches of a trace."""
    events = []
    for line in text.splitlines():
        words = line.split()
        hz = int(words[2]) if words[1] == "tone" else 0
        events.append((int(words[0]) / 1000, hz))
    tones = []
    for (start, hz), (end, _) in zip(events, events[1:]):
        if end > start:
            tones.append((start, end - start, sounding_hz(hz)))
    return tones


def read_wav(path):
    with wave.open(str(path)) as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1, path
        rate = w.getframerate()
        frames = w.readframes(w.getnframes())
    return rate, struct.unpack(f"<{len(frames) // 2}h", frames)


def crossings(samples, rate):
    """Times (s) where the signal rises through zero, between samples."""
    times = []
    for i in range(1, len(samples)):
        a, b = samples[i - 1], samples[i]
        if a < 0 <= b:
            times.append((i - 1 + (-a) / (b - a)) / rate)
    return times


def pitch_in(rising, start, end):
    """Mean frequency of the whole periods between start and end (s), and the
    share of periods that were left out as strays: where a tone restarts, the
    wave restarts, and one period comes short."""
    inside = [t for t in rising if start <= t <= end]
    periods = [b - a for a, b in zip(inside, inside[1:])]
    if len(periods) < 2:
        return 0.0, 1.0
    median = sorted(periods)[len(periods) // 2]
    kept = [p for p in periods if abs(p - median) <= STRAY_PERIOD * median]
    return len(kept) / sum(kept), 1 - len(kept) / len(periods)


def check(wav, tones, dropouts=False):
    """Returns (failures, figures): every tone at its pitch and in its place
    (measured from the first sound), the heard length against the tones' sum,
    and with dropouts, no stretch of zeros between the first and last sound."""
    rate, samples = read_wav(wav)
    failures, figures = [], {}
    moving = [i for i in range(1, len(samples)) if samples[i] != samples[i - 1]]
    if not moving:
        return ["the recording holds no sound"], figures
    first, last = moving[0] - 1, moving[-1]
    rising = crossings(samples, rate)
    origin = first / rate
    worst = 0.0
    for index, (start, length, hz) in enumerate(tones):
        if not hz or length <= 2 * EDGE_GUARD_S:
            continue
        heard, strays = pitch_in(rising, origin + start + EDGE_GUARD_S, origin + start + length - EDGE_GUARD_S)
        error = abs(heard - hz)
        worst = max(worst, error / hz)
        if error > max(PITCH_TOLERANCE * hz, PITCH_TOLERANCE_HZ) or strays > MOST_STRAYS:
            failures.append(f"tone {index} at {start:.3f} s: {heard:.2f} Hz, expected {hz:.2f} Hz"
                            f" ({strays:.0%} of its periods astray)")
    expected = sum(length for _, length, _ in tones)
    # The last edge of a square comes up to half a period before its end.
    heard_s = (last - first) / rate + (0.5 / tones[-1][2] if tones and tones[-1][2] else 0)
    figures.update(heard_s=heard_s, expected_s=expected, worst_pitch_error=worst)
    if abs(heard_s - expected) > LENGTH_TOLERANCE * expected:
        failures.append(f"heard for {heard_s:.4f} s, the tones last {expected:.4f} s")
    if dropouts:
        longest, run, at = 0, 0, 0
        for i in range(first, last + 1):
            run = run + 1 if samples[i] == 0 else 0
            if run > longest:
                longest, at = run, i - run + 1
        figures["longest_silence_s"] = longest / rate
        if longest >= DROPOUT_S * rate:
            failures.append(f"dropout: {longest / rate * 1000:.2f} ms of silence at {(at - first) / rate:.3f} s")
    return failures, figures
