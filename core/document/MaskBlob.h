#pragma once
// MaskBlob: a zlib-compressed 8-bit mask (selections and saved masks in the
// project file): u16 width, u16 height, u32 n, n bytes of the mask's
// width x height bytes compressed with zlib.
#include <cstddef>
#include <cstdint>
#include <vector>

class ByteReader;
class ByteWriter;
class MaskBuffer8;

// 0 when the mask is empty, wider or higher than 65,535, or compression fails.
int WriteMaskData(const MaskBuffer8& mask, ByteWriter& out);
// 0 when width, height or n is 0 or missing, the n bytes are short, the
// data cannot hold that many bytes, or it does not decompress to exactly
// width x height bytes (the mask is then freed).
int ReadMaskData(ByteReader& in, MaskBuffer8& mask);

// Compresses n bytes with zlib into `packed` (its size is the compressed
// length, at most 2^32 - 1).  false when the data is too large for zlib or
// the result for a 32-bit length, or memory runs out.
bool ZlibCompressBlock(const uint8_t* data, size_t n, std::vector<uint8_t>& packed);
