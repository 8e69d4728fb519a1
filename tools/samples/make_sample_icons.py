#!/usr/bin/env python3
"""Draws the pictures of the sample library (one per category): a tinted rounded square with a
simple white sign. Plain shapes, our own; no imaging library needed.

    python3 tools/samples/make_sample_icons.py resources/samples/img
"""
import math
import os
import struct
import sys
import zlib

SIZE = 96


def png(path, pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def rounded_square(x, y):
    r, m = 18, 4
    cx = min(max(x, m + r), SIZE - m - r)
    cy = min(max(y, m + r), SIZE - m - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


# Signs: functions of (u, v) in -1..1 that say whether the point is white.
def ring(u, v, r=0.55, w=0.14):
    return abs(math.hypot(u, v) - r) < w / 2


def disc(u, v, r=0.2):
    return math.hypot(u, v) < r


def box(u, v, a=0.5, b=0.5):
    return abs(u) < a and abs(v) < b


def segment(u, v, x0, y0, x1, y1, w=0.1):
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy)))
    return math.hypot(u - x0 - t * dx, v - y0 - t * dy) < w


SIGNS = {
    "marker": lambda u, v: ring(u, v) or disc(u, v),
    "panel": lambda u, v: box(u, v, 0.6, 0.42) and not (abs(v) < 0.3 and abs(u) < 0.48 and int((v + 0.3) / 0.15) % 2 == 1),
    "route": lambda u, v: segment(u, v, -0.6, 0.6, 0.6, -0.6) or disc(u + 0.6, v - 0.6, 0.16) or disc(u - 0.6, v + 0.6, 0.16),
    "zone": lambda u, v: box(u, v, 0.6, 0.6) and not box(u, v, 0.45, 0.45) or box(u, v, 0.25, 0.25),
    "geometry": lambda u, v: segment(u, v, -0.5, -0.3, 0, -0.6) or segment(u, v, 0, -0.6, 0.5, -0.3) or segment(u, v, 0.5, -0.3, 0.5, 0.3) or segment(u, v, 0.5, 0.3, 0, 0.6) or segment(u, v, 0, 0.6, -0.5, 0.3) or segment(u, v, -0.5, 0.3, -0.5, -0.3) or segment(u, v, 0, 0, 0, 0.6) or segment(u, v, 0, 0, 0.5, -0.3) or segment(u, v, 0, 0, -0.5, -0.3),
    "model": lambda u, v: box(u, v + 0.15, 0.45, 0.3) or segment(u, v, -0.35, 0.15, -0.35, 0.6) or segment(u, v, 0.35, 0.15, 0.35, 0.6),
    "animation": lambda u, v: ring(u, v, 0.55, 0.12) and not (u > 0 and v < 0) or segment(u, v, 0.42, -0.05, 0.62, -0.3, 0.08),
    "controls": lambda u, v: segment(u, v, -0.4, -0.6, -0.4, 0.6, 0.05) or segment(u, v, 0.4, -0.6, 0.4, 0.6, 0.05) or box(u + 0.4, v + 0.2, 0.16, 0.1) or box(u - 0.4, v - 0.3, 0.16, 0.1),
    "gauge": lambda u, v: (ring(u, v, 0.6, 0.12) and v < 0.2) or segment(u, v, 0, 0, -0.35, -0.35, 0.07),
    "data": lambda u, v: any(box(u, v - c, 0.55, 0.14) for c in (-0.4, 0, 0.4)),
    "process": lambda u, v: box(u + 0.4, v + 0.4, 0.18, 0.18) or box(u - 0.4, v - 0.4, 0.18, 0.18) or segment(u, v, -0.4, -0.4, 0.4, -0.4, 0.05) or segment(u, v, 0.4, -0.4, 0.4, 0.4, 0.05),
    "overlay": lambda u, v: (box(u + 0.12, v + 0.12, 0.42, 0.3) and not box(u + 0.12, v + 0.12, 0.32, 0.2)) or box(u - 0.12, v - 0.12, 0.42, 0.3),
    "interaction": lambda u, v: disc(u, v + 0.35, 0.18) or box(u, v - 0.15, 0.12, 0.45),
    "detector": lambda u, v: (abs(v) < 0.45 * math.cos(min(abs(u) / 0.7, 1) * math.pi / 2) and not disc(u, v, 0.22)) or disc(u, v, 0.12),
    "behavior": lambda u, v: ring(u, v, 0.45, 0.16) or any(disc(u - 0.55 * math.cos(a), v - 0.55 * math.sin(a), 0.12) for a in [k * math.pi / 4 for k in range(8)]),
    "augmentation": lambda u, v: (max(abs(u), abs(v)) > 0.5 and max(abs(u), abs(v)) < 0.62 and min(abs(u), abs(v)) > 0.25) or box(u, v, 0.28, 0.06) or box(u, v, 0.06, 0.28),
}

TINTS = {
    "marker": (46, 125, 50), "panel": (21, 101, 192), "route": (211, 47, 47), "zone": (121, 85, 72),
    "geometry": (94, 53, 177), "model": (0, 131, 143), "animation": (245, 124, 0),
    "controls": (84, 110, 122), "gauge": (198, 40, 40), "data": (38, 50, 56), "process": (0, 105, 92),
    "overlay": (69, 90, 100), "interaction": (173, 20, 87), "detector": (40, 53, 147),
    "behavior": (109, 76, 65), "augmentation": (2, 119, 189),
}


def draw(name):
    sign, tint = SIGNS[name], TINTS[name]
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if not rounded_square(x, y):
                row.append((0, 0, 0, 0))
                continue
            # Four samples per pixel smooth the edges of the sign.
            hits = sum(sign((x + dx) / SIZE * 2 - 1, (y + dy) / SIZE * 2 - 1) for dx in (0.25, 0.75) for dy in (0.25, 0.75))
            a = hits / 4
            row.append(tuple(int(c * (1 - a) + 255 * a) for c in tint) + (255,))
        rows.append(row)
    return rows


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "resources/samples/img"
    os.makedirs(folder, exist_ok=True)
    for name in SIGNS:
        png(os.path.join(folder, name + ".png"), draw(name))


if __name__ == "__main__":
    main()
