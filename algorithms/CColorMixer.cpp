#include "algorithms/CColorMixer.h"

#include <new>
#include <vector>

#include "algorithms/ToneColorCommon.h"

uint16_t CColorMixer::Mix(const ColorMixerParams::Row& w, int64_t r, int64_t g, int64_t b)
{
    const int64_t v = static_cast<int64_t>(w[3]) * 65535 / 100 + (w[0] * r + w[1] * g + w[2] * b) / 100;
    return tonecolor::Clamp16(v);
}

int CColorMixer::Run()
{
    params = ColorMixerParams{};
    m_block.Read(params, Parameters());
    PixelBuffer16* dst = Destination();
    if (!tonecolor::CopySourceToDestination(*this)) return 0;
    // Reads each pixel before writing it, so source and destination may be
    // one image.
    uint16_t* d = dst->pixels;
    if (params.mode == 0) {
        for (size_t i = 0; i < dst->count; ++i, d += 4) {
            const int64_t b = d[0], g = d[1], r = d[2];
            d[2] = Mix(params.red, r, g, b);
            d[1] = Mix(params.green, r, g, b);
            d[0] = Mix(params.blue, r, g, b);
        }
    } else {
        // The new luma from the pixels as they were, then in place on the
        // luma/chroma form: the chroma stays.
        std::vector<uint16_t> luma;
        try {
            luma.resize(dst->count);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        for (size_t i = 0; i < dst->count; ++i, d += 4) luma[i] = Mix(params.luma, d[2], d[1], d[0]);
        dst->ConvertToYCbCr();
        d = dst->pixels;
        for (size_t i = 0; i < dst->count; ++i, d += 4) d[2] = luma[i];  // Y sits in the red slot
        dst->ConvertFromYCbCr();
    }
    SetProgress(100);
    return 1;
}
