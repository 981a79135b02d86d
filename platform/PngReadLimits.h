#pragma once
// The limits every PNG reader of outside data sets on libpng: a chunk may
// claim at most a few megabytes, text and other chunks the program does not
// use are skipped unread, and a size the data cannot hold is refused before
// any pixels are allocated.
#include <cstddef>
#include <cstdint>

#include <png.h>

namespace pnglimits {

// Largest chunk libpng may allocate for (an ICC profile fits easily).
inline constexpr size_t kMaxChunkBytes = size_t(8) << 20;

// Sets the chunk limits and the side limit on a fresh read struct.
void Apply(png_structp png, uint32_t maxSide);

// Whether n bytes of PNG data can hold width x height pixels: deflate packs
// at most about 1,030 to 1, and every row holds its filter byte and at
// least one bit a pixel.
bool DataCanHold(uint64_t n, uint64_t width, uint64_t height);

}  // namespace pnglimits
