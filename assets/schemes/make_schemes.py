#!/usr/bin/env python3
"""Writes the sample schemes shipped beside the program.

    make_schemes.py <output folder>

Each scheme file is a run of records, little-endian:
u32 N + 6, u16 step id, u32 N, N parameter bytes.
"""
import os
import struct
import sys


def record(step_id, params=b""):
    return struct.pack("<IHI", len(params) + 6, step_id, len(params)) + params


def image_size_block(width, height, method, rule):
    # u16 length 40, 2 spare, width, height, method, document slot (always 0),
    # clear edges, detail, sharpen, reserved, size rule.
    return struct.pack("<HHiiiIiiiii", 40, 0, width, height, method, 0, 1, 100, 0, 0, rule)


def brightness_contrast_block(brightness, contrast):
    return struct.pack("<HHii", 12, 0, brightness, contrast)


SCHEMES = {
    # Automatic levels (linear) then automatic contrast (linear).
    "Auto level and contrast": record(13, b"\x01") + record(14, b"\x01"),
    # A little brighter with a touch more contrast.
    "Brighter": record(18, brightness_contrast_block(15, 10)),
    # The longer side to 2,048 pixels, best quality, proportions kept.
    "Long side 2048": record(12, image_size_block(2048, 2048, 4, 3)),
    # A soft blur (sigma 1.5 pixels).
    "Soft focus": record(27, struct.pack("<d", 1.5)),
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_schemes.py <output folder>")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in SCHEMES.items():
        with open(os.path.join(folder, name + ".bvscm"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
