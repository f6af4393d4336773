#!/usr/bin/env python3
"""Draws Tovira's application icon in the seven sizes of the hicolor theme.

The design: a rounded tile in the app's blue gradient holding a white
download arrow that lands on a tray, with a small play notch cut out of the
arrow's shaft. Every size is drawn from the shapes themselves (not scaled
from the largest) with 8x8 supersampling, so the small ones stay crisp.
Pure standard library:  python3 resources/make_icons.py
"""
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
SAMPLES = 8

# Shapes on a 0..1 canvas.
TILE_RADIUS = 0.22
TOP_LEFT = (0x00, 0x5A, 0xC8)
BOTTOM_RIGHT = (0x00, 0xC2, 0xE8)
WHITE = (0xFF, 0xFF, 0xFF)

SHAFT = (0.40, 0.16, 0.60, 0.50)  # x0, y0, x1, y1
HEAD = [(0.24, 0.46), (0.76, 0.46), (0.50, 0.72)]
TRAY = (0.20, 0.78, 0.80, 0.86)  # a bar with round ends
NOTCH = [(0.455, 0.22), (0.455, 0.40), (0.565, 0.31)]  # play sign, in the tile colour


def in_rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_triangle(x, y, tri):
    (x1, y1), (x2, y2), (x3, y3) = tri

    def side(ax, ay, bx, by):
        return (bx - ax) * (y - ay) - (by - ay) * (x - ax)

    d = (side(x1, y1, x2, y2), side(x2, y2, x3, y3), side(x3, y3, x1, y1))
    return not (min(d) < 0 < max(d))


def in_glyph(x, y):
    if in_triangle(x, y, NOTCH):
        return False
    x0, y0, x1, y1 = SHAFT
    if x0 <= x <= x1 and y0 <= y <= y1:
        return True
    if in_triangle(x, y, HEAD):
        return True
    tx0, ty0, tx1, ty1 = TRAY
    return in_rounded_rect(x, y, tx0, ty0, tx1, ty1, (ty1 - ty0) / 2)


def tile_colour(x, y):
    t = (x + y) / 2
    return [a + (b - a) * t for a, b in zip(TOP_LEFT, BOTTOM_RIGHT)]


def render(size):
    rows = bytearray()
    step = 1.0 / SAMPLES
    for py in range(size):
        rows.append(0)  # PNG filter: none
        for px in range(size):
            tile = glyph = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) * step) / size
                    y = (py + (sy + 0.5) * step) / size
                    if in_rounded_rect(x, y, 0.0, 0.0, 1.0, 1.0, TILE_RADIUS):
                        tile += 1
                        if in_glyph(x, y):
                            glyph += 1
            if tile == 0:
                rows.extend((0, 0, 0, 0))
                continue
            base = tile_colour((px + 0.5) / size, (py + 0.5) / size)
            mix = glyph / tile
            rgb = [round(b + (w - b) * mix) for b, w in zip(base, WHITE)]
            rows.extend((*rgb, round(255 * tile / (SAMPLES * SAMPLES))))
    return png(size, bytes(rows))


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        folder = os.path.join(here, "icons", "hicolor", f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "com.halvern.tovira.png")
        with open(path, "wb") as f:
            f.write(render(size))
        print(f"wrote {os.path.relpath(path, here)}")


if __name__ == "__main__":
    main()
