#!/usr/bin/env python3
"""Draws the program's skin images (dark theme) into a folder as PNG files.

Every picture is drawn procedurally from antialiased shapes (signed distance
fields), so the skin is edited here, not in an image editor.  Straight-alpha
RGBA PNGs; images used as coverage masks (the digit strips) carry the
coverage in every channel.

    make_skins.py OUT_DIR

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
MUTED = (128, 128, 128)
DIM = (80, 82, 86)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]

    def paint(self, sdf, color, alpha=1.0, box=None):
        """Composites colour (rgb tuple or f(x, y) -> rgb) where sdf(x, y) < 0."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        x0, y0 = max(int(x0), 0), max(int(y0), 0)
        x1, y1 = min(int(math.ceil(x1)), self.w), min(int(math.ceil(y1)), self.h)
        for y in range(y0, y1):
            for x in range(x0, x1):
                cx, cy = x + 0.5, y + 0.5
                cov = min(max(0.5 - sdf(cx, cy), 0.0), 1.0) * alpha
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
}


def smalldigi():
    c = Canvas(5 * 10, 7)
    for d, rows in SMALL_FONT.items():
        for y, row in enumerate(rows):
            for x, bit in enumerate(row):
                if bit == "1":
                    p = c.px[(y + 1) * c.w + d * 5 + 1 + x]
                    p[:] = [255.0, 255.0, 255.0, 1.0]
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


# (file name, drawing, coverage mask)
SKINS = [
    ("frame.png", frame, False),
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
]


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name, draw, mask in SKINS:
        draw().png(os.path.join(out_dir, name), mask)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
