#!/usr/bin/env python3
"""sound.py against the program's own render, whole and spoiled.

    test_sound.py PELNORO
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
import wave
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import sound  # noqa: E402

PELNORO = None
SHORT = "1 -1.1 1 1 1 6 10 9.42477 0".split()
ARCTANGENT = "1 -1.1 1 1 1 6 20 9.42477 1".split()
RATE_HZ = 48000


def render(args, audio):
    subprocess.run([PELNORO, *args], env={"PELNORO_AUDIO": audio, "PATH": os.environ["PATH"]},
                   check=True, capture_output=True)


def write_wav(path, samples):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE_HZ)
        w.writeframes(struct.pack(f"<{len(samples)}h", *samples))


class SoundCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        folder = Path(cls.scratch.name)
        render(SHORT, f"file:{folder}/short.wav")
        render(SHORT, f"trace:{folder}/short.txt")
        render(ARCTANGENT, f"trace:{folder}/arctangent.txt")
        cls.samples = list(sound.read_wav(folder / "short.wav")[1])
        cls.tones = sound.tones_of_trace((folder / "short.txt").read_text())
        cls.other_tones = sound.tones_of_trace((folder / "arctangent.txt").read_text())

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def check(self, samples, tones=None):
        path = Path(self.scratch.name) / "spoiled.wav"
        write_wav(path, samples)
        return sound.check(path, tones or self.tones, dropouts=True)

    def test_the_render_matches_its_trace(self):
        failures, figures = self.check(self.samples)
        self.assertEqual(failures, [])
        self.assertLess(figures["worst_pitch_error"], 0.0005)
        self.assertAlmostEqual(figures["heard_s"], 1.65, delta=0.002)

    def test_faults_are_found(self):
        tone = int(0.15 * RATE_HZ)
        middle = 5 * tone + tone // 2
        cases = {
            "other tones": (self.samples, self.other_tones, "expected"),
            "2 ms of zeros inside a tone": (
                self.samples[:middle] + [0] * 96 + self.samples[middle:], None, "dropout"),
            "the tones after the fifth 20 ms late": (
                self.samples[:5 * tone] + self.samples[5 * tone - 960:], None, "from its place"),
            "the last 30 ms cut": (self.samples[:-1440], None, "heard for"),
            # Every hundredth sample of the third tone left out.
            "a tone 1 % sharp": (
                self.samples[:2 * tone]
                + [s for i, s in enumerate(self.samples[2 * tone:3 * tone]) if i % 100 != 99]
                + self.samples[3 * tone:], None, "tone 2"),
            "silence": ([0] * len(self.samples), None, "no sound"),
        }
        for name, (samples, tones, word) in cases.items():
            with self.subTest(name):
                failures, _ = self.check(samples, tones)
                self.assertTrue(any(word in failure for failure in failures), failures)


    def test_a_start_is_whole_only_with_its_first_samples(self):
        render = Path(self.scratch.name) / "render.wav"
        write_wav(render, self.samples)
        # As a card gives it back: quieter, after a stretch of silence.
        heard = [0] * 480 + [round(s * 0.7) for s in self.samples]
        for lost in (0, 1, 8):
            with self.subTest(lost=lost):
                path = Path(self.scratch.name) / "heard.wav"
                write_wav(path, heard[:480] + heard[480 + lost:])
                self.assertEqual(sound.onset(path, render)[0], lost)
                self.assertEqual(sound.onset_failures(path, render) == [], lost == 0)


if __name__ == "__main__":
    PELNORO = sys.argv.pop(1)
    unittest.main()
