/*
 * Finds bright isolated points in a photo and adds a star-shaped glow at each. Run makes a reduced
 * copy, FindHighlights turns it into the star list in full-size coordinates, DrawStreaks stamps
 * the brush into a zeroed layer, and AddStreaks adds that layer to the photo. The steps depend on
 * this order, as each uses what the one before left. Star colours are read from the source and not
 * from the layer, so overlapping stars don't tint each other.
 */
#include "algorithms/filters/CStarlight.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/filters/CLensBlur.h"
#include "core/kernels/ImageResample.h"
#include "core/algorithm/SeededRandom.h"

namespace {

// Channels lie blue, green, red; the weights 1, 6 and 3 add up to 10, so the result stays within
// 0..65535.
int64_t Luma(const uint16_t* p) { return (3 * static_cast<int64_t>(p[2]) + 6 * static_cast<int64_t>(p[1]) + p[0]) / 10; }

// One channel along the hue circle: it climbs from p to q in the first sixth, holds until a half,
// and falls back to p by two thirds. The callers shift the hue by a third either way, so a single
// wrap is enough.
double HueToChannel(double p, double q, double t)
{
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

int Round255(double v) { return static_cast<int>(std::clamp(std::lround(v * 255.0), 0L, 255L)); }

}  // namespace

void RgbToHsl8(int r8, int g8, int b8, int* h, int* s, int* l)
{
    const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double light = (mx + mn) / 2, d = mx - mn;
    double hue = 0, sat = 0;
    // Greys skip this, which also keeps the divisors above zero: black and white are the only
    // colours that would make one 0. Pure green gets hue 2, then 2 / 6 of a turn, stored as 85.
    if (d > 0) {
        sat = light < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
        if (mx == r)
            hue = (g - b) / d + (g < b ? 6 : 0);
        else if (mx == g)
            hue = (b - r) / d + 2;
        else
            hue = (r - g) / d + 4;
        hue /= 6;
    }
    *h = Round255(hue) % 256;
    *s = Round255(sat);
    *l = Round255(light);
}

void HslToRgb8(int h8, int s8, int l8, int* r, int* g, int* b)
{
    const double h = h8 / 255.0, s = s8 / 255.0, l = l8 / 255.0;
    if (s <= 0) {
        *r = *g = *b = Round255(l);
        return;
    }
    // q is the highest channel and p the lowest, with the lightness midway between them.
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    *r = Round255(HueToChannel(p, q, h + 1.0 / 3));
    *g = Round255(HueToChannel(p, q, h));
    *b = Round255(HueToChannel(p, q, h - 1.0 / 3));
}

// Setting 0 gives 30, 50 gives 17 and 100 gives 5; a smaller window lets stars stand closer
// together.
int32_t CStarlight::SuppressionRadius(int32_t highlight) { return (100 - std::clamp(highlight, 0, 100)) / 4 + 5; }

// BuildBrush and StampStar both take the radius from here, so the stamp's offsets fit the brush's
// side.
int32_t CStarlight::Radius() const { return std::clamp(params.radius, 1, 64); }

int CStarlight::Run()
{
    stars.clear();
    const PixelBuffer16* src = Source();
    PixelBuffer16* dst = Destination();
    if (!src || !dst || !src->HasPixels() || !params.shape || !params.shape->HasPixels()) return 0;
    // A destination of another size is refused; any stop before the streaks
    // are added leaves it the source's copy.
    if (dst->HasPixels() && (dst->width != src->width || dst->height != src->height)) return 0;
    auto stopped = [&] {
        if (dst != src) dst->CopyFrom(src);
        return 0;
    };
    const int32_t w = src->width, h = src->height;
    // A 6000 x 4000 photo becomes 1024 x 682. The lower limit of 1 keeps a very narrow photo from
    // losing a side.
    const int32_t sw = w >= h ? 1024 : std::max<int32_t>(1, static_cast<int32_t>(1024LL * w / h));
    const int32_t sh = w >= h ? std::max<int32_t>(1, static_cast<int32_t>(1024LL * h / w)) : 1024;
    PixelBuffer16 small;
    {
        CImageSize resize;
        resize.SetParent(this, 0, 0);
        if (!resize.ResizeBilinear(src, &small, sw, sh) || CheckCancel()) return stopped();
    }
    SetProgress(5);
    if (!FindHighlights(small, w, h) || CheckCancel()) return stopped();
    SetProgress(25);
    PixelBuffer16 layer;
    if (!layer.Create(w, h)) return stopped();
    // Stamps add to what the layer holds, so it has to start at zero.
    std::memset(layer.pixels, 0, layer.size);
    if (!DrawStreaks(layer) || CheckCancel()) return stopped();
    if ((!dst->HasPixels() && !dst->Create(w, h)) || !AddStreaks(layer)) return stopped();
    SetProgress(100);
    return 1;
}

int CStarlight::FindHighlights(const PixelBuffer16& small, int32_t fullW, int32_t fullH)
{
    PixelBuffer16 blurred;
    CGaussBlur blur;
    blur.SetParent(this, 0, 0);
    if (!blur.Blur(4.0, &small, &blurred)) return 0;
    const int32_t w = small.width, h = small.height;
    MaskBuffer8 map;
    if (!map.Create(w, h)) return 0;
    for (int32_t y = 0; y < h; ++y) {
        SeededRandom rnd(RowSeed(y));
        const uint16_t* s = small.Row(y);
        const uint16_t* b = blurred.Row(y);
        uint8_t* out = map.Row(y);
        for (int32_t x = 0; x < w; ++x, s += 4, b += 4) {
            const int64_t m = Luma(s), n = Luma(b);
            // A pixel scores only if it is at least 10100 above its blurred surroundings and
            // brighter than 40000. With luma 60000 over 30000, t is 200, q is 250 and u is 196,
            // before the random part is added.
            const int64_t t = std::clamp<int64_t>((m - n - 10000) / 100, 0, 255);
            const int64_t q = m <= 40000 ? 0 : std::min<int64_t>(255, (m - 40000) / 80);
            int64_t u = t * q / 255;
            if (u > 0) u = std::min<int64_t>(255, u + rnd.Below(16));
            out[x] = static_cast<uint8_t>(u);
        }
    }
    // Keep only the maxima of their window; of equal maxima the last in row
    // order; suppressed pixels are 0 for every later window.
    const int32_t k = SuppressionRadius(params.highlight);
    // Clearing in place makes the result depend on the scan order. With k = 5, values 200, 150,
    // 120 at columns 0, 4, 8 keep 200 and 120, since 150 is already gone when 120 is tested; in
    // the reverse order only 200 stays.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t v = map.Row(y)[x];
            if (!v) continue;
            bool keep = true;
            for (int32_t yy = std::max(0, y - k); keep && yy <= std::min(h - 1, y + k); ++yy)
                for (int32_t xx = std::max(0, x - k); xx <= std::min(w - 1, x + k); ++xx) {
                    const uint8_t o = map.Row(yy)[xx];
                    const bool later = yy > y || (yy == y && xx > x);
                    if (o > v || (o == v && later)) {
                        keep = false;
                        break;
                    }
                }
            if (!keep) map.Row(y)[x] = 0;
        }
    // Positions are scaled up and rounded down, so column 512 of 1024 becomes 3000 in a 6000-wide
    // photo. Stars are appended; Run empties the list beforehand.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (const uint8_t v = map.Row(y)[x])
                stars.push_back({static_cast<uint16_t>(static_cast<int64_t>(x) * fullW / w),
                                 static_cast<uint16_t>(static_cast<int64_t>(y) * fullH / h), v});
    return 1;
}

int CStarlight::BuildBrush(PixelBuffer8& brush) const
{
    MaskBuffer8 turned;
    if (!RotateApertureShape(*params.shape, turned, std::isfinite(params.rotation) ? params.rotation : 0.0)) return 0;
    PixelBuffer8 grey;
    if (!grey.Create(turned.width, turned.height)) return 0;
    for (int32_t y = 0; y < turned.height; ++y)
        for (int32_t x = 0; x < turned.width; ++x) {
            uint8_t* p = grey.At(x, y);
            p[0] = p[1] = p[2] = turned.Row(y)[x];
            p[3] = 255;
        }
    // The odd side gives the brush a true centre pixel at (d, d), which StampStar lays on the
    // star.
    const int32_t d = Radius(), side = 2 * d + 1;
    if (!ResizeImage8(grey, brush, side, side, 3)) return 0;
    if (params.colourful) {
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                uint8_t* p = brush.At(x, y);
                int hh, ss, ll;
                RgbToHsl8(p[2], p[1], p[0], &hh, &ss, &ll);
                const double r = std::sqrt(static_cast<double>((x - d) * (x - d) + (y - d) * (y - d)));
                // The hue passes 256 and starts again at 0.64 of the radius; at the full radius it
                // is 400 - 256 = 144.
                hh = static_cast<int>(400.0 * r / std::max(1, d)) % 256;
                int rr, gg, bb;
                // Only the lightness of the shape survives. Full lightness would be white whatever
                // the hue, so it is cut to two thirds, 255 becoming 170.
                HslToRgb8(hh, 255, ll * 2 / 3, &rr, &gg, &bb);
                p[0] = static_cast<uint8_t>(bb);
                p[1] = static_cast<uint8_t>(gg);
                p[2] = static_cast<uint8_t>(rr);
            }
    }
    return 1;
}

void CStarlight::StampStar(PixelBuffer16& layer, int32_t x, int32_t y, int32_t s, const PixelBuffer8& brush) const
{
    const PixelBuffer16& src = *Source();
    // DrawStreaks also passes neighbours of a star, which may lie outside the photo or have a
    // strength that divided down to 0.
    if (s <= 0 || x < 0 || y < 0 || x >= src.width || y >= src.height) return;
    const int32_t d = Radius();
    const uint16_t* c = src.At(x, y);
    for (int32_t yy = std::max(0, y - d); yy <= std::min(src.height - 1, y + d); ++yy)
        for (int32_t xx = std::max(0, x - d); xx <= std::min(src.width - 1, x + d); ++xx) {
            const uint8_t* b = brush.At(xx - x + d, yy - y + d);
            int64_t wgt[3];
            for (int ch = 0; ch < 3; ++ch) wgt[ch] = static_cast<int64_t>(s) * b[ch] / 100;
            if (!wgt[0] && !wgt[1] && !wgt[2]) continue;
            uint16_t* p = layer.At(xx, yy);
            // Strength 200 with a brush value of 255 weighs 510, so a source channel of 60000 adds
            // 1020. A single stamp adds at most 1419; the upper limit matters where many overlap.
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = static_cast<uint16_t>(std::clamp<int64_t>(p[ch] + c[ch] * wgt[ch] / 30000, 0, 65535));
        }
}

int CStarlight::DrawStreaks(PixelBuffer16& layer)
{
    PixelBuffer8 brush;
    if (!BuildBrush(brush)) return 0;
    // Column step, row step and divisor. A star of strength 200 is stamped again at 100 on its
    // four sides and at 50 on its corners, which thickens the streaks and softens their edges.
    static constexpr int kNear[8][3] = {{-1, 0, 2}, {0, -1, 2}, {1, 0, 2},  {0, 1, 2},
                                        {-1, -1, 4}, {1, -1, 4}, {-1, 1, 4}, {1, 1, 4}};
    for (size_t i = 0; i < stars.size(); ++i) {
        const StarPoint& p = stars[i];
        StampStar(layer, p.x, p.y, p.strength, brush);
        for (const auto& n : kNear) StampStar(layer, p.x + n[0], p.y + n[1], p.strength / n[2], brush);
        // Progress runs from 30 to just under 90, and a cancel is noticed within ten stars.
        if (i % 10 == 0) {
            if (CheckCancel()) return 0;
            SetProgress(static_cast<int32_t>(30 + 60 * static_cast<int64_t>(i) / static_cast<int64_t>(stars.size())));
        }
    }
    return 1;
}

int CStarlight::AddStreaks(const PixelBuffer16& layer)
{
    const PixelBuffer16& src = *Source();
    PixelBuffer16& dst = *Destination();
    const int64_t a = params.amount;
    const size_t w = static_cast<size_t>(src.width);
    return RunRows(this, src.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint16_t* s = src.Row(y);
            const uint16_t* l = layer.Row(y);
            uint16_t* d = dst.Row(y);
            for (size_t x = 0; x < w; ++x, s += 4, l += 4, d += 4) {
                // Amount 10 adds the layer as it is, 20 adds it twice. Each pixel depends only on
                // its own position, so source and destination may be the same image.
                for (int c = 0; c < 3; ++c)
                    d[c] = static_cast<uint16_t>(std::clamp<int64_t>(s[c] + a * l[c] / 10, 0, 65535));
                d[3] = s[3];
            }
        }
        return 1;
    }, 16, [&](int32_t first, int32_t end) {
        // Puts the source's rows into the destination unchanged; in place there is nothing to
        // copy. The single copy relies on rows following each other without gaps.
        if (&src != &dst)
            std::memcpy(dst.Row(first), src.Row(first), static_cast<size_t>(end - first) * w * PixelBuffer16::kBytesPerPixel);
        return 1;
    });
}
