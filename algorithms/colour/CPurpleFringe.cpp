/*
 * Removes colour fringes in one of two ways, chosen by lensMode. The fringe mode turns the grey
 * image into a soft edge mask, weights it by how close each pixel's hue is to the fringe colour,
 * and lets ProcessBand lower the saturation by that mask. Its bands read m_hsl and m_mask, so both
 * must be complete before RunBands. The lens mode works in row passes without bands: it resamples
 * red and blue about the centre, then greys pixels by edge strength.
 */
#include "algorithms/colour/CPurpleFringe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/base/KeepSourceRun.h"
#include "algorithms/base/MaskOperations.h"
#include "core/pixels/ColorTables.h"

namespace {

// The edge map grows by this radius and is softened at this sigma.
constexpr int kGrowRadius = 2;
constexpr double kSoftenSigma = 2.0;

// The larger of the horizontal and vertical differences of the 3 x 3
// neighbourhood at x of three grey rows.
inline int32_t EdgeAt(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, int32_t x)
{
    // Each side is a sum of three grey values, so a hard step from 0 to 255 gives 765 and callers
    // must limit the result before storing it in a byte. Reading x - 1 and x + 1 means x has to
    // stay off the first and last column.
    const int32_t h = std::abs((up[x - 1] + mid[x - 1] + dn[x - 1]) - (up[x + 1] + mid[x + 1] + dn[x + 1]));
    const int32_t v = std::abs((up[x - 1] + up[x] + up[x + 1]) - (dn[x - 1] + dn[x] + dn[x + 1]));
    return std::max(h, v);
}

}  // namespace

void CPurpleFringe::BuildHueTable(const uint16_t* colour, WeightTable& t)
{
    uint16_t px[4] = {colour[0], colour[1], colour[2], 0};
    ConvertRgbToHsl16(px, 1);
    // Hc is the opposite point of the hue circle: H = 50000 gives 82768 % 65536 = 17232.
    const int32_t H = px[2], Hc = (H + 32768) % 65536;
    // Distance the short way round the circle: 65000 and 500 are 1036 apart, not 64500.
    const auto circular = [](int32_t a, int32_t b) {
        const int32_t d = std::abs(a - b);
        return std::min(d, 65536 - d);
    };
    for (int32_t i = 0; i < 65536; ++i) {
        const int32_t m = std::min(circular(i, H), circular(i, Hc));
        int32_t v = 0;
        // The ramp starts at 255 where the flat part ends, so there is no jump; m = 6000 gives
        // 2000 x 255 / 4000 = 127.
        if (m < 4000)
            v = 255;
        else if (m < 8000)
            v = (8000 - m) * 255 / 4000;
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    }
}

void CPurpleFringe::LensSourcePoint(int32_t width, int32_t height, int32_t x, int32_t y, int32_t scale, double* sx,
                                    double* sy)
{
    const double cx = width / 2.0, cy = height / 2.0;
    // Dividing by the diagonal makes the radius 0.5 at the corners whatever the image size, so one
    // scale amount acts alike on large and small images.
    const double D = std::sqrt(double(width) * width + double(height) * height);
    const double a = (x - cx) / D, b = (y - cy) / D;
    const double r = std::sqrt(a * a + b * b);
    // A positive scale samples further out, which draws the channel inwards. For 4000 x 3000 and
    // scale 100, a corner has r = 0.5 and k of about 1.0066, so its sample lies about 16.5 pixels
    // beyond it. At the centre r is 0 and nothing moves.
    const double k = 1.0 + (scale / 10000.0) * std::pow(r, 0.6);
    *sx = cx + a * k * D;
    *sy = cy + b * k * D;
}

uint16_t CPurpleFringe::LensSample(const PixelBuffer16& image, int channel, double sx, double sy)
{
    const int32_t W = image.width, H = image.height;
    // Points further out than a pixel beyond the edge sample the edge
    // pixels alone, whatever their fractions: keep them there so that the
    // integer conversions below stay defined for any scale.
    sx = std::clamp(sx, -2.0, W + 1.0);
    sy = std::clamp(sy, -2.0, H + 1.0);
    const int32_t x0 = static_cast<int32_t>(std::trunc(sx)), y0 = static_cast<int32_t>(std::trunc(sy));
    // Truncation goes towards zero, so for a negative coordinate the second sample is the next one
    // further out, and the fraction counts from x0 in that direction. At sx = 10.25 the samples
    // are 10 and 11 and fx is 64, a quarter of 256.
    const int32_t x1 = sx >= 0 ? x0 + 1 : x0 - 1, y1 = sy >= 0 ? y0 + 1 : y0 - 1;
    const int32_t fx = static_cast<int32_t>(std::trunc(std::fabs(sx - x0) * 256.0));
    const int32_t fy = static_cast<int32_t>(std::trunc(std::fabs(sy - y0) * 256.0));
    const int32_t ax = std::clamp(x0, 0, W - 1), bx = std::clamp(x1, 0, W - 1);
    const int32_t ay = std::clamp(y0, 0, H - 1), by = std::clamp(y1, 0, H - 1);
    const int32_t top = ((image.At(bx, ay)[channel] * fx + image.At(ax, ay)[channel] * (256 - fx)) >> 8) & 0xFFFF;
    const int32_t bottom = ((image.At(bx, by)[channel] * fx + image.At(ax, by)[channel] * (256 - fx)) >> 8) & 0xFFFF;
    return static_cast<uint16_t>(((256 - fy) * top + fy * bottom) >> 8);
}

int CPurpleFringe::Run()
{
    ReadBlock();
    const int ok = KeepSourceRun(*this, m_ownSource, [this](const PixelBuffer16& src, PixelBuffer16& dst) {
        return params.lensMode ? LensMode(src, dst) : FringeMode(src, dst);
    });
    // The HSL copy is released whether the run worked or not; the mask stays for FringeMask().
    m_hsl.Free();
    return ok;
}

int CPurpleFringe::FringeMode(const PixelBuffer16& src, PixelBuffer16& dst)
{
    const int32_t W = src.width, H = src.height;
    MaskBuffer8 grey, edge;
    if (!src.ToGrayMask(&grey) || !edge.Create(W, H)) return 0;
    if (!RunRows(this, H, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                uint8_t* out = edge.Row(y);
                // Border pixels lack a full 3 x 3 neighbourhood and count as no edge.
                if (y == 0 || y == H - 1) {
                    std::memset(out, 0, static_cast<size_t>(W));
                    continue;
                }
                const uint8_t* up = grey.Row(y - 1);
                const uint8_t* mid = grey.Row(y);
                const uint8_t* dn = grey.Row(y + 1);
                out[0] = out[W - 1] = 0;
                // The limit comes before the cast, since a sum of 300 would otherwise wrap to 44.
                for (int32_t x = 1; x < W - 1; ++x) out[x] = static_cast<uint8_t>(std::min(255, EdgeAt(up, mid, dn, x)));
            }
            return 1;
        }, 16))
        return 0;
    SetProgress(5);
    if (CheckCancel()) return 0;
    MaskBuffer8 grown;
    // Growing first carries full edge strength to the pixels beside the edge; the blur afterwards
    // only feathers that wider strip.
    if (!ExpandMask(&edge, &grown, kGrowRadius)) return 0;
    SetProgress(10);
    MaskBuffer8 soft;
    {
        CGaussBlur blur;
        blur.SetParent(this, 0, 0);
        if (!blur.BlurMask(kSoftenSigma, &grown, &soft)) return 0;
    }
    SetProgress(15);
    if (CheckCancel()) return 0;

    const auto hue = std::unique_ptr<WeightTable>(new (std::nothrow) WeightTable);
    if (!hue) return 0;
    BuildHueTable(params.fringeColour.data(), *hue);
    // The source in hue, saturation and lightness form, and the fringe mask.
    if (!m_hsl.CopyFrom(src) || !m_mask.Create(W, H)) return 0;
    if (!RunRows(this, H, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                uint16_t* p = m_hsl.Row(y);
                ConvertRgbToHsl16(p, static_cast<size_t>(W));
                const uint8_t* s = soft.Row(y);
                uint8_t* m = m_mask.Row(y);
                // Both factors must be high for a strong mask: edge 200 with hue weight 127 gives
                // 99, and a zero in either leaves the pixel alone.
                for (int32_t x = 0; x < W; ++x) m[x] = static_cast<uint8_t>(s[x] * (*hue)[p[4 * static_cast<size_t>(x) + 2]] / 255);
            }
            return 1;
        }, 16))
        return 0;
    SetProgress(30);
    if (!dst.Create(W, H)) return 0;
    PushProgressRange(30, 100);
    // Each output pixel depends on its own position only, so the bands need no overlap. The result
    // is kept in ok so that the progress range is popped after a failure too.
    const int ok = PrepareBands(0, 0) && RunBands(this);
    PopProgressRange();
    return ok;
}

int CPurpleFringe::ProcessBand(BandTask* task)
{
    if (params.lensMode) return 1;
    if (!task || !task->sourceBand || !task->destBand) return 0;
    const int32_t W = m_hsl.width;
    for (int32_t y = task->innerFirst; y < task->innerEnd; ++y) {
        // y counts rows of the whole image, as m_hsl and m_mask do, while the band buffers start
        // at outerFirst: with outerFirst = 100, image row 130 is band row 30.
        const int32_t row = y - task->outerFirst;
        const uint16_t* s = task->sourceBand->Row(row);
        const uint16_t* h = m_hsl.Row(y);
        const uint8_t* m = m_mask.Row(y);
        uint16_t* d = task->destBand->Row(row);
        for (int32_t x = 0; x < W; ++x, s += 4, h += 4, d += 4) {
            // Pixels the mask leaves alone keep their exact colour rather
            // than a round trip through the HSL form.
            if (m[x] == 0) {
                std::memcpy(d, s, PixelBuffer16::kBytesPerPixel);
                continue;
            }
            d[0] = h[0];
            // A mask of 255 removes the saturation entirely; a mask of 102 turns 40000 into 40000
            // x 153 / 255 = 24000.
            d[1] = static_cast<uint16_t>(h[1] * (255 - m[x]) / 255);
            d[2] = h[2];
            d[3] = h[3];
            ConvertHslToRgb16(d, 1);
        }
        if ((y & 63) == 0 && CheckCancel()) return 0;
    }
    return 1;
}

int CPurpleFringe::LensMode(const PixelBuffer16& src, PixelBuffer16& dst)
{
    // The copy supplies green, the fourth word and any channel whose scale is 0; the pass below
    // overwrites red and blue only.
    if (!dst.CopyFrom(src)) return 0;
    const int32_t W = src.width, H = src.height;
    const int32_t red = params.redScale, blue = params.blueScale;
    if (red != 0 || blue != 0) {
        if (!RunRows(this, H, [&](int32_t first, int32_t end) {
                double sx, sy;
                for (int32_t y = first; y < end; ++y) {
                    uint16_t* d = dst.Row(y);
                    for (int32_t x = 0; x < W; ++x, d += 4) {
                        if (red != 0) {
                            LensSourcePoint(W, H, x, y, red, &sx, &sy);
                            // Samples come from src, not dst, because the source point may lie in
                            // a row that has already been rewritten.
                            d[2] = LensSample(src, 2, sx, sy);
                        }
                        if (blue != 0) {
                            LensSourcePoint(W, H, x, y, blue, &sx, &sy);
                            d[0] = LensSample(src, 0, sx, sy);
                        }
                    }
                }
                return 1;
            }, 8))
            return 0;
    }
    SetProgress(80);

    // Edge greying; without memory for the grey image the step ends here.
    MaskBuffer8 grey;
    if (!src.ToGrayMask(&grey)) return 1;
    SetProgress(90);
    return RunRows(this, H, [&](int32_t first, int32_t end) {
        for (int32_t y = std::max(first, 1); y < std::min(end, H - 1); ++y) {
            const uint8_t* up = grey.Row(y - 1);
            const uint8_t* mid = grey.Row(y);
            const uint8_t* dn = grey.Row(y + 1);
            uint16_t* d = dst.Row(y);
            for (int32_t x = 1; x < W - 1; ++x) {
                // Edge sums up to 2 round down to 0 and leave the pixel untouched; 100 gives f =
                // 40, and sums from 638 up reach the limit of 255.
                const int32_t f = std::min(255, 2 * EdgeAt(up, mid, dn, x) / 5);
                if (f <= 0) continue;
                uint16_t* p = d + 4 * static_cast<size_t>(x);
                // Y is taken before the loop changes the channels, so all three move towards the
                // same grey. With f = 40, Y = 30000 and a channel of 20000 the result is 21568.
                const int32_t Y = (p[0] + 3 * p[2] + 6 * p[1]) / 10;
                for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<uint16_t>((Y * f + p[ch] * (255 - f)) / 255);
            }
        }
        return 1;
    }, 16);
}
