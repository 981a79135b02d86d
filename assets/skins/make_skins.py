#!/usr/bin/env python3
"""Draws the program's skin images (dark theme) into a folder as PNG files.

Every picture is drawn procedurally from antialiased shapes (signed distance
fields), so the skin is edited here, not in an image editor.  Straight-alpha
RGBA PNGs; images used as coverage masks (the digit strips) carry the
coverage in every channel.

    make_skins.py BASIC_DIR SKIN_DIR [SCALE]

SCALE 2 draws the set for high-density screens: every image twice as wide
and tall (strip cells too), drawn from the same shapes, so edges stay sharp.

To add a skin: write a function that returns a Canvas and list it in SKINS
with its file name.  Strips are frames of a fixed width laid left to right.
"""
import math
import os
import struct
import sys
import zlib

# ---- Palette --------------------------------------------------------------
WINDOW = (30, 31, 34)
PANEL = (40, 42, 46)
RAISED = (52, 55, 60)
BORDER = (70, 74, 81)
BORDER_SOFT = (58, 61, 67)
HILITE = (92, 97, 106)
ACCENT = (64, 148, 255)
ACCENT_DARK = (40, 104, 196)
TEXT = (235, 235, 235)
# The ink of menu icons: menus are drawn light (grey 235 behind the icons).
MENU_INK = (52, 54, 58)
MUTED = (128, 128, 128)
DIM = (80, 82, 86)


# Pixels per unit of the drawings: 1 for the normal set, 2 for the
# high-density one.  Drawings use units throughout.
SCALE = 1


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w * SCALE, h * SCALE  # pixels
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(self.w * self.h)]

    def set_unit(self, x, y, rgba):
        """Sets the pixels of one unit square to rgba (r, g, b 0-255, a 0-1)."""
        for py in range(y * SCALE, (y + 1) * SCALE):
            for px in range(x * SCALE, (x + 1) * SCALE):
                self.px[py * self.w + px][:] = list(rgba)

    def paint(self, sdf, color, alpha=1.0, box=None):
        """Composites colour (rgb tuple or f(x, y) -> rgb) where sdf(x, y) < 0."""
        x0, y0, x1, y1 = [v * SCALE for v in box] if box else (0, 0, self.w, self.h)
        x0, y0 = max(int(x0), 0), max(int(y0), 0)
        x1, y1 = min(int(math.ceil(x1)), self.w), min(int(math.ceil(y1)), self.h)
        for y in range(y0, y1):
            for x in range(x0, x1):
                cx, cy = (x + 0.5) / SCALE, (y + 0.5) / SCALE
                cov = min(max(0.5 - sdf(cx, cy) * SCALE, 0.0), 1.0) * alpha
                if cov <= 0.0:
                    continue
                c = color(cx, cy) if callable(color) else color
                p = self.px[y * self.w + x]
                a = cov + p[3] * (1.0 - cov)
                for i in range(3):
                    p[i] = (c[i] * cov + p[i] * p[3] * (1.0 - cov)) / a if a > 0 else 0.0
                p[3] = a

    def png(self, path, mask=False):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                if mask:
                    v = int(round(a * (r + g + b) / 3.0))
                    raw += bytes((v, v, v, v))
                else:
                    raw += bytes((int(round(r)), int(round(g)), int(round(b)), int(round(a * 255))))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                    chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# ---- Shapes (signed distances, negative inside) ---------------------------
def rounded_rect(x0, y0, x1, y1, r):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2

    def d(x, y):
        qx, qy = abs(x - cx) - hx + r, abs(y - cy) - hy + r
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return d


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def stroke(sdf, width):
    return lambda x, y: abs(sdf(x, y)) - width / 2


def segment(ax, ay, bx, by, width):
    def d(x, y):
        vx, vy, wx, wy = bx - ax, by - ay, x - ax, y - ay
        t = max(0.0, min(1.0, (wx * vx + wy * vy) / (vx * vx + vy * vy or 1)))
        return math.hypot(wx - vx * t, wy - vy * t) - width / 2
    return d


def polyline(points, width):
    segs = [segment(*points[i], *points[i + 1], width) for i in range(len(points) - 1)]
    return lambda x, y: min(s(x, y) for s in segs)


def convex(points):
    """Convex polygon, points clockwise in screen coordinates."""
    edges = []
    for i in range(len(points)):
        (ax, ay), (bx, by) = points[i], points[(i + 1) % len(points)]
        n = math.hypot(bx - ax, by - ay)
        edges.append((ax, ay, (by - ay) / n, -(bx - ax) / n))
    return lambda x, y: max((x - ax) * nx + (y - ay) * ny for ax, ay, nx, ny in edges)


def vgradient(top, bottom, y0, y1):
    def c(x, y):
        t = min(max((y - y0) / max(y1 - y0, 1e-6), 0.0), 1.0)
        return tuple(top[i] + (bottom[i] - top[i]) * t for i in range(3))
    return c


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


# ---- Nine-patch backgrounds -----------------------------------------------
def frame():
    c = Canvas(100, 100)
    c.paint(rounded_rect(0, 0, 100, 100, 8), WINDOW)
    c.paint(stroke(rounded_rect(0.5, 0.5, 99.5, 99.5, 7.5), 1), BORDER_SOFT)
    return c


def roundframe():
    c = Canvas(100, 100)
    c.paint(rounded_rect(0, 0, 100, 100, 7), vgradient(mix(PANEL, RAISED, 0.35), PANEL, 0, 40))
    c.paint(stroke(rounded_rect(0.5, 0.5, 99.5, 99.5, 6.5), 1), BORDER_SOFT)
    return c


def btn():
    c = Canvas(80, 30)
    c.paint(rounded_rect(0, 0, 80, 30, 5), vgradient((78, 82, 90), (60, 63, 70), 0, 30))
    c.paint(stroke(rounded_rect(0.5, 0.5, 79.5, 29.5, 4.5), 1), BORDER)
    c.paint(segment(5, 1.5, 75, 1.5, 1), HILITE, 0.6)
    return c


def tabtitlebk():
    c = Canvas(60, 24)
    c.paint(rounded_rect(0, 0, 60, 24, 6), vgradient(ACCENT, ACCENT_DARK, 0, 24), 0.85)
    return c


def scrollbar():
    # Vertical: 15-px arrow zones at both ends, a slim track between.
    w, h = 17, 100
    c = Canvas(w, h)
    c.paint(rounded_rect(3, 1, 14, h - 1, 5.5), (36, 38, 42))
    c.paint(convex([(8.5, 5), (12.5, 10.5), (4.5, 10.5)]), MUTED)
    c.paint(convex([(4.5, h - 10.5), (12.5, h - 10.5), (8.5, h - 5)]), MUTED)
    return c


# ---- Digit strips (coverage masks) ----------------------------------------
SEGMENTS = {  # seven segments a-g per digit
    0: "abcdef", 1: "bc", 2: "abged", 3: "abgcd", 4: "fgbc", 5: "afgcd",
    6: "afgedc", 7: "abc", 8: "abcdefg", 9: "abcdfg",
}


def digi():
    fw, h = 20, 27
    c = Canvas(fw * 11, h)
    left, right, top, mid, bot = 5.0, 15.0, 3.5, 13.5, 23.5
    seg = {
        "a": (left, top, right, top), "b": (right, top, right, mid), "c": (right, mid, right, bot),
        "d": (left, bot, right, bot), "e": (left, mid, left, bot), "f": (left, top, left, mid),
        "g": (left, mid, right, mid),
    }
    for d in range(10):
        ox = d * fw
        for s in SEGMENTS[d]:
            x0, y0, x1, y1 = seg[s]
            c.paint(segment(ox + x0, y0, ox + x1, y1, 3.0), (255, 255, 255), box=(ox, 0, ox + fw, h))
    ox = 10 * fw  # '+'
    c.paint(segment(ox + 4.5, mid, ox + 15.5, mid, 3.0), (255, 255, 255))
    c.paint(segment(ox + 10, 8, ox + 10, 19, 3.0), (255, 255, 255))
    return c


SMALL_FONT = {  # 3 x 5 bitmaps, rows top first
    0: ["111", "101", "101", "101", "111"], 1: ["010", "110", "010", "010", "111"],
    2: ["111", "001", "111", "100", "111"], 3: ["111", "001", "111", "001", "111"],
    4: ["101", "101", "111", "001", "001"], 5: ["111", "100", "111", "001", "111"],
    6: ["111", "100", "111", "101", "111"], 7: ["111", "001", "010", "010", "010"],
    8: ["111", "101", "111", "101", "111"], 9: ["111", "101", "111", "001", "111"],
    10: ["000", "010", "111", "010", "000"],  # "+": more than the badge can count
}


def smalldigi():
    c = Canvas(5 * len(SMALL_FONT), 7)
    for d, rows in SMALL_FONT.items():
        for y, row in enumerate(rows):
            for x, bit in enumerate(row):
                if bit == "1":
                    c.set_unit(d * 5 + 1 + x, y + 1, (255.0, 255.0, 255.0, 1.0))
    return c


# ---- Control strip images -------------------------------------------------
def checkbox():
    # Cells: enabled off, enabled on, disabled off, disabled on.
    c = Canvas(80, 20)
    for cell, (on, enabled) in enumerate([(0, 1), (1, 1), (0, 0), (1, 0)]):
        ox = cell * 20
        box = rounded_rect(ox + 3, 3, ox + 17, 17, 3)
        if on:
            c.paint(box, ACCENT if enabled else DIM)
            c.paint(polyline([(ox + 6.5, 10.2), (ox + 9, 12.8), (ox + 13.8, 7.2)], 2.0),
                    (255, 255, 255) if enabled else MUTED)
        else:
            c.paint(box, (34, 36, 40))
            c.paint(stroke(rounded_rect(ox + 3.5, 3.5, ox + 16.5, 16.5, 2.5), 1.2), HILITE if enabled else DIM)
    return c


def ratio():
    # Radio buttons, cells as the check box.
    c = Canvas(80, 20)
    for cell, (on, enabled) in enumerate([(0, 1), (1, 1), (0, 0), (1, 0)]):
        ox = cell * 20
        c.paint(circle(ox + 10, 10, 7), (34, 36, 40))
        c.paint(stroke(circle(ox + 10, 10, 6.5), 1.2), (ACCENT if on else HILITE) if enabled else DIM)
        if on:
            c.paint(circle(ox + 10, 10, 3.5), ACCENT if enabled else MUTED)
    return c


def expand():
    # Tree buttons: collapsed (pointing right), expanded (pointing down).
    c = Canvas(32, 16)
    c.paint(polyline([(6, 4), (10, 8), (6, 12)], 1.8), TEXT)
    c.paint(polyline([(16 + 4, 6), (16 + 8, 10), (16 + 12, 6)], 1.8), TEXT)
    return c


def indicator():
    # Cells: lower handle, upper handle, value marker, dot.
    c = Canvas(48, 12)
    c.paint(convex([(6, 1), (11, 10), (1, 10)]), TEXT)
    c.paint(convex([(12 + 1, 2), (12 + 11, 2), (12 + 6, 11)]), TEXT)
    c.paint(convex([(24 + 6, 0.5), (24 + 11.5, 11), (24 + 0.5, 11)]), ACCENT)
    c.paint(stroke(convex([(24 + 6, 0.5), (24 + 11.5, 11), (24 + 0.5, 11)]), 1), (255, 255, 255), 0.7)
    c.paint(circle(36 + 6, 6, 3.5), TEXT)
    return c


def menuicon():
    # Cells: tick, sub-menu arrow, bullet, copy, paste.
    c = Canvas(80, 16)
    c.paint(polyline([(3.5, 8.5), (6.5, 11.5), (12.5, 4.5)], 2.0), TEXT)
    c.paint(convex([(16 + 6, 4), (16 + 11, 8), (16 + 6, 12)]), TEXT)
    c.paint(circle(32 + 8, 8, 3), TEXT)
    c.paint(stroke(rounded_rect(48 + 2.5, 2.5, 48 + 10.5, 10.5, 1.5), 1.2), TEXT)
    c.paint(stroke(rounded_rect(48 + 5.5, 5.5, 48 + 13.5, 13.5, 1.5), 1.2), TEXT)
    c.paint(stroke(rounded_rect(64 + 3.5, 3.5, 64 + 12.5, 14.5, 1.5), 1.2), TEXT)
    c.paint(rounded_rect(64 + 6, 1.5, 64 + 10, 5, 1), TEXT)
    return c


def mpanel():
    # Panel item backgrounds (nine-patch): normal, highlighted.
    c = Canvas(80, 40)
    c.paint(rounded_rect(1, 1, 39, 39, 6), RAISED)
    c.paint(stroke(rounded_rect(1.5, 1.5, 38.5, 38.5, 5.5), 1), BORDER)
    c.paint(rounded_rect(41, 1, 79, 39, 6), mix(RAISED, ACCENT, 0.35))
    c.paint(stroke(rounded_rect(41.5, 1.5, 78.5, 38.5, 5.5), 1), ACCENT)
    return c


# ---- Controls' own images -------------------------------------------------
def icon_canvas(draw, w=16, h=16):
    c = Canvas(w, h)
    draw(c)
    return c


def chevron(points):
    return lambda: icon_canvas(lambda c: c.paint(polyline(points, 2.0), TEXT))


def close_icon():
    return icon_canvas(lambda c: (c.paint(segment(4, 4, 12, 12, 1.8), TEXT), c.paint(segment(12, 4, 4, 12, 1.8), TEXT)))


def minimal():
    return icon_canvas(lambda c: c.paint(segment(4, 11.5, 12, 11.5, 1.8), TEXT))


def maximal():
    return icon_canvas(lambda c: c.paint(stroke(rounded_rect(3.5, 3.5, 12.5, 12.5, 1.5), 1.5), TEXT))


def restore():
    def draw(c):
        c.paint(stroke(rounded_rect(5.5, 2.5, 13.5, 10.5, 1.5), 1.3), TEXT)
        c.paint(rounded_rect(2, 5, 11.5, 14.5, 1.5), WINDOW)
        c.paint(stroke(rounded_rect(2.5, 5.5, 10.5, 13.5, 1.5), 1.3), TEXT)
    return icon_canvas(draw)


def help_icon():
    def draw(c):
        c.paint(stroke(circle(8, 8, 6.3), 1.4), TEXT)
        c.paint(polyline([(6, 6.3), (6.6, 5), (8, 4.5), (9.6, 5.1), (10, 6.4), (8, 8), (8, 9.6)], 1.5), TEXT)
        c.paint(circle(8, 11.8, 1.0), TEXT)
    return icon_canvas(draw)


def plus_icon():
    return icon_canvas(lambda c: (c.paint(segment(2.5, 6, 9.5, 6, 1.6), TEXT), c.paint(segment(6, 2.5, 6, 9.5, 1.6), TEXT)), 12, 12)


def minus_icon():
    return icon_canvas(lambda c: c.paint(segment(2.5, 6, 9.5, 6, 1.6), TEXT), 12, 12)


def tip():
    c = Canvas(60, 40)
    c.paint(rounded_rect(0, 0, 60, 40, 6), (24, 25, 28), 0.96)
    c.paint(stroke(rounded_rect(0.5, 0.5, 59.5, 39.5, 5.5), 1), BORDER)
    return c


def tippoint():
    c = Canvas(12, 8)
    c.paint(convex([(0, 0), (12, 0), (6, 7)]), (24, 25, 28))
    return c


def kbd():
    # The keyboard-focus mark: a small accent corner bracket pair.
    def draw(c):
        c.paint(polyline([(1.5, 6), (1.5, 1.5), (6, 1.5)], 1.6), ACCENT)
        c.paint(polyline([(10, 14.5), (14.5, 14.5), (14.5, 10)], 1.6), ACCENT)
    return icon_canvas(draw)


def propedit():
    def draw(c):
        c.paint(segment(3, 9, 9, 3, 2.2), TEXT)
        c.paint(convex([(1.5, 10.5), (2.2, 8), (4, 9.8)]), TEXT)
    return icon_canvas(draw, 12, 12)


def defwndicon():
    def draw(c):
        c.paint(rounded_rect(1, 2, 15, 14, 2.5), ACCENT)
        c.paint(convex([(3.5, 11.5), (7, 6.5), (9.5, 9.5), (11, 8), (13, 11.5)]), (255, 255, 255), 0.9)
        c.paint(circle(11, 5.5, 1.4), (255, 255, 255), 0.9)
    return icon_canvas(draw)


def sliderbar():
    # Track: 25-px ends (round caps under the minus and plus buttons), a
    # groove in the middle rows.
    c = Canvas(60, 20)
    c.paint(rounded_rect(0, 1, 60, 19, 9), (34, 36, 40))
    c.paint(segment(22, 10, 38, 10, 3), (70, 74, 81))
    c.paint(segment(0, 10, 22, 10, 3), (70, 74, 81), box=(20, 0, 25, 20))
    c.paint(segment(38, 10, 60, 10, 3), (70, 74, 81), box=(35, 0, 40, 20))
    return c


def slider():
    c = Canvas(12, 14)
    c.paint(rounded_rect(0.5, 0.5, 11.5, 13.5, 3.5), vgradient((236, 236, 238), (190, 192, 198), 0, 14))
    c.paint(stroke(rounded_rect(0.5, 0.5, 11.5, 13.5, 3.5), 1), (20, 20, 22), 0.6)
    return c


def title():
    c = Canvas(100, 34)
    c.paint(rounded_rect(0, 0, 100, 34, 0), vgradient((44, 46, 51), (34, 36, 40), 0, 34))
    c.paint(segment(0, 33.5, 100, 33.5, 1), BORDER_SOFT)
    # The program's badge, as on the about box, small.
    c.paint(circle(22, 18, 10), vgradient(ACCENT, ACCENT_DARK, 8, 28))
    c.paint(convex([(14.5, 23.5), (19.5, 15.5), (24.5, 23.5)]), (255, 255, 255), 0.9)
    c.paint(convex([(21.5, 23.5), (25, 18.5), (28.5, 23.5)]), (255, 255, 255), 0.75)
    c.paint(circle(26, 13.8, 1.6), (255, 255, 255), 0.9)
    return c


def messagebox():
    # Icons 0 information, 1 question, 2 warning, 3 error; 64-px cells.
    c = Canvas(256, 64)
    c.paint(circle(32, 32, 24), ACCENT)
    c.paint(circle(32, 20, 3.2), (255, 255, 255))
    c.paint(segment(32, 28, 32, 44, 5.5), (255, 255, 255))
    c.paint(circle(96, 32, 24), (88, 160, 120))
    c.paint(polyline([(88.5, 25.5), (90, 21.5), (96, 19.5), (102, 21.5), (103.5, 26), (96.5, 31), (96, 36.5)], 4.5), (255, 255, 255))
    c.paint(circle(96, 44, 3.0), (255, 255, 255))
    tri = convex([(160, 8), (186, 54), (134, 54)])
    c.paint(lambda x, y: tri(x, y) - 3, (236, 170, 40))
    c.paint(segment(160, 24, 160, 38, 5.0), (30, 30, 30))
    c.paint(circle(160, 46, 3.0), (30, 30, 30))
    c.paint(circle(224, 32, 24), (214, 72, 72))
    c.paint(segment(215, 23, 233, 41, 5.0), (255, 255, 255))
    c.paint(segment(233, 23, 215, 41, 5.0), (255, 255, 255))
    return c


def picviewtool():
    # 28-px cells: zoom in, zoom out, (spare), actual size, fit to window.
    c = Canvas(140, 28)

    def lens(ox):
        c.paint(stroke(circle(ox + 12, 12, 6.5), 1.8), TEXT)
        c.paint(segment(ox + 17, 17, ox + 22.5, 22.5, 2.6), TEXT)
    lens(0)
    c.paint(segment(8.5, 12, 15.5, 12, 1.6), TEXT)
    c.paint(segment(12, 8.5, 12, 15.5, 1.6), TEXT)
    lens(28)
    c.paint(segment(28 + 8.5, 12, 28 + 15.5, 12, 1.6), TEXT)
    c.paint(stroke(rounded_rect(56 + 6.5, 6.5, 56 + 21.5, 21.5, 2), 1.5), TEXT)
    c.paint(stroke(rounded_rect(84 + 5.5, 7.5, 84 + 22.5, 20.5, 2), 1.5), TEXT)
    c.paint(segment(84 + 11, 11, 84 + 11, 17, 1.6), TEXT)
    c.paint(segment(84 + 16, 11, 84 + 16, 17, 1.6), TEXT)
    c.paint(polyline([(112 + 5.5, 10), (112 + 5.5, 5.5), (112 + 10, 5.5)], 1.6), TEXT)
    c.paint(polyline([(112 + 18, 5.5), (112 + 22.5, 5.5), (112 + 22.5, 10)], 1.6), TEXT)
    c.paint(polyline([(112 + 5.5, 18), (112 + 5.5, 22.5), (112 + 10, 22.5)], 1.6), TEXT)
    c.paint(polyline([(112 + 18, 22.5), (112 + 22.5, 22.5), (112 + 22.5, 18)], 1.6), TEXT)
    return c


def maintabframe():
    # Stretched as a nine-patch whose repeated middle is rows and columns 57
    # to 142: the strip (the top 40 rows) and the panel's edges stay outside it.
    c = Canvas(200, 200)
    c.paint(rounded_rect(0, 0, 200, 200, 0), WINDOW)
    c.paint(rounded_rect(4, 40, 196, 196, 6), PANEL)
    c.paint(stroke(rounded_rect(4.5, 40.5, 195.5, 195.5, 5.5), 1), BORDER_SOFT)
    return c


def about():
    c = Canvas(360, 220)
    c.paint(rounded_rect(0, 0, 360, 220, 12), vgradient((46, 50, 60), (24, 25, 28), 0, 220))
    c.paint(stroke(rounded_rect(0.5, 0.5, 359.5, 219.5, 11.5), 1), BORDER)
    c.paint(circle(70, 80, 34), vgradient(ACCENT, ACCENT_DARK, 46, 114))
    c.paint(convex([(46, 98), (62, 72), (78, 98)]), (255, 255, 255), 0.9)
    c.paint(convex([(68, 98), (80, 81), (92, 98)]), (255, 255, 255), 0.75)
    c.paint(circle(84, 66, 5), (255, 255, 255), 0.9)
    return c


# ---- Photo list -------------------------------------------------------------
def folderthumb():
    """The folder picture; thumbnails of the folder's photos are laid over it."""
    c = Canvas(200, 200)
    c.paint(rounded_rect(24, 36, 96, 64, 6), (196, 150, 64))
    c.paint(rounded_rect(24, 50, 176, 176, 8), vgradient((232, 186, 92), (196, 146, 58), 50, 176))
    c.paint(stroke(rounded_rect(24.5, 50.5, 175.5, 175.5, 7.5), 1), (150, 108, 40))
    return c


def unknownthumb():
    """A file whose picture is not (yet) known."""
    c = Canvas(200, 200)
    page = convex([(52, 24), (128, 24), (150, 46), (150, 176), (52, 176)])
    c.paint(page, RAISED)
    c.paint(convex([(128, 24), (150, 46), (128, 46)]), HILITE)
    for y in (80, 100, 120, 140):
        c.paint(segment(70, y, 132, y, 4), BORDER)
    return c


def imgtype():
    """File-type badges, 20 px each: JPEG, BMP, GIF, PNG, TIFF, TGA, PCX, RAW."""
    colours = [(64, 148, 255), (120, 200, 120), (200, 120, 200), (90, 200, 200),
               (230, 170, 60), (170, 170, 170), (200, 110, 90), (240, 90, 90)]
    c = Canvas(20 * len(colours), 16)
    for i, col in enumerate(colours):
        c.paint(rounded_rect(20 * i + 2, 2, 20 * i + 18, 14, 3), col)
    return c


def exif():
    """Marks a photo that carries its exposure data."""
    c = Canvas(24, 16)
    c.paint(rounded_rect(1, 1, 23, 15, 3), (40, 42, 46))
    c.paint(stroke(rounded_rect(1.5, 1.5, 22.5, 14.5, 2.5), 1), TEXT)
    c.paint(circle(12, 8, 4), TEXT)
    return c


# ---- Album ----------------------------------------------------------------
def _folder_shape(c, ox, oy, s, colour, tab=True):
    """A folder of size s (units) with its top-left at (ox, oy)."""
    if tab:
        c.paint(rounded_rect(ox + 0.1 * s, oy + 0.15 * s, ox + 0.5 * s, oy + 0.35 * s, 0.06 * s), colour)
    c.paint(rounded_rect(ox + 0.1 * s, oy + 0.28 * s, ox + 0.9 * s, oy + 0.85 * s, 0.08 * s), colour)


def albumtools():
    """Album toolbar icons, 32 px each: menu, view, edit, batch, batch print,
    view mode large / thumbnails / tiles, sort by name / date / modified,
    multi-shot."""
    c = Canvas(32 * 12, 32)

    def menu(o):
        for y in (10, 16, 22):
            c.paint(segment(o + 8, y, o + 24, y, 2.4), TEXT)

    def view(o):
        c.paint(stroke(convex([(o + 4, 16), (o + 10, 10), (o + 16, 8), (o + 22, 10), (o + 28, 16),
                               (o + 22, 22), (o + 16, 24), (o + 10, 22)]), 1.8), TEXT)
        c.paint(circle(o + 16, 16, 4.5), ACCENT)

    def edit(o):
        c.paint(segment(o + 9, 23, o + 22, 10, 4), TEXT)
        c.paint(convex([(o + 6, 26), (o + 7.5, 21), (o + 11, 24.5)]), ACCENT)

    def batch(o):
        for k, a in ((0, 0.5), (3, 0.75), (6, 1.0)):
            c.paint(rounded_rect(o + 5 + k, 5 + k, o + 21 + k, 19 + k, 2), TEXT, a)

    def batchprint(o):
        c.paint(rounded_rect(o + 10, 5, o + 22, 12, 1), TEXT)
        c.paint(rounded_rect(o + 5, 12, o + 27, 23, 3), TEXT)
        c.paint(rounded_rect(o + 10, 19, o + 22, 28, 1), ACCENT)

    def grid(o, n):
        step = 22 / n
        for i in range(n):
            for j in range(n):
                x, y = o + 5 + i * step, 5 + j * step
                c.paint(rounded_rect(x, y, x + step - 2, y + step - 2, 1.2), TEXT)

    def tiles(o):
        for y in (6, 14, 22):
            c.paint(rounded_rect(o + 5, y, o + 11, y + 5, 1), TEXT)
            c.paint(segment(o + 14, y + 2.5, o + 27, y + 2.5, 2), TEXT)

    def sortname(o):
        c.paint(polyline([(o + 5, 15), (o + 8.5, 5), (o + 12, 15)], 1.8), TEXT)
        c.paint(segment(o + 6.5, 11, o + 10.5, 11, 1.5), TEXT)
        c.paint(polyline([(o + 5, 18), (o + 12, 18), (o + 5, 27), (o + 12, 27)], 1.8), TEXT)
        c.paint(segment(o + 22, 6, o + 22, 25, 2), ACCENT)
        c.paint(convex([(o + 17, 22), (o + 27, 22), (o + 22, 28)]), ACCENT)

    def sortdate(o):
        c.paint(stroke(rounded_rect(o + 4.5, 7.5, o + 17.5, 22.5, 2), 1.5), TEXT)
        c.paint(segment(o + 5, 12, o + 17, 12, 1.5), TEXT)
        c.paint(segment(o + 23, 6, o + 23, 25, 2), ACCENT)
        c.paint(convex([(o + 18, 22), (o + 28, 22), (o + 23, 28)]), ACCENT)

    def sortmodified(o):
        c.paint(stroke(circle(o + 11, 15, 7), 1.5), TEXT)
        c.paint(polyline([(o + 11, 10), (o + 11, 15), (o + 14, 17)], 1.5), TEXT)
        c.paint(segment(o + 23, 6, o + 23, 25, 2), ACCENT)
        c.paint(convex([(o + 18, 22), (o + 28, 22), (o + 23, 28)]), ACCENT)

    def multishot(o):
        c.paint(rounded_rect(o + 4, 9, o + 20, 23, 2), TEXT, 0.6)
        c.paint(rounded_rect(o + 12, 9, o + 28, 23, 2), TEXT, 0.9)
        c.paint(circle(o + 20, 16, 3.5), ACCENT)

    for i, draw in enumerate([menu, view, edit, batch, batchprint, lambda o: grid(o, 2), lambda o: grid(o, 3),
                              tiles, sortname, sortdate, sortmodified, multishot]):
        draw(32 * i)
    return c


def message():
    """The update server's message in the album toolbar."""
    c = Canvas(32, 32)
    c.paint(rounded_rect(4, 6, 28, 22, 4), ACCENT)
    c.paint(convex([(9, 21), (15, 21), (9, 27)]), ACCENT)
    for y in (11, 16):
        c.paint(segment(9, y, 23, y, 1.6), (255, 255, 255))
    return c


def camera():
    """The album list's corner picture."""
    c = Canvas(64, 48)
    c.paint(rounded_rect(6, 14, 58, 42, 5), (255, 255, 255), 0.10)
    c.paint(rounded_rect(20, 8, 34, 16, 2), (255, 255, 255), 0.10)
    c.paint(stroke(circle(32, 28, 9), 2.5), (255, 255, 255), 0.16)
    return c


def foldertree():
    """Folder tree icons, 16 px each: fixed root, disc, network root,
    removable root, folder, folder holding photos, collapsed, expanded."""
    c = Canvas(16 * 8, 16)
    # Fixed root: a drive.
    c.paint(rounded_rect(1.5, 5, 14.5, 12, 2), HILITE)
    c.paint(circle(12, 8.5, 1), ACCENT)
    # Disc.
    c.paint(circle(16 + 8, 8, 6.5), HILITE)
    c.paint(circle(16 + 8, 8, 2), WINDOW)
    # Network root: a drive with a link below.
    c.paint(rounded_rect(32 + 2, 2, 32 + 14, 8, 2), HILITE)
    c.paint(segment(32 + 8, 8, 32 + 8, 14, 1.3), TEXT)
    c.paint(segment(32 + 3, 14, 32 + 13, 14, 1.3), TEXT)
    # Removable: a stick.
    c.paint(rounded_rect(48 + 3, 6, 48 + 13, 13, 2), HILITE)
    c.paint(rounded_rect(48 + 5, 2.5, 48 + 11, 6.5, 1), TEXT)
    # Folders: plain and with photos (room for the count badge).
    _folder_shape(c, 64, 0, 16, (214, 168, 80))
    _folder_shape(c, 80, 0, 16, (236, 196, 110))
    # Expand buttons.
    c.paint(polyline([(96 + 6, 4), (96 + 10, 8), (96 + 6, 12)], 1.8), TEXT)
    c.paint(polyline([(112 + 4, 6), (112 + 8, 10), (112 + 12, 6)], 1.8), TEXT)
    return c


def newfolder():
    def draw(c):
        _folder_shape(c, 0, 0, 16, TEXT)
        c.paint(segment(11, 7, 11, 13, 1.6), ACCENT)
        c.paint(segment(8, 10, 14, 10, 1.6), ACCENT)
    return icon_canvas(draw)


def fav():
    def draw(c):
        pts = []
        for k in range(10):
            a = -math.pi / 2 + k * math.pi / 5
            r = 6.5 if k % 2 == 0 else 2.8
            pts.append((8 + r * math.cos(a), 8.5 + r * math.sin(a)))
        # Points in rising angle run clockwise on the screen.
        c.paint(convex([pts[k] for k in range(1, 10, 2)]), TEXT)
        for k in range(0, 10, 2):
            c.paint(convex([pts[(k - 1) % 10], pts[k], pts[(k + 1) % 10]]), TEXT)
    return icon_canvas(draw)


# ---- Edit field and album menu icons -----------------------------------------
# Drawn in the menus' ink like the editor's menu icons, as outlines: the
# menus are light and show the icons as they are.
def menucopy():
    def draw(c):
        # The sheet behind is cut where the front one lies over it.
        back = stroke(rounded_rect(2.5, 2.5, 10.5, 10.5, 1.5), 1.2)
        front = rounded_rect(4.4, 4.4, 14.6, 14.6, 2)
        c.paint(lambda x, y: max(back(x, y), -front(x, y)), MENU_INK)
        c.paint(stroke(rounded_rect(5.5, 5.5, 13.5, 13.5, 1.5), 1.2), MENU_INK)
    return icon_canvas(draw)


def menucut():
    def draw(c):
        c.paint(segment(5, 2.5, 10.5, 10, 1.3), MENU_INK)
        c.paint(segment(11, 2.5, 5.5, 10, 1.3), MENU_INK)
        c.paint(stroke(circle(4.8, 12, 2.2), 1.2), MENU_INK)
        c.paint(stroke(circle(11.2, 12, 2.2), 1.2), MENU_INK)
    return icon_canvas(draw)


def menupaste():
    def draw(c):
        c.paint(stroke(rounded_rect(3.5, 3.5, 12.5, 14.5, 1.5), 1.2), MENU_INK)
        c.paint(rounded_rect(6, 1.5, 10, 5, 1), MENU_INK)
        c.paint(segment(6, 8.5, 10, 8.5, 1.1), MENU_INK)
        c.paint(segment(6, 11.5, 10, 11.5, 1.1), MENU_INK)
    return icon_canvas(draw)


def undo_arrow(mirror):
    def fx(x):
        return 16 - x if mirror else x

    def draw(c):
        c.paint(polyline([(fx(4), 6.5), (fx(10), 6.5), (fx(12.5), 9), (fx(10), 12.5), (fx(6), 12.5)], 1.5), MENU_INK)
        c.paint(convex([(fx(2), 6.5), (fx(5.5), 3.5), (fx(5.5), 9.5)][::-1 if mirror else 1]), MENU_INK)
    return lambda: icon_canvas(draw)


# ---- Photo information and tags ---------------------------------------------
def exiftag():
    """The photo information's group icons, 16 px each: file, general,
    camera, GPS."""
    c = Canvas(16 * 4, 16)
    # File: a page with a folded corner.
    c.paint(convex([(3.5, 1.5), (9.5, 1.5), (12.5, 4.5), (12.5, 14.5), (3.5, 14.5)]), HILITE)
    c.paint(convex([(9.5, 1.5), (12.5, 4.5), (9.5, 4.5)]), TEXT)
    for y in (7.5, 10, 12.5):
        c.paint(segment(5.5, y, 10.5, y, 1), WINDOW)
    # General: an "i" in a circle.
    c.paint(circle(16 + 8, 8, 6.5), ACCENT)
    c.paint(circle(16 + 8, 4.8, 1.1), (255, 255, 255))
    c.paint(segment(16 + 8, 7.2, 16 + 8, 11.8, 1.8), (255, 255, 255))
    # Camera: a body with its lens.
    c.paint(rounded_rect(32 + 1.5, 4.5, 32 + 14.5, 13.5, 2), HILITE)
    c.paint(rounded_rect(32 + 5, 2.5, 32 + 10, 5, 1), HILITE)
    c.paint(circle(32 + 8, 9, 3), WINDOW)
    c.paint(circle(32 + 8, 9, 1.6), ACCENT)
    # GPS: a map pin.
    c.paint(circle(48 + 8, 6, 4.5), (220, 80, 70))
    c.paint(convex([(48 + 4.2, 8.2), (48 + 11.8, 8.2), (48 + 8, 15)]), (220, 80, 70))
    c.paint(circle(48 + 8, 6, 1.7), (255, 255, 255))
    return c


def arrow():
    """The tag dialog's arrows, 16 px each: left, add (down into the list),
    right."""
    c = Canvas(16 * 3, 16)
    c.paint(segment(3.5, 8, 13, 8, 1.8), TEXT)
    c.paint(convex([(2, 8), (7, 3.5), (7, 12.5)]), TEXT)
    c.paint(segment(16 + 8, 2.5, 16 + 8, 11, 1.8), TEXT)
    c.paint(convex([(16 + 3.5, 9), (16 + 12.5, 9), (16 + 8, 14)]), TEXT)
    c.paint(segment(32 + 3, 8, 32 + 12.5, 8, 1.8), TEXT)
    c.paint(convex([(32 + 14, 8), (32 + 9, 12.5), (32 + 9, 3.5)]), TEXT)
    return c


# ---- Edit view ---------------------------------------------------------------
def editview():
    """The edit view's tool bar: 38-px cells.  0 zoom in, 1 zoom out, 2 actual
    size, 3 fit (these four and 9 are shown at half size), 4 save, 5 wizard,
    6 information, 7 spare, 8 add an image, 9 spare, 10 print."""
    c = Canvas(11 * 38, 38)

    def lens(ox, sign):
        c.paint(stroke(circle(ox + 16, 16, 9), 2.6), TEXT)
        c.paint(segment(ox + 23, 23, ox + 31, 31, 4), TEXT)
        c.paint(segment(ox + 11, 16, ox + 21, 16, 2.6), TEXT)
        if sign:
            c.paint(segment(ox + 16, 11, ox + 16, 21, 2.6), TEXT)
    lens(0, True)
    lens(38, False)
    ox = 76
    c.paint(stroke(rounded_rect(ox + 6, 8, ox + 32, 30, 3), 2.4), TEXT)
    c.paint(segment(ox + 13, 13, ox + 13, 25, 2.6), TEXT)
    c.paint(circle(ox + 19, 15.5, 1.6), TEXT)
    c.paint(circle(ox + 19, 22.5, 1.6), TEXT)
    c.paint(segment(ox + 25, 13, ox + 25, 25, 2.6), TEXT)
    ox = 114
    for pts in ([(6, 14), (6, 6), (14, 6)], [(24, 6), (32, 6), (32, 14)],
                [(6, 24), (6, 32), (14, 32)], [(24, 32), (32, 32), (32, 24)]):
        c.paint(polyline([(ox + x, y) for x, y in pts], 2.6), TEXT)
    ox = 152  # save: a disk
    c.paint(stroke(rounded_rect(ox + 8, 8, ox + 30, 30, 3), 2), TEXT)
    c.paint(rounded_rect(ox + 13, 8, ox + 25, 15, 1), TEXT)
    c.paint(rounded_rect(ox + 12, 20, ox + 26, 30, 1.5), ACCENT)
    ox = 190  # wizard: a wand with a star
    c.paint(segment(ox + 9, 30, ox + 24, 15, 3), TEXT)
    c.paint(segment(ox + 28, 4, ox + 28, 18, 2), ACCENT)
    c.paint(segment(ox + 21, 11, ox + 35, 11, 2), ACCENT)
    c.paint(circle(ox + 28, 11, 3), ACCENT)
    ox = 228  # information
    c.paint(stroke(circle(ox + 19, 19, 12), 2.2), TEXT)
    c.paint(circle(ox + 19, 12.5, 1.8), TEXT)
    c.paint(segment(ox + 19, 17, ox + 19, 26, 2.8), TEXT)
    ox = 304  # add an image
    c.paint(stroke(rounded_rect(ox + 5, 9, ox + 27, 29, 2), 2), TEXT)
    c.paint(convex([(ox + 8, 26), (ox + 15, 17), (ox + 22, 26)]), TEXT)
    c.paint(circle(ox + 30, 10, 6), ACCENT)
    c.paint(segment(ox + 27, 10, ox + 33, 10, 1.8), TEXT)
    c.paint(segment(ox + 30, 7, ox + 30, 13, 1.8), TEXT)
    ox = 380  # print
    c.paint(stroke(rounded_rect(ox + 12, 6, ox + 26, 14, 1), 2), TEXT)
    c.paint(rounded_rect(ox + 6, 14, ox + 32, 26, 3), TEXT)
    c.paint(rounded_rect(ox + 12, 22, ox + 26, 32, 1), WINDOW)
    c.paint(stroke(rounded_rect(ox + 12, 22, ox + 26, 32, 1), 1.6), TEXT)
    return c


def selection():
    """The floating selection bar: 16-px cells.  0 drop, 1 feather, 2 smart
    erase, 3 more."""
    c = Canvas(64, 16)
    c.paint(segment(4, 4, 12, 12, 1.8), TEXT)
    c.paint(segment(12, 4, 4, 12, 1.8), TEXT)
    c.paint(circle(24, 8, 5.5), TEXT, alpha=0.35)
    c.paint(circle(24, 8, 3.5), TEXT)
    c.paint(segment(35, 13, 42, 6, 2.2), TEXT)
    c.paint(convex([(41, 3), (45, 7), (43, 9), (39, 5)]), ACCENT)
    for x in (52, 56, 60):
        c.paint(circle(x, 8, 1.5), TEXT)
    return c


# ---- Tool palette and tool cursors ----------------------------------------------
def toolbar():
    """The editing tools' palette icons: 24-px cells.  0 polygon selection,
    1 rectangle selection, 2 round selection, 3 colour range, 4 free
    selection, 5 spare, 6 clone stamp, 7 free paint, 8 shape change, 9 repair,
    10 red eye, 11 spare, 12 crop, 13 free crop, 14 move, 15 transform,
    16 text."""
    c = Canvas(17 * 24, 24)

    def at(i, pts):
        return [(i * 24 + x, y) for x, y in pts]
    c.paint(stroke(convex(at(0, [(4, 18), (7, 5), (19, 8), (16, 19)])), 1.4), TEXT)
    c.paint(stroke(rounded_rect(24 + 4, 6, 24 + 20, 18, 0.5), 1.4), TEXT)
    c.paint(stroke(circle(48 + 12, 12, 7.5), 1.4), TEXT)
    for k, col in enumerate(((230, 80, 80), (80, 200, 90), (70, 130, 240))):
        c.paint(circle(72 + 8 + 4 * k, 9 + 5 * (k % 2), 4.5), col, alpha=0.85)
    c.paint(polyline(at(4, [(4, 14), (7, 6), (12, 9), (17, 5), (20, 12), (14, 19), (6, 18), (4, 14)]), 1.4), TEXT)
    # 6 clone stamp: a stamp
    c.paint(rounded_rect(144 + 6, 15, 144 + 18, 19, 1), TEXT)
    c.paint(rounded_rect(144 + 10, 6, 144 + 14, 15, 1), TEXT)
    c.paint(circle(144 + 12, 6, 3.2), ACCENT)
    # 7 free paint: a brush
    c.paint(segment(168 + 18, 4, 168 + 10, 14, 2.4), TEXT)
    c.paint(circle(168 + 8, 17, 3.5), ACCENT)
    # 8 shape change: a bulging grid
    for k in (6, 12, 18):
        c.paint(polyline([(192 + k + (3 - abs(k - 12) / 2) * math.sin(t / 4.0), 4 + t) for t in range(0, 17, 2)], 1.2), TEXT)
        c.paint(polyline([(192 + 4 + t, k) for t in (0, 8, 16)], 1.2), TEXT)
    # 9 repair: a plaster
    c.paint(segment(216 + 5, 19, 216 + 19, 5, 6), TEXT)
    c.paint(rounded_rect(216 + 10, 10, 216 + 14, 14, 1), ACCENT)
    # 10 red eye: an eye with a red pupil
    c.paint(stroke(convex(at(10, [(3, 12), (12, 6), (21, 12), (12, 18)])), 1.4), TEXT)
    c.paint(circle(240 + 12, 12, 3.5), (230, 60, 60))
    # 12 crop: two corner brackets
    c.paint(polyline(at(12, [(7, 3), (7, 17), (21, 17)]), 2), TEXT)
    c.paint(polyline(at(12, [(3, 7), (17, 7), (17, 21)]), 2), TEXT)
    # 13 free crop: a tilted frame
    c.paint(stroke(convex(at(13, [(5, 9), (15, 4), (20, 15), (9, 20)])), 1.6), TEXT)
    # 14 move: four arrows
    c.paint(segment(336 + 12, 3, 336 + 12, 21, 1.6), TEXT)
    c.paint(segment(336 + 3, 12, 336 + 21, 12, 1.6), TEXT)
    for tri in ([(12, 2), (9, 6), (15, 6)], [(12, 22), (15, 18), (9, 18)],
                [(2, 12), (6, 15), (6, 9)], [(22, 12), (18, 9), (18, 15)]):
        c.paint(convex(at(14, tri)), TEXT)
    # 15 transform: a box with handles
    c.paint(stroke(rounded_rect(360 + 5, 5, 360 + 19, 19, 0.5), 1.2), TEXT)
    for x, y in ((5, 5), (19, 5), (5, 19), (19, 19)):
        c.paint(rounded_rect(360 + x - 2, y - 2, 360 + x + 2, y + 2, 0.5), ACCENT)
    # 16 text: a T
    c.paint(segment(384 + 5, 5, 384 + 19, 5, 2.6), TEXT)
    c.paint(segment(384 + 12, 5, 384 + 12, 20, 2.6), TEXT)
    return c


def texttool():
    """The text tool's options: 24-px cells.  0 underline, 1 italic, 2 bold,
    3 left, 4 centred, 5 right alignment, 6 line spacing, 7 smooth edges on,
    8 smooth edges off, 9 the done handle."""
    c = Canvas(10 * 24, 24)

    def at(i, pts):
        return [(i * 24 + x, y) for x, y in pts]
    # 0 underline: a U over a line
    c.paint(polyline(at(0, [(7, 4), (7, 13), (9, 16), (15, 16), (17, 13), (17, 4)]), 1.8), TEXT)
    c.paint(segment(5, 20, 19, 20, 1.6), ACCENT)
    # 1 italic: a slanted I
    c.paint(segment(24 + 14, 4, 24 + 10, 20, 2.0), TEXT)
    c.paint(segment(24 + 11, 4, 24 + 17, 4, 1.6), TEXT)
    c.paint(segment(24 + 7, 20, 24 + 13, 20, 1.6), TEXT)
    # 2 bold: a heavy B
    c.paint(polyline(at(2, [(8, 4), (8, 20), (14, 20), (17, 17), (17, 15), (14, 12), (8, 12)]), 3.0), TEXT)
    c.paint(polyline(at(2, [(8, 4), (13, 4), (16, 6), (16, 9), (13, 12)]), 3.0), TEXT)
    # 3-5 alignment: four lines of two lengths
    for cell, align in ((3, 0), (4, 1), (5, 2)):
        for k, (w, y) in enumerate(((14, 6), (9, 10), (14, 14), (9, 18))):
            x0 = 5 if align == 0 else (12 - w / 2 if align == 1 else 19 - w)
            c.paint(segment(cell * 24 + x0, y, cell * 24 + x0 + w, y, 1.6), TEXT)
    # 6 line spacing: lines with a double arrow beside them
    for y in (6, 12, 18):
        c.paint(segment(144 + 10, y, 144 + 20, y, 1.6), TEXT)
    c.paint(segment(144 + 5, 5, 144 + 5, 19, 1.4), ACCENT)
    c.paint(polyline(at(6, [(2, 8), (5, 4), (8, 8)]), 1.4), ACCENT)
    c.paint(polyline(at(6, [(2, 16), (5, 20), (8, 16)]), 1.4), ACCENT)
    # 7 smooth edges: a soft round letter
    c.paint(stroke(circle(168 + 12, 12, 6.5), 2.4), TEXT)
    # 8 plain edges: the same letter in square steps
    for x, y in ((9, 5), (12, 5), (15, 5), (6, 8), (18, 8), (6, 11), (18, 11), (6, 14), (18, 14), (9, 17),
                 (12, 17), (15, 17)):
        c.paint(rounded_rect(192 + x - 1.5, y - 1.5, 192 + x + 1.5, y + 1.5, 0), TEXT)
    # 9 done: a tick in a frame
    c.paint(stroke(rounded_rect(216 + 2, 2, 216 + 22, 22, 3), 1.4), TEXT)
    c.paint(polyline(at(9, [(6, 12), (10, 17), (18, 7)]), 2.4), (90, 200, 110))
    return c


def no_tool():
    """The palette's no-tool button: an arrow pointer."""
    c = Canvas(24, 24)
    c.paint(convex([(7, 3), (18, 14), (12, 14), (7, 19)]), TEXT)
    c.paint(segment(12, 14, 15, 20, 2.2), TEXT)
    return c


def _cursor_canvas():
    return Canvas(32, 32)


def _outlined(c, sdf):
    c.paint(stroke(sdf, 3.0), (0, 0, 0))
    c.paint(stroke(sdf, 1.2), (255, 255, 255))


def _mode_mark(c, mode):
    """The combine mode beside a cursor: 1 adds (+), 2 takes away (-)."""
    if mode == 0:
        return
    c.paint(rounded_rect(20, 21, 30, 31, 1.5), (0, 0, 0))
    c.paint(segment(22, 26, 28, 26, 1.6), (255, 255, 255))
    if mode == 1:
        c.paint(segment(25, 23, 25, 29, 1.6), (255, 255, 255))


def cross_cursor(mode):
    def draw():
        c = _cursor_canvas()
        for a, b in (((8, 2), (8, 6)), ((8, 10), (8, 14)), ((2, 8), (6, 8)), ((10, 8), (14, 8))):
            c.paint(segment(a[0], a[1], b[0], b[1], 3.0), (0, 0, 0))
            c.paint(segment(a[0], a[1], b[0], b[1], 1.2), (255, 255, 255))
        _mode_mark(c, mode)
        return c
    return draw


def pen_cursor(mode, closing=False):
    def draw():
        c = _cursor_canvas()
        c.paint(convex([(1, 1), (6, 3), (3, 6)]), (0, 0, 0))
        c.paint(segment(4, 4, 16, 16, 4.0), (0, 0, 0))
        c.paint(segment(5, 5, 15, 15, 2.0), (255, 255, 255))
        if closing:
            _outlined(c, circle(19, 7, 4))
        _mode_mark(c, mode)
        return c
    return draw


def blank_cursor():
    """Shown while a tool draws its own cursor: nothing but the sprite."""
    c = _cursor_canvas()
    c.set_unit(0, 0, (0, 0, 0, 0.004))
    return c


def turn_cursor():
    c = _cursor_canvas()
    arc = lambda x, y: abs(math.hypot(x - 16, y - 16) - 9) - 0.1 if y < 18 else 99
    c.paint(stroke(arc, 3.0), (0, 0, 0))
    c.paint(stroke(arc, 1.2), (255, 255, 255))
    for tri in ([(4, 18), (10, 18), (7, 23)], [(22, 18), (28, 18), (25, 23)]):
        c.paint(convex(tri), (255, 255, 255))
    return c


def pick_cursor():
    """The click-to-measure dialogs' pointer: a target ring round a cross."""
    c = _cursor_canvas()
    _outlined(c, circle(8, 8, 5))
    for a, b in (((8, 0), (8, 4)), ((8, 12), (8, 16)), ((0, 8), (4, 8)), ((12, 8), (16, 8))):
        c.paint(segment(a[0], a[1], b[0], b[1], 3.0), (0, 0, 0))
        c.paint(segment(a[0], a[1], b[0], b[1], 1.2), (255, 255, 255))
    return c


def add_point_cursor():
    """The curve editor's cursor where a click adds a point: a small handle
    on the hot spot, short arms and the plus mark."""
    c = _cursor_canvas()
    _outlined(c, rounded_rect(5, 5, 11, 11, 1.0))
    for a, b in (((8, 0), (8, 3)), ((8, 13), (8, 16)), ((0, 8), (3, 8)), ((13, 8), (16, 8))):
        c.paint(segment(a[0], a[1], b[0], b[1], 3.0), (0, 0, 0))
        c.paint(segment(a[0], a[1], b[0], b[1], 1.2), (255, 255, 255))
    _mode_mark(c, 1)
    return c


def eyedropper_cursor():
    """The eyedropper of the curve and slider dialogs, its tip at the lower left."""
    c = _cursor_canvas()
    c.paint(segment(2, 13, 9, 6, 4.0), (0, 0, 0))
    c.paint(segment(2, 13, 9, 6, 1.8), (255, 255, 255))
    c.paint(rounded_rect(8, 2, 14, 8, 2.0), (0, 0, 0))
    c.paint(segment(7, 5, 11, 9, 3.0), (0, 0, 0))
    return c


# The program's cursors: (id, drawing, hot spot x, y in units).
CURSORS = [
    (138, blank_cursor, 0, 0),
    (145, pen_cursor(0), 1, 1),
    (146, pen_cursor(1), 1, 1),
    (147, pen_cursor(2), 1, 1),
    (148, pen_cursor(0, True), 1, 1),
    (149, cross_cursor(0), 8, 8),
    (156, pick_cursor, 8, 8),
    (163, add_point_cursor, 8, 8),
    (164, eyedropper_cursor, 1, 14),
    (188, turn_cursor, 16, 16),
    (193, cross_cursor(0), 8, 8),
    (194, cross_cursor(1), 8, 8),
    (195, cross_cursor(2), 8, 8),
]


def write_cursors(folder):
    lines = []
    for cid, draw, hx, hy in CURSORS:
        draw().png(os.path.join(folder, "cursor%d.png" % cid))
        lines.append("%d %d %d\n" % (cid, hx * SCALE, hy * SCALE))
    with open(os.path.join(folder, "cursors.txt"), "w") as f:
        f.write("# id, hot spot x, y (pixels)\n" + "".join(lines))


def step_cursor(forward):
    """The album preview's cursors over its previous and next zones: a
    light arrow with a dark rim, pointing the way the step goes, its hot spot
    in the middle of the 32 x 32 picture."""
    def draw():
        c = Canvas(32, 32)
        # A shaft and a head, mirrored for the previous photo.
        mx = (lambda x: x) if forward else (lambda x: 32 - x)
        head = [(mx(26), 16), (mx(17), 25), (mx(17), 7)]
        if not forward:
            head = [head[0], head[2], head[1]]
        shaft = segment(mx(6), 16, mx(19), 16, 5.0)
        tip = convex(head)
        shape = lambda x, y: min(shaft(x, y), tip(x, y))
        c.paint(lambda x, y: shape(x, y) - 1.6, (20, 20, 22), 0.85)
        c.paint(shape, TEXT)
        return c
    return draw


# ---- Filter dialogs ------------------------------------------------------------
def rgbblend():
    """The colour bars' divider, 16 x 16: a light upright with a notch
    above and below, on a dark outline so it shows on any colour."""
    c = Canvas(16, 16)
    c.paint(rounded_rect(6, 0, 10, 16, 1.5), WINDOW, alpha=0.8)
    c.paint(rounded_rect(7, 1, 9, 15, 1), TEXT)
    c.paint(convex([(4, 0.5), (12, 0.5), (8, 5)]), TEXT)
    c.paint(convex([(4, 15.5), (12, 15.5), (8, 11)]), TEXT)
    return c


def descreen():
    """The descreen dialog's pattern sizes: 60-px cells of dot screens,
    0 small, 1 medium, 2 big."""
    c = Canvas(3 * 60, 60)
    for i, (step, r) in enumerate(((6, 1.3), (10, 2.4), (16, 4.2))):
        ox = 60 * i
        c.paint(rounded_rect(ox + 3, 3, ox + 57, 57, 3), WINDOW)
        y = 6 + step / 2
        row = 0
        while y < 55:
            x = 6 + step / 2 + (step / 2 if row % 2 else 0)
            while x < 55:
                c.paint(circle(ox + x, y, r), TEXT)
                x += step
            y += step
            row += 1
    return c


def viewmode():
    """The filter dialogs' view bar: 16-px cells.  0 before, 1 after,
    2 before above after, 3 before beside after, 4 preview in the editor,
    5 blend mode, 6 mask in use, 7 no mask."""
    c = Canvas(8 * 16, 16)

    def photo(ox, x0, y0, x1, y1, colour):
        c.paint(rounded_rect(ox + x0, y0, ox + x1, y1, 1), colour)
        c.paint(convex([(ox + x0 + 1, y1 - 1), (ox + (x0 + x1) / 2, y0 + 2), (ox + x1 - 1, y1 - 1)]), WINDOW,
                alpha=0.6)
    photo(0, 2, 3, 14, 13, MUTED)
    photo(16, 2, 3, 14, 13, ACCENT)
    photo(32, 3, 1, 13, 7.5, MUTED)
    photo(32, 3, 8.5, 13, 15, ACCENT)
    photo(48, 1, 4, 7.5, 12, MUTED)
    photo(48, 8.5, 4, 15, 12, ACCENT)
    # 4: a window frame with the photo inside
    c.paint(stroke(rounded_rect(64 + 1.5, 2.5, 64 + 14.5, 13.5, 1), 1.2), TEXT)
    photo(64, 5, 5, 12, 11.5, ACCENT)
    # 5: two overlapping discs
    c.paint(circle(80 + 6, 8, 4.5), TEXT, alpha=0.8)
    c.paint(circle(80 + 10, 8, 4.5), ACCENT, alpha=0.7)
    # 6 and 7: a dashed selection, filled when a mask is in use
    for ox, filled in ((96, True), (112, False)):
        if filled:
            c.paint(rounded_rect(ox + 3, 3, ox + 13, 13, 1), ACCENT, alpha=0.8)
        for k in range(4):
            c.paint(segment(ox + 2.5 + 3 * k, 2.5, ox + 4 + 3 * k, 2.5, 1.2), TEXT)
            c.paint(segment(ox + 2.5 + 3 * k, 13.5, ox + 4 + 3 * k, 13.5, 1.2), TEXT)
            c.paint(segment(ox + 2.5, 2.5 + 3 * k, ox + 2.5, 4 + 3 * k, 1.2), TEXT)
            c.paint(segment(ox + 13.5, 2.5 + 3 * k, ox + 13.5, 4 + 3 * k, 1.2), TEXT)
    return c


# ---- The editor's adjust panel and menus ----------------------------------
def sparkle(cx, cy, r, w):
    """A four-point star: two thin diamonds across each other."""
    upright = convex([(cx, cy - r), (cx + w, cy), (cx, cy + r), (cx - w, cy)])
    across = convex([(cx - r, cy), (cx, cy - w), (cx + r, cy), (cx, cy + w)])
    return lambda x, y: min(upright(x, y), across(x, y))

def film():
    """The adjust panel's background: a film strip down the panel, sprocket
    holes on both edges 16 units apart (the nine-patch's middle rows, 64
    high, repeat in step with them)."""
    c = Canvas(180, 226)
    c.paint(rounded_rect(0, 0, 180, 226, 0), PANEL)
    c.paint(rounded_rect(4, -2, 176, 228, 0), (22, 23, 25))
    c.paint(rounded_rect(22, -2, 158, 228, 0), (30, 31, 34))
    for k in range(15):
        y = 4 + 16 * k
        for x in (9, 163):
            c.paint(rounded_rect(x, y, x + 8, y + 7, 1.5), (58, 61, 67), box=(x - 1, y - 1, x + 9, y + 8))
    return c


def adjust():
    """The five category icons, 80 x 56 frames: transform, exposure, colour,
    enhancement, masking."""
    c = Canvas(400, 56)
    # Transform: a photo turned, with the turning arrow.
    c.paint(stroke(rounded_rect(22, 12, 50, 40, 2), 2.5), TEXT, box=(0, 0, 80, 56))
    c.paint(convex([(44, 20), (58, 14), (64, 28), (50, 34)]), ACCENT, 0.8, box=(0, 0, 80, 56))
    c.paint(polyline([(30, 8), (44, 4), (56, 8)], 2.0), TEXT, box=(0, 0, 80, 56))
    c.paint(convex([(56, 3), (61, 10), (53, 12)]), TEXT, box=(0, 0, 80, 56))
    # Exposure: a sun.
    ox = 80
    c.paint(circle(ox + 40, 28, 10), (250, 200, 70), box=(ox, 0, ox + 80, 56))
    for i in range(8):
        a = i * math.pi / 4
        c.paint(segment(ox + 40 + 14 * math.cos(a), 28 + 14 * math.sin(a), ox + 40 + 20 * math.cos(a),
                        28 + 20 * math.sin(a), 2.5), (250, 200, 70), box=(ox, 0, ox + 80, 56))
    # Colour: three overlapping discs.
    ox = 160
    for cx, cy, col in ((34, 22, (230, 70, 60)), (46, 22, (70, 190, 90)), (40, 33, (70, 120, 240))):
        c.paint(circle(ox + cx, cy, 10), col, 0.75, box=(ox, 0, ox + 80, 56))
    # Enhancement: a wand with a sparkle.
    ox = 240
    c.paint(segment(ox + 24, 44, ox + 46, 22, 4), TEXT, box=(ox, 0, ox + 80, 56))
    c.paint(sparkle(ox + 52, 17, 11, 3), ACCENT, box=(ox, 0, ox + 80, 56))
    # Masking: a photo frame with a disc cut out of a veil.
    ox = 320
    c.paint(rounded_rect(ox + 20, 10, ox + 60, 46, 2), (70, 120, 240), 0.55, box=(ox, 0, ox + 80, 56))
    c.paint(circle(ox + 40, 28, 11), TEXT, box=(ox, 0, ox + 80, 56))
    c.paint(stroke(rounded_rect(ox + 20, 10, ox + 60, 46, 2), 2.5), TEXT, box=(ox, 0, ox + 80, 56))
    return c


def menu_button():
    """The adjust panel's menu button: three bars."""
    c = Canvas(20, 16)
    for y in (3, 8, 13):
        c.paint(segment(3, y, 17, y, 2.2), TEXT)
    return c


def editor_menuicon():
    """The editor's menu icons, 16-unit cells 0-28 (cell 0 left empty):
    1 barrel, 2 free crop, 3 image size, 4 shape, 5 crop, 6 auto level,
    7 auto contrast, 8 variations, 9 spot metering, 10 film, 11 curve,
    12 hue curve, 13 tone, 14 noise, 15 skin, 16 starlight, 17 graduated
    filter, 18 haze, 19 filters, 20 smart erase, 21 glow, 22 wizard,
    23 photo information, 24 save, 25 print, 26 undo, 27 redo, 28 apply to
    others."""
    c = Canvas(16 * 29, 16)
    ink = MENU_INK

    def cell(n, sdf, colour=None, alpha=1.0):
        ox = 16 * n
        colour = ink if colour is None else colour
        c.paint(lambda x, y: sdf(x - ox, y), colour, alpha, box=(ox, 0, ox + 16, 16))

    # 1 barrel: a bulging frame.
    cell(1, stroke(lambda x, y: max(abs(x - 8) - 5.5 + 0.06 * (y - 8) ** 2, abs(y - 8) - 5.5), 1.3))
    # 2 free crop: a slanted frame.
    cell(2, stroke(convex([(4, 3), (14, 5), (12, 13), (2, 11)]), 1.3))
    # 3 image size: two nested squares with a diagonal.
    cell(3, stroke(rounded_rect(2.5, 2.5, 13.5, 13.5, 1), 1.2))
    cell(3, rounded_rect(2, 8, 8, 14, 0.5), ACCENT)
    # 4 shape: a quad with corner dots.
    cell(4, stroke(convex([(3, 4), (13, 3), (12, 13), (4, 12)]), 1.2))
    for px, py in ((3, 4), (13, 3), (12, 13), (4, 12)):
        cell(4, circle(px, py, 1.8), ACCENT)
    # 5 crop: the two crossing corner bars.
    cell(5, polyline([(4, 1), (4, 12), (15, 12)], 1.8))
    cell(5, polyline([(1, 4), (12, 4), (12, 15)], 1.8))
    # 6 auto level: a histogram.
    for i, hgt in enumerate((3, 7, 11, 8, 5)):
        cell(6, rounded_rect(2 + 2.6 * i, 14 - hgt, 4 + 2.6 * i, 14, 0.3))
    # 7 auto contrast: a half-filled disc.
    cell(7, stroke(circle(8, 8, 6), 1.2))
    cell(7, lambda x, y: max(circle(8, 8, 6)(x, y), x - 8))
    # 8 variations: four small squares.
    for i, col in enumerate(((230, 90, 70), (90, 200, 100), (80, 130, 240), (235, 205, 80))):
        cell(8, rounded_rect(2 + 6.5 * (i % 2), 2 + 6.5 * (i // 2), 7.5 + 6.5 * (i % 2), 7.5 + 6.5 * (i // 2), 1), col)
    # 9 spot metering: a target.
    cell(9, stroke(circle(8, 8, 5.5), 1.3))
    cell(9, circle(8, 8, 1.8), ACCENT)
    # 10 film: a strip with holes.
    cell(10, lambda x, y: max(rounded_rect(3, 1, 13, 15, 1)(x, y),
                              -min(rounded_rect(4.2, 2.5, 5.8, 4.5, 0.3)(x, (y - 2.5) % 4 + 2.5),
                                   rounded_rect(10.2, 2.5, 11.8, 4.5, 0.3)(x, (y - 2.5) % 4 + 2.5))))
    # 11 curve.
    cell(11, stroke(rounded_rect(1.5, 1.5, 14.5, 14.5, 1), 1.0), MUTED)
    cell(11, polyline([(2, 14), (5, 12), (8, 8), (11, 4), (14, 2)], 1.6))
    # 12 hue curve: a coloured wave.
    cell(12, polyline([(2, 10), (5, 5), (8, 9), (11, 12), (14, 6)], 1.8), ACCENT)
    # 13 tone: a split square, warm and cool.
    cell(13, rounded_rect(2, 2, 8, 14, 1), (220, 150, 80))
    cell(13, rounded_rect(8, 2, 14, 14, 1), (90, 130, 210))
    # 14 noise: scattered dots.
    for px, py in ((4, 4), (10, 3), (7, 8), (13, 9), (3, 12), (9, 13)):
        cell(14, circle(px, py, 1.3))
    # 15 skin: a face outline.
    cell(15, stroke(circle(8, 8, 6), 1.2))
    cell(15, polyline([(5.5, 10), (8, 11.5), (10.5, 10)], 1.1))
    # 16 starlight: a four-point star.
    cell(16, sparkle(8, 8, 7, 1.8))
    # 17 graduated filter: a gradient band.
    cell(17, rounded_rect(2, 2, 14, 14, 1), lambda x, y: mix(ink, (235, 235, 235), (y - 2) / 12.0))
    # 18 haze: three wavy lines.
    for y in (4.5, 8, 11.5):
        cell(18, polyline([(2, y), (5, y - 1.5), (8, y), (11, y + 1.5), (14, y)], 1.2))
    # 19 filters: three discs in a row.
    for px in (4, 8, 12):
        cell(19, stroke(circle(px, 8, 3), 1.1))
    # 20 smart erase: an eraser.
    cell(20, convex([(3, 11), (9, 4), (14, 9), (8, 15)]))
    cell(20, segment(2, 15, 14, 15, 1), MUTED)
    # 21 glow: a soft disc.
    cell(21, circle(8, 8, 6.5), ink, 0.35)
    cell(21, circle(8, 8, 3.5))
    # 22 wizard: a wand and a spark.
    cell(22, segment(3, 13, 10, 6, 2))
    cell(22, sparkle(12, 4, 3.5, 1.2), ACCENT)
    # 23 photo information: an "i" in a circle.
    cell(23, stroke(circle(8, 8, 6.5), 1.2))
    cell(23, circle(8, 4.8, 1.1))
    cell(23, segment(8, 7.5, 8, 11.5, 1.8))
    # 24 save: a disk.
    cell(24, stroke(rounded_rect(2.5, 2.5, 13.5, 13.5, 1.2), 1.2))
    cell(24, rounded_rect(5, 2.5, 11, 6.5, 0.5))
    cell(24, rounded_rect(5, 9, 11, 13.5, 0.5), ACCENT)
    # 25 print: a printer.
    cell(25, rounded_rect(2, 6, 14, 12, 1.2))
    cell(25, stroke(rounded_rect(4.5, 2.5, 11.5, 6, 0.5), 1.0))
    cell(25, rounded_rect(4.5, 10, 11.5, 14.5, 0.5), (255, 255, 255))
    # 26 undo and 27 redo: bent arrows.
    for n, mirror in ((26, False), (27, True)):
        fx = (lambda x: 16 - x) if mirror else (lambda x: x)
        cell(n, polyline([(fx(4), 6.5), (fx(10), 6.5), (fx(12.5), 9), (fx(10), 12.5), (fx(6), 12.5)], 1.5))
        cell(n, convex([(fx(2), 6.5), (fx(5.5), 3.5), (fx(5.5), 9.5)][::-1 if mirror else 1]))
    # 28 apply to others: a stack of photos with an arrow.
    cell(28, stroke(rounded_rect(1.5, 5.5, 9.5, 13.5, 1), 1.1))
    cell(28, stroke(rounded_rect(6.5, 2.5, 14.5, 10.5, 1), 1.1), ACCENT)
    return c


# ---- History pane -----------------------------------------------------------
def history():
    """The history pane's buttons: 28-px cells.  0 undo, 1 redo, 2 apply the
    replayable steps to other photos (a small robot), 3 the mark of a step a
    batch can replay, in the cell's top-left 16 x 16."""
    c = Canvas(4 * 28, 28)
    for i, mirror in ((0, False), (1, True)):
        fx = (lambda x, i=i, m=mirror: i * 28 + (28 - x if m else x))
        c.paint(polyline([(fx(8), 11), (fx(17), 11), (fx(21), 15), (fx(17), 20), (fx(10), 20)], 2.2), TEXT)
        head = [(fx(4), 11), (fx(10), 6), (fx(10), 16)]
        c.paint(convex(head[::-1] if mirror else head), TEXT)
    # 2: a robot's head with an antenna
    o = 56
    c.paint(stroke(rounded_rect(o + 6, 9, o + 22, 22, 2.5), 1.6), TEXT)
    c.paint(circle(o + 11, 15, 1.8), ACCENT)
    c.paint(circle(o + 17, 15, 1.8), ACCENT)
    c.paint(segment(o + 11, 19, o + 17, 19, 1.2), TEXT)
    c.paint(segment(o + 14, 9, o + 14, 5, 1.2), TEXT)
    c.paint(circle(o + 14, 4, 1.6), ACCENT)
    c.paint(segment(o + 3.5, 13, o + 3.5, 18, 1.6), TEXT)
    c.paint(segment(o + 24.5, 13, o + 24.5, 18, 1.6), TEXT)
    # 3: the replayable-step mark, a small gear
    o = 84
    for k in range(8):
        a = k * math.pi / 4
        c.paint(segment(o + 8 + 4 * math.cos(a), 8 + 4 * math.sin(a),
                        o + 8 + 6.5 * math.cos(a), 8 + 6.5 * math.sin(a), 2.2), ACCENT)
    c.paint(stroke(circle(o + 8, 8, 3.6), 1.8), ACCENT)
    return c


def layertool():
    """The layer and mask panes' buttons: 28-px cells.  0 new, 1 delete,
    2 merge, 3 edit, 4 save, 5 more, 6 mask to selection, 7 selection to
    mask, 8 up, 9 down."""
    c = Canvas(10 * 28, 28)
    # 0: a sheet with a plus
    c.paint(stroke(rounded_rect(6, 5, 20, 23, 1.5), 1.4), TEXT)
    c.paint(segment(18, 17, 24, 17, 2), ACCENT)
    c.paint(segment(21, 14, 21, 20, 2), ACCENT)
    # 1: a cross
    o = 28
    c.paint(segment(o + 8, 8, o + 20, 20, 2.4), TEXT)
    c.paint(segment(o + 20, 8, o + 8, 20, 2.4), TEXT)
    # 2: two sheets joined by a down arrow
    o = 56
    c.paint(stroke(rounded_rect(o + 5, 4, o + 23, 10, 1.2), 1.4), TEXT)
    c.paint(rounded_rect(o + 5, 18, o + 23, 24, 1.2), HILITE)
    c.paint(segment(o + 14, 11, o + 14, 15, 1.6), ACCENT)
    c.paint(convex([(o + 10.5, 14), (o + 17.5, 14), (o + 14, 18)]), ACCENT)
    # 3: a pencil
    o = 84
    c.paint(segment(o + 8, 20, o + 20, 8, 3.2), TEXT)
    c.paint(convex([(o + 5, 23), (o + 6.5, 18.5), (o + 9.5, 21.5)]), ACCENT)
    # 4: a disk
    o = 112
    c.paint(stroke(rounded_rect(o + 6, 6, o + 22, 22, 1.5), 1.4), TEXT)
    c.paint(rounded_rect(o + 10, 6, o + 18, 11, 0.5), TEXT)
    c.paint(rounded_rect(o + 9, 15, o + 19, 22, 0.8), ACCENT)
    # 5: three dots
    o = 140
    for dx in (8, 14, 20):
        c.paint(circle(o + dx, 14, 1.8), TEXT)
    # 6: a filled mask becoming a dashed outline
    o = 168
    for k in range(4):
        c.paint(segment(o + 6 + 4 * k, 6, o + 8 + 4 * k, 6, 1.4), TEXT)
        c.paint(segment(o + 6 + 4 * k, 22, o + 8 + 4 * k, 22, 1.4), TEXT)
        c.paint(segment(o + 6, 6 + 4 * k, o + 6, 8 + 4 * k, 1.4), TEXT)
        c.paint(segment(o + 22, 6 + 4 * k, o + 22, 8 + 4 * k, 1.4), TEXT)
    c.paint(rounded_rect(o + 10, 10, o + 18, 18, 1), ACCENT)
    # 7: a dashed outline becoming a filled mask
    o = 196
    c.paint(rounded_rect(o + 6, 6, o + 22, 22, 1.5), HILITE)
    for k in range(3):
        c.paint(segment(o + 9 + 4 * k, 14, o + 11 + 4 * k, 14, 1.6), ACCENT)
    # 8, 9: up and down arrows
    for o, up in ((224, True), (252, False)):
        tip, base = (7, 15) if up else (21, 13)
        c.paint(convex([(o + 8, base), (o + 14, tip), (o + 20, base)] if up else
                       [(o + 20, base), (o + 14, tip), (o + 8, base)]), TEXT)
        c.paint(segment(o + 14, 14 if up else 6, o + 14, 22 if up else 14, 2.2), TEXT)
    return c


def eye():
    """A layer row's visibility mark, 20 x 16."""
    c = Canvas(20, 16)
    c.paint(stroke(convex([(2, 8), (6, 4), (14, 4), (18, 8), (14, 12), (6, 12)]), 1.4), TEXT)
    c.paint(circle(10, 8, 2.6), TEXT)
    return c


def searchnode():
    """Catalogue tree icons, 16 px each: dates, my catalogues, tags, tag word,
    three spare cells, place."""
    c = Canvas(16 * 9, 16)
    # Dates: a calendar leaf.
    c.paint(rounded_rect(2, 3, 14, 14, 2), HILITE)
    c.paint(rounded_rect(2, 3, 14, 6, 1.5), ACCENT)
    # My catalogues: a folder with a star dot.
    _folder_shape(c, 16, 0, 16, (214, 168, 80))
    c.paint(circle(16 + 11, 10, 2), ACCENT)
    # Tags: a label.
    c.paint(convex([(32 + 2, 5), (32 + 10, 5), (32 + 14, 8.5), (32 + 10, 12), (32 + 2, 12)]), HILITE)
    c.paint(circle(32 + 10, 8.5, 1.2), WINDOW)
    # Tag word: a smaller label in the accent colour.
    c.paint(convex([(48 + 3, 6), (48 + 10, 6), (48 + 13, 8.5), (48 + 10, 11), (48 + 3, 11)]), ACCENT)
    # Files without photo information: a sheet.
    c.paint(rounded_rect(112 + 4, 2, 112 + 12, 14, 1), HILITE)
    c.paint(segment(112 + 6, 6, 112 + 10, 6, 1), TEXT)
    # Place: a pin.
    c.paint(circle(128 + 8, 6.5, 4.5), ACCENT)
    c.paint(convex([(128 + 4.5, 8), (128 + 11.5, 8), (128 + 8, 15)]), ACCENT)
    c.paint(circle(128 + 8, 6.5, 1.6), WINDOW)
    return c


def searchpagetool():
    """Catalogue toolbar icons, 24 px each: new, edit, remove catalogue, name
    a place, refresh."""
    c = Canvas(24 * 5, 24)
    for o in (0, 24, 48):
        c.paint(rounded_rect(o + 3, 5, o + 19, 19, 2), HILITE)
    c.paint(segment(14, 12, 22, 12, 2.2), ACCENT)
    c.paint(segment(18, 8, 18, 16, 2.2), ACCENT)
    c.paint(segment(24 + 10, 18, 24 + 20, 8, 2.6), ACCENT)
    c.paint(segment(48 + 13, 12, 48 + 22, 12, 2.2), ACCENT)
    c.paint(circle(72 + 12, 9, 5.5), ACCENT)
    c.paint(convex([(72 + 7.5, 11), (72 + 16.5, 11), (72 + 12, 21)]), ACCENT)
    c.paint(circle(72 + 12, 9, 2), WINDOW)
    c.paint(stroke(circle(96 + 12, 12, 7), 2.2), TEXT)
    c.paint(convex([(96 + 16, 3), (96 + 21, 6), (96 + 16, 10)]), TEXT)
    return c


def bigcheck():
    """The mark over the chosen variant, 64 px: a white tick on a green disc."""
    c = Canvas(64, 64)
    c.paint(circle(32, 32, 28), (0, 0, 0))
    c.paint(circle(32, 32, 26), (40, 160, 70))
    c.paint(segment(18, 33, 28, 43, 6.0), (255, 255, 255))
    c.paint(segment(28, 43, 47, 22, 6.0), (255, 255, 255))
    return c


def rangemarker():
    """The range selector's offset marker, 12 px: a small pointer down onto
    the hue bar."""
    c = Canvas(12, 12)
    c.paint(convex([(1, 2), (11, 2), (11, 6), (6, 11), (1, 6)]), (0, 0, 0))
    c.paint(convex([(2.2, 3.2), (9.8, 3.2), (9.8, 5.5), (6, 9.3), (2.2, 5.5)]), (255, 255, 255))
    return c


def curvetool():
    """The curves dialog's tool strip, 24-px cells: 0 the 8-bit view (a
    coarse staircase), 1 the 16-bit view (a fine one), 2 straight segments,
    3 a smooth curve, 4 the eyedropper, 5 automatic levels (a histogram
    between a black and a white point), 6 the adaptive curve (a histogram
    under an s-curve)."""
    c = Canvas(7 * 24, 24)

    def stairs(ox, n):
        step = 16.0 / n
        pts = [(ox + 4, 20)]
        for k in range(n):
            x, y = ox + 4 + step * (k + 1), 20 - step * (k + 1)
            pts += [(x, pts[-1][1]), (x, y)]
        c.paint(polyline(pts, 1.6), TEXT)
    stairs(0, 3)
    stairs(24, 8)
    o = 48
    c.paint(polyline([(o + 4, 20), (o + 10, 17), (o + 15, 8), (o + 20, 4)], 1.8), TEXT)
    for x, y in ((o + 10, 17), (o + 15, 8)):
        c.paint(circle(x, y, 2), ACCENT)
    o = 72
    pts = []
    for i in range(17):
        t = i / 16.0
        pts.append((o + 4 + 16 * t, 20 - 16 * (3 * t * t - 2 * t * t * t)))
    c.paint(polyline(pts, 1.8), TEXT)
    c.paint(circle(o + 12, 12, 2), ACCENT)
    # The eyedropper: a bulb at the top right, a glass tube down to the
    # bottom left.
    o = 96
    c.paint(segment(o + 6, 18, o + 15, 9, 3.2), TEXT)
    c.paint(segment(o + 4, 20, o + 6, 18, 1.4), TEXT)
    c.paint(segment(o + 13, 7, o + 17, 11, 2.4), TEXT)
    c.paint(circle(o + 18, 6, 3.2), ACCENT)
    o = 120
    for i, hgt in enumerate((3, 6, 10, 13, 9, 5, 2)):
        c.paint(rounded_rect(o + 5 + 2 * i, 20 - hgt, o + 6.6 + 2 * i, 20, 0.01), MUTED)
    c.paint(convex([(o + 2, 21), (o + 5, 21), (o + 3.5, 18)]), (0, 0, 0))
    c.paint(stroke(convex([(o + 2, 21), (o + 5, 21), (o + 3.5, 18)]), 0.8), TEXT)
    c.paint(convex([(o + 19, 21), (o + 22, 21), (o + 20.5, 18)]), TEXT)
    c.paint(segment(o + 3, 4, o + 21, 4, 1.4), ACCENT)
    o = 144
    for i, hgt in enumerate((2, 4, 9, 13, 9, 4, 2)):
        c.paint(rounded_rect(o + 5 + 2 * i, 20 - hgt, o + 6.6 + 2 * i, 20, 0.01), MUTED)
    pts = []
    for i in range(17):
        t = i / 16.0
        pts.append((o + 4 + 16 * t, 20 - 16 * (t + 0.8 * math.sin(2 * math.pi * t) / (2 * math.pi) * -1)))
    c.paint(polyline(pts, 1.6), TEXT)
    return c


def corner():
    """The content-aware resize dialog's corner handle, 24 px: the frame's
    corner drawn as a light bracket at the bottom right with a diagonal
    double arrow inside it, on a dark disc so it shows over any picture."""
    c = Canvas(24, 24)
    c.paint(circle(14, 14, 9.5), (0, 0, 0), 0.55)
    c.paint(polyline([(23, 9), (23, 23), (9, 23)], 2.0), (230, 230, 230))
    c.paint(segment(8, 8, 18, 18, 1.6), (255, 255, 255))
    c.paint(convex([(6, 6), (12, 6.5), (6.5, 12)]), (255, 255, 255))
    c.paint(convex([(20, 20), (14, 19.5), (19.5, 14)]), (255, 255, 255))
    return c


# (file name, drawing, coverage mask)
SKINS = [
    ("frame.png", frame, False),
    ("corner.png", corner, False),
    ("btn.png", btn, False),
    ("roundframe.png", roundframe, False),
    ("tabtitlebk.png", tabtitlebk, False),
    ("digi.png", digi, True),
    ("smalldigi.png", smalldigi, True),
    ("checkbox.png", checkbox, False),
    ("expand.png", expand, False),
    ("ratio.png", ratio, False),
    ("indicator.png", indicator, False),
    ("menuicon.png", menuicon, False),
    ("mpanel.png", mpanel, False),
    ("scrollbar.png", scrollbar, False),
    # Controls' own images (looked up in skin/, then basic/).
    ("close.png", close_icon, False),
    ("minimal.png", minimal, False),
    ("maximal.png", maximal, False),
    ("restore.png", restore, False),
    ("help.png", help_icon, False),
    ("left.png", chevron([(10, 3.5), (5.5, 8), (10, 12.5)]), False),
    ("right.png", chevron([(6, 3.5), (10.5, 8), (6, 12.5)]), False),
    ("up.png", chevron([(3.5, 10), (8, 5.5), (12.5, 10)]), False),
    ("prev.png", chevron([(10, 3.5), (5.5, 8), (10, 12.5)]), False),
    ("next.png", chevron([(6, 3.5), (10.5, 8), (6, 12.5)]), False),
    ("add.png", plus_icon, False),
    ("sub.png", minus_icon, False),
    ("tip.png", tip, False),
    ("tippoint.png", tippoint, False),
    ("kbd.png", kbd, False),
    ("propedit.png", propedit, False),
    ("defwndicon.png", defwndicon, False),
    ("sliderbar.png", sliderbar, False),
    ("slider.png", slider, False),
    # The edit field's menu.
    ("menucopy.png", menucopy, False),
    ("menucut.png", menucut, False),
    ("menupaste.png", menupaste, False),
    ("menuundo.png", undo_arrow(False), False),
    ("menuredo.png", undo_arrow(True), False),
    # The album's folder panel.
    ("newfolder.png", newfolder, False),
    ("fav.png", fav, False),
    # The album preview's cursors (201 and 202).
    ("prevcursor.png", step_cursor(False), False),
    ("nextcursor.png", step_cursor(True), False),
    # The filter dialogs' view bar.
    ("viewmode.png", viewmode, False),
    # The descreen dialog's pattern sizes.
    ("descreen.png", descreen, False),
    # The divider of the tone maker's and graduated filter's colour bars.
    ("rgbblend.png", rgbblend, False),
    # The range selector's offset marker.
    ("rangemarker.png", rangemarker, False),
    ("curvetool.png", curvetool, False),
    # Vivid colours: the mark over the chosen variant.
    ("bigcheck.png", bigcheck, False),
]

# ---- Editing wizard ------------------------------------------------------------
# The problem tiles' pictures (each shows its problem plainly) and the
# remedies' icon strip.  The pictures are small scenes computed pixel by
# pixel (`shade`), with shapes painted over them.
def shade(c, colour, box=None):
    """Sets every pixel of the box (units; all of the canvas when None) to
    colour(x, y), opaque, evaluated at the pixel's centre in units."""
    x0, y0, x1, y1 = [int(v * SCALE) for v in box] if box else (0, 0, c.w, c.h)
    for y in range(max(y0, 0), min(y1, c.h)):
        for x in range(max(x0, 0), min(x1, c.w)):
            r, g, b = colour((x + 0.5) / SCALE, (y + 0.5) / SCALE)
            c.px[y * c.w + x][:] = [min(max(r, 0.0), 255.0), min(max(g, 0.0), 255.0), min(max(b, 0.0), 255.0), 1.0]


def _hash(x, y, seed=0):
    """A repeatable pseudo-random value in [0, 1) for an integer cell."""
    n = (int(x) * 374761393 + int(y) * 668265263 + seed * 2246822519) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n ^ (n >> 16)) & 0xFFFF) / 65536.0


def _smooth(e0, e1, v):
    t = min(max((v - e0) / (e1 - e0), 0.0), 1.0)
    return t * t * (3 - 2 * t)


def _landscape(w, h, soft=0.6):
    """A sunny scene of w x h units: sky, sun, two hills, a lake; `soft`
    is how far (units) each edge blurs."""
    def colour(x, y):
        sky = mix((90, 150, 225), (200, 225, 250), y / h)
        sun = _smooth(soft, -soft, math.hypot(x - 0.74 * w, y - 0.26 * h) - 0.11 * h)
        c = mix(sky, (255, 230, 120), sun)
        hill1 = 0.55 * h + 0.12 * h * math.sin(x / w * 5.0)
        c = mix(c, (70, 140, 60), _smooth(-soft, soft, y - hill1))
        hill2 = 0.68 * h - 0.1 * h * math.cos(x / w * 3.0 + 1.0)
        c = mix(c, (45, 105, 45), _smooth(-soft, soft, y - hill2))
        lake = _smooth(-soft, soft, y - 0.84 * h)
        return mix(c, mix((60, 120, 190), (30, 80, 140), (y - 0.84 * h) / (0.16 * h)), lake)
    return colour


def wz_exposure():
    """Under-exposed: the scene dim and murky, a bright strip of the same
    scene at the right showing what it should be."""
    c = Canvas(150, 72)
    scene = _landscape(150, 72)
    shade(c, lambda x, y: tuple(v * (0.22 if x < 112 else 1.0) for v in scene(x, y)))
    c.paint(segment(112, 0, 112, 72, 1.2), (255, 255, 255), 0.8)
    return c


def wz_color():
    """A colour cast: the scene drowned in orange at the left, in blue at
    the right."""
    c = Canvas(150, 72)
    scene = _landscape(150, 72)

    def cast(x, y):
        r, g, b = scene(x, y)
        grey = (r + g + b) / 3
        tint = (255, 150, 40) if x < 75 else (60, 120, 255)
        return mix((grey, grey, grey), tint, 0.55)
    shade(c, cast)
    return c


def wz_soft():
    """A soft scene: a house and tree whose edges melt, under haze."""
    c = Canvas(120, 90)

    def colour(x, y):
        s = 3.0
        c0 = mix((150, 180, 215), (210, 220, 230), y / 90)
        c0 = mix(c0, (90, 130, 70), _smooth(-s, s, y - 66))
        wall = max(abs(x - 44) - 22, abs(y - 52) - 16)
        c0 = mix(c0, (220, 200, 160), _smooth(s, -s, wall))
        roof = max(y - 38, abs(x - 44) - (y - 18) * 1.3)
        c0 = mix(c0, (170, 60, 50), _smooth(s, -s, roof))
        door = max(abs(x - 44) - 5, abs(y - 58) - 10)
        c0 = mix(c0, (80, 50, 30), _smooth(s, -s, door))
        crown = math.hypot(x - 92, y - 40) - 16
        c0 = mix(c0, (50, 110, 50), _smooth(s, -s, crown))
        trunk = max(abs(x - 92) - 3, abs(y - 62) - 10)
        c0 = mix(c0, (90, 60, 40), _smooth(s, -s, trunk))
        return mix(c0, (200, 205, 210), 0.35)
    shade(c, colour)
    return c


def wz_noise():
    """A night scene at high sensitivity: coloured grain over everything.
    Low enough to leave the symptoms below it free."""
    c = Canvas(80, 56)

    def colour(x, y):
        base = mix((20, 25, 60), (60, 50, 70), y / 56)
        moon = _smooth(0.6, -0.6, math.hypot(x - 56, y - 16) - 9)
        base = mix(base, (230, 230, 200), moon)
        ground = _smooth(-0.6, 0.6, y - 40 - 4 * math.sin(x / 9))
        base = mix(base, (25, 35, 25), ground)
        cx, cy = int(x * 2), int(y * 2)  # grain of half a unit
        n = (_hash(cx, cy, 1) - 0.5) * 120
        return (base[0] + n + (_hash(cx, cy, 2) - 0.5) * 80, base[1] + n,
                base[2] + n + (_hash(cx, cy, 3) - 0.5) * 80)
    shade(c, colour)
    return c


def wz_lens():
    """Lens faults: a grid bent outwards like a barrel, its dark lines
    fringed purple."""
    c = Canvas(160, 80)

    def colour(x, y):
        nx, ny = (x - 80) / 80, (y - 40) / 80
        r2 = nx * nx + ny * ny
        k = 1 - 0.55 * r2  # barrel: the edges pulled in
        gx, gy = nx * k * 80 / 14, ny * k * 80 / 14
        line = min(abs(gx - round(gx)), abs(gy - round(gy))) * 14 / k
        paper = (232, 232, 226)
        fringe = _smooth(2.6, 1.0, line) * min(r2 * 6, 1.0)
        c0 = mix(paper, (170, 60, 210), fringe)
        return mix(c0, (30, 30, 40), _smooth(1.1, 0.3, line))
    shade(c, colour)
    c.paint(stroke(rounded_rect(0.5, 0.5, 159.5, 79.5, 1), 1.0), (90, 90, 90))
    return c


def wz_portrait():
    """A face: hair, skin with a few spots, eyes with red pupils."""
    c = Canvas(160, 80)
    shade(c, lambda x, y: mix((120, 150, 170), (70, 90, 110), y / 80))
    c.paint(circle(80, 40, 32), (80, 50, 30), box=(40, 0, 120, 80))       # hair
    c.paint(rounded_rect(56, 60, 104, 90, 14), (70, 90, 160), box=(50, 56, 110, 80))  # shoulders
    c.paint(rounded_rect(74, 54, 86, 68, 3), (225, 180, 150), box=(70, 50, 90, 70))  # neck
    face = lambda x, y: math.hypot((x - 80) / 22, (y - 40) / 27) * 22 - 22
    c.paint(face, (235, 190, 160), box=(54, 8, 106, 72))
    for ex in (71, 89):
        c.paint(rounded_rect(ex - 6, 33, ex + 6, 40, 3.5), (250, 250, 250), box=(ex - 7, 31, ex + 7, 42))
        c.paint(circle(ex, 36.5, 2.8), (200, 20, 20), box=(ex - 4, 32, ex + 4, 41))
        c.paint(segment(ex - 6, 29, ex + 6, 28, 1.6), (90, 55, 35), box=(ex - 8, 25, ex + 8, 32))
    c.paint(polyline([(80, 38), (77, 48), (81, 49)], 1.2), (190, 130, 110), box=(74, 36, 84, 52))
    c.paint(polyline([(72, 56), (80, 59), (88, 56)], 1.8), (180, 70, 70), box=(68, 52, 92, 62))
    for sx, sy in ((66, 48), (93, 45), (86, 22), (70, 24)):
        c.paint(circle(sx, sy, 1.6), (160, 90, 70), box=(sx - 3, sy - 3, sx + 3, sy + 3))
    return c


def wz_vivid():
    """Dull colours: a bunch of balloons, faded towards grey."""
    c = Canvas(80, 56)
    shade(c, lambda x, y: (150, 152, 150))
    for bx, by, col in ((22, 20, (160, 110, 105)), (40, 15, (110, 140, 110)), (58, 21, (110, 120, 150)),
                        (31, 33, (155, 150, 105)), (50, 34, (140, 110, 140))):
        c.paint(segment(bx, by + 9, 40, 54, 0.8), (110, 110, 110), box=(min(bx, 40) - 2, by, max(bx, 40) + 2, 56))
        c.paint(lambda x, y, bx=bx, by=by: math.hypot((x - bx) / 8, (y - by) / 10) * 8 - 8, col,
                box=(bx - 10, by - 12, bx + 10, by + 12))
        c.paint(circle(bx - 3, by - 4, 1.8), (190, 190, 190), 0.7, box=(bx - 6, by - 7, bx, by - 1))
    return c


def wz_inpaint():
    """A stray object: a beach under a clear sky with a post in the way,
    ringed by a dashed circle."""
    c = Canvas(80, 56)
    shade(c, lambda x, y: mix((110, 170, 230), (190, 220, 245), y / 30) if y < 30 else
          (mix((40, 110, 170), (60, 140, 190), (y - 30) / 8) if y < 38 else (225, 205, 160)))
    c.paint(rounded_rect(50, 16, 55, 50, 1), (70, 60, 55), box=(48, 14, 57, 52))
    c.paint(rounded_rect(46, 14, 59, 19, 1), (70, 60, 55), box=(44, 12, 61, 21))
    for k in range(12):
        a0, a1 = 2 * math.pi * k / 12, 2 * math.pi * (k + 0.55) / 12
        c.paint(segment(52.5 + 20 * math.cos(a0), 32 + 20 * math.sin(a0),
                        52.5 + 20 * math.cos(a1), 32 + 20 * math.sin(a1), 1.6), (240, 60, 40))
    return c


def wz_instantfilter():
    """A filter strip: one scene on a film strip, each frame in another
    look (sepia, cool, warm)."""
    c = Canvas(80, 56)
    shade(c, lambda x, y: (25, 25, 28))
    scene = _landscape(22, 30)
    looks = (lambda r, g, b: ((r + g + b) / 3 * 1.1, (r + g + b) / 3 * 0.9, (r + g + b) / 3 * 0.65),
             lambda r, g, b: (r * 0.7, g * 0.9, min(b * 1.3, 255)),
             lambda r, g, b: (min(r * 1.25, 255), g * 1.0, b * 0.6))
    for i, look in enumerate(looks):
        ox = 3 + i * 25.5
        shade(c, lambda x, y, ox=ox, look=look: look(*scene(x - ox, y - 13)), box=(ox, 13, ox + 22, 43))
    for k in range(10):
        for y0 in (4, 47):
            c.paint(rounded_rect(2 + k * 8, y0, 7 + k * 8, y0 + 5, 1), (215, 215, 210))
    return c


def wizard_icons():
    """The remedies' icons, 50-px frames: 0 metering by a click, 1 visual
    variations, 2 dynamic range, 3 automatic colour, 4 free rotation, 5
    barrel correction, 6 free crop, 7 purple fringe, 8 noise reduction, 9
    descreen, 10 sharpening pixels, 11 sharpening contrast, 12 defog, 13 red
    eye, 14 changing a shape, 15 erasing a spot, 16 skin smoothing."""
    c = Canvas(17 * 50, 50)
    W, A, Y = TEXT, ACCENT, (255, 200, 64)

    def box(i):
        return (50 * i, 0, 50 * i + 50, 50)
    # 0: a target with an arrow pointer clicking it
    o = 0
    c.paint(stroke(circle(o + 22, 22, 13), 2.2), W, box=box(0))
    c.paint(circle(o + 22, 22, 3.5), A, box=box(0))
    for a, b in (((22, 4), (22, 12)), ((22, 32), (22, 40)), ((4, 22), (12, 22)), ((32, 22), (40, 22))):
        c.paint(segment(o + a[0], a[1], o + b[0], b[1], 2.0), W, box=box(0))
    c.paint(convex([(o + 30, 30), (o + 44, 36), (o + 36, 44)]), Y, box=box(0))
    # 1: a lattice of nine tiles, darker to lighter
    o = 50
    for i in range(3):
        for j in range(3):
            v = 60 + 40 * (i + j)
            c.paint(rounded_rect(o + 6 + i * 13, 6 + j * 13, o + 17 + i * 13, 17 + j * 13, 2), (v, v, v), box=box(1))
    c.paint(stroke(rounded_rect(o + 19, 19, o + 30, 30, 2), 1.6), A, box=box(1))
    # 2: a disc half dark half light with rays: dark and light kept
    o = 100
    c.paint(circle(o + 25, 25, 15), (40, 40, 48), box=(o, 0, o + 25, 50))
    c.paint(circle(o + 25, 25, 15), Y, box=(o + 25, 0, o + 50, 50))
    c.paint(stroke(circle(o + 25, 25, 15), 1.6), W, box=box(2))
    c.paint(convex([(o + 14, 40), (o + 36, 40), (o + 36, 46), (o + 14, 46)]), A, box=box(2))
    # 3: a colour wheel with the letter A
    o = 150
    for k, col in enumerate(((230, 70, 70), (230, 210, 70), (70, 200, 90), (70, 200, 210), (80, 110, 240), (220, 80, 220))):
        a = 2 * math.pi * k / 6
        c.paint(circle(o + 25 + 12 * math.cos(a), 25 + 12 * math.sin(a), 7), col, box=box(3))
    c.paint(circle(o + 25, 25, 9), (40, 42, 46), box=box(3))
    c.paint(polyline([(o + 20, 31), (o + 25, 18), (o + 30, 31)], 2.2), W, box=box(3))
    c.paint(segment(o + 22, 27, o + 28, 27, 1.8), W, box=box(3))
    # 4: a tilted frame and a turning arrow
    o = 200
    c.paint(stroke(convex([(o + 14, 12), (o + 40, 18), (o + 36, 38), (o + 10, 32)]), 2.0), W, box=box(4))
    c.paint(stroke(circle(o + 25, 25, 19), 1.8), A, 1.0, (o + 25, 0, o + 50, 25))
    c.paint(convex([(o + 20, 2), (o + 27, 6), (o + 20, 10)]), A, box=box(4))
    # 5: a bulging grid
    o = 250
    for k in range(5):
        t = -1 + k / 2
        c.paint(polyline([(o + 25 + 18 * t * (1 + 0.25 * (1 - s * s)), 25 + 18 * s) for s in
                          [-1 + q / 4 for q in range(9)]], 1.4), W, box=box(5))
        c.paint(polyline([(o + 25 + 18 * s, 25 + 18 * t * (1 + 0.25 * (1 - s * s))) for s in
                          [-1 + q / 4 for q in range(9)]], 1.4), W, box=box(5))
    # 6: a slanted sheet with corner handles
    o = 300
    quad = [(o + 14, 8), (o + 42, 12), (o + 38, 42), (o + 8, 38)]
    c.paint(convex(quad), (200, 200, 195), box=box(6))
    for x, y in quad:
        c.paint(rounded_rect(x - 3, y - 3, x + 3, y + 3, 1), A, box=box(6))
    # 7: a dark branch against light with a purple halo
    o = 350
    c.paint(rounded_rect(o + 5, 5, o + 45, 45, 3), (225, 230, 240), box=box(7))
    c.paint(polyline([(o + 8, 40), (o + 24, 24), (o + 42, 12)], 6.5), (170, 70, 220), box=box(7))
    c.paint(polyline([(o + 8, 40), (o + 24, 24), (o + 42, 12)], 3.0), (30, 30, 30), box=box(7))
    c.paint(segment(o + 24, 24, o + 30, 38, 2.2), (30, 30, 30), box=box(7))
    # 8: grain at the left turning smooth at the right
    o = 400
    for i in range(8):
        for j in range(8):
            v = 150 + int((_hash(i, j, 7) - 0.5) * 200 * (1 - i / 8))
            c.paint(rounded_rect(o + 5 + i * 5, 5 + j * 5, o + 10 + i * 5, 10 + j * 5, 0.01), (v, v, v), box=box(8))
    # 9: halftone dots of falling size
    o = 450
    for i in range(5):
        for j in range(5):
            c.paint(circle(o + 9 + i * 8, 9 + j * 8, 0.8 + 0.6 * (i + j) / 2), W, box=box(9))
    # 10: a pixel staircase with a crisp edge
    o = 500
    for k in range(5):
        c.paint(rounded_rect(o + 7 + k * 7, 7 + k * 7, o + 14 + k * 7, 43, 0.01),
                (70 + 35 * k, 70 + 35 * k, 70 + 35 * k), box=box(10))
    c.paint(stroke(rounded_rect(o + 6, 6, o + 44, 44, 1), 1.4), A, box=box(10))
    # 11: a soft and a crisp edge side by side
    o = 550
    shade(c, lambda x, y: (40 + 180 * _smooth(o + 6, o + 24, x),) * 3, box=(o + 5, 8, o + 25, 42))
    shade(c, lambda x, y: (40,) * 3 if x < o + 35 else (220,) * 3, box=(o + 26, 8, o + 45, 42))
    c.paint(segment(o + 25.5, 4, o + 25.5, 46, 1.4), A, box=box(11))
    # 12: a sun breaking through fog bands
    o = 600
    c.paint(circle(o + 25, 22, 10), Y, box=box(12))
    for k, y in enumerate((26, 33, 40)):
        c.paint(segment(o + 8 + k * 3, y, o + 42 - k * 2, y, 3.5), (180, 185, 195), 0.85, box=box(12))
    # 13: an eye with a red pupil
    o = 650
    eye_shape = lambda x, y: max(math.hypot(x - o - 25, y - 40) - 24, math.hypot(x - o - 25, y - 10) - 24)
    c.paint(eye_shape, (245, 245, 245), box=box(13))
    c.paint(circle(o + 25, 25, 8), (90, 140, 200), box=box(13))
    c.paint(circle(o + 25, 25, 4.5), (220, 30, 30), box=box(13))
    c.paint(stroke(eye_shape, 1.4), W, box=box(13))
    # 14: a face outline with arrows pushing its cheeks in
    o = 700
    c.paint(stroke(lambda x, y: math.hypot((x - o - 25) / 12, (y - 25) / 17) * 12 - 12, 2.0), W, box=box(14))
    for s in (-1, 1):
        c.paint(segment(o + 25 + s * 22, 30, o + 25 + s * 15, 30, 2.0), A, box=box(14))
        c.paint(convex([(o + 25 + s * 13, 30), (o + 25 + s * 17, 26), (o + 25 + s * 17, 34)][::s]), A, box=box(14))
    # 15: a brush over a spot
    o = 750
    c.paint(circle(o + 16, 34, 6), (160, 90, 70), box=box(15))
    c.paint(stroke(circle(o + 16, 34, 9), 1.4), A, box=box(15))
    c.paint(segment(o + 26, 24, o + 42, 8, 4.0), (200, 160, 110), box=box(15))
    c.paint(convex([(o + 20, 26), (o + 26, 20), (o + 30, 24), (o + 24, 30)]), W, box=box(15))
    # 16: a face with sparkles of clean skin
    o = 800
    c.paint(circle(o + 22, 27, 14), (235, 190, 160), box=box(16))
    c.paint(circle(o + 17, 24, 1.8), (60, 40, 30), box=box(16))
    c.paint(circle(o + 27, 24, 1.8), (60, 40, 30), box=box(16))
    c.paint(polyline([(o + 16, 32), (o + 22, 35), (o + 28, 32)], 1.4), (160, 70, 70), box=box(16))
    c.paint(sparkle(o + 40, 12, 7, 1.6), W, box=box(16))
    c.paint(sparkle(o + 41, 36, 4, 1.2), W, box=box(16))
    return c


# ---- Save dialog -------------------------------------------------------------
def save_tiles():
    """The save dialog's tile icons, 48 px each: 0 project (stacked layers),
    1 JPEG (a photo with a mountain), 2 PNG (a checkerboard of
    transparency), 3 save back (a page with a circling arrow), 4 other
    format (a page with a dog-ear and dots)."""
    c = Canvas(5 * 48, 48)
    # 0: three stacked layers
    for k, col in ((0, DIM), (1, HILITE), (2, ACCENT)):
        y = 30 - k * 8
        c.paint(convex([(6, y), (24, y - 8), (42, y), (24, y + 8)]), col)
        c.paint(stroke(convex([(6, y), (24, y - 8), (42, y), (24, y + 8)]), 1.0), TEXT, 0.6)
    # 1: a photo: frame, sun and mountain
    o = 48
    c.paint(stroke(rounded_rect(o + 6, 10, o + 42, 38, 3), 2.0), TEXT)
    c.paint(circle(o + 33, 18, 3.5), (255, 200, 64))
    c.paint(convex([(o + 9, 35), (o + 20, 20), (o + 31, 35)]), ACCENT)
    c.paint(convex([(o + 24, 35), (o + 31, 26), (o + 39, 35)]), ACCENT_DARK)
    # 2: a checkerboard square in a frame
    o = 96
    for i in range(4):
        for j in range(4):
            if (i + j) % 2 == 0:
                c.paint(rounded_rect(o + 8 + i * 8, 8 + j * 8, o + 16 + i * 8, 16 + j * 8, 0.01), HILITE)
    c.paint(stroke(rounded_rect(o + 8, 8, o + 40, 40, 2), 1.8), TEXT)
    c.paint(circle(o + 34, 34, 6), ACCENT)
    # 3: a page with an arrow circling back into it
    o = 144
    page = [(o + 12, 6), (o + 30, 6), (o + 38, 14), (o + 38, 42), (o + 12, 42)]
    c.paint(stroke(convex(page), 1.8), TEXT)
    c.paint(stroke(circle(o + 25, 25, 8), 2.2), ACCENT, 1.0, (o + 14, 14, o + 37, 30))
    c.paint(convex([(o + 28, 33), (o + 36, 27), (o + 36, 36)]), ACCENT)
    c.paint(stroke(circle(o + 25, 25, 8), 2.2), ACCENT, 1.0, (o + 14, 25, o + 28, 37))
    # 4: a page with a dog-ear and three dots
    o = 192
    c.paint(stroke(convex(page[:1] + [(o + 30, 6), (o + 38, 14), (o + 38, 42), (o + 12, 42)]), 1.8), TEXT)
    c.paint(polyline([(o + 30, 6), (o + 30, 14), (o + 38, 14)], 1.6), TEXT)
    for k in range(3):
        c.paint(circle(o + 18 + k * 7, 30, 2.2), ACCENT)
    return c


def include_arrow():
    """The save dialog's arrow from the tiles towards the preset list."""
    c = Canvas(20, 32)
    c.paint(segment(3, 16, 12, 16, 4), TEXT)
    c.paint(convex([(10, 6), (19, 16), (10, 26)]), TEXT)
    return c


def undoreset():
    """The shape change tool's panel: the last stroke off and on (two
    arrows, back and forth) and the photo as last recorded (an arrow
    turning back to a bar)."""
    c = Canvas(48, 24)
    c.paint(segment(6, 8, 18, 8, 1.8), TEXT)
    c.paint(convex([(3, 8), (8, 4), (8, 12)]), TEXT)
    c.paint(segment(6, 16, 18, 16, 1.8), TEXT)
    c.paint(convex([(21, 16), (16, 12), (16, 20)]), TEXT)
    c.paint(segment(29, 5, 29, 19, 1.8), TEXT)
    c.paint(segment(33, 12, 44, 12, 1.8), TEXT)
    c.paint(convex([(30, 12), (36, 7), (36, 17)]), TEXT)
    return c


# Images some controls take from the skin folder only.
def convex_quad(points):
    """Signed distance (approximate outside the corners) of a convex
    quadrilateral whose corners go round clockwise as shown."""
    edges = []
    for i in range(4):
        ax, ay = points[i]
        bx, by = points[(i + 1) % 4]
        length = math.hypot(bx - ax, by - ay) or 1.0
        edges.append((ax, ay, (by - ay) / length, (ax - bx) / length))

    def d(x, y):
        return max((x - ax) * nx + (y - ay) * ny for ax, ay, nx, ny in edges)
    return d


def ok_marker():
    """The crop frames' OK marker: a green disc with a white tick."""
    c = Canvas(24, 24)
    c.paint(circle(12, 12, 11), (20, 20, 20), 0.6)
    c.paint(circle(12, 12, 10), (48, 160, 72))
    c.paint(polyline([(6.5, 12.5), (10.5, 16.5), (17.5, 8)], 2.6), (255, 255, 255))
    return c


def lock_strip():
    """The crop ratio button's padlock: 16-px cells, 0 locked, 1 unlocked."""
    c = Canvas(32, 16)
    for i in (0, 1):
        ox = i * 16
        c.paint(rounded_rect(ox + 3, 7, ox + 13, 15, 1.5), TEXT)
        if i == 0:
            c.paint(stroke(rounded_rect(ox + 5, 2, ox + 11, 11, 3), 1.6), TEXT, box=(ox + 3, 1, ox + 13, 8))
        else:
            # Opened: the shackle raised, its right leg free of the body.
            c.paint(stroke(rounded_rect(ox + 5, 0, ox + 11, 9, 3), 1.6), TEXT, box=(ox + 3, 0, ox + 13, 4.5))
            c.paint(segment(ox + 5.8, 3.5, ox + 5.8, 7, 1.6), TEXT)
    return c


def freetrans_strip():
    """The transform modes: 24-px cells, 0 keep the proportions, 1 any
    rectangle, 2 spare, 3 free corners."""
    c = Canvas(4 * 24, 24)
    c.paint(stroke(rounded_rect(4, 7, 20, 17, 0.5), 1.4), TEXT)
    c.paint(segment(4, 17, 20, 7, 1.0), TEXT, 0.7)
    c.paint(stroke(rounded_rect(24 + 3, 5, 24 + 21, 19, 0.5), 1.4), TEXT)
    c.paint(stroke(convex([(72 + 5, 4), (72 + 20, 8), (72 + 18, 20), (72 + 3, 17)]), 1.4), TEXT)
    return c


def freecropdemo():
    """The free crop's demonstration: a sheet of paper photographed at a
    slant on a desk, its four corners marked where the frame's corners go."""
    c = Canvas(320, 220)
    c.paint(lambda x, y: -1, lambda x, y: (120 + 30 * y / 220, 86 + 20 * y / 220, 58 + 10 * y / 220))
    sheet = [(92, 28), (258, 46), (236, 196), (58, 178)]
    c.paint(convex_quad([(p[0] + 4, p[1] + 5) for p in sheet]), (40, 28, 20), 0.5)
    c.paint(convex_quad(sheet), (246, 244, 236))
    # Lines of writing, slanted like the sheet.
    for k in range(7):
        t = 0.18 + 0.1 * k
        left = (sheet[0][0] + (sheet[3][0] - sheet[0][0]) * t + 14, sheet[0][1] + (sheet[3][1] - sheet[0][1]) * t + 2)
        right = (sheet[1][0] + (sheet[2][0] - sheet[1][0]) * t - 18, sheet[1][1] + (sheet[2][1] - sheet[1][1]) * t + 2)
        c.paint(segment(left[0], left[1], right[0], right[1], 2.2), (150, 150, 160))
    # The frame dragged onto the sheet's corners.
    for i in range(4):
        a, b = sheet[i], sheet[(i + 1) % 4]
        c.paint(segment(a[0], a[1], b[0], b[1], 1.4), (230, 230, 230))
    for x, y in sheet:
        c.paint(rounded_rect(x - 5, y - 5, x + 5, y + 5, 1.5), (255, 255, 255))
        c.paint(stroke(rounded_rect(x - 5, y - 5, x + 5, y + 5, 1.5), 1.2), (40, 40, 40))
    return c


def visual_diagrams():
    """The variations dialog's two diagrams, 120-px cells: 0 the exposure
    lattice (brighter up, darker down, less contrast left, more right), 1
    the colour lattice (red up right, green down right, blue left, and
    their opposites across the centre)."""
    c = Canvas(240, 120)
    # Exposure: a plus of five tiles, each a small dark-to-light ramp.
    def tile(cx, cy, lo, hi, size=13):
        c.paint(rounded_rect(cx - size, cy - size, cx + size, cy + size, 2), (20, 20, 20), 0.7)
        c.paint(rounded_rect(cx - size + 2, cy - size + 2, cx + size - 2, cy + size - 2, 1.5),
                lambda x, y: tuple(int(lo + (hi - lo) * min(max((x - cx + size) / (2 * size), 0), 1)) for _ in range(3)))
    tile(60, 60, 70, 190)
    tile(60, 27, 130, 250)   # brighter
    tile(60, 93, 20, 120)    # darker
    tile(27, 60, 105, 155)   # less contrast
    tile(93, 60, 30, 235)    # more contrast
    # Colour: the centre grey and six tiles 120 degrees apart per colour.
    ox, r = 180, 34
    c.paint(circle(ox, 60, 12), (150, 150, 150))
    spots = [(60, (230, 70, 70)), (-60, (70, 200, 90)), (180, (80, 110, 240)),
             (240, (70, 210, 210)), (120, (220, 80, 220)), (0, (230, 220, 70))]
    for angle, colour in spots:
        a = math.radians(angle)
        x, y = ox + r * math.cos(a), 60 - r * math.sin(a)
        c.paint(segment(ox, 60, x, y, 1.5), MUTED)
        c.paint(circle(x, y, 11), (20, 20, 20), 0.7)
        c.paint(circle(x, y, 9.5), colour)
    c.paint(circle(ox, 60, 10.5), (150, 150, 150))
    return c


# ---- Lens blur and deblur dialogs -------------------------------------------
def _regular(n, cx, cy, r, turn=0.0):
    """The corners of a regular n-gon, clockwise on screen, one at the top."""
    return [(cx + r * math.cos(turn - math.pi / 2 + 2 * math.pi * k / n),
             cy + r * math.sin(turn - math.pi / 2 + 2 * math.pi * k / n)) for k in range(n)]


def aperture():
    """The lens blur's aperture shapes: twelve 128-px frames, the weight of
    each point in the green channel (white on black).  0 disc, 1 to 4
    polygons of five to eight sides, 5 to 7 rounded polygons (five, six and
    four sides), 8 a soft-edged disc, 9 a soft-edged octagon, 10 a ring,
    11 a soft-edged rounded hexagon."""
    c = Canvas(12 * 128, 128)
    c.paint(lambda x, y: -1, (0, 0, 0))
    white = (255, 255, 255)

    def soft(sdf, reach):
        # Full weight deep inside, falling to nothing at the edge.
        def colour(x, y):
            v = 255 * min(max(-sdf(x, y) / reach, 0.0), 1.0)
            return (v, v, v)
        return colour

    for i in range(12):
        ox, cx, cy = 128 * i, 128 * i + 64, 64
        box = (ox, 0, ox + 128, 128)
        if i == 0:
            shape, colour = circle(cx, cy, 58), white
        elif 1 <= i <= 4:
            shape, colour = convex(_regular(i + 4, cx, cy, 60)), white
        elif 5 <= i <= 7:
            sides = (5, 6, 4)[i - 5]
            inner = convex(_regular(sides, cx, cy, 48, math.pi / 4 if sides == 4 else 0.0))
            shape, colour = (lambda f: lambda x, y: f(x, y) - 10)(inner), white
        elif i == 8:
            shape = circle(cx, cy, 60)
            colour = soft(shape, 30)
        elif i == 9:
            shape = convex(_regular(8, cx, cy, 62, math.pi / 8))
            colour = soft(shape, 24)
        elif i == 10:
            shape, colour = stroke(circle(cx, cy, 44), 28), white
        else:
            inner = convex(_regular(6, cx, cy, 44))
            shape = (lambda f: lambda x, y: f(x, y) - 14)(inner)
            colour = soft(shape, 20)
        c.paint(shape, colour, box=box)
    return c


def blurtest():
    """The deblur dialog's sample: a small sharp picture of edges, thin
    lines, points and colours, which the dialog blurs with the kernel the
    user describes."""
    c = Canvas(120, 90)
    c.paint(lambda x, y: -1, (214, 210, 200))
    # Bars of falling width on the left.
    x = 6
    for w in (6, 4, 3, 2, 1, 1):
        c.paint(rounded_rect(x, 6, x + w, 40, 0.01), (24, 24, 28))
        x += w * 2 + 1
    # A dark square with a light disc and small points.
    c.paint(rounded_rect(44, 6, 84, 40, 0.01), (36, 40, 52))
    c.paint(circle(56, 22, 8), (240, 236, 220))
    for k in range(4):
        c.paint(circle(70 + (k % 2) * 7, 14 + (k // 2) * 14, 1.2), (255, 255, 255))
    # Colour patches with hard edges.
    for k, col in enumerate(((200, 40, 40), (40, 150, 60), (40, 80, 200), (230, 190, 40))):
        c.paint(rounded_rect(90 + (k % 2) * 12, 6 + (k // 2) * 17, 101 + (k % 2) * 12, 22 + (k // 2) * 17, 0.01), col)
    # A fan of lines and a letter-like zigzag below.
    for k in range(7):
        a = math.pi * (0.05 + 0.15 * k)
        c.paint(segment(30, 84, 30 + 26 * math.cos(a), 84 - 26 * math.sin(a), 1.0), (30, 30, 34))
    c.paint(polyline([(64, 82), (70, 52), (76, 82), (82, 52), (88, 82)], 1.6), (30, 30, 34))
    c.paint(stroke(rounded_rect(94, 50, 114, 82, 3), 1.4), (120, 40, 30))
    return c


def anchor_arrows():
    """The canvas size dialog's anchor arrows, 16-px frames: left, up,
    right, down (dark, on the light anchor cells).  A file apart from the
    tag dialog's "arrow.png": names compare exactly."""
    c = Canvas(16 * 4, 16)
    dark = (80, 80, 80)
    for i in range(4):
        ox = 16 * i
        # Drawn pointing right, then turned: shaft and head.
        def turn(x, y, i=i, ox=ox):
            u, v = x, y
            if i == 0:
                u, v = 16 - x, y
            elif i == 1:
                u, v = y, 16 - x
            elif i == 3:
                u, v = y, x
            return u + ox, v
        shaft = [turn(2.5, 8), turn(9.5, 8)]
        head = [turn(14, 8), turn(9, 3), turn(9, 13)]
        c.paint(segment(*shaft[0], *shaft[1], 2.0), dark, box=(ox, 0, ox + 16, 16))
        x0, y0 = head[0]
        (x1, y1), (x2, y2) = head[1], head[2]
        if (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0) < 0:
            head = [head[0], head[2], head[1]]
        c.paint(convex(head), dark, box=(ox, 0, ox + 16, 16))
    return c


# ---- Straighten and lens distortion dialogs --------------------------------
def rotate_and_barrel():
    """The icons beside the straighten and lens distortion sliders, 24-px
    frames: 0 turn left (anticlockwise), 1 turn right (clockwise), 2 barrel
    (a square bulging out), 3 pincushion (a square pinched in)."""
    c = Canvas(4 * 24, 24)
    for i, clockwise in ((0, False), (1, True)):
        ox = 24 * i
        start, end = (200, 470) if clockwise else (-20, 250)
        pts = [(ox + 12 + 7.5 * math.cos(math.radians(a)), 12 - 7.5 * math.sin(math.radians(a)))
               for a in range(start, end + 1, 10)]
        if clockwise:
            pts.reverse()
        c.paint(polyline(pts, 1.8), TEXT, box=(ox, 0, ox + 24, 24))
        # The arrow head at the end of the arc, along its direction.
        (ax, ay), (bx, by) = pts[-2], pts[-1]
        n = math.hypot(bx - ax, by - ay) or 1
        dx, dy = (bx - ax) / n, (by - ay) / n
        tip = (bx + 3.5 * dx, by + 3.5 * dy)
        left = (bx - 2.5 * dx - 4 * dy, by - 2.5 * dy + 4 * dx)
        right = (bx - 2.5 * dx + 4 * dy, by - 2.5 * dy - 4 * dx)
        tri = [tip, right, left] if (right[0] - tip[0]) * (left[1] - tip[1]) - (right[1] - tip[1]) * (left[0] - tip[0]) > 0 \
            else [tip, left, right]
        c.paint(convex(tri), TEXT, box=(ox, 0, ox + 24, 24))
    for i, bend in ((2, 1.5), (3, -1.5)):
        ox = 24 * i
        # Four edges of a square, each bowed out (barrel) or in (pincushion).
        def edge(x0, y0, x1, y1, nx, ny):
            return [(x0 + (x1 - x0) * t / 8 + nx * bend * math.sin(math.pi * t / 8),
                     y0 + (y1 - y0) * t / 8 + ny * bend * math.sin(math.pi * t / 8)) for t in range(9)]
        a, b = 5.5, 18.5
        outline = (edge(ox + a, a, ox + b, a, 0, -1)[:-1] + edge(ox + b, a, ox + b, b, 1, 0)[:-1] +
                   edge(ox + b, b, ox + a, b, 0, 1)[:-1] + edge(ox + a, b, ox + a, a, -1, 0))
        c.paint(polyline(outline, 1.6), TEXT, box=(ox, 0, ox + 24, 24))
        c.paint(segment(ox + 12, a - bend, ox + 12, b + bend, 1.0), MUTED, box=(ox, 0, ox + 24, 24))
        c.paint(segment(ox + a - bend, 12, ox + b + bend, 12, 1.0), MUTED, box=(ox, 0, ox + 24, 24))
    return c


def merge3d():
    """The 3D merge dialog's bar: 24-px frames.  0 swap the views (two
    arrows), 1 side by side, 2 red/blue anaglyph."""
    c = Canvas(3 * 24, 24)
    # 0: arrows to the right above, to the left below.
    c.paint(segment(4, 8, 18, 8, 2), TEXT)
    c.paint(convex([(16, 4), (21, 8), (16, 12)]), TEXT)
    c.paint(segment(6, 16, 20, 16, 2), TEXT)
    c.paint(convex([(8, 12), (3, 16), (8, 20)]), TEXT)
    # 1: two frames beside each other.
    c.paint(rounded_rect(24 + 2, 6, 24 + 11, 18, 1), TEXT)
    c.paint(rounded_rect(24 + 13, 6, 24 + 22, 18, 1), TEXT)
    # 2: a red and a blue disc overlapping.
    c.paint(circle(48 + 9, 12, 7), (230, 40, 40))
    c.paint(circle(48 + 15, 12, 7), (40, 120, 255), alpha=0.8)
    return c


def starlight():
    """The starlight dialog's star shapes: six 128-px frames, the weight of
    each point in the green channel (white on black).  Thin and broad rays
    of four, six and eight points (0 four thin, 1 four broad, 2 six thin,
    3 six broad, 4 eight thin, 5 eight broad), fading towards their tips,
    with a small glow at the centre."""
    c = Canvas(6 * 128, 128)
    c.paint(lambda x, y: -1, (0, 0, 0))
    shapes = ((4, 2.2), (4, 6.0), (6, 2.0), (6, 5.0), (8, 1.8), (8, 4.0))
    for i, (points, width) in enumerate(shapes):
        cx, cy = 128 * i + 64, 64

        def colour(x, y, points=points, width=width, cx=cx, cy=cy):
            dx, dy = x - cx, y - cy
            r = math.hypot(dx, dy)
            v = max(0.0, 1.0 - r / 8.0) ** 2  # the centre's glow
            if r < 62:
                for k in range(points):
                    a = math.pi * 2 * k / points
                    along = dx * math.cos(a) + dy * math.sin(a)
                    if along < 0:
                        continue
                    across = abs(-dx * math.sin(a) + dy * math.cos(a))
                    half = width * (1.0 - along / 62.0) + 0.5
                    v = max(v, max(0.0, 1.0 - across / half) * (1.0 - along / 62.0) ** 1.5)
            g = 255 * min(v, 1.0)
            return (g, g, g)
        c.paint(lambda x, y: -1, colour, box=(128 * i, 0, 128 * i + 128, 128))
    return c


def batchprint():
    """The batch print dialog's icons, eleven 16-px frames: 0 add photo (a
    photo with a plus), 1 remove (a cross), 2 add copy (two sheets), 3 add
    copy to all (three sheets), 4 save size (a disk), 5 preset size row (a
    sheet with its size marks), 6 custom size row (a sheet with a pencil),
    7 delete size (a sheet with a minus), 8 next page, 9 previous page, 10
    add a full-page copy (a sheet filled to its edges)."""
    c = Canvas(11 * 16, 16)

    def sheet(ox, x0, y0, x1, y1, colour=TEXT):
        c.paint(stroke(rounded_rect(ox + x0, y0, ox + x1, y1, 1.0), 1.2), colour)

    def plus(ox, cx, cy, r=3.0, colour=ACCENT):
        c.paint(segment(ox + cx - r, cy, ox + cx + r, cy, 1.6), colour)
        c.paint(segment(ox + cx, cy - r, ox + cx, cy + r, 1.6), colour)

    # 0 add photo
    c.paint(stroke(rounded_rect(1.5, 3.5, 11.5, 11.5, 1.0), 1.2), TEXT)
    c.paint(convex([(3, 10.5), (6, 6.5), (9, 10.5)]), TEXT)
    plus(0, 12, 12)
    # 1 remove
    c.paint(segment(16 + 4, 4, 16 + 12, 12, 1.8), TEXT)
    c.paint(segment(16 + 12, 4, 16 + 4, 12, 1.8), TEXT)
    # 2 add copy
    sheet(32, 2.5, 1.5, 9.5, 10.5, MUTED)
    sheet(32, 5.5, 4.5, 12.5, 14.5)
    plus(32, 12, 12)
    # 3 add copy to all
    for i, col in enumerate((MUTED, MUTED, TEXT)):
        sheet(48, 1.5 + 2.5 * i, 1.5 + 2.5 * i, 8.5 + 2.5 * i, 9.5 + 2.5 * i, col)
    plus(48, 12.5, 12.5)
    # 4 save size: a disk
    c.paint(stroke(rounded_rect(64 + 2.5, 2.5, 64 + 13.5, 13.5, 1.0), 1.2), TEXT)
    c.paint(rounded_rect(64 + 5, 2.5, 64 + 11, 6.5, 0.5), TEXT)
    c.paint(rounded_rect(64 + 5, 9, 64 + 11, 13, 0.5), ACCENT)
    # 5 preset size row
    sheet(80, 3.5, 1.5, 12.5, 14.5)
    c.paint(segment(80 + 5.5, 5, 80 + 10.5, 5, 1.2), ACCENT)
    c.paint(segment(80 + 5.5, 8, 80 + 10.5, 8, 1.2), ACCENT)
    c.paint(segment(80 + 5.5, 11, 80 + 8.5, 11, 1.2), ACCENT)
    # 6 custom size row
    sheet(96, 2.5, 1.5, 11.5, 14.5)
    c.paint(segment(96 + 7, 12, 96 + 14, 5, 2.0), ACCENT)
    # 7 delete size
    sheet(112, 2.5, 1.5, 11.5, 14.5)
    c.paint(segment(112 + 9, 12, 112 + 15, 12, 1.8), (230, 80, 70))
    # 8 next page, 9 previous page
    c.paint(convex([(128 + 5, 3), (128 + 12, 8), (128 + 5, 13)]), TEXT)
    c.paint(convex([(144 + 11, 13), (144 + 4, 8), (144 + 11, 3)]), TEXT)
    # 10 full-page copy
    sheet(160, 2.5, 1.5, 13.5, 14.5)
    c.paint(rounded_rect(160 + 4.5, 3.5, 160 + 11.5, 12.5, 0.5), ACCENT)
    return c



SKIN_ONLY = [
    ("title.png", title, False),
    ("messagebox.png", messagebox, False),
    ("picviewtool.png", picviewtool, False),
    ("maintabframe.png", maintabframe, False),
    ("about.png", about, False),
    ("folderthumb.png", folderthumb, False),
    ("unknownthumb.png", unknownthumb, False),
    ("imgtype.png", imgtype, False),
    ("exif.png", exif, False),
    ("editview.png", editview, False),
    ("selection.png", selection, False),
    ("albumtools.png", albumtools, False),
    ("message.png", message, False),
    ("camera.png", camera, False),
    ("foldertree.png", foldertree, False),
    ("toolbar.png", toolbar, False),
    ("no.png", no_tool, False),
    ("texttool.png", texttool, False),
    ("undoreset.png", undoreset, False),
    ("exiftag.png", exiftag, False),
    ("arrow.png", arrow, False),
    # The editor's adjust panel and its menus' icons (the basic folder's
    # "menuicon.png" is the toolkit's own).
    ("film.png", film, False),
    ("adjust.png", adjust, False),
    ("menu.png", menu_button, False),
    ("menuicon.png", editor_menuicon, False),
    ("history.png", history, False),
    ("layertool.png", layertool, False),
    ("eye.png", eye, False),
    ("searchnode.png", searchnode, False),
    ("searchpagetool.png", searchpagetool, False),
    # The save dialog's tiles and arrow.
    ("save.png", save_tiles, False),
    ("include.png", include_arrow, False),
    # The free crop's demonstration picture.  PNG data under the name the
    # tool asks for: the picture loader goes by the content.
    ("freecropdemo.jpg", freecropdemo, False),
    ("ok.png", ok_marker, False),
    ("lock.png", lock_strip, False),
    ("freetrans.png", freetrans_strip, False),
    # The variations dialog's diagrams.
    ("visual.png", visual_diagrams, False),
    # The lens blur's aperture shapes and the deblur dialog's sample.
    ("aperture.png", aperture, False),
    ("blurtest.png", blurtest, False),
    # The straighten and lens distortion sliders' icons.
    ("rotateandbarrel.png", rotate_and_barrel, False),
    ("Arrow.png", anchor_arrows, False),
    # The 3D merge dialog's bar.
    ("3dmerge.png", merge3d, False),
    # The editing wizard: the remedies' icons, the problems' and tasks' pictures.
    ("wizard.png", wizard_icons, False),
    ("EXPOSURE.png", wz_exposure, False),
    ("COLOR.png", wz_color, False),
    ("CONTRASTY.png", wz_soft, False),
    ("noise.png", wz_noise, False),
    ("LENSERROR.png", wz_lens, False),
    ("PORTRAIT.png", wz_portrait, False),
    ("VIVIDCOLOR.png", wz_vivid, False),
    ("inpaint.png", wz_inpaint, False),
    ("instantfilter.png", wz_instantfilter, False),
    # The starlight dialog's star shapes.
    ("starlight.png", starlight, False),
    # The batch print dialog's icons.
    ("batchprint.png", batchprint, False),
]


def main(basic_dir, skin_dir, scale=1):
    global SCALE
    SCALE = scale
    for folder, skins in ((basic_dir, SKINS), (skin_dir, SKIN_ONLY)):
        os.makedirs(folder, exist_ok=True)
        for name, draw, mask in skins:
            draw().png(os.path.join(folder, name), mask)
    write_cursors(skin_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 1))
