#!/usr/bin/env python3
"""Makes the Windows icons from the PNG icons in resources/icons (8-bit RGBA, as rsvg-convert
writes them from pathplot.svg; missing sizes are rendered from it):

  pathplot.ico        the window program's icon: 256, 128, 64, 48, 32 and 16 pixels
  pathplot-shell.ico  the same and 40, 24 and 20 pixels, the steps a shell scales its small
                      icons to: the Start-menu entry's, Apps & features' and pathplot-check.exe's

Images up to 48 pixels are stored as 32-bit DIBs with their AND mask, which every Windows shell
reads; the larger ones as PNG.

usage: scripts/icons.py
"""

import os
import struct
import subprocess
import zlib

ICONS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                     "resources", "icons")
WINDOW = (256, 128, 64, 48, 32, 16)
SHELL = (256, 128, 64, 48, 40, 32, 24, 20, 16)


def png(size):
    path = os.path.join(ICONS, f"pathplot-{size}.png")
    if not os.path.exists(path):
        subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", path,
                        os.path.join(ICONS, "pathplot.svg")], check=True)
    with open(path, "rb") as f:
        return f.read()


def rgba_rows(data):
    """The rows of an 8-bit RGB or RGBA, non-interlaced PNG, top first, as RGBA bytes."""
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    assert depth == 8 and colour in (2, 6) and interlace == 0, "not 8-bit RGB(A), not interlaced"
    channels = 4 if colour == 6 else 3
    at, compressed = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            compressed += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(compressed)
    stride, rows = width * channels, []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        previous = line
        if channels == 3:
            line = b"".join(line[i:i + 3] + b"\xff" for i in range(0, stride, 3))
        rows.append(bytes(line))
    return width, height, rows


def dib(data):
    """A 32-bit DIB of the icon format: the header says twice the height (image and mask), the
    rows go bottom up in BGRA, then the 1-bit AND mask, rows padded to 32 bits."""
    width, height, rows = rgba_rows(data)
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(row[i + j] for i in range(0, len(row), 4) for j in (2, 1, 0, 3))
                      for row in reversed(rows))
    mask_stride = (width + 31) // 32 * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(width):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pixels + mask


def write_ico(name, sizes):
    images = [dib(png(s)) if s <= 48 else png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(os.path.join(ICONS, name), "wb") as f:
        f.write(out + b"".join(images))


def main():
    write_ico("pathplot.ico", WINDOW)
    write_ico("pathplot-shell.ico", SHELL)


if __name__ == "__main__":
    main()
