#!/usr/bin/python3
"""Draws the Orvel VT mark and writes every icon file from that one drawing.

The mark is the start page's spinner at rest: a dark teal ring whose top quarter is bright
cyan, with a cyan dot at its centre, on the page's dark blue-green. Every pixel is opaque.
Run it from anywhere; it writes beside itself. Standard library only.
"""
import os
import struct
import zlib

BACKGROUND = (0x03, 0x14, 0x1C)
RING = (0x0D, 0x3A, 0x47)
ARC = (0x25, 0xB6, 0xD2)
SUPERSAMPLE = 4


def colour_at(x, y):
    """Colour of the mark at (x, y) in a unit square centred on (0.5, 0.5)."""
    dx, dy = x - 0.5, y - 0.5
    r = (dx * dx + dy * dy) ** 0.5
    if 0.27 <= r <= 0.38:
        # Top quarter: the direction lies within 45 degrees of straight up.
        return ARC if -dy >= abs(dx) else RING
    if r <= 0.09:
        return ARC
    return BACKGROUND


def render(size):
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    c = colour_at((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    for i in range(3):
                        acc[i] += c[i]
            row += bytes(round(a / (n * n)) for a in acc) + b"\xff"
        rows.append(bytes(row))
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """An ICO file holding PNG images (sizes up to 256)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return out + body


def icns(images):
    """An ICNS file holding PNG images under their size's type code."""
    codes = {32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b"".join(codes[size] + struct.pack(">I", 8 + len(data)) + data
                    for size, data in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    pngs = {size: png(render(size)) for size in (16, 32, 48, 64, 128, 256)}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.ico": ico([(s, pngs[s]) for s in (16, 32, 48, 64, 128, 256)]),
        "icon.icns": icns([(s, pngs[s]) for s in (32, 64, 128, 256)]),
    }
    for name, data in files.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
