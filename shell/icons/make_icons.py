#!/usr/bin/python3
"""Draws the Orvel VT mark and writes every icon file from that one description.

The mark is the start page's spinner at rest: a dark teal ring whose top quarter is bright
cyan, with a cyan dot at its centre, on the page's dark blue-green. Every pixel is opaque.
The same shapes give the raster icons (sampled by colour_at) and the scalable one (svg).
Run it from anywhere; it writes beside itself. Standard library only.
"""
import os
import struct
import zlib

BACKGROUND = (0x03, 0x14, 0x1C)
RING = (0x0D, 0x3A, 0x47)
ARC = (0x25, 0xB6, 0xD2)
SUPERSAMPLE = 4
# In a unit square centred on (0.5, 0.5): the ring's radii and the dot's.
RING_INNER, RING_OUTER, DOT = 0.27, 0.38, 0.09


def colour_at(x, y):
    """Colour of the mark at (x, y) in a unit square centred on (0.5, 0.5)."""
    dx, dy = x - 0.5, y - 0.5
    r = (dx * dx + dy * dy) ** 0.5
    if RING_INNER <= r <= RING_OUTER:
        # Top quarter: the direction lies within 45 degrees of straight up.
        return ARC if -dy >= abs(dx) else RING
    if r <= DOT:
        return ARC
    return BACKGROUND


def svg(size=256):
    """The mark as SVG, on a `size` unit canvas."""
    def hex_colour(c):
        return "#%02x%02x%02x" % c

    def at(radius, sign):
        # The point at `radius` on the diagonal 45 degrees left (-1) or right (+1) of up.
        offset = radius * size * 0.5 ** 0.5
        return f"{size / 2 + sign * offset:.3f} {size / 2 - offset:.3f}"

    outer, inner = RING_OUTER * size, RING_INNER * size
    middle, width = (outer + inner) / 2, outer - inner
    quarter = (f"M {at(RING_OUTER, -1)} A {outer:.3f} {outer:.3f} 0 0 1 {at(RING_OUTER, 1)} "
               f"L {at(RING_INNER, 1)} A {inner:.3f} {inner:.3f} 0 0 0 {at(RING_INNER, -1)} Z")
    half = size / 2
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
            f'viewBox="0 0 {size} {size}">\n'
            f'  <rect width="{size}" height="{size}" fill="{hex_colour(BACKGROUND)}"/>\n'
            f'  <circle cx="{half}" cy="{half}" r="{middle:.3f}" fill="none" '
            f'stroke="{hex_colour(RING)}" stroke-width="{width:.3f}"/>\n'
            f'  <path d="{quarter}" fill="{hex_colour(ARC)}"/>\n'
            f'  <circle cx="{half}" cy="{half}" r="{DOT * size:.3f}" '
            f'fill="{hex_colour(ARC)}"/>\n'
            f'</svg>\n').encode()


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
    pngs = {size: png(render(size)) for size in (16, 24, 32, 48, 64, 128, 256)}
    files = {
        "16x16.png": pngs[16],
        "24x24.png": pngs[24],
        "32x32.png": pngs[32],
        "48x48.png": pngs[48],
        "64x64.png": pngs[64],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.ico": ico([(s, pngs[s]) for s in (16, 32, 48, 64, 128, 256)]),
        "icon.icns": icns([(s, pngs[s]) for s in (32, 64, 128, 256)]),
        "scalable.svg": svg(),
    }
    for name, data in files.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
