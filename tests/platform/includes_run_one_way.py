#!/usr/bin/env python3
"""Fails when an include inside src/platform runs back against its rooms.

Every file lives in a room, and each room has a rank: a file includes only
what ranks below it, its own room's helpers or the layers it stands on, and
no two header-and-source pairs include each other, even by a detour.

Usage: includes_run_one_way.py SRC_DIR (the project's src/)
"""
import re
import sys
from pathlib import Path

# Room, its rank, and the layers outside src/platform it may include.
# The stream contract and its shared blocks rank below every backend, which
# ranks below the registry that lists them all; the host stands beside the
# outputs, and neither includes the other.
ROOMS = [
    ("system/", 0, ("sound/",)),
    ("picture/", 0, ()),
    ("host/", 1, ("frame/",)),
    ("outputs/options.", 1, ("sound/",)),
    ("outputs/stream/contract.", 1, ("sound/",)),
    ("outputs/stream/shared.", 1, ("sound/",)),
    ("outputs/stream/stream_output.", 1, ("sound/",)),
    ("outputs/registry.", 3, ("sound/",)),
    ("outputs/", 2, ("sound/",)),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def room_of(relative):
    for prefix, rank, outside in ROOMS:
        if relative.startswith(prefix):
            return prefix, rank, outside
    return None


def pair_of(relative):
    return relative.rsplit(".", 1)[0]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    src = Path(sys.argv[1])
    platform = src / "platform"
    problems = []
    edges = {}  # pair -> pairs it includes (inside src/platform)
    files = sorted(p for p in platform.rglob("*") if p.suffix in (".h", ".cpp"))
    if not files:
        sys.exit(f"no sources under {platform}")
    for path in files:
        relative = path.relative_to(platform).as_posix()
        room = room_of(relative)
        if room is None:
            problems.append(f"{relative}: stands in no room (system/, picture/, host/, outputs/)")
            continue
        _, rank, outside = room
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if not target.startswith("platform/"):
                if target.split("/")[0] + "/" not in outside and (src / target).exists():
                    problems.append(f"{relative}: includes {target}, outside what its room may use")
                continue
            inner = target[len("platform/"):]
            target_room = room_of(inner)
            if target_room is None:
                problems.append(f"{relative}: includes {target}, which stands in no room")
                continue
            target_prefix, target_rank, _ = target_room
            beside = {room[0].split("/")[0], target_prefix.split("/")[0]} == {"host", "outputs"}
            if target_rank > rank or beside or target_prefix == "outputs/registry.":
                problems.append(f"{relative}: includes {target}, which runs back")
            edges.setdefault(pair_of(relative), set()).add(pair_of(inner))

    # Pairs that include each other, directly or through others.
    state = {}

    def visit(pair, trail):
        state[pair] = "open"
        for other in sorted(edges.get(pair, ())):
            if other == pair:
                continue
            if state.get(other) == "open":
                loop = trail[trail.index(other):] + [other]
                problems.append("pairs include each other: " + " -> ".join(loop))
            elif other not in state:
                visit(other, trail + [other])
        state[pair] = "done"

    for pair in sorted(edges):
        if pair not in state:
            visit(pair, [pair])

    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)
    print(f"{len(files)} files in src/platform: every include runs one way")


if __name__ == "__main__":
    main()
