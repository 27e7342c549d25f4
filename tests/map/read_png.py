#!/usr/bin/env python3
"""Reads a PNG with Python's own zlib, independently of the writer under test:
checks the signature and every chunk's CRC, undoes the row filters, and
writes the pixels as raw RGB to OUT. Prints "WIDTH HEIGHT" and then one line
"tEXt KEYWORD=TEXT" a text chunk. Usage: read_png.py FILE.png OUT.rgb"""
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def main(path, out):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG signature")
    at, idat, texts, header, ended = 8, b"", [], None, False
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            sys.exit(f"bad CRC in {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"tEXt":
            keyword, text = body.split(b"\0", 1)
            texts.append((keyword.decode("latin-1"), text.decode("latin-1")))
        elif kind == b"IEND":
            ended = True
        at += 12 + length
    if header is None or not ended or at != len(data):
        sys.exit("missing IHDR or IEND, or bytes after IEND")
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 2, 0):
        sys.exit(f"unexpected format {header}")
    raw = zlib.decompress(idat)
    stride = 3 * width
    if len(raw) != height * (stride + 1):
        sys.exit("wrong amount of pixel data")
    pixels = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = row[x - 3] if x >= 3 else 0
            up = previous[x]
            corner = previous[x - 3] if x >= 3 else 0
            predictor = [0, left, up, (left + up) // 2, paeth(left, up, corner)][kind]
            row[x] = (row[x] + predictor) & 0xFF
        pixels += row
        previous = row
    open(out, "wb").write(pixels)
    print(width, height)
    for keyword, text in texts:
        print(f"tEXt {keyword}={text}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
