/*
 * Reduces an image to black and white, with a grey ramp in two of the methods, by comparing
 * luminance with a threshold. Run fills the destination with the source, keeps a separate original
 * when both are one buffer, and picks the method, which rewrites the destination in place. Soft
 * uses one threshold, Adaptive one per pixel derived from a small blurred copy, Diffusion passes
 * errors on to later pixels, and Halftone compares 4 x 4 cells with a fixed pattern. A method may
 * stop half way, because Run then puts the original back.
 */
#include "algorithms/tone/CThreshold.h"

#include <algorithm>
#include <vector>

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/geometry/CImageSize.h"
#include "core/pixels/ColorTables.h"
#include "core/algorithm/SeededRandom.h"

namespace {

int64_t Luma(const uint16_t* p) { return (3 * static_cast<int64_t>(p[2]) + 6 * static_cast<int64_t>(p[1]) + p[0]) / 10; }

void SetGrey(uint16_t* p, int64_t v)
{
    const uint16_t g = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
    p[0] = p[1] = p[2] = g;
}

// Black below lo, white from hi, the grey ramp between.
int64_t Split(int64_t y, int64_t lo, int64_t hi)
{
    // When lo equals hi these two tests settle every value, a hard cut, and the division is not
    // reached. With 30000 and 34000, luminance 31000 gives 1000 * 65535 / 4000 = 16383.
    if (y < lo) return 0;
    if (y >= hi) return 65535;
    return lo < hi ? (y - lo) * 65535 / (hi - lo) : 65535;
}

// Holds 1 to 16 once each, so a cell value of n turns n pixels of a full cell white: 0 gives none,
// 16 or more gives all.
constexpr int kHalftone[4][4] = {{13, 8, 12, 16}, {9, 4, 3, 7}, {5, 1, 2, 11}, {14, 10, 6, 15}};

}  // namespace

int CThreshold::HalftoneThreshold(int32_t x, int32_t y) { return kHalftone[y & 3][x & 3]; }

int CThreshold::Run()
{
    ReadBlock();
    PixelBuffer16* dst = InPlaceImages();
    if (!dst) return 0;
    const PixelBuffer16& src = *Source();
    // The source as it was, for the adaptive method and alpha, when the
    // run works in place.
    PixelBuffer16 original;
    const PixelBuffer16* from = &src;
    if (&src == dst) {
        if (!original.CopyFrom(src)) return 0;
        from = &original;
    } else if (!dst->CopyFrom(src)) {
        return 0;
    }
    int ok = 1;
    switch (params.method) {
    case ThresholdParams::kSoft: ok = Soft(*dst); break;
    case ThresholdParams::kAdaptive: ok = Adaptive(*from, *dst); break;
    case ThresholdParams::kDiffusion: ok = Diffusion(*from, *dst); break;
    case ThresholdParams::kHalftone: ok = Halftone(*dst); break;
    default: break;
    }
    if (!ok || WasCancelled()) {
        dst->CopyFrom(*from);  // never a half-made picture
        return 0;
    }
    SetProgress(100);
    return 1;
}

int CThreshold::Soft(PixelBuffer16& img)
{
    const int64_t t = static_cast<int64_t>(params.level) * 65535 / 100;
    const int64_t a = static_cast<int64_t>(params.softness) * 20;
    // Level 50 and softness 10 give t = 32767 and a = 200, a ramp from 32567 to 32967. Near black
    // or white the ramp is cut off, not moved.
    const int64_t lo = std::max<int64_t>(t - a, 0), hi = std::min<int64_t>(t + a, 65535);
    const size_t w = static_cast<size_t>(img.width);
    return RunRows(this, img.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            uint16_t* p = img.Row(y);
            for (size_t x = 0; x < w; ++x, p += 4) SetGrey(p, Split(Luma(p), lo, hi));
        }
        return 1;
    }, 16);
}

int CThreshold::Adaptive(const PixelBuffer16& src, PixelBuffer16& img)
{
    const int32_t w = src.width, h = src.height;
    // The longer side becomes 100, so 6000 x 4000 gives 100 x 66. The lower limit of 1 keeps a
    // very narrow image from getting an empty copy.
    const int32_t tw = h < w ? 100 : std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(w) * 100 / h));
    const int32_t th = h < w ? std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(h) * 100 / w)) : 100;
    PixelBuffer16 thumb, blurred;
    {
        CImageSize resize;
        resize.SetParent(this, 0, 0);
        if (!resize.ResizeBCSpline(&src, &thumb, tw, th, 0.33f, 0.73f) || CheckCancel()) return 0;
    }
    SetProgress(10);
    CGaussBlur blur;
    blur.SetParent(this, 0, 0);
    if (!blur.Blur(1.0, &thumb, &blurred) || CheckCancel()) return 0;
    SetProgress(20);
    // Luminance goes into the fourth slot so that the window search below reads one ready value
    // per pixel.
    for (size_t i = 0; i < blurred.count; ++i) {
        uint16_t* p = blurred.pixels + 4 * i;
        p[3] = static_cast<uint16_t>(Luma(p));
    }
    // Window 40 gives r = 9, covering x - 9 up to but not including x + 9. As r is at least 1, the
    // window holds the pixel itself, so lo and hi always get real values.
    const int64_t r = std::clamp<int64_t>(static_cast<int64_t>(params.window) / 5 + 1, 1, 1000);
    PixelBuffer16 range;
    if (!range.Create(blurred.width, blurred.height)) return 0;
    for (int32_t y = 0; y < blurred.height; ++y)
        for (int32_t x = 0; x < blurred.width; ++x) {
            int64_t lo = 65535, hi = 0;
            const int64_t y0 = std::max<int64_t>(0, y - r), y1 = std::min<int64_t>(blurred.height, y + r);
            const int64_t x0 = std::max<int64_t>(0, x - r), x1 = std::min<int64_t>(blurred.width, x + r);
            for (int64_t yy = y0; yy < y1; ++yy)
                for (int64_t xx = x0; xx < x1; ++xx) {
                    const int64_t v = blurred.At(static_cast<int32_t>(xx), static_cast<int32_t>(yy))[3];
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            // A nearly flat window is widened away from its own tone, so faint texture is not
            // split. 20000..24000 becomes 7000..50000, whose middle, 28500, lies above the place
            // and turns it black; 50000..54000 becomes 11000..54000 with middle 32500, which turns
            // it white.
            if (hi - lo <= 29999) {
                const int64_t u = (lo + hi) / 2 < 32769 ? lo : hi - 30000;
                lo = std::max<int64_t>(u - (30000 - (hi - lo)) / 2, 0);
                hi = std::min<int64_t>(u + 30000, 65535);
            }
            uint16_t* p = range.At(x, y);
            p[0] = 0;
            // Darkest and brightest travel in two colour slots, so one bilinear resize enlarges
            // both.
            p[1] = static_cast<uint16_t>(lo);
            p[2] = static_cast<uint16_t>(hi);
            p[3] = 0;
        }
    if (CheckCancel()) return 0;
    SetProgress(50);
    PixelBuffer16 local;
    {
        CImageSize resize;
        resize.SetParent(this, 50, 80);
        if (!resize.ResizeBilinear(&range, &local, w, h) || CheckCancel()) return 0;
    }
    SetProgress(80);
    const int64_t level = params.level, s = static_cast<int64_t>(params.softness) * 15;
    return RunRows(this, h, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            uint16_t* p = img.Row(y);
            const uint16_t* q = local.Row(y);
            for (int32_t x = 0; x < w; ++x, p += 4, q += 4) {
                const int64_t lo = q[1], hi = q[2];
                // Level 50 between 7000 and 50000 gives t = 28500; softness 20 then makes a ramp
                // from 28200 to 28800.
                const int64_t t = lo + (hi - lo) * level / 100;
                SetGrey(p, Split(Luma(p), std::max<int64_t>(t - s, 0), std::min<int64_t>(t + s, 65535)));
            }
        }
        return 1;
    }, 16);
}

int CThreshold::Diffusion(const PixelBuffer16& src, PixelBuffer16& img)
{
    const int32_t w = img.width, h = img.height;
    const size_t rowValues = static_cast<size_t>(w);
    if (!RunRows(this, h, [&](int32_t first, int32_t end) {
            // One pointer walks the whole chunk, which relies on rows following each other without
            // padding.
            uint16_t* p = img.Row(first);
            for (size_t i = 0; i < static_cast<size_t>(end - first) * rowValues; ++i, p += 4)
                p[3] = static_cast<uint16_t>(Luma(p));
            return 1;
        }, 16))
        return 0;
    // Slot 3 carries the working grey. A pixel of 50000 turned white has e = -15535, so a weight
    // of 30 takes 4660 off the neighbour.
    auto spread = [&](int32_t x, int32_t y, int64_t e, int64_t weight) {
        uint16_t* p = img.At(x, y);
        p[3] = static_cast<uint16_t>(std::clamp<int64_t>(p[3] + e * weight / 100, 0, 65535));
    };
    int ok = 1;
    // Rows run in order on this thread, because a pixel's grey depends on errors from earlier
    // pixels in its row and from the two rows above.
    for (int32_t y = 0; y < h && ok; ++y) {
        if ((y & 15) == 0 && CheckCancel()) ok = 0;
        SeededRandom rnd(RowSeed(y));
        uint16_t* p = img.Row(y);
        for (int32_t x = 0; ok && x < w; ++x, p += 4) {
            const int64_t v = p[3];
            const bool white = v > 32768;
            const int64_t e = white ? v - 65535 : v;
            SetGrey(p, white ? 65535 : 0);
            // Errors reach two pixels ahead, so the last two columns pass nothing sideways and the
            // last two rows nothing down; this keeps spread inside the image.
            const bool right = x < w - 2, down = y < h - 2;
            if (right) {
                spread(x + 1, y, e, rnd.Below(16) + 20);
                spread(x + 2, y, e, rnd.Below(16) + 6);
            }
            if (down) {
                spread(x, y + 1, e, rnd.Below(16) + 20);
                spread(x, y + 2, e, rnd.Below(16) + 6);
            }
            if (right && down) spread(x + 2, y + 2, e, rnd.Below(16) + 6);
        }
        if (y % 100 == 0) SetProgress(static_cast<int32_t>(static_cast<int64_t>(y) * 95 / h));
    }
    // Puts alpha back after slot 3 held the working grey, also when cancelled. It needs src to be
    // a different buffer from img, which Run ensures.
    for (size_t i = 0; i < img.count; ++i) img.pixels[4 * i + 3] = src.pixels[4 * i + 3];
    return ok;
}

void CThreshold::DiffuseCells(uint8_t* cells, int32_t cw, int32_t ch)
{
    auto add = [&](int32_t x, int32_t y, int32_t v) {
        uint8_t& c = cells[static_cast<size_t>(y) * cw + x];
        c = static_cast<uint8_t>(std::clamp(c + v, 0, 255));
    };
    for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
            uint8_t& c = cells[static_cast<size_t>(y) * cw + x];
            const int32_t d = c;
            // A cell of 100 becomes 6 with 10 left over: 4 go right, 4 down and 2 diagonally. The
            // result is 0..17, while cells ahead still hold 0..255, so errors may go forward only.
            const int32_t q = d / 15, f = d - 15 * q;
            c = static_cast<uint8_t>(q);
            const bool right = x + 1 < cw, down = y + 1 < ch;
            if (right) add(x + 1, y, f * 40 / 100);
            if (down) add(x, y + 1, f * 40 / 100);
            if (right && down) add(x + 1, y + 1, f / 5);
        }
}

int CThreshold::Halftone(PixelBuffer16& img)
{
    const int32_t w = img.width, h = img.height;
    // Rounded up: width 10 gives 3 cells, the last covering 2 columns. The mean divides by the
    // pixels really counted, so edge cells are not darkened.
    const int32_t cw = (w + 3) / 4, ch = (h + 3) / 4;
    std::vector<uint8_t> cells(static_cast<size_t>(cw) * static_cast<size_t>(ch));
    for (int32_t cy = 0; cy < ch; ++cy)
        for (int32_t cx = 0; cx < cw; ++cx) {
            int64_t sum = 0, n = 0;
            for (int32_t y = cy * 4; y < std::min(h, cy * 4 + 4); ++y)
                for (int32_t x = cx * 4; x < std::min(w, cx * 4 + 4); ++x, ++n) sum += Luma(img.At(x, y));
            cells[static_cast<size_t>(cy) * cw + cx] = SrgbEncodeTable[static_cast<size_t>(sum / n)];
        }
    if (CheckCancel()) return 0;
    SetProgress(10);
    DiffuseCells(cells.data(), cw, ch);
    SetProgress(50);
    // Starts after the last cell is averaged, since it overwrites the pixels the averages are read
    // from.
    return RunRows(this, h, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            uint16_t* p = img.Row(y);
            const uint8_t* row = cells.data() + static_cast<size_t>(y / 4) * cw;
            for (int32_t x = 0; x < w; ++x, p += 4) SetGrey(p, row[x / 4] >= HalftoneThreshold(x, y) ? 65535 : 0);
        }
        return 1;
    }, 16);
}
