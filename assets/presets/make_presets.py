#!/usr/bin/env python3
"""Writes the preset files shipped in the program folder.

    make_presets.py jpgsave OUT      the JPEG presets ("jpgsave.set")
    make_presets.py papersize OUT    the batch print's copy sizes ("papersize.set")

"jpgsave.set": u16 record size 2432, then records of 64 bytes name (32
UTF-16LE units, zero-terminated) and the 2,368 bytes of the JPEG save
settings, little-endian:
    kind u8 (2), 3 pad, quality i32, high-quality chroma u8, EXIF policy u8,
    adaptive quantisation u8, optimise more u8, blur i32, size mode u8,
    3 pad, image size i32, size policy u8, 3 pad, target KB i32,
    operation u8, 1 pad, output path 1024 UTF-16 units, 6 pad,
    three 8-byte image slots (always 0), 256 reserved bytes (0).
"papersize.set": u16 record size 80, then records of f64 width and f64
height in inches and 64 bytes name (32 UTF-16LE units, zero-terminated),
little-endian.
Other preset files join here as further commands.
"""
import struct
import sys

SETTINGS = struct.Struct("<B3xiBBBBiB3xiB3xiB1x2048s6x24s256s")
RECORD_BYTES = 2432
assert SETTINGS.size == 2368


def jpeg_settings(quality, chroma=0, exif=2, adaptive=1, optimise=0, blur=0, mode=0, size=0,
                  policy=0, target_kb=1000, operation=2, path="", reserved=b"", slots=b""):
    path16 = path.encode("utf-16-le")
    if len(path16) >= 2048:
        raise ValueError("output path too long")
    return SETTINGS.pack(2, quality, chroma, exif, adaptive, optimise, blur, mode, size, policy,
                         target_kb, operation, path16, slots, reserved)


def jpeg_record(name, settings, raw_name=None):
    name16 = raw_name if raw_name is not None else name.encode("utf-16-le")
    if raw_name is None and len(name16) >= 64:
        raise ValueError("preset name too long: " + name)
    return name16.ljust(64, b"\0")[:64] + settings


def jpeg_file(records, record_size=RECORD_BYTES):
    return struct.pack("<H", record_size) + b"".join(records)


# The presets every new user finds: (name, settings).
SHIPPED_JPEG = [
    # The whole picture at a high quality, every metadata item kept.
    ("Full size", jpeg_settings(92, chroma=2, exif=2, target_kb=5000)),
    # 2048 pixels on the longer side for web pages and sharing.
    ("Web 2048", jpeg_settings(85, chroma=0, exif=1, mode=3, size=2048, target_kb=1000)),
    # For mail: at most 2048 pixels and under 500 KB, the quality lowered as needed.
    ("Mail under 500 KB", jpeg_settings(85, chroma=0, exif=0, mode=3, size=2048, policy=2, target_kb=500)),
]


PAPER_RECORD_BYTES = 80


def paper_record(name, width, height):
    name16 = name.encode("utf-16-le")
    if len(name16) >= 64:
        raise ValueError("size name too long: " + name)
    return struct.pack("<dd", width, height) + name16.ljust(64, b"\0")


def paper_file(records, record_size=PAPER_RECORD_BYTES):
    return struct.pack("<H", record_size) + b"".join(records)


def mm(v):
    return v / 25.4


# The copy sizes every new user finds: (name, width, height) in inches.
SHIPPED_PAPER = [
    ("4 x 6 in", 4.0, 6.0),
    ("5 x 7 in", 5.0, 7.0),
    ("8 x 10 in", 8.0, 10.0),
    ("A4", mm(210), mm(297)),
    ("A5", mm(148), mm(210)),
    ("Letter", 8.5, 11.0),
]


def main(argv):
    if len(argv) != 3 or argv[1] not in ("jpgsave", "papersize"):
        sys.stderr.write(__doc__)
        return 2
    if argv[1] == "papersize":
        data = paper_file(paper_record(*p) for p in SHIPPED_PAPER)
    else:
        data = jpeg_file(jpeg_record(n, s) for n, s in SHIPPED_JPEG)
    with open(argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
