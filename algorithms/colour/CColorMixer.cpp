#include "algorithms/colour/CColorMixer.h"

#include <cstring>
#include <vector>

#include "algorithms/tone/ToneColorCommon.h"

uint16_t CColorMixer::Mix(const ColorMixerParams::Row& w, int64_t r, int64_t g, int64_t b)
{
    const int64_t v = static_cast<int64_t>(w[3]) * 65535 / 100 + (w[0] * r + w[1] * g + w[2] * b) / 100;
    return tonecolor::Clamp16(v);
}

int CColorMixer::Run()
{
    ReadBlock();
    if (!tonecolor::PrepareDestination(*this)) return 0;
    const PixelBuffer16& src = *Source();
    PixelBuffer16& dst = *Destination();
    const size_t w = static_cast<size_t>(src.width);
    RowFunction work;
    if (params.mode == 0) {
        // Each pixel is read before it is written: src and dst may be one.
        work = [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                const uint16_t* s = src.Row(y);
                uint16_t* d = dst.Row(y);
                for (size_t x = 0; x < w; ++x, s += 4, d += 4) {
                    const int64_t b = s[0], g = s[1], r = s[2];
                    d[2] = Mix(params.red, r, g, b);
                    d[1] = Mix(params.green, r, g, b);
                    d[0] = Mix(params.blue, r, g, b);
                    d[3] = s[3];
                }
            }
            return 1;
        };
    } else {
        // The luma from the pixels as they were, set into their luma/chroma
        // form: the chroma stays.  A chunk works on its own copy.
        work = [&](int32_t first, int32_t end) {
            PixelBuffer16 rows;
            if (!rows.Create(src.width, end - first)) return 0;
            std::memcpy(rows.pixels, src.Row(first), rows.size);
            std::vector<uint16_t> luma(rows.count);
            const uint16_t* s = rows.pixels;
            for (size_t i = 0; i < rows.count; ++i, s += 4) luma[i] = Mix(params.luma, s[2], s[1], s[0]);
            rows.ConvertToYCbCr();
            uint16_t* p = rows.pixels;
            for (size_t i = 0; i < rows.count; ++i, p += 4) p[2] = luma[i];  // Y sits in the red slot
            rows.ConvertFromYCbCr();
            std::memcpy(dst.Row(first), rows.pixels, rows.size);
            return 1;
        };
    }
    const int ok = RunRows(this, src.height, work, 16, [&](int32_t first, int32_t end) {
        tonecolor::CopyRows(src, dst, first, end);
        return 1;
    });
    if (ok) SetProgress(100);
    return ok;
}
