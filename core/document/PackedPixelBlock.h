#pragma once
// The picture blocks written into project, history and swap files.
//
// PackedPixelBlock (the project file's layer form, four bytes a pixel):
//   u16 width, u16 height, width x height u32 packed pixels (rows top first:
//   bits 20-31 luma >> 4, bits 10-19 Cb, bits 0-9 Cr), a has-alpha byte and,
//   when it is 1, u32 n and n bytes of the zlib-compressed alpha plane (the
//   high byte of every alpha).  Packing loses the four low bits of luma and
//   quantises the colour differences, so reading back is not exact.
//
// LosslessPixelBlock (everything internal: history snapshots, tab swap):
//   "BVLP", u32 width, u32 height, then every sample as u16, B, G, R, A,
//   rows top first.  Reading it back gives the very same pixels.
//
// Writers append to a ByteWriter; readers consume from a ByteReader and check
// every stored size against what is really there before allocating.
#include <cstdint>

class ByteReader;
class ByteWriter;
class PixelBuffer16;

// One pixel (16-bit B, G, R) to its packed value and back (alpha aside).
uint32_t PackPixel16(const uint16_t* bgr);
void UnpackPixel16(uint32_t value, uint16_t* bgr);

// Writes a PackedPixelBlock.  0 when the image is empty, wider or higher
// than 65,535, or compression fails.
int WriteLayerImage(const PixelBuffer16& image, ByteWriter& out);
// Reads a PackedPixelBlock into the image (allocated to the stored size).
// 0 when the dimensions are 0, the pixels are short or storage cannot be had.
// A missing, short or undecodable alpha plane leaves alpha at 65535, as an
// old file without alpha would.
int ReadLayerImage(ByteReader& in, PixelBuffer16& image);

// The exact form.  0 when the image is empty (write) or the block is not
// a whole LosslessPixelBlock (read).
int WriteLayerImageLossless(const PixelBuffer16& image, ByteWriter& out);
// Only the head of that block (tag, width, height); the pixels follow it as
// they are in memory (little-endian).  0 for an image without pixels.
int WriteLosslessImageHead(const PixelBuffer16& image, ByteWriter& out);
int ReadLayerImageLossless(ByteReader& in, PixelBuffer16& image);
