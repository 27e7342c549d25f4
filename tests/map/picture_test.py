#!/usr/bin/env python3
"""pelnoro-map's pictures as independent readers see them: pngcheck and
Python's PIL decode them, their size is held against zlib's, their legend is
read back by OCR (tesseract); its progress line on a pseudo-terminal, its
silence on a pipe and its end at a break signal; the libraries it is made
with. Usage: picture_test.py PELNORO_MAP SOURCE_DIR"""
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zlib
from pathlib import Path

from PIL import Image

TOOL = ""
SOURCE = Path()
BANNER = ["1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "0"]

# A view under each measure, and the page's link for it, as written by hand.
CASES = [
    ("sound", "a,b,-2,2,-2,2", BANNER, "?args=1,-1.1,1,1,1,6,100,9.42477,0"),
    ("pitch", "c,m,-1.5,1.5,-0.5,3", BANNER[:6] + ["400"] + BANNER[7:],
     "?args=1,-1.1,1,1,1,6,400,9.42477,0&map=c,m,-1.5,1.5,-0.5,3&colour=pitch"),
    ("range", "c,x2,-1.5,1.5,-11,-9", ["0", "0", "1", "-10.2", "-10.2", "-10.2", "100", "11", "0"],
     "?args=0,0,1,-10.2,-10.2,-10.2,100,11,0&map=c,x2,-1.5,1.5,-11,-9&colour=range"),
    ("settling", "x2,m,-40,40,-4000,4000", ["0", "0", "1e37", "1", "1", "1", "100", "5", "0"],
     "?args=0,0,1e37,1,1,1,100,5,0&map=x2,m,-40,40,-4000,4000&colour=settling"),
    ("distinct", "x1,x0,-3,3,-0.5,0.5", BANNER[:8] + ["1"],
     "?args=1,-1.1,1,1,1,6,100,9.42477,1&map=x1,x0,-3,3,-0.5,0.5&colour=distinct"),
]

# Two at 1024 x 1024, of runs short enough (n = 20) for a sanitizer build.
SHORT = BANNER[:6] + ["20"] + BANNER[7:]
OCR_CASES = [
    ("sound", "a,b,-2,2,-2,2", SHORT, "?args=1,-1.1,1,1,1,6,20,9.42477,0"),
    ("pitch", "a,b,-2,2,-2,2", SHORT, "?args=1,-1.1,1,1,1,6,20,9.42477,0&colour=pitch"),
]

# The legends' lines and their scales' numbers, as the page shows them.
COMMON = ["silent (every tone 18 Hz or lower)", "run-time error 200: division by zero",
          "run-time error 205: real overflow",
          "run-time error 207: a value too large for a 32-bit integer"]
LEGENDS = {
    "sound": (["settles on one tone (period 1)", "periodic, period 2 → 64",
               "aperiodic (no period up to 64)",
               "lighter: more distinct tones (1 → 256 or more)"] + COMMON,
              [["2", "4", "8", "16", "32", "64"], ["1", "4", "16", "64", "256"]]),
    "pitch": (["pitch: median of the second half's tones", "no tone sounds in the second half"]
              + COMMON, [["50 Hz", "100 Hz", "200 Hz", "500 Hz", "1 kHz", "2 kHz"]]),
}


def make(directory, measure, view, texts, size, name="map.png"):
    out = os.path.join(directory, name)
    run = subprocess.run([TOOL, "--size", str(size), "--colour", measure, "-o", out, view, *texts],
                         capture_output=True)
    if run.returncode != 0:
        raise AssertionError(run.stderr.decode())
    if run.stderr != b"":
        raise AssertionError(f"on a pipe it printed {run.stderr!r}")
    return out


def words(text):
    return re.findall(r"[A-Za-z0-9]+", text)


class Pictures(unittest.TestCase):
    def check_picture(self, path, size, link):
        check = subprocess.run(["pngcheck", "-q", path], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        with Image.open(path) as image:
            self.assertEqual(image.format, "PNG")
            self.assertEqual(image.mode, "RGB")
            width, height = image.size
            self.assertEqual(width, size)
            self.assertGreater(height, size)
            self.assertEqual(image.text, {"pelnoro link": link})
            rgb = image.tobytes()
        # No larger than zlib at its default level makes the same rows
        # unfiltered, with nothing around them.
        stride = 3 * width
        rows = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(height))
        self.assertLessEqual(os.path.getsize(path), len(zlib.compress(rows, 6)), path)
        # The legend's first row is its white paper; it holds ink (black
        # and its anti-aliased greys) and the scales' and swatches' colours.
        self.assertEqual(rgb[size * stride:(size + 1) * stride], b"\xff" * stride)
        legend = Image.frombytes("RGB", (width, height - size), rgb[size * stride:])
        colours = legend.getcolors(1 << 20)
        greys = {c for _, c in colours if c[0] == c[1] == c[2] and 0 < c[0] < 255}
        self.assertIn((0, 0, 0), {c for _, c in colours})
        self.assertGreater(len(greys), 20, "the letters are anti-aliased")
        return legend

    def test_each_measure_at_256(self):
        with tempfile.TemporaryDirectory() as directory:
            for measure, view, texts, link in CASES:
                with self.subTest(measure=measure):
                    self.check_picture(make(directory, measure, view, texts, 256), 256, link)

    # The same checks at 1024 x 1024, and OCR of the legend.
    def test_the_legend_reads_back_by_ocr_at_1024(self):
        with tempfile.TemporaryDirectory() as directory:
            for measure, view, texts, link in OCR_CASES:
                with self.subTest(measure=measure):
                    legend = self.check_picture(make(directory, measure, view, texts, 1024), 1024, link)
                    legend.save(os.path.join(directory, "legend.png"))
                    ocr = subprocess.run(["tesseract", os.path.join(directory, "legend.png"), "-",
                                          "--psm", "6"], capture_output=True, text=True)
                    self.assertEqual(ocr.returncode, 0, ocr.stderr)
                    read = [words(line) for line in ocr.stdout.splitlines()]
                    lines, scales = LEGENDS[measure]
                    # Each line's words, in order, on a line of what was read
                    # (the swatch before it may read as letters; an arrow as
                    # anything).
                    for line in lines:
                        want = words(line.replace("→", " "))
                        self.assertTrue(any(" ".join(want) in " ".join(got) for got in read),
                                        f"{line!r} not in {ocr.stdout!r}")
                    for numbers in scales:
                        want = words(" ".join(numbers))
                        self.assertIn(want, read, f"{numbers} not in {ocr.stdout!r}")


class Progress(unittest.TestCase):
    def test_a_terminal_sees_the_time_left_and_a_break_leaves_the_old_file(self):
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "poster.png")
            Path(target).write_bytes(b"the old picture")
            leader, follower = pty.openpty()
            # Long enough (minutes) that the break comes in the middle.
            child = subprocess.Popen([TOOL, "--size", "1024", "-o", target, "a,b,-2,2,-2,2",
                                      *BANNER[:6], "10000", *BANNER[7:]],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=follower)
            os.close(follower)
            seen = b""
            deadline = time.monotonic() + 120
            try:
                while b" left" not in seen and time.monotonic() < deadline:
                    ready, _, _ = select.select([leader], [], [], 1)
                    if ready:
                        seen += os.read(leader, 4096)
                    self.assertIsNone(child.poll(), seen)
                line = seen.decode().split("\r")[-1]
                self.assertRegex(line, r"^pelnoro-map: \d+ of 1048576 runs \(\d+%\), "
                                       r"(\d+ s|\d+ min \d+ s|\d+ h \d+ min) left")
                child.send_signal(signal.SIGINT)
                self.assertEqual(child.wait(60), -signal.SIGINT)
            finally:
                if child.poll() is None:
                    child.kill()
                    child.wait()
                os.close(leader)
            self.assertEqual(Path(target).read_bytes(), b"the old picture")
            self.assertEqual(os.listdir(directory), ["poster.png"])


class MadeWith(unittest.TestCase):
    def test_linked_with_libpng_and_freetype(self):
        dynamic = subprocess.run(["readelf", "-d", TOOL], capture_output=True, text=True, check=True)
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic.stdout)
        self.assertTrue(any(n.startswith("libpng16.so") for n in needed), needed)
        self.assertTrue(any(n.startswith("libfreetype.so") for n in needed), needed)

    def test_no_compression_checksum_or_font_of_its_own(self):
        # The CRC-32 polynomial and the Adler-32 modulus mark an own
        # checksum; a deflate or a bitmap font names itself. The page's tEXt
        # splice computes its one chunk's CRC.
        marks = re.compile(r"edb88320|65521|adler|huffman|deflate|glyph_?bitmap|kGlyph", re.I)
        found = []
        for folder in ("src", "web"):
            for path in sorted((SOURCE / folder).rglob("*")):
                if path.suffix not in (".cpp", ".h", ".js", ".py") or path.name == "map_picture.js":
                    continue
                for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                    if marks.search(line):
                        found.append(f"{path.relative_to(SOURCE)}:{number}: {line.strip()}")
        self.assertEqual(found, [])
        splice = (SOURCE / "web/map_picture.js").read_text(encoding="utf-8")
        self.assertEqual(len(re.findall(r"edb88320", splice)), 1)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    TOOL, SOURCE = sys.argv[1], Path(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
