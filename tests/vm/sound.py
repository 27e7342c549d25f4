"""What a recording of the virtual PC holds, against the tones a trace lists.

Pitch and place are read from the zero crossings, so they need no tuning to
the waveform: the PC speaker's full-scale square and a sound card's
band-limited one read alike. Times are measured from the first sound.
"""

import math
import struct
import wave

PIT_HZ = 1193181  # the PC's interval timer input clock
PITCH_TOLERANCE = 0.005  # 0.5 %, or
PITCH_TOLERANCE_HZ = 2.0  # 2 Hz, whichever is larger
LENGTH_TOLERANCE = 0.01  # heard length within 1 % of the tones' sum
# A change of tone reaches the emulated speaker's wave at the emulator's next
# audio period (vm.sh: 5 ms), never sooner, so up to 2.5 ms either side of
# the median; the guest's timer wake-ups add a few ms: a tone may begin this
# much off its place, and this much of each of its ends is left out of its
# pitch. The recording keeps the guest's clock (vm.sh), so the host's load
# moves nothing here.
PLACE_TOLERANCE_S = 0.010
EDGE_GUARD_S = PLACE_TOLERANCE_S
# A period this far from the tone's median is a stray, not part of its pitch;
# the emulated speaker makes its wave at 32 kHz, so its periods vary by up to
# a 32 kHz sample (under 4 % below 1280 Hz).
STRAY_PERIOD = 0.05
# More strays than this: the tone is not one pitch (a neighbour inside it).
MOST_STRAYS = 0.1
# Where one pitch gives way to another is searched this far around its place.
SEARCH_S = 0.05
# Neighbours closer in pitch than this give no clear change to place.
DISTINCT = 0.03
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


def change_at(rising, around, before_hz, after_hz):
    """The crossing where the periods near around (s) turn from before_hz to
    after_hz: the one with the fewest periods on the wrong side of it."""
    near = [t for t in rising if around - SEARCH_S <= t <= around + SEARCH_S]
    periods = [(a, abs(math.log((b - a) * before_hz)) > abs(math.log((b - a) * after_hz)))
               for a, b in zip(near, near[1:])]
    if not periods:
        return None
    best, fewest = None, len(periods) + 1
    for split in range(len(periods) + 1):
        wrong = sum(1 for _, later in periods[:split] if later)
        wrong += sum(1 for _, later in periods[split:] if not later)
        if wrong < fewest:
            best = periods[split][0] if split < len(periods) else near[-1]
            fewest = wrong
    return best


def check(wav, tones, dropouts=False):
    """Returns (failures, figures): every tone in its place and at its pitch,
    the heard length against the tones' sum, and with dropouts, no stretch of
    zeros between the first and the last sound. Places are taken from the
    first sound, moved by the median lateness of the changes of tone (the
    emulator passes a change on with its own latency, the first sound not)."""
    rate, samples = read_wav(wav)
    failures, figures = [], {}
    moving = [i for i in range(1, len(samples)) if samples[i] != samples[i - 1]]
    if not moving:
        return ["the recording holds no sound"], figures
    first, last = moving[0] - 1, moving[-1]
    rising = crossings(samples, rate)
    origin = first / rate

    changes = []
    for index, ((_, _, before), (start, _, after)) in enumerate(zip(tones, tones[1:]), 1):
        if before and after and abs(after - before) >= DISTINCT * before:
            at = change_at(rising, origin + start, before, after)
            changes.append((index, start, SEARCH_S if at is None else at - origin - start))
    lateness = sorted(off for _, _, off in changes)
    origin += lateness[len(lateness) // 2] if lateness else 0.0
    worst_place = 0.0
    for index, start, off in changes:
        off -= origin - first / rate
        worst_place = max(worst_place, abs(off))
        if abs(off) > PLACE_TOLERANCE_S:
            failures.append(f"tone {index} begins {off * 1000:+.1f} ms from its place at {start:.3f} s")

    worst_pitch = 0.0
    for index, (start, length, hz) in enumerate(tones):
        if not hz or length <= 2 * EDGE_GUARD_S:
            continue
        heard, strays = pitch_in(rising, origin + start + EDGE_GUARD_S, origin + start + length - EDGE_GUARD_S)
        error = abs(heard - hz)
        worst_pitch = max(worst_pitch, error / hz)
        if error > max(PITCH_TOLERANCE * hz, PITCH_TOLERANCE_HZ) or strays > MOST_STRAYS:
            failures.append(f"tone {index} at {start:.3f} s: {heard:.2f} Hz, expected {hz:.2f} Hz"
                            f" ({strays:.0%} of its periods astray)")

    expected = sum(length for _, length, _ in tones)
    # The last edge of a square comes up to half a period before its end.
    heard_s = (last - first) / rate + (0.5 / tones[-1][2] if tones and tones[-1][2] else 0)
    figures.update(heard_s=heard_s, expected_s=expected, worst_pitch_error=worst_pitch,
                   worst_place_error_s=worst_place, shift_s=origin - first / rate)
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
            # First: it moves every later tone.
            failures.insert(0, f"dropout: {longest / rate * 1000:.2f} ms of silence at {(at - first) / rate:.3f} s")
    return failures, figures


ONSET_S = 0.02  # the first sound set against the render's start, this long
ONSET_MOST_LOST = 200  # samples of the render's start that a recording may lack
ONSET_LIKENESS = 0.999  # normalised correlation of a start heard whole


def onset(wav, render_wav):
    """(lost, likeness): how many samples of the render's start the
    recording's first sound lacks (0: it starts whole), by the shift whose
    shape matches best, and how alike the two are there. Shape, not level:
    the card's volume scales the sound. Both at one rate."""
    rate, samples = read_wav(wav)
    render_rate, render = read_wav(render_wav)
    assert rate == render_rate, (rate, render_rate)
    count = int(ONSET_S * rate)
    start = next((i for i, s in enumerate(samples) if s != 0), None)
    render_start = next((i for i, s in enumerate(render) if s != 0), None)
    if start is None or render_start is None:
        return None, 0.0
    heard = samples[start:start + count]

    def likeness(shift):
        made = render[render_start + shift:render_start + shift + len(heard)]
        dot = sum(a * b for a, b in zip(heard, made))
        norms = math.sqrt(sum(a * a for a in heard) * sum(b * b for b in made))
        return dot / norms if norms else 0.0

    best = max(range(ONSET_MOST_LOST + 1), key=likeness)
    return best, likeness(best)


def onset_failures(wav, render_wav):
    lost, alike = onset(wav, render_wav)
    if lost is None:
        return ["the recording or the render holds no sound"]
    if lost > 0 or alike < ONSET_LIKENESS:
        return [f"the first tone does not begin whole: its first {lost} samples are missing"
                f" (likeness {alike:.5f})"]
    return []
