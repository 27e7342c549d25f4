#!/usr/bin/env python3
"""build_page.py refuses a page whose list of scripts, or whose use of the
core's memory layout, disagrees with the sources: each case spoils a copy of
web/ and src/web/layout.h one way."""

import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
# What the page's build takes besides its sources (src/web/CMakeLists.txt).
FONT = Path("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")
FONT_LICENCE = Path("/usr/share/doc/fonts-dejavu-core/copyright")


def append(name, text):
    return lambda web, layout: (web / name).write_text((web / name).read_text() + text)


def replace(path_of, old, new):
    def spoil(web, layout):
        path = path_of(web, layout)
        text = path.read_text()
        assert old in text, f"{path.name} has no {old!r}"
        path.write_text(text.replace(old, new, 1))
    return spoil


def in_web(name):
    return lambda web, layout: web / name


def the_layout(web, layout):
    return layout


# Each: how the copy is spoiled, and what the build says.
CASES = {
    "a listed script is missing": (lambda web, layout: (web / "map.js").unlink(), "SCRIPTS lists map.js"),
    "a script is not listed": (lambda web, layout: (web / "extra.js").write_text('"use strict";\n'),
                               "extra.js in"),
    "index.html has no place for the scripts": (replace(in_web("index.html"), "<!-- @SCRIPTS@", "<!-- "),
                                                "index.html has no line"),
    "index.html has a script tag of its own": (replace(in_web("index.html"), "</body>",
                                                       '<script src="app.js" defer></script>\n</body>'),
                                               "index.html has a script tag"),
    "core.js reads a name the layout has not": (replace(the_layout, "kToneHz = 2;", "kToneFrequency = 2;"),
                                                "core.js reads kToneHz"),
    "a script declares a layout name": (append("wav.js", "const kBlockSamples = 4800;\n"),
                                        "wav.js declares kBlockSamples"),
    "core.js declares a layout name": (replace(in_web("core.js"), '  const kLayout = "@LAYOUT@";\n',
                                               '  const kLayout = "@LAYOUT@";\n  const kToneWords = 4;\n'),
                                       "core.js declares kToneWords"),
    "core.js has no place for the layout": (replace(in_web("core.js"), '"@LAYOUT@"', "{}"),
                                            'core.js has no "@LAYOUT@"'),
    "a layout line build_page.py cannot read": (replace(the_layout, "kBlockSamples = 48000;",
                                                        "kBlockSamples = kPageRateHz;"),
                                                "not a constant build_page.py can read"),
}


class BuildPage(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = Path(self.scratch.name)
        self.web = self.dir / "web"
        shutil.copytree(ROOT / "web", self.web)
        self.layout = self.dir / "layout.h"
        shutil.copyfile(ROOT / "src/web/layout.h", self.layout)
        # Not a core that runs: the page's build only copies it.
        self.wasm = self.dir / "pelnoro.wasm"
        self.wasm.write_bytes(b"\0asm\1\0\0\0")
        self.out = self.dir / "out"

    def tearDown(self):
        self.scratch.cleanup()

    def build(self):
        return subprocess.run([sys.executable, self.web / "build_page.py", "--wasm", self.wasm, "--font", FONT,
                               "--font-licence", FONT_LICENCE, "--layout", self.layout,
                               "--gallery", ROOT / "src/app/gallery.tsv", "--out", self.out],
                              capture_output=True, text=True)

    def test_sources_as_they_are_build(self):
        run = self.build()
        self.assertEqual(run.returncode, 0, run.stderr)
        page = (self.out / "index.html").read_text()
        listed = re.findall(r'<script src="([^"]+)" defer></script>', page)
        self.assertEqual(listed[0], "core.js")
        self.assertEqual(sorted(listed), sorted(p.name for p in self.web.glob("*.js") if p.name != "sw.js"))
        self.assertTrue(all((self.out / name).is_file() for name in listed))
        self.assertIn('"kToneWords": 4', (self.out / "core.js").read_text())
        # The gallery's entries, as the instrument's presets have them.
        gallery = (self.out / "gallery.js").read_text()
        self.assertIn('{"name": "Trill", "texts": ["0", "1", "0", "1", "2", "3", "60", "5", "0"]}', gallery)

    def test_disagreements_fail_the_build(self):
        for case, (spoil, said) in CASES.items():
            with self.subTest(case):
                self.tearDown()
                self.setUp()
                spoil(self.web, self.layout)
                run = self.build()
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn(said, run.stderr)
                self.assertFalse(self.out.exists(), "nothing is written")


if __name__ == "__main__":
    unittest.main()
