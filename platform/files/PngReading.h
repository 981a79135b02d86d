#pragma once
// What every PNG reader of outside data shares over libpng: the limits (a
// chunk may claim at most a few megabytes, text and other chunks the
// program does not use are skipped unread, a size the data cannot hold is
// refused before any pixels are allocated), reading from memory, and the
// transformations to 8-bit BGRA.  libpng's header stays out of this one:
// its read and info structs are named by their tags (png_structp and
// png_infop point to them), so a file that includes this one sees libpng
// only when it includes <png.h> itself.
#include <cstddef>
#include <cstdint>

struct png_struct_def;
struct png_info_def;

namespace pngreading {

// Largest chunk libpng may allocate for (an ICC profile fits easily).
inline constexpr size_t kMaxChunkBytes = size_t(8) << 20;

// Sets the chunk limits and the side limit on a fresh read struct.
void Apply(png_struct_def* png, uint32_t maxSide);

// Whether n bytes of PNG data can hold width x height pixels: deflate packs
// at most about 1,030 to 1, and every row holds its filter byte and at
// least one bit a pixel.
bool DataCanHold(uint64_t n, uint64_t width, uint64_t height);

// Bytes in memory that libpng reads through ReadFromMemory (set with
// png_set_read_fn); reading past the end is a libpng error.
struct MemorySource {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
};
void ReadFromMemory(png_struct_def* png, uint8_t* dest, size_t length);

// Asks for 8-bit BGRA rows whatever the file holds: palettes and grey
// expanded, a tRNS chunk as alpha, 16-bit samples scaled (rounded), alpha
// 255 where the file has none.  Call after png_read_info; updates the info.
void RequestBgra8(png_struct_def* png, png_info_def* info);

}  // namespace pngreading
