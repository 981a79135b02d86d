#include "core/document/LayerBlend.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/pixels/MaskBuffer8.h"

namespace {

inline uint32_t Multiply(uint32_t b, uint32_t l) { return (b * l + 32767u) >> 16; }

inline uint32_t Screen(uint32_t b, uint32_t l)
{
    const uint64_t p = static_cast<uint64_t>(65535u - b) * (65535u - l) + 32767u;
    return 65535u - static_cast<uint32_t>(p / 65535u);
}

// (b l) >> 15 below the middle, the screen-like half above it; overlay tests
// the pixel below, hard light the layer pixel.
inline uint32_t HardMix(uint32_t b, uint32_t l, bool low)
{
    if (low) {
        const uint32_t v = (b * l) >> 15;
        return v > 65535u ? 65535u : v;
    }
    const uint32_t v = ((65535u - b) * (65535u - l)) >> 15;
    return v > 65535u ? 0u : 65535u - v;
}

// Soft light: the layer darkens or lightens the pixel below depending on
// whether it is below or above the middle grey; a middle-grey layer leaves
// the base unchanged, a black base stays black and a white base stays white.
inline uint32_t SoftLight(uint32_t b, uint32_t l)
{
    const double cb = b / 65535.0;
    const double cs = l / 65535.0;
    double v;
    if (cs <= 0.5) {
        v = cb - (1.0 - 2.0 * cs) * cb * (1.0 - cb);
    } else {
        const double d = cb <= 0.25 ? ((16.0 * cb - 12.0) * cb + 4.0) * cb : std::sqrt(cb);
        v = cb + (2.0 * cs - 1.0) * (d - cb);
    }
    // The small bias keeps exact results (0.5, 1.0) from truncating a level low.
    const double w = v * 65535.0 + 1e-6;
    if (w <= 0.0) return 0;
    if (w >= 65535.0) return 65535;
    return static_cast<uint32_t>(w);
}

}  // namespace

bool IsCopyBlendMode(uint8_t mode)
{
    switch (mode) {
    case kBlendDarken:
    case kBlendLighten:
    case kBlendMultiply:
    case kBlendScreen:
    case kBlendOverlay:
    case kBlendHardLight:
    case kBlendSoftLight:
    case kBlendDifference:
        return false;
    default:
        return true;
    }
}

void BlendLayerPixel(const uint16_t* below, const uint16_t* layer, uint16_t* out, uint8_t mode)
{
    if (IsCopyBlendMode(mode)) {
        for (int c = 0; c < 4; ++c) out[c] = layer[c];
        return;
    }
    for (int c = 0; c < 3; ++c) {
        const uint32_t b = below[c];
        const uint32_t l = layer[c];
        uint32_t v;
        switch (mode) {
        case kBlendDarken: v = b < l ? b : l; break;
        case kBlendLighten: v = b > l ? b : l; break;
        case kBlendMultiply: v = Multiply(b, l); break;
        case kBlendScreen: v = Screen(b, l); break;
        case kBlendOverlay: v = HardMix(b, l, b < 32768u); break;
        case kBlendHardLight: v = HardMix(b, l, l < 32768u); break;
        case kBlendSoftLight: v = SoftLight(b, l); break;
        default: v = b > l ? b - l : l - b; break;  // difference
        }
        out[c] = static_cast<uint16_t>(v);
    }
}

uint32_t GetPixelLuminance(const uint16_t* pixel)
{
    return (3u * pixel[2] + 6u * pixel[1] + pixel[0]) / 10u;
}

void MixBlendedPixel(uint16_t* dest, const uint16_t* blended, uint32_t weight)
{
    if (weight == 0) return;
    for (int c = 0; c < 3; ++c) {
        const int32_t d = dest[c];
        const int32_t diff = static_cast<int32_t>(blended[c]) - d;
        dest[c] = static_cast<uint16_t>(d + diff * static_cast<int32_t>(weight) / 255);
    }
}

void ComposePixelOver(uint16_t* dest, const uint16_t* layer, uint32_t coverage, uint8_t mode)
{
    if (coverage == 0) return;
    if (coverage > 65535u) coverage = 65535u;
    uint16_t blended[4] = {0, 0, 0, 0};
    BlendLayerPixel(dest, layer, blended, mode);
    const uint64_t da = dest[3];
    const uint64_t sa = coverage;
    if (da == 65535u) {
        // Opaque below: plain mixing by the coverage.
        for (int c = 0; c < 3; ++c) {
            const uint64_t v = static_cast<uint64_t>(dest[c]) * (65535u - sa) + blended[c] * sa + 32767u;
            dest[c] = static_cast<uint16_t>(v / 65535u);
        }
        return;
    }
    // Where the pixel below is partly transparent the blend only counts as
    // far as it covers; the rest shows the layer colour itself.
    const uint64_t ra = sa + (da * (65535u - sa) + 32767u) / 65535u;
    const uint64_t s = sa * 65535u / ra;
    for (int c = 0; c < 3; ++c) {
        const uint64_t m = (blended[c] * da + static_cast<uint64_t>(layer[c]) * (65535u - da) + 32767u) / 65535u;
        const uint64_t v = static_cast<uint64_t>(dest[c]) * (65535u - s) + m * s + 32767u;
        dest[c] = static_cast<uint16_t>(v / 65535u);
    }
    dest[3] = static_cast<uint16_t>(ra > 65535u ? 65535u : ra);
}

void MaskResultPixel(uint16_t* result, const uint16_t* earlier, uint8_t m)
{
    if (m == 255) return;
    if (m == 0) {
        std::memcpy(result, earlier, 4 * sizeof(uint16_t));
        return;
    }
    for (int c = 0; c < 3; ++c) {
        const int32_t diff = static_cast<int32_t>(earlier[c]) - static_cast<int32_t>(result[c]);
        result[c] = static_cast<uint16_t>(result[c] + diff * (255 - m) / 255);
    }
}

void MaskResultRow(uint16_t* result, const uint16_t* earlier, int32_t width, const MaskBuffer8& mask, int32_t x,
                   int32_t y, OutsideCanvas outside)
{
    const bool rowInside = y >= 0 && y < mask.height && mask.HasPixels();
    const uint8_t* maskRow = rowInside ? mask.Row(y) : nullptr;
    const bool keepResult = outside == OutsideCanvas::kKeepResult;
    for (int32_t c = 0; c < width; ++c, result += 4, earlier += 4) {
        const int64_t cx = int64_t{x} + c;
        const bool inside = maskRow && cx >= 0 && cx < mask.width;
        if (!inside && keepResult) continue;
        MaskResultPixel(result, earlier, inside ? maskRow[cx] : 0);
    }
}
