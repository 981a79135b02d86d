#include "platform/files/PngReading.h"

#include <cstring>

#include <png.h>

namespace pngreading {

void Apply(png_structp png, uint32_t maxSide)
{
    png_set_user_limits(png, maxSide, maxSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, 128);
    // The pictures are all that is read: text, time, histogram and the like
    // are skipped without being kept, so no claim of theirs is allocated.
    static const png_byte skipped[] = {
        'e', 'X', 'I', 'f', '\0', 'h', 'I', 'S', 'T', '\0', 'i', 'T', 'X', 't', '\0',
        's', 'P', 'L', 'T', '\0', 't', 'E', 'X', 't', '\0', 't', 'I', 'M', 'E', '\0',
        'z', 'T', 'X', 't', '\0',
    };
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, int(sizeof skipped / 5));
}

bool DataCanHold(uint64_t n, uint64_t width, uint64_t height)
{
    const uint64_t leastRowData = height * (1 + (width + 7) / 8);
    return n * 1100 >= leastRowData;
}

void ReadFromMemory(png_structp png, png_bytep dest, png_size_t length)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > source->size - source->pos) png_error(png, "truncated");
    std::memcpy(dest, source->data + source->pos, length);
    source->pos += length;
}

void RequestBgra8(png_structp png, png_infop info)
{
    png_set_expand(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);  // no effect when alpha is present
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

}  // namespace pngreading
