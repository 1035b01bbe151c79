#!/usr/bin/env python3
"""Draws the program icon (a white "W" on a green rounded square) into a Windows .ico with
seven sizes: 32-bit DIBs up to 32 px, PNG from 48 px. Standard library only.

    scripts/make_app_icon.py host/win/wexa_app.ico
"""
import math
import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 64, 128, 256]
GREEN = (0x1F, 0x9D, 0x55)
WHITE = (0xFF, 0xFF, 0xFF)
# The "W" as one stroke through these points, in units of the icon's size.
W_POINTS = [(0.20, 0.28), (0.35, 0.74), (0.50, 0.40), (0.65, 0.74), (0.80, 0.28)]
W_WIDTH = 0.11
CORNER = 0.18


def clamp(x):
    return max(0.0, min(1.0, x))


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def square_coverage(x, y, n):
    """Coverage of the rounded square at the pixel centre (x, y), one pixel of smoothing."""
    r = CORNER * n
    cx = min(max(x, r), n - r)
    cy = min(max(y, r), n - r)
    inside = r - math.hypot(x - cx, y - cy)
    edge = min(x, y, n - x, n - y)
    return clamp(min(inside, edge) + 0.5)


def draw(n):
    """RGBA rows, top row first."""
    points = [(px * n, py * n) for px, py in W_POINTS]
    half = W_WIDTH * n / 2
    rows = []
    for j in range(n):
        row = []
        for i in range(n):
            x, y = i + 0.5, j + 0.5
            alpha = square_coverage(x, y, n)
            d = min(segment_distance(x, y, *points[k], *points[k + 1])
                    for k in range(len(points) - 1))
            ink = clamp(half - d + 0.5)
            rgb = [round(g + (w - g) * ink) for g, w in zip(GREEN, WHITE)]
            row.append((*rgb, round(alpha * 255)))
        rows.append(row)
    return rows


def png(rows):
    n = len(rows)
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows):
    n = len(rows)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_row = ((n + 31) // 32) * 4
    mask = bytes(mask_row * n)  # the alpha channel decides; the AND mask is all zero
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(pixels) + len(mask),
                         0, 0, 0, 0)
    return header + pixels + mask


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "wexa_app.ico"
    images = [png(draw(n)) if n >= 48 else dib(draw(n)) for n in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for n, data in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(directory + entries + b"".join(images))


if __name__ == "__main__":
    main()
