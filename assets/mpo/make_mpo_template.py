#!/usr/bin/env python3
"""Writes basic/mpoApp2.dat: the two APP2 "MPF" segments of a stereo pair
(Multi-Picture Format, CIPA DC-007), which the 3D merge's MPO writer puts
into its two JPEG streams after patching three numbers.

Segment 1 (first image, 90 bytes), byte positions from its 0xFF:
   0  FF E2            APP2 marker
   2  00 58            segment length (88, big-endian)
   4  "MPF\\0"          identifier
   8  "II" 2A 00 08000000   MP header: little-endian, first IFD at 8
  16  3                MP Index IFD: number of entries
  18  B000 MPFVersion       UNDEFINED x 4  "0100"
  30  B001 NumberOfImages   LONG x 1       2
  42  B002 MPEntry          UNDEFINED x 32 at offset 50 (segment byte 58)
  54  0                next IFD (none)
  58  MP entry 1: attribute 0x20020002 (representative image, disparity
      image), size (patched), offset 0, dependent entries 0/0
  74  MP entry 2: attribute 0x00020002 (disparity image), size (patched),
      offset (patched), dependent entries 0/0

Segment 2 (second image): identifier, MP header, then the MP Attribute IFD
with MPFVersion, MPIndividualNum 2 and BaseViewpointNum 1.

No body byte is 0xFF."""
import struct
import sys

UNDEFINED, LONG = 7, 4


def entry(tag, kind, count, value):
    return struct.pack('<HHI', tag, kind, count) + value


def segment(body):
    data = b'MPF\0' + b'II\x2a\x00' + struct.pack('<I', 8) + body
    return b'\xff\xe2' + struct.pack('>H', len(data) + 2) + data


def first_segment():
    ifd = struct.pack('<H', 3)
    ifd += entry(0xB000, UNDEFINED, 4, b'0100')
    ifd += entry(0xB001, LONG, 1, struct.pack('<I', 2))
    ifd += entry(0xB002, UNDEFINED, 32, struct.pack('<I', 50))
    ifd += struct.pack('<I', 0)
    entries = struct.pack('<IIIHH', 0x20020002, 0, 0, 0, 0)
    entries += struct.pack('<IIIHH', 0x00020002, 0, 0, 0, 0)
    seg = segment(ifd + entries)
    assert len(seg) == 90 and 0xFF not in seg[1:]
    return seg


def second_segment():
    ifd = struct.pack('<H', 3)
    ifd += entry(0xB000, UNDEFINED, 4, b'0100')
    ifd += entry(0xB101, LONG, 1, struct.pack('<I', 2))
    ifd += entry(0xB204, LONG, 1, struct.pack('<I', 1))
    ifd += struct.pack('<I', 0)
    seg = segment(ifd)
    assert 0xFF not in seg[1:]
    return seg


def main():
    with open(sys.argv[1], 'wb') as out:
        out.write(first_segment() + second_segment())


if __name__ == '__main__':
    main()
