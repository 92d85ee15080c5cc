#!/usr/bin/env python3
"""Draws the program icon (resource 128): a 2 x 2 result grid with bars, two cells
passing, one failing and one hatched. Run it again after changing the design; the PNG
it writes is committed."""
import struct
import sys
import zlib

SIZE = 64
WHITE, FRAME = (255, 255, 255), (100, 100, 100)
PASS, FAIL, BAR, REF = (200, 255, 200), (255, 200, 200), (150, 150, 255), (255, 0, 0)
HATCH = (155, 155, 155)


def draw():
    img = [[WHITE for _ in range(SIZE)] for _ in range(SIZE)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(SIZE, y1)):
            for x in range(max(0, x0), min(SIZE, x1)):
                img[y][x] = colour

    half = SIZE // 2
    cells = [(0, 0, PASS), (half, 0, FAIL), (0, half, PASS), (half, half, None)]
    for cx, cy, strip in cells:
        fill(cx, cy, cx + half, cy + half, FRAME)
        fill(cx + 1, cy + 1, cx + half - 1, cy + half - 1, WHITE)
        if strip is None:
            for y in range(cy + 2, cy + half - 2):
                for x in range(cx + 2, cx + half - 2):
                    if (x + y) % 4 == 0 or (x - y) % 4 == 0:
                        img[y][x] = HATCH
            continue
        heights = [14, 19, 11, 16, 21, 13] if strip is PASS else [12, 24, 15, 26, 10, 18]
        for i, h in enumerate(heights):
            x = cx + 3 + i * 4
            fill(x, cy + half - 8 - h, x + 3, cy + half - 8, BAR)
        fill(cx + 2, cy + 9, cx + half - 2, cy + 10, REF)
        fill(cx + 2, cy + half - 6, cx + half - 2, cy + half - 2, strip)
    return img


def png(img):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in img)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    with open(sys.argv[1] if len(sys.argv) > 1 else "kelvaneplus.png", "wb") as f:
        f.write(png(draw()))
