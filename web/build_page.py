#!/usr/bin/env python3
"""Puts the page together: its files, the WebAssembly core (as itself, and
as a script for a page opened from file://, which cannot fetch it), the
screen's font cut down to the PC character set as a data address, the web
app manifest with its icons, and the service worker that keeps all of it
for offline use, named after the build. It writes the page's list of scripts
into index.html, and the core's memory layout (src/web/layout.h) into
core.js."""
import argparse
import base64
import hashlib
import json
import logging
import pathlib
import re
import shutil
import struct
import sys
import zlib

# The page's scripts, in the order it loads them: the one list of them. Each
# gets its tag in index.html, is copied and is kept by the service worker.
SCRIPTS = [
    "core.js",
    "screen.js",
    "plot.js",
    "wav.js",
    "audio.js",
    "speaker.js",
    "midi.js",
    "map_view.js",
    "map_core.js",
    "map_picture.js",
    "map_work.js",
    "map.js",
    "volume.js",
    "explore.js",
    "undo.js",
    "gallery.js",
    "record_work.js",
    "record.js",
    "app.js",
    "offline.js",
]
PAGE = "index.html"
STYLE = "style.css"
SERVICE_WORKER = "sw.js"
CORE = "core.js"
# Where index.html takes the scripts' tags, and core.js the layout.
SCRIPTS_MARK = "<!-- @SCRIPTS@: the page's scripts, as build_page.py lists them -->\n"
LAYOUT_MARK = '"@LAYOUT@"'
# Where gallery.js takes the gallery's entries (src/app/gallery.tsv, from
# which the instrument's presets are made too).
GALLERY = "gallery.js"
GALLERY_MARK = '"@GALLERY@"'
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


class PageError(Exception):
    pass


def check_scripts(source):
    """Every script listed is there, and every script there is listed: one
    left out would be missing from the page, and from its cache offline."""
    missing = [name for name in SCRIPTS if not (source / name).is_file()]
    if missing:
        raise PageError(f"SCRIPTS lists {', '.join(missing)}, not in {source}")
    unlisted = sorted(path.name for path in source.glob("*.js") if path.name not in SCRIPTS + [SERVICE_WORKER])
    if unlisted:
        raise PageError(f"{', '.join(unlisted)} in {source} not in SCRIPTS (build_page.py)")


def read_layout(header):
    """The constants of src/web/layout.h, by name."""
    line = re.compile(r"inline constexpr std::uint32_t (k\w+) = (0x[0-9A-Fa-f]+|[0-9]+);")
    layout = {}
    for number, text in enumerate(header.read_text().splitlines(), 1):
        if "constexpr" not in text.split("//")[0]:
            continue
        found = line.match(text)
        if not found:
            raise PageError(f"{header}:{number}: not a constant build_page.py can read: {text.strip()}")
        layout[found[1]] = int(found[2], 0)
    return layout


def core_with_layout(source, layout):
    """core.js with the layout written in. The layout's names are the core's
    alone: core.js may read only names it has, and no script may declare one
    as its own, a copy that would one day disagree with it."""
    text = (source / CORE).read_text()
    if LAYOUT_MARK not in text:
        raise PageError(f"{CORE} has no {LAYOUT_MARK} for the core's layout")
    read = re.search(r"const \{([^}]*)\} = kLayout;", text)
    if not read:
        raise PageError(f"{CORE} does not read kLayout as const {{ ... }} = kLayout;")
    unknown = [name for name in re.findall(r"\w+", read[1]) if name not in layout]
    if unknown:
        raise PageError(f"{CORE} reads {', '.join(unknown)}, not in the core's layout (src/web/layout.h)")
    for name in SCRIPTS:
        script = (source / name).read_text()
        for declared in re.findall(r"\b(?:const|let|var)\s+(k\w+)\b", script):
            if declared in layout:
                raise PageError(f"{name} declares {declared}, a name of the core's layout (src/web/layout.h), "
                                f"which {CORE} alone reads, from kLayout")
    return text.replace(LAYOUT_MARK, json.dumps(layout))


def read_gallery(path):
    """The gallery's entries: a name, a tab and nine arguments a line."""
    entries = []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        name, tab, arguments = line.partition("\t")
        texts = arguments.split()
        if not tab or len(texts) != 9:
            raise PageError(f"{path}:{number}: not a name, a tab and nine arguments: {line}")
        entries.append({"name": name, "texts": texts})
    return entries


def gallery_with_entries(source, entries):
    text = (source / GALLERY).read_text()
    if GALLERY_MARK not in text:
        raise PageError(f"{GALLERY} has no {GALLERY_MARK} for the gallery's entries")
    return text.replace(GALLERY_MARK, json.dumps(entries, ensure_ascii=False))


def page_with_scripts(source):
    page = (source / PAGE).read_text()
    if SCRIPTS_MARK not in page:
        raise PageError(f"{PAGE} has no line {SCRIPTS_MARK.strip()} for the scripts' tags")
    if "<script" in page:
        raise PageError(f"{PAGE} has a script tag of its own: list the script in SCRIPTS (build_page.py)")
    return page.replace(SCRIPTS_MARK, "".join(f'<script src="{name}" defer></script>\n' for name in SCRIPTS))


def depfile(target, inputs):
    """What the build read, for the build tool to watch (make's form)."""
    def escaped(path):
        return str(path).replace("\\", "\\\\").replace(" ", "\\ ").replace("$", "$$")
    return f"{escaped(target)}: " + " ".join(escaped(path) for path in inputs) + "\n"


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
    parser.add_argument("--layout", required=True, type=pathlib.Path, help="src/web/layout.h")
    parser.add_argument("--gallery", required=True, type=pathlib.Path, help="src/app/gallery.tsv")
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--depfile", type=pathlib.Path, help="where to list the files read")
    args = parser.parse_args()

    source = pathlib.Path(__file__).resolve().parent
    try:
        check_scripts(source)
        core = core_with_layout(source, read_layout(args.layout))
        gallery = gallery_with_entries(source, read_gallery(args.gallery))
        page = page_with_scripts(source)
    except PageError as error:
        print(f"build_page.py: {error}", file=sys.stderr)
        return 1
    args.out.mkdir(parents=True, exist_ok=True)
    for name in SCRIPTS:
        shutil.copyfile(source / name, args.out / name)
    (args.out / CORE).write_text(core)
    (args.out / GALLERY).write_text(gallery)
    # The style inside the page: one request fewer before its first paint.
    link = f'<link rel="stylesheet" href="{STYLE}">'
    assert link in page, f"{PAGE} has no {link}"
    style = (source / STYLE).read_text()
    (args.out / PAGE).write_text(page.replace(link, f"<style>\n{style}</style>"))
    shutil.copyfile(args.wasm, args.out / "pelnoro.wasm")
    wasm = base64.b64encode(args.wasm.read_bytes()).decode("ascii")
    (args.out / "pelnoro-wasm.js").write_text(f'"use strict";\nconst PELNORO_WASM_BASE64 = "{wasm}";\n')
    (args.out / "font.css").write_text(font_css(args.font, args.out))
    shutil.copyfile(args.font_licence, args.out / "font-licence.txt")
    for size in ICON_SIZES:
        (args.out / f"icon-{size}.png").write_bytes(icon(size))
    (args.out / "manifest.webmanifest").write_text(json.dumps(manifest(), indent=2) + "\n")
    built = [PAGE] + SCRIPTS + ["pelnoro.wasm", "pelnoro-wasm.js", "font.css", "font-licence.txt",
                          "manifest.webmanifest"] + [f"icon-{size}.png" for size in ICON_SIZES]
    (args.out / SERVICE_WORKER).write_text(service_worker(source, args.out, built))
    if args.depfile:
        read = [pathlib.Path(__file__).resolve()] + [source / name for name in [PAGE, STYLE, SERVICE_WORKER] + SCRIPTS]
        read += [args.layout.resolve(), args.gallery.resolve(), args.wasm.resolve(), args.font.resolve(),
                 args.font_licence.resolve()]
        args.depfile.write_text(depfile((args.out / PAGE).resolve(), read))
    return 0


if __name__ == "__main__":
    sys.exit(main())
