#!/usr/bin/env python3
"""Puts the page together: its files, the WebAssembly core as a script (a
page opened from file:// cannot fetch it) and the screen's font, cut down to
the PC character set, as a data address."""
import argparse
import base64
import logging
import pathlib
import shutil
import sys

PAGE_FILES = ["index.html", "style.css", "core.js", "screen.js", "plot.js", "wav.js", "audio.js", "app.js"]
PAGE_FILES += ["map_view.js", "map_colours.js", "map_work.js", "map.js"]  # the map of runs


# The Unicode blocks that hold the PC character set (screen.js maps each byte
# to one of them).
PC_CHARACTER_BLOCKS = [
    (0x20, 0x7E),      # ASCII
    (0xA0, 0xFF),      # Latin-1
    (0x0192, 0x0192),  # f with hook
    (0x0393, 0x03C6),  # Greek
    (0x2022, 0x2022), (0x203C, 0x203C), (0x207F, 0x207F), (0x20A7, 0x20A7),
    (0x2190, 0x21A8),  # arrows
    (0x2219, 0x2265),  # mathematical operators
    (0x2302, 0x2321),  # house, reversed not, integral halves
    (0x2500, 0x25FF),  # box drawing, blocks, geometric shapes
    (0x263A, 0x266B),  # faces, suits, notes
]


def pc_characters():
    return [point for low, high in PC_CHARACTER_BLOCKS for point in range(low, high + 1)]


def font_css(font_path, out_dir):
    from fontTools import subset

    logging.getLogger("fontTools").setLevel(logging.ERROR)

    options = subset.Options()
    options.layout_features = []
    options.hinting = False
    options.desubroutinize = True
    font = subset.load_font(str(font_path), options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=pc_characters())
    subsetter.subset(font)
    cut = out_dir / "screen-font.ttf"
    subset.save_font(font, str(cut), options)
    data = base64.b64encode(cut.read_bytes()).decode("ascii")
    cut.unlink()
    return (
        '@font-face { font-family: "PC Screen"; font-display: block;\n'
        f'  src: url(data:font/ttf;base64,{data}) format("truetype"); }}\n'
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--wasm", required=True, type=pathlib.Path)
    parser.add_argument("--font", required=True, type=pathlib.Path)
    parser.add_argument("--font-licence", required=True, type=pathlib.Path)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()

    source = pathlib.Path(__file__).parent
    args.out.mkdir(parents=True, exist_ok=True)
    for name in PAGE_FILES:
        shutil.copyfile(source / name, args.out / name)
    wasm = base64.b64encode(args.wasm.read_bytes()).decode("ascii")
    (args.out / "pelnoro-wasm.js").write_text(f'"use strict";\nconst PELNORO_WASM_BASE64 = "{wasm}";\n')
    (args.out / "font.css").write_text(font_css(args.font, args.out))
    shutil.copyfile(args.font_licence, args.out / "font-licence.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
