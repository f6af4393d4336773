#!/usr/bin/env python3
"""Draws the Tovira avatar: a rounded tile in the app's blue gradient with a
white play triangle over a download tray. Pure standard library (zlib + struct),
so it can be remade on any machine:  python3 ui/assets/make_avatar.py
"""
import math
import os
import struct
import zlib

SIZE = 256
SAMPLES = 4  # 4x4 supersampling per pixel for smooth edges
RADIUS = 58  # corner radius of the tile

TOP_LEFT = (0x00, 0x78, 0xD4)      # same blue as the page's accent
BOTTOM_RIGHT = (0x00, 0xBC, 0xF2)  # end of the accent gradient
GLYPH = (0xFF, 0xFF, 0xFF)

# Play triangle (pointing right) and the tray under it, in tile coordinates.
TRIANGLE = [(98.0, 62.0), (98.0, 162.0), (182.0, 112.0)]
TRAY_Y0, TRAY_Y1 = 184.0, 200.0
TRAY_X0, TRAY_X1 = 72.0, 184.0


def inside_rounded_square(x, y):
    r = RADIUS
    cx = min(max(x, r), SIZE - r)
    cy = min(max(y, r), SIZE - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_triangle(x, y):
    (x1, y1), (x2, y2), (x3, y3) = TRIANGLE

    def side(ax, ay, bx, by):
        return (bx - ax) * (y - ay) - (by - ay) * (x - ax)

    d1 = side(x1, y1, x2, y2)
    d2 = side(x2, y2, x3, y3)
    d3 = side(x3, y3, x1, y1)
    has_neg = d1 < 0 or d2 < 0 or d3 < 0
    has_pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (has_neg and has_pos)


def inside_tray(x, y):
    # A bar with round ends.
    r = (TRAY_Y1 - TRAY_Y0) / 2
    cy = TRAY_Y0 + r
    cx = min(max(x, TRAY_X0 + r), TRAY_X1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def tile_colour(x, y):
    t = (x + y) / (2 * SIZE)
    # A soft light from the top left gives the tile some depth.
    shine = max(0.0, 1.0 - math.hypot(x - 40, y - 30) / 200) * 0.18
    out = []
    for a, b in zip(TOP_LEFT, BOTTOM_RIGHT):
        v = a + (b - a) * t
        v = v + (255 - v) * shine
        out.append(v)
    return out


def pixel(px, py):
    tile = glyph = 0
    step = 1.0 / SAMPLES
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) * step
            y = py + (sy + 0.5) * step
            if inside_rounded_square(x, y):
                tile += 1
                if inside_triangle(x, y) or inside_tray(x, y):
                    glyph += 1
    total = SAMPLES * SAMPLES
    if tile == 0:
        return (0, 0, 0, 0)
    base = tile_colour(px + 0.5, py + 0.5)
    mix = glyph / tile
    rgb = [round(b + (g - b) * mix) for b, g in zip(base, GLYPH)]
    return (*rgb, round(255 * tile / total))


def png_chunk(kind, data):
    chunk = kind + data
    return struct.pack(">I", len(data)) + chunk + struct.pack(">I", zlib.crc32(chunk) & 0xFFFFFFFF)


def main():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter type: none
        for x in range(SIZE):
            rows.extend(pixel(x, y))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    data = (
        b"\x89PNG\r\n\x1a\n"
        + png_chunk(b"IHDR", header)
        + png_chunk(b"IDAT", zlib.compress(bytes(rows), 9))
        + png_chunk(b"IEND", b"")
    )
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "app_avatar.png")
    with open(out, "wb") as f:
        f.write(data)
    print(f"wrote {out} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
