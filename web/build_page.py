#!/usr/bin/env python3
"""Puts the page together: its files, the WebAssembly core (as itself, and
as a script for a page opened from file://, which cannot fetch it), the
screen's font cut down to the PC character set as a data address, the web
app manifest with its icons, and the service worker that keeps all of it
for offline use, named after the build."""
import argparse
import base64
import hashlib
import json
import logging
import pathlib
import shutil
import struct
import sys
import zlib

# The page's own files, copied as they are.
PAGE_FILES = ["index.html", "core.js", "screen.js", "plot.js", "wav.js", "audio.js", "app.js",
              "offline.js", "map_view.js", "map_core.js", "map_work.js", "map.js"]
SERVICE_WORKER = "sw.js"
ICON_SIZES = [192, 512]
# The page's colours (style.css): its background, the plot's bars and
# playhead, the screen's frame.
BACKGROUND = (0x18, 0x18, 0x18)
BAR = (0x55, 0x55, 0xFF)
PLAYHEAD = (0xFF, 0xFF, 0x55)
FRAME = (0x2A, 0x2A, 0x2A)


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
        '@font-face { font-family: "PC Screen"; font-display: swap;\n'
        f'  src: url(data:font/ttf;base64,{data}) format("truetype"); }}\n'
    )


def png(width, height, pixel):
    """A PNG of 8-bit RGB pixels, pixel(x, y) giving each."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def icon(size):
    """The plot as the page draws it: tones as bars at their pitch over time,
    in a frame, the playhead across them; inside the middle 70 %, so that it
    survives a round or squircle mask."""
    # Pitches of eight tones, as shares of the plot's height.
    pitches = [0.30, 0.55, 0.42, 0.78, 0.62, 0.90, 0.50, 0.70]
    low, high = 0.15 * size, 0.85 * size
    frame = max(2, size // 48)
    bar = max(2, size // 24)
    playhead = 0.15 * size + 0.62 * (high - low)

    def pixel(x, y):
        if not (low <= x < high and low <= y < high):
            return BACKGROUND
        if x < low + frame or x >= high - frame or y < low + frame or y >= high - frame:
            return FRAME
        if abs(x - playhead) < max(1, size / 128):
            return PLAYHEAD
        inner = high - low - 2 * frame
        k = int((x - low - frame) / inner * len(pitches))
        centre = high - frame - pitches[k] * inner
        if abs(y - centre) < bar / 2 and (x - low - frame) % (inner / len(pitches)) > size / 96:
            return BAR
        return (0, 0, 0)

    return png(size, size, pixel)


def manifest():
    colour = "#%02x%02x%02x" % BACKGROUND
    return {
        "name": "pelnoro",
        "short_name": "pelnoro",
        "description": "A generalised Tribonacci sequence played on an emulated PC speaker.",
        "start_url": "./",
        "scope": "./",
        "display": "standalone",
        "background_color": colour,
        "theme_color": colour,
        # The drawing keeps to the middle, so each icon also serves as a
        # maskable one.
        "icons": [{"src": f"icon-{size}.png", "sizes": f"{size}x{size}", "type": "image/png", "purpose": purpose}
                  for purpose in ["any", "maskable"] for size in ICON_SIZES],
    }


def service_worker(source, out_dir, names):
    """The worker with the build's name and files: a hash of every file, so
    that any change makes a new cache."""
    digest = hashlib.sha256()
    for name in names:
        digest.update(name.encode() + b"\0" + (out_dir / name).read_bytes())
    text = (source / SERVICE_WORKER).read_text()
    return text.replace("@BUILD@", digest.hexdigest()[:16]).replace('"@FILES@"', json.dumps(names))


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
    # The style inside the page: one request fewer before its first paint.
    page = (source / "index.html").read_text()
    link = '<link rel="stylesheet" href="style.css">'
    assert link in page, f"index.html has no {link}"
    style = (source / "style.css").read_text()
    (args.out / "index.html").write_text(page.replace(link, f"<style>\n{style}</style>"))
    shutil.copyfile(args.wasm, args.out / "pelnoro.wasm")
    wasm = base64.b64encode(args.wasm.read_bytes()).decode("ascii")
    (args.out / "pelnoro-wasm.js").write_text(f'"use strict";\nconst PELNORO_WASM_BASE64 = "{wasm}";\n')
    (args.out / "font.css").write_text(font_css(args.font, args.out))
    shutil.copyfile(args.font_licence, args.out / "font-licence.txt")
    for size in ICON_SIZES:
        (args.out / f"icon-{size}.png").write_bytes(icon(size))
    (args.out / "manifest.webmanifest").write_text(json.dumps(manifest(), indent=2) + "\n")
    built = PAGE_FILES + ["pelnoro.wasm", "pelnoro-wasm.js", "font.css", "font-licence.txt",
                          "manifest.webmanifest"] + [f"icon-{size}.png" for size in ICON_SIZES]
    (args.out / SERVICE_WORKER).write_text(service_worker(source, args.out, built))
    return 0


if __name__ == "__main__":
    sys.exit(main())
