#!/usr/bin/env python3
"""Writes the stored records of the quick sharpen commands, built here
independently of the program: the 32-byte block (length 32, two spare bytes,
four spare bytes, radius 0.8, amount 30, an empty pointer slot, eight spare
bytes) and the smooth response curve sampled at the 132 packed positions."""
import struct

CURVES = {
    "sharpen-record.bin": [(0, 0), (8000, 16000), (32767, 16000), (65535, 0)],
    "texture-sharpen-record.bin": [(0, 0), (500, 2000), (2000, 0), (65535, 0)],
}


def positions():
    head = [0, 128, 300, 512, 700, 1024]
    return head + [(k - 3) * 512 for k in range(6, 131)] + [65535]


def curve_value(points, a):
    n = len(points)
    if a >= points[-1][0]:
        return points[-1][1]
    if a < points[0][0]:
        return 0

    def chord(i, j):
        return (points[j][1] - points[i][1]) / (points[j][0] - points[i][0])

    m = [0.0] * n
    m[0] = 1.5 * chord(0, 1) - 0.5 * chord(0, 2)
    m[n - 1] = 1.5 * chord(n - 2, n - 1) - 0.5 * chord(n - 3, n - 1)
    for k in range(1, n - 1):
        m[k] = chord(k - 1, k + 1)
    for k in range(n - 1):
        (x0, y0), (x1, y1) = points[k], points[k + 1]
        if x0 <= a < x1:
            d = x1 - x0
            t = (a - x0) / d
            v = ((1 + 2 * t) * (1 - t) ** 2 * y0 + t * (1 - t) ** 2 * d * m[k]
                 + t * t * (3 - 2 * t) * y1 + t * t * (t - 1) * d * m[k + 1])
            return int(min(65535.0, max(0.0, v)) + 0.5)
    raise ValueError(a)


for name, points in CURVES.items():
    block = struct.pack("<H2x4xdi4x8x", 32, 0.8, 30)
    assert len(block) == 32
    samples = [curve_value(points, p) for p in positions()]
    assert len(samples) == 132
    record = block + struct.pack("<132H", *samples)
    assert len(record) == 296
    with open(name, "wb") as f:
        f.write(record)
