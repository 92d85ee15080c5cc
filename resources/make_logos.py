#!/usr/bin/env python3
"""Draws the five About box pictures (bitmaps 140 to 144, 380 x 420): abstract marks on a
soft background, one general picture and one per logo key. Shapes are signed distance
functions, so every edge is anti-aliased with one sample per pixel. Run it again after
changing a design; the PNGs it writes (logos/logo140.png ... logo144.png) are committed.

    python3 make_logos.py [output folder]
"""
import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 380, 420
CX, CY = WIDTH / 2, 190


# --- shapes: signed distance in pixels, negative inside ---------------------------------

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, half_width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - half_width


def box(cx, cy, half_w, half_h, radius=0.0):
    def d(x, y):
        qx = abs(x - cx) - half_w + radius
        qy = abs(y - cy) - half_h + radius
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return d


def segment(ax, ay, bx, by, half_width):
    def d(x, y):
        px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - dx * t, py - dy * t) - half_width
    return d


def polygon(points):
    n = len(points)

    def d(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[i - 1]
            ex, ey, wx, wy = bx - ax, by - ay, x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            best = min(best, math.hypot(wx - ex * t, wy - ey * t))
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
        return -best if inside else best
    return d


def regular(cx, cy, r, sides, turn=0.0):
    return polygon([(cx + r * math.cos(turn + 2 * math.pi * k / sides),
                     cy + r * math.sin(turn + 2 * math.pi * k / sides)) for k in range(sides)])


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, cut):
    return lambda x, y: max(shape(x, y), -cut(x, y))


def intersect(a, b):
    return lambda x, y: max(a(x, y), b(x, y))


# --- canvas -----------------------------------------------------------------------------

class Canvas:
    def __init__(self, top, bottom):
        self.px = []
        for y in range(HEIGHT):
            t = y / (HEIGHT - 1)
            colour = tuple(top[i] + (bottom[i] - top[i]) * t for i in range(3))
            self.px.append([colour] * WIDTH)

    def fill(self, shape, colour, bounds=None, alpha=1.0):
        x0, y0, x1, y1 = bounds or (0, 0, WIDTH, HEIGHT)
        for y in range(max(0, int(y0)), min(HEIGHT, int(y1) + 1)):
            row = self.px[y]
            for x in range(max(0, int(x0)), min(WIDTH, int(x1) + 1)):
                cover = 0.5 - shape(x + 0.5, y + 0.5)
                if cover <= 0.0:
                    continue
                a = alpha * min(cover, 1.0)
                old = row[x]
                row[x] = tuple(old[i] + (colour[i] - old[i]) * a for i in range(3))

    def png(self):
        raw = b"".join(b"\x00" + bytes(max(0, min(255, round(c))) for p in row for c in p)
                       for row in self.px)

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def around(cx, cy, r):
    return (cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 2)


def base_line(c, colour):
    """A short rule under the mark, the same on every picture."""
    c.fill(box(CX, 352, 70, 2, 2), colour, (100, 345, 280, 360))
    for k, dx in enumerate((-24, 0, 24)):
        c.fill(circle(CX + dx, 378, 5 if k == 1 else 4), colour, around(CX + dx, 378, 6))


# --- the five pictures ------------------------------------------------------------------

def general():
    """140: a disc holding a small bar chart between two limit lines."""
    c = Canvas((246, 248, 252), (222, 229, 240))
    c.fill(circle(CX, CY, 128), (52, 78, 128), around(CX, CY, 128))
    c.fill(ring(CX, CY, 112, 2.5), (120, 150, 205), around(CX, CY, 116))
    heights = [54, 82, 66, 104, 74, 92, 60]
    for i, h in enumerate(heights):
        x = CX - 84 + i * 28
        colour = (236, 112, 96) if h > 100 else (170, 214, 250)
        c.fill(box(x, CY + 50 - h / 2, 9, h / 2, 3), colour, (x - 11, CY + 48 - h, x + 11, CY + 52))
    for y, colour in ((CY - 46, (255, 214, 120)), (CY + 56, (255, 255, 255))):
        c.fill(box(CX, y, 96, 1.6, 1.6), colour, (CX - 100, y - 4, CX + 100, y + 4))
    base_line(c, (52, 78, 128))
    return c


def brisca():
    """141: a diamond cut by three diagonal bands."""
    c = Canvas((253, 247, 242), (244, 226, 214))
    diamond = regular(CX, CY, 130, 4, 0.0)
    c.fill(diamond, (196, 64, 44), around(CX, CY, 130))
    for k in (-1, 0, 1):
        off = k * 56
        band = intersect(segment(CX - 150 + off, CY + 150 + off, CX + 150 + off, CY - 150 + off, 11),
                         regular(CX, CY, 112, 4, 0.0))
        c.fill(band, (250, 190, 120), around(CX, CY, 114))
    c.fill(circle(CX, CY, 16), (253, 247, 242), around(CX, CY, 16))
    base_line(c, (196, 64, 44))
    return c


def pelmark():
    """142: three overlapping rings with the shared lens filled."""
    c = Canvas((244, 251, 245), (218, 238, 224))
    centres = [(CX + 52 * math.cos(a), CY + 10 + 52 * math.sin(a))
               for a in (-math.pi / 2, math.pi / 6, 5 * math.pi / 6)]
    colours = [(38, 140, 92), (92, 176, 86), (24, 110, 120)]
    for (x, y), colour in zip(centres, colours):
        c.fill(circle(x, y, 84), colour, around(x, y, 84), alpha=0.55)
    lens = intersect(intersect(circle(*centres[0], 84), circle(*centres[1], 84)),
                     circle(*centres[2], 84))
    c.fill(lens, (250, 252, 246), around(CX, CY + 10, 60))
    for (x, y), colour in zip(centres, colours):
        c.fill(ring(x, y, 84, 2.2), colour, around(x, y, 88))
    base_line(c, (38, 140, 92))
    return c


def vornhalde():
    """143: stacked chevrons, like ridges, under a small sun."""
    c = Canvas((240, 244, 252), (206, 216, 238))
    c.fill(circle(CX + 70, CY - 104, 26), (246, 178, 64), around(CX + 70, CY - 104, 26))
    colours = [(40, 56, 110), (64, 88, 150), (108, 134, 196)]
    for k, colour in enumerate(colours):
        y = CY - 50 + k * 44
        chevron = union(segment(CX - 140, y + 90, CX, y - 30, 13),
                        segment(CX, y - 30, CX + 140, y + 90, 13))
        c.fill(chevron, colour, (CX - 156, y - 46, CX + 156, y + 106))
    base_line(c, (40, 56, 110))
    return c


def domain():
    """144: a hexagon of six sensor points around a centre, joined to it."""
    c = Canvas((246, 244, 252), (226, 220, 242))
    c.fill(regular(CX, CY, 134, 6, math.pi / 6), (86, 58, 140), around(CX, CY, 134))
    c.fill(regular(CX, CY, 118, 6, math.pi / 6), (246, 244, 252), around(CX, CY, 118), alpha=0.12)
    points = [(CX + 78 * math.cos(math.pi / 6 + k * math.pi / 3),
               CY + 78 * math.sin(math.pi / 6 + k * math.pi / 3)) for k in range(6)]
    for x, y in points:
        c.fill(segment(CX, CY, x, y, 3.5), (196, 176, 240), around(CX, CY, 82))
    for i, (x, y) in enumerate(points):
        nx, ny = points[(i + 1) % 6]
        c.fill(segment(x, y, nx, ny, 2.0), (150, 120, 210), around(CX, CY, 82))
    for x, y in points:
        c.fill(circle(x, y, 15), (120, 226, 214), around(x, y, 15))
    c.fill(circle(CX, CY, 24), (255, 255, 255), around(CX, CY, 24))
    c.fill(ring(CX, CY, 24, 3), (120, 226, 214), around(CX, CY, 28))
    base_line(c, (86, 58, 140))
    return c


PICTURES = {140: general, 141: brisca, 142: pelmark, 143: vornhalde, 144: domain}

if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "logos")
    os.makedirs(folder, exist_ok=True)
    for number, draw in PICTURES.items():
        with open(os.path.join(folder, "logo%d.png" % number), "wb") as f:
            f.write(draw().png())
