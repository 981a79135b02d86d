#include "algorithms/repair/CImageInpainting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/base/MaskOperations.h"
#include "core/pixels/Rect.h"

namespace {

constexpr int64_t kUnbounded = std::numeric_limits<int64_t>::max();

}  // namespace

InpaintGeometry CImageInpainting::Geometry(int32_t P)
{
    InpaintGeometry g;
    const int32_t raw = P / 5;
    g.margin = std::clamp(raw, 2, 8);
    // The border test must keep every tile window inside the image: a
    // margin raised to 2 for small tiles counts too.
    g.borderMargin = std::max(raw, g.margin);
    g.window = P + 2 * g.margin;
    g.scale = P < 12 ? 1 : (P <= 24 ? 2 : 3);
    return g;
}

int CImageInpainting::Feather(double sigma, const MaskBuffer8& src, MaskBuffer8& dst)
{
    CGaussBlur blur;
    blur.SetParent(this, 0, 0);
    return blur.BlurMask(sigma, &src, &dst);
}

int CImageInpainting::Run()
{
    m_tiles.clear();
    m_padded = false;
    PixelBuffer16* dst = Destination();
    if (!dst) return 0;
    if (!Source()) SetSource(dst);
    const PixelBuffer16& src = *Source();
    MaskBuffer8* mask = params.mask;
    const int32_t P = params.patchSize;
    if (!src.HasPixels() || P < 1 || P > kMaxPatchSize) return 0;
    if (!mask || !mask->HasPixels() || mask->width != src.width || mask->height != src.height) return 0;
    m_P = P;
    m_g = Geometry(P);

    Rect b;
    GetMaskBounds(&b, *mask);
    size_t count = 0;
    for (size_t i = 0; i < mask->size; ++i) count += mask->pixels[i] != 0;
    const int64_t w = src.width, h = src.height;
    if (!params.borderOnly && w * h < 3 * static_cast<int64_t>(count)) return 0;
    if (count == 0) {
        if (dst != &src && !dst->CopyFrom(src)) return 0;
        SetProgress(100);
        return 1;
    }
    // Inclusive bounds.
    const int32_t left = b.left, top = b.top, right = b.right - 1, bottom = b.bottom - 1;
    const int32_t a = m_g.borderMargin + P / 2;
    if (left < a || right > w - a || top < a || bottom > h - a) {
        if (m_nested) return 0;  // the padding always leaves room: never twice
        m_padded = true;
        return RunPadded(src, *dst, std::max(P, a));
    }
    SetProgress(1);
    if (dst != &src && !dst->CopyFrom(src)) return 0;
    const int ok = RunDirect(src, *dst);
    if (!ok) CheckCancel();  // records a cancel that ended a nested pass
    return ok && !WasCancelled() ? 1 : 0;
}

int CImageInpainting::RunPadded(const PixelBuffer16& src, PixelBuffer16& dst, int32_t pad)
{
    const int32_t w = src.width, h = src.height;
    const int32_t W = w + 2 * pad, H = h + 2 * pad;
    PixelBuffer16 big, bigOut;
    MaskBuffer8 bigMask;
    if (!big.Create(W, H) || !bigMask.Create(W, H)) return 0;
    for (size_t i = 0; i < big.count; ++i) {
        uint16_t* p = big.pixels + 4 * i;
        p[0] = p[1] = p[2] = 0;
        p[3] = 65535;
    }
    std::memset(bigMask.pixels, 0, bigMask.size);
    const size_t rowBytes = static_cast<size_t>(w) * PixelBuffer16::kBytesPerPixel;
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(big.At(pad, y + pad), src.Row(y), rowBytes);
        std::memcpy(bigMask.Row(y + pad) + pad, params.mask->Row(y), static_cast<size_t>(w));
    }
    SetProgress(10);
    CImageInpainting nested;
    nested.m_nested = true;
    nested.m_pad = pad;
    nested.params = params;
    nested.params.mask = &bigMask;
    nested.SetParent(this, 10, 100);
    nested.SetImages(&big, &bigOut, nullptr);
    const int ok = nested.Run();
    m_tiles = nested.m_tiles;
    if (params.feather) {
        // The caller's mask gets the softened centre, as on the direct path.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(params.mask->Row(y), bigMask.Row(y + pad) + pad, static_cast<size_t>(w));
    }
    // Whatever happened, the destination holds the source and any tiles
    // filled.
    if (&dst != &src && !dst.CopyFrom(src)) return 0;
    if (bigOut.width == W && bigOut.height == H)
        for (int32_t y = 0; y < h; ++y) std::memcpy(dst.Row(y), bigOut.At(pad, y + pad), rowBytes);
    return ok && !WasCancelled() ? 1 : 0;
}

int CImageInpainting::RunDirect(const PixelBuffer16& src, PixelBuffer16& dst)
{
    const int32_t w = src.width, h = src.height, P = m_P;
    const int32_t m = m_g.margin, d = m_g.window, c = m_g.scale;
    MaskBuffer8& mask = *params.mask;
    if (params.feather) {
        MaskBuffer8 soft;
        if (!Feather(m * 0.25, mask, soft)) return 0;
        std::memcpy(mask.pixels, soft.pixels, mask.size);
    }
    if (!m_hole.Create(w, h) || !m_known.Create(w, h) || !m_context.Create(w, h)) return 0;
    for (size_t i = 0; i < mask.size; ++i) {
        const bool hole = mask.pixels[i] >= 128;
        m_hole.pixels[i] = hole ? 255 : 0;
        m_known.pixels[i] = hole ? 0 : 255;
    }
    if (!Feather(m / 1.3, m_hole, m_context)) return 0;
    for (size_t i = 0; i < m_context.size; ++i)
        m_context.pixels[i] = (m_hole.pixels[i] == 0 && m_context.pixels[i] != 0) ? 255 : 0;
    ClearContextOutsidePhoto(0, 0, w, h);
    SetProgress(3);
    SetProgress(4);

    if (c > 1) {
        if (!m_small.Create(w / c, h / c)) return 0;
        Reduce(dst, 0, m_small.width, 0, m_small.height);
    }

    // The tile grid, centred on the bounds.
    Rect b;
    GetMaskBounds(&b, mask);
    const int32_t left = b.left, top = b.top, right = b.right - 1, bottom = b.bottom - 1;
    const int32_t cols = (right - left + P - 1) / P, rows = (bottom - top + P - 1) / P;
    const int32_t x0 = left - (P * cols - (right - left)) / 2;
    const int32_t y0 = top - (P * rows - (bottom - top)) / 2;
    m_tiles.clear();
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < cols; ++j) {
            InpaintTile t;
            t.left = x0 + j * P;
            t.top = y0 + i * P;
            t.right = t.left + P;
            t.bottom = t.top + P;
            m_tiles.push_back(t);
        }

    // The blend tile: full weight over the tile, ramps over the margin.
    if (!m_blend.Create(d, d)) return 0;
    std::vector<int32_t> axis(static_cast<size_t>(d));
    for (int32_t k = 0; k < d; ++k)
        axis[static_cast<size_t>(k)] = k < m ? 255 * k / m : (k <= m + P ? 255 : (d - k) * 255 / m);
    for (int32_t i = 0; i < d; ++i)
        for (int32_t j = 0; j < d; ++j)
            m_blend.Row(i)[j] = static_cast<uint8_t>(axis[static_cast<size_t>(i)] * axis[static_cast<size_t>(j)] / 255);

    // The fill of the area, over all tile windows: every window pasted
    // adds its pixels there with its blend weight (Paste).
    m_fillLeft = x0 - m;
    m_fillTop = y0 - m;
    if (!m_fill.Create(cols * P + 2 * m, rows * P + 2 * m) || !m_original.Create(m_fill.width, m_fill.height))
        return 0;
    std::memset(m_fill.pixels, 0, m_fill.size);
    if (!m_grainMean.Create(m_fill.width, m_fill.height) || !m_grainRms.Create(m_fill.width, m_fill.height)) return 0;
    std::memset(m_grainMean.pixels, 0, m_grainMean.size);
    std::memset(m_grainRms.pixels, 0, m_grainRms.size);
    for (int32_t i = 0; i < m_original.height; ++i)
        std::memcpy(m_original.Row(i), dst.At(m_fillLeft, m_fillTop + i),
                    static_cast<size_t>(m_original.width) * PixelBuffer16::kBytesPerPixel);

    SetProgress(5);
    int32_t current = SelectTile(true);
    if (params.borderOnly) {
        MaskBuffer8 soft;
        if (!Feather(8.0, mask, soft)) return 0;
        for (InpaintTile& t : m_tiles) {
            if (t.done || t.skip) continue;
            bool edge = false;
            for (int32_t y = t.top; y < t.bottom && !edge; ++y)
                for (int32_t x = t.left; x < t.right && !edge; ++x) edge = soft.Row(y)[x] >= 17 && soft.Row(y)[x] <= 249;
            t.skip = !edge;
        }
        current = SelectTile(false);
        if (current < 0) current = SelectTile(true);
    }
    int64_t counter = 0;
    const int64_t tiles = static_cast<int64_t>(m_tiles.size());
    int result = 1;
    bool unmatched = false;
    while (current >= 0) {
        InpaintTile& tile = m_tiles[static_cast<size_t>(current)];
        const Fill f = FillTile(tile, dst, mask);
        if (f == Fill::Stopped) {
            result = 0;
            break;
        }
        if (f == Fill::NoMatch) {
            // No window of the photo fits around the tile (a photo too small
            // or too thin for the tile's window): in the edge-only mode it
            // stays as it was; otherwise it is filled smoothly from around
            // it once every other tile is in.
            tile.skip = true;
            unmatched = unmatched || !params.borderOnly;
        }
        tile.done = true;
        counter += 95;
        SetProgress(static_cast<int32_t>(counter / tiles + 5));
        if (CheckCancel()) {
            result = 0;
            break;
        }
        current = SelectTile(false);
        if (current < 0) current = SelectTile(true);
    }
    bool smooth = false;
    if (result && unmatched) {
        smooth = FillSmoothly(dst, mask);
        result = smooth ? 1 : 0;
    }
    MixFilled(dst, mask);
    if (!smooth) FadeUnfilledTiles(dst, mask);
    return result;
}

void CImageInpainting::MixFilled(PixelBuffer16& dst, const MaskBuffer8& mask)
{
    // While the tiles are filled, a hole pixel holds the fill alone, so
    // that neither a later tile's matching and level nor a later source
    // window sees what the mask's soft edge keeps of the object removed
    // (passed on from tile to tile, it darkened a thin fill step by step).
    // Now each filled pixel is mixed with what was there by its mask value.
    for (int32_t fy = 0; fy < m_fill.height; ++fy)
        for (int32_t fx = 0; fx < m_fill.width; ++fx) {
            const int32_t x = fx + m_fillLeft, y = fy + m_fillTop;
            if (!m_hole.Row(y)[x] || m_fill.At(fx, fy)[3] < 255) continue;
            const int64_t mk = mask.Row(y)[x];
            const uint16_t* o = m_original.At(fx, fy);
            uint16_t* p = dst.At(x, y);
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint16_t>((mk * FillValue(fx, fy, k) + (255 - mk) * int64_t(o[k])) / 255);
        }
}

int CImageInpainting::FillSmoothly(PixelBuffer16& dst, const MaskBuffer8& mask)
{
    // The hole pixels no window covers in full: each becomes the mean of
    // its four neighbours (a membrane stretched over the area from the
    // pixels around it, known or filled), solved by over-relaxed sweeps.
    // The padding is no neighbour: the membrane meets the photo's edge
    // flat.  A pixel partly covered takes the windows by their weight.
    const int32_t fw = m_fill.width, fh = m_fill.height;
    std::vector<int32_t> index(static_cast<size_t>(fw) * fh, -1);
    struct Node {
        int32_t x, y;
        int32_t next[4];  // the unknown neighbours' nodes, -1 for none
        double fixed[3];  // the sum of the known neighbours
        int32_t neighbours;
    };
    std::vector<Node> nodes;
    const auto unknown = [&](int32_t x, int32_t y) {
        const int32_t fx = x - m_fillLeft, fy = y - m_fillTop;
        return fx >= 0 && fy >= 0 && fx < fw && fy < fh && InPhoto(x, y) && m_hole.Row(y)[x] &&
               m_fill.At(fx, fy)[3] < 255;
    };
    for (int32_t fy = 0; fy < fh; ++fy)
        for (int32_t fx = 0; fx < fw; ++fx)
            if (unknown(fx + m_fillLeft, fy + m_fillTop)) {
                index[static_cast<size_t>(fy) * fw + fx] = static_cast<int32_t>(nodes.size());
                nodes.push_back({fx + m_fillLeft, fy + m_fillTop, {-1, -1, -1, -1}, {0, 0, 0}, 0});
            }
    if (nodes.empty()) return 1;
    constexpr int32_t kStep[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    std::vector<double> value(nodes.size() * 3, 0.0);
    double start[3] = {0, 0, 0};
    int64_t known = 0;
    for (Node& node : nodes)
        for (int n = 0; n < 4; ++n) {
            const int32_t x = node.x + kStep[n][0], y = node.y + kStep[n][1];
            if (x < 0 || y < 0 || x >= dst.width || y >= dst.height || !InPhoto(x, y)) continue;
            ++node.neighbours;
            if (unknown(x, y)) {
                node.next[n] = index[static_cast<size_t>(y - m_fillTop) * fw + (x - m_fillLeft)];
                continue;
            }
            // A filled hole pixel counts with its fill, not with what the
            // mask's soft edge leaves of the object removed.
            const int32_t fx = x - m_fillLeft, fy = y - m_fillTop;
            const bool filled = m_hole.Row(y)[x] && fx >= 0 && fy >= 0 && fx < fw && fy < fh;
            for (int k = 0; k < 3; ++k) {
                const double v = filled ? FillValue(fx, fy, k) : dst.At(x, y)[k];
                node.fixed[k] += v;
                start[k] += v;
            }
            ++known;
        }
    // Nothing around to fill from (the whole photo is the area): as it was.
    if (known == 0) return 1;
    // A first guess from the edge inwards: each pixel the mean of its
    // neighbours known or guessed before it, in rings from the pixels
    // around the area (the mean of those for any left over).
    std::vector<char> guessed(nodes.size(), 0);
    std::vector<size_t> ring, next;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].neighbours > 0 && std::any_of(nodes[i].next, nodes[i].next + 4, [&](int32_t n) { return n < 0; }))
            ring.push_back(i);
    while (!ring.empty()) {
        next.clear();
        for (const size_t i : ring) {
            if (guessed[i]) continue;
            const Node& node = nodes[i];
            double sum[3] = {node.fixed[0], node.fixed[1], node.fixed[2]};
            int32_t count = node.neighbours;
            for (const int32_t n : node.next)
                if (n >= 0) {
                    if (guessed[static_cast<size_t>(n)])
                        for (int k = 0; k < 3; ++k) sum[k] += value[3 * static_cast<size_t>(n) + k];
                    else
                        --count;
                }
            if (count <= 0) continue;
            for (int k = 0; k < 3; ++k) value[3 * i + k] = sum[k] / count;
            guessed[i] = 1;
            for (const int32_t n : node.next)
                if (n >= 0 && !guessed[static_cast<size_t>(n)]) next.push_back(static_cast<size_t>(n));
        }
        ring.swap(next);
    }
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!guessed[i])
            for (int k = 0; k < 3; ++k) value[3 * i + k] = start[k] / static_cast<double>(known);
    // Then over-relaxed sweeps until nothing moves by a quarter level, at
    // most about 400 million pixel steps however large the area.
    constexpr double kOver = 1.9;
    const int64_t sweeps = std::clamp<int64_t>(400000000 / static_cast<int64_t>(nodes.size()), 200, 20000);
    for (int64_t sweep = 0; sweep < sweeps; ++sweep) {
        double change = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            const Node& node = nodes[i];
            if (node.neighbours == 0) continue;
            for (int k = 0; k < 3; ++k) {
                double sum = node.fixed[k];
                for (int n = 0; n < 4; ++n)
                    if (node.next[n] >= 0) sum += value[3 * static_cast<size_t>(node.next[n]) + k];
                double& v = value[3 * i + k];
                const double step = kOver * (sum / node.neighbours - v);
                v += step;
                change = std::max(change, std::abs(step));
            }
        }
        if (change < 0.25) break;
        if (sweep % 256 == 255 && CheckCancel()) return 0;
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        const int32_t fx = node.x - m_fillLeft, fy = node.y - m_fillTop;
        const int64_t weight = m_fill.At(fx, fy)[3];
        const int64_t mk = mask.Row(node.y)[node.x];
        const uint16_t* o = m_original.At(fx, fy);
        uint16_t* p = dst.At(node.x, node.y);
        for (int k = 0; k < 3; ++k) {
            const int64_t smooth = std::clamp<int64_t>(std::llround(value[3 * i + k]), 0, 65535);
            const int64_t filled = weight ? (weight * FillValue(fx, fy, k) + (255 - weight) * smooth) / 255 : smooth;
            p[k] = static_cast<uint16_t>((mk * filled + (255 - mk) * int64_t(o[k])) / 255);
        }
    }
    return 1;
}

void CImageInpainting::FadeUnfilledTiles(PixelBuffer16& dst, const MaskBuffer8& mask)
{
    // Pixels of a tile that was never pasted (skipped, or left by a cancel
    // or failure) hold only the edges of their neighbours' windows, at less
    // than full weight: they fade from the fill into what was there.
    for (const InpaintTile& t : m_tiles) {
        if (t.done && !t.skip) continue;
        for (int32_t y = t.top; y < t.bottom; ++y) {
            const uint16_t* f = m_fill.At(t.left - m_fillLeft, y - m_fillTop);
            const uint16_t* o = m_original.At(t.left - m_fillLeft, y - m_fillTop);
            const uint8_t* mk = mask.Row(y);
            for (int32_t x = t.left; x < t.right; ++x, f += 4, o += 4) {
                const int64_t weight = f[3];
                if (weight == 0 || weight >= 255 || !m_hole.Row(y)[x]) continue;
                const int64_t w = weight * mk[x];  // out of 255 * 255
                uint16_t* p = dst.At(x, y);
                for (int k = 0; k < 3; ++k)
                    p[k] = static_cast<uint16_t>((w * FillValue(x - m_fillLeft, y - m_fillTop, k) + (65025 - w) * o[k]) / 65025);
            }
        }
    }
}

uint16_t CImageInpainting::FillValue(int32_t fx, int32_t fy, int k) const
{
    // The mean level of the windows over the pixel, and their grain: the
    // root mean square of their fine detail, signed as its mean.
    const int32_t level = m_fill.At(fx, fy)[k];
    const int32_t mean = int32_t(m_grainMean.At(fx, fy)[k]) - 32768;
    const int32_t rms = m_grainRms.At(fx, fy)[k];
    return static_cast<uint16_t>(std::clamp(level + (mean >= 0 ? rms : -rms), 0, 65535));
}

int CImageInpainting::SelectTile(bool recount)
{
    const int32_t m = m_g.margin;
    int32_t best = -1;
    int64_t bestPriority = 0;
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        InpaintTile& t = m_tiles[i];
        if (t.done) continue;
        if (recount) {
            int64_t n = 0;
            bool open = false;
            for (int32_t y = t.top - m; y < t.bottom + m; ++y) {
                const uint8_t* ctx = m_context.Row(y);
                const uint8_t* kn = m_known.Row(y);
                for (int32_t x = t.left - m; x < t.right + m; ++x) {
                    n += ctx[x] != 0;
                    open = open || kn[x] == 0;
                }
            }
            t.priority = open ? n : 0;
            if (!open) {
                t.done = true;
                continue;
            }
        }
        if (t.skip) continue;
        if (t.priority > bestPriority) {
            bestPriority = t.priority;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

void CImageInpainting::Reduce(const PixelBuffer16& dst, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    const int32_t c = m_g.scale;
    const int64_t n = static_cast<int64_t>(c) * c;
    for (int32_t y = y0; y < y1; ++y) {
        uint16_t* out = m_small.Row(y);
        for (int32_t x = x0; x < x1; ++x) {
            int64_t sum[4] = {0, 0, 0, 0};
            for (int32_t i = 0; i < c; ++i) {
                const uint16_t* p = dst.At(x * c, y * c + i);
                for (int32_t j = 0; j < c; ++j, p += 4)
                    for (int k = 0; k < 4; ++k) sum[k] += p[k];
            }
            for (int k = 0; k < 4; ++k) out[4 * x + k] = static_cast<uint16_t>(sum[k] / n);
        }
    }
}

bool CImageInpainting::InPhoto(int32_t x, int32_t y) const
{
    return x >= m_pad && y >= m_pad && x < m_known.width - m_pad && y < m_known.height - m_pad;
}

void CImageInpainting::ClearContextOutsidePhoto(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // The padding is black: as context it would make a tile at the edge
    // look for windows with black in the same place, and its level would
    // pull the level shift down.
    if (m_pad == 0) return;
    const int32_t inLeft = m_pad, inRight = m_context.width - m_pad;
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* row = m_context.Row(y);
        if (y < m_pad || y >= m_context.height - m_pad) {
            std::memset(row + x0, 0, static_cast<size_t>(x1 - x0));
            continue;
        }
        for (int32_t x = x0; x < std::min(x1, inLeft); ++x) row[x] = 0;
        for (int32_t x = std::max(x0, inRight); x < x1; ++x) row[x] = 0;
    }
}

bool CImageInpainting::Valid(int32_t x, int32_t y) const
{
    const int32_t d = m_g.window, W = m_sumWidth;
    const int32_t ax = x - m_sumLeft, ay = y - m_sumTop;
    const auto at = [&](int32_t i, int32_t j) { return m_unknownSum[static_cast<size_t>(j) * (W + 1) + i]; };
    return at(ax + d, ay + d) - at(ax, ay + d) - at(ax + d, ay) + at(ax, ay) == 0;
}

namespace {

// Over the listed pixels of a window buffer: the sum of (|dB| + |dG| +
// |dR|) / 100 against the image at (x, y); kUnbounded once above the bound.
int64_t WindowDistance(const std::vector<int32_t>& listed, const PixelBuffer16& window, const PixelBuffer16& image,
                       int32_t x, int32_t y, int64_t bound)
{
    const int32_t width = window.width;
    int64_t sum = 0;
    for (int32_t at : listed) {
        const int32_t i = at / width, j = at % width;
        const uint16_t* a = window.At(j, i);
        const uint16_t* p = image.At(x + j, y + i);
        sum += (std::abs(a[0] - p[0]) + std::abs(a[1] - p[1]) + std::abs(a[2] - p[2])) / 100;
        if (sum > bound) return kUnbounded;
    }
    return sum;
}

}  // namespace

int64_t CImageInpainting::Distance(const PixelBuffer16& dst, int32_t x, int32_t y, int64_t bound) const
{
    return WindowDistance(m_contextAt, m_window, dst, x, y, bound);
}

int64_t CImageInpainting::ReducedDistance(int32_t x, int32_t y, int64_t bound) const
{
    return WindowDistance(m_contextSmallAt, m_windowSmall, m_small, x / m_g.scale, y / m_g.scale, bound);
}

int CImageInpainting::Search(const PixelBuffer16& dst, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t step,
                             bool reduced, Match& best)
{
    if (x1 <= x0 || y1 <= y0) return 1;
    const int32_t rows = (y1 - y0 + step - 1) / step;
    std::vector<Match> found(static_cast<size_t>(rows));
    const int ok = RunRows(this, rows, [&](int32_t first, int32_t end) {
        Match local;
        int64_t bound = kUnbounded;
        for (int32_t r = first; r < end; ++r) {
            const int32_t y = y0 + r * step;
            for (int32_t x = x0; x < x1; x += step) {
                if (!Valid(x, y)) continue;
                const int64_t dist = reduced ? ReducedDistance(x, y, bound) : Distance(dst, x, y, bound);
                if (dist == kUnbounded || (local.distance >= 0 && dist >= local.distance)) continue;
                local = {dist, x, y};
                bound = dist;
            }
        }
        found[static_cast<size_t>(first)] = local;
        return 1;
    });
    if (!ok) return 0;
    // Chunks in scan order: the first strictly smallest wins.
    for (const Match& f : found)
        if (f.distance >= 0 && (best.distance < 0 || f.distance < best.distance)) best = f;
    return 1;
}

int CImageInpainting::SearchAround(const PixelBuffer16& dst, const InpaintTile& tile, int32_t reach, Match& best)
{
    const int32_t w = dst.width, h = dst.height, d = m_g.window, c = m_g.scale;
    const int32_t sx0 = std::max(0, tile.left - reach), sx1 = std::min(w, tile.right + reach) - d;
    const int32_t sy0 = std::max(0, tile.top - reach), sy1 = std::min(h, tile.bottom + reach) - d;
    if (sx1 <= sx0 || sy1 <= sy0) return 1;
    m_sumLeft = std::max(0, sx0 - c);
    m_sumTop = std::max(0, sy0 - c);
    m_sumWidth = std::min(w - d, sx1 + c) - m_sumLeft + d;
    const int32_t sumHeight = std::min(h - d, sy1 + c) - m_sumTop + d;
    try {
        m_unknownSum.assign(static_cast<size_t>(m_sumWidth + 1) * (sumHeight + 1), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The padding counts as unknown: a window reaching into it is never a
    // source, or its black part would be pasted into the hole wherever its
    // photo part matches the tile's surroundings.
    for (int32_t j = 0; j < sumHeight; ++j) {
        const uint8_t* kn = m_known.Row(m_sumTop + j) + m_sumLeft;
        int32_t run = 0;
        int32_t* above = &m_unknownSum[static_cast<size_t>(j) * (m_sumWidth + 1)];
        int32_t* row = above + m_sumWidth + 1;
        for (int32_t i = 0; i < m_sumWidth; ++i) {
            run += kn[i] == 0 || !InPhoto(m_sumLeft + i, m_sumTop + j);
            row[i + 1] = above[i + 1] + run;
        }
    }
    return Search(dst, sx0, sx1, sy0, sy1, c, c > 1, best);
}

CImageInpainting::Fill CImageInpainting::FillTile(InpaintTile& tile, PixelBuffer16& dst, const MaskBuffer8& mask)
{
    const int32_t w = dst.width, h = dst.height, P = m_P;
    const int32_t m = m_g.margin, d = m_g.window, c = m_g.scale;
    const int32_t wl = tile.left - m, wt = tile.top - m;

    // The tile's surroundings, context pixels marked 255 and hole pixels
    // 128 in the alpha slot.
    if (!m_window.Create(d, d)) return Fill::Stopped;
    m_contextAt.clear();
    for (int32_t i = 0; i < d; ++i) {
        std::memcpy(m_window.Row(i), dst.At(wl, wt + i), static_cast<size_t>(d) * PixelBuffer16::kBytesPerPixel);
        uint16_t* p = m_window.Row(i);
        const uint8_t* ctx = m_context.Row(wt + i) + wl;
        const uint8_t* kn = m_known.Row(wt + i) + wl;
        for (int32_t j = 0; j < d; ++j) {
            if (ctx[j])
                p[4 * j + 3] = 255;
            else if (!kn[j])
                p[4 * j + 3] = 128;
            if (p[4 * j + 3] == 255) m_contextAt.push_back(i * d + j);
        }
    }
    if (c > 1) {
        CImageSize resize;
        resize.SetParent(this, 0, 0);
        if (!resize.ResizeBilinear(&m_window, &m_windowSmall, d / c, d / c)) return Fill::Stopped;
        m_contextSmallAt.clear();
        for (int32_t i = 0; i < m_windowSmall.height; ++i)
            for (int32_t j = 0; j < m_windowSmall.width; ++j)
                if (m_windowSmall.At(j, i)[3] == 255) m_contextSmallAt.push_back(i * m_windowSmall.width + j);
    }

    // A tile at the photo's edge may find no window wholly in the photo
    // within its reach (a spot filling a corner): it searches twice as far,
    // up to the whole photo.
    int32_t reach = std::clamp(params.searchReach, 4, 16) * P;
    Match best;
    for (;;) {
        if (!SearchAround(dst, tile, reach, best)) return Fill::Stopped;
        const bool everywhere = tile.left - reach <= 0 && tile.top - reach <= 0 && tile.right + reach >= w &&
                                tile.bottom + reach >= h;
        if (best.distance >= 0 || m_pad == 0 || everywhere) break;
        reach *= 2;
    }
    if (best.distance < 0) return Fill::NoMatch;
    Match fine;
    const int32_t fx0 = std::max(0, best.x - c), fx1 = std::min(best.x + c + 1, w - d);
    const int32_t fy0 = std::max(0, best.y - c), fy1 = std::min(best.y + c + 1, h - d);
    if (!Search(dst, fx0, fx1, fy0, fy1, 1, false, fine)) return Fill::Stopped;
    if (fine.distance >= 0) best = fine;

    Paste(dst, mask, wl, wt, best.x, best.y);
    ClearContextOutsidePhoto(wl, wt, wl + d, wt + d);
    if (c > 1) {
        const int32_t rx0 = std::max(0, wl / c - 1), rx1 = std::min(m_small.width, (wl + d) / c + 2);
        const int32_t ry0 = std::max(0, wt / c - 1), ry1 = std::min(m_small.height, (wt + d) / c + 2);
        Reduce(dst, rx0, rx1, ry0, ry1);
    }
    return Fill::Filled;
}

void CImageInpainting::LevelShift(const PixelBuffer16& from, std::vector<int32_t>& shift) const
{
    const int32_t d = m_g.window;
    shift.assign(static_cast<size_t>(d) * d * 3, 0);
    if (m_contextAt.empty()) return;
    // The differences between the tile's known surroundings and the same
    // pixels around the source window, each the mean over the context
    // pixels within kSmooth of it (so grain is not taken for a change of
    // level), from tables of sums over the window.
    constexpr int32_t kSmooth = 4;
    const size_t stride = static_cast<size_t>(d) + 1;
    std::vector<int64_t> sum(stride * stride);
    std::vector<int32_t> count(stride * stride);
    std::vector<double> smooth(m_contextAt.size());
    const double half = d / 2.0, centre = (d - 1) / 2.0;
    for (int k = 0; k < 3; ++k) {
        for (int32_t i = 0; i < d; ++i) {
            int64_t runSum = 0;
            int32_t runCount = 0;
            for (int32_t j = 0; j < d; ++j) {
                const uint16_t* t = m_window.At(j, i);
                if (t[3] == 255) {
                    runSum += int32_t(t[k]) - int32_t(from.At(j, i)[k]);
                    ++runCount;
                }
                const size_t at = (static_cast<size_t>(i) + 1) * stride + j + 1;
                sum[at] = sum[at - stride] + runSum;
                count[at] = count[at - stride] + runCount;
            }
        }
        // The plane through the smoothed differences: least squares for its
        // slopes, held back (ridge) where the context spans little of an
        // axis (one side of the tile only), so that a slope is never
        // extrapolated from a thin strip.
        double su = 0, sv = 0, suu = 0, svv = 0, suv = 0, sd = 0, sud = 0, svd = 0;
        double lo = 1e9, hi = -1e9;
        const size_t n = m_contextAt.size();
        for (size_t q = 0; q < n; ++q) {
            const int32_t at = m_contextAt[q];
            const int32_t i = at / d, j = at % d;
            const int32_t i0 = std::max(0, i - kSmooth), i1 = std::min(d, i + kSmooth + 1);
            const int32_t j0 = std::max(0, j - kSmooth), j1 = std::min(d, j + kSmooth + 1);
            const auto box = [&](const auto& table) {
                return table[i1 * stride + j1] - table[i0 * stride + j1] - table[i1 * stride + j0] + table[i0 * stride + j0];
            };
            const double v = static_cast<double>(box(sum)) / box(count);
            smooth[q] = v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            const double x = (j - centre) / half, y = (i - centre) / half;
            su += x, sv += y, suu += x * x, svv += y * y, suv += x * y;
            sd += v, sud += x * v, svd += y * v;
        }
        const double N = static_cast<double>(n);
        // A full ring holds about 0.6 N in each centred sum of squares; a
        // strip along one side a few hundredths.
        constexpr double kRidge = 0.1;
        // Centred sums: the slopes do not depend on the level.
        const double cuu = suu - su * su / N + kRidge * N, cvv = svv - sv * sv / N + kRidge * N, cuv = suv - su * sv / N;
        const double cud = sud - su * sd / N, cvd = svd - sv * sd / N;
        const double det = cuu * cvv - cuv * cuv;
        double bu = 0, bv = 0;
        if (det > 0) {
            bu = (cud * cvv - cvd * cuv) / det;
            bv = (cvd * cuu - cud * cuv) / det;
        }
        // Its level: the median of what the slopes leave, robust to a few
        // context pixels that differ for their own reasons.
        std::vector<double> rest(n);
        for (size_t q = 0; q < n; ++q) {
            const int32_t at = m_contextAt[q];
            rest[q] = smooth[q] - bu * ((at % d - centre) / half) - bv * ((at / d - centre) / half);
        }
        const auto mid = rest.begin() + static_cast<std::ptrdiff_t>(n / 2);
        std::nth_element(rest.begin(), mid, rest.end());
        const double level = *mid;
        // How much the differences scatter about the plane: a texture whose
        // parts differ in level (bricks of their own shades) scatters them
        // widely and gets little or no shift; a shading moves them alike
        // and gets it whole.
        for (double& r : rest) r = std::abs(r - level);
        std::nth_element(rest.begin(), mid, rest.end());
        const double spread = *mid;
        // The plane over the window, never beyond the differences seen.
        for (int32_t i = 0; i < d; ++i)
            for (int32_t j = 0; j < d; ++j) {
                double v = std::clamp(level + bu * ((j - centre) / half) + bv * ((i - centre) / half), lo, hi);
                v = v > 0 ? std::max(0.0, v - spread / 2) : std::min(0.0, v + spread / 2);
                shift[(static_cast<size_t>(i) * d + j) * 3 + k] = static_cast<int32_t>(std::lround(v));
            }
    }
}

void CImageInpainting::Paste(PixelBuffer16& dst, const MaskBuffer8& mask, int32_t tx, int32_t ty, int32_t sx,
                             int32_t sy)
{
    const int32_t d = m_g.window;
    // The source window as it was: the paste may overlap it.
    PixelBuffer16 from;
    if (!from.Create(d, d)) return;
    for (int32_t i = 0; i < d; ++i)
        std::memcpy(from.Row(i), dst.At(sx, sy + i), static_cast<size_t>(d) * PixelBuffer16::kBytesPerPixel);
    // Its level: the mean of the 5 x 5 pixels around each (within the
    // window); the rest is its grain and fine detail.
    PixelBuffer16 level;
    if (!level.Create(d, d)) return;
    for (int32_t i = 0; i < d; ++i)
        for (int32_t j = 0; j < d; ++j)
            for (int k = 0; k < 3; ++k) {
                int64_t sum = 0, n = 0;
                for (int32_t a = std::max(0, i - 2); a <= std::min(d - 1, i + 2); ++a)
                    for (int32_t b = std::max(0, j - 2); b <= std::min(d - 1, j + 2); ++b, ++n) sum += from.At(b, a)[k];
                level.At(j, i)[k] = static_cast<uint16_t>((sum + n / 2) / n);
            }
    // The copied texture takes the level of the place it goes to
    // (LevelShift): a shift per pixel and channel added to every pixel
    // pasted, within 0..65535.
    std::vector<int32_t> shift;
    LevelShift(from, shift);
    // A hole pixel holds the mean of every window pasted over it so far,
    // weighted by the blend tile (mixed with what was there by its mask
    // value only once every tile is in: MixFilled).  The mean is taken of the windows' levels; their grain is
    // carried at its own strength: the weighted root mean square of their
    // detail, with the sign of its weighted mean.  A plain mean of two
    // windows' independent grain would be up to 1.4 times weaker, and the
    // overlaps would show as a grid of smooth bands on a grainy photo; one
    // window alone, or windows alike, give their own pixels back.  Where
    // two tiles' windows overlap, each one's margin fades into the other's
    // tile, so two tiles meet in a soft overlap instead of
    // the later window's edge laid over the earlier tile.  Before its own
    // tile comes, a hole pixel holds only the margins of its neighbours'
    // windows, texture that carries theirs on, never part of what the fill
    // removes: it counts as known, for the matching of its tile and as
    // part of a later source window.  A known pixel (mask under 128) takes
    // the window by the blend weight times its mask value over what it
    // holds.
    for (int32_t i = 0; i < d; ++i) {
        const uint8_t* blend = m_blend.Row(i);
        const uint8_t* mk = mask.Row(ty + i) + tx;
        const uint8_t* hole = m_hole.Row(ty + i) + tx;
        uint8_t* kn = m_known.Row(ty + i) + tx;
        uint8_t* ctx = m_context.Row(ty + i) + tx;
        uint16_t* t = dst.At(tx, ty + i);
        uint16_t* f = m_fill.At(tx - m_fillLeft, ty + i - m_fillTop);
        const uint16_t* s = from.Row(i);
        for (int32_t j = 0; j < d; ++j, t += 4, s += 4, f += 4) {
            const int32_t b = blend[j];
            if (hole[j]) {
                if (b == 0) continue;
                const int64_t before = f[3], after = before + b;
                const int32_t fx = tx + j - m_fillLeft, fy = ty + i - m_fillTop;
                uint16_t* gm = m_grainMean.At(fx, fy);
                uint16_t* gr = m_grainRms.At(fx, fy);
                const uint16_t* l = level.At(j, i);
                const int32_t* offset = &shift[(static_cast<size_t>(i) * d + j) * 3];
                for (int k = 0; k < 3; ++k) {
                    const int64_t v = std::clamp(int32_t(s[k]) + offset[k], 0, 65535);
                    const int64_t lv = std::clamp(int32_t(l[k]) + offset[k], 0, 65535);
                    const int64_t hv = std::clamp<int64_t>(v - lv, -32767, 32767);
                    f[k] = static_cast<uint16_t>((before * f[k] + b * lv + after / 2) / after);
                    const int64_t gmean = int64_t(gm[k]) - 32768;
                    gm[k] = static_cast<uint16_t>(32768 + (before * gmean + b * hv + (hv >= 0 ? after / 2 : -(after / 2))) / after);
                    const double ms = (double(before) * gr[k] * gr[k] + double(b) * double(hv * hv)) / double(after);
                    gr[k] = static_cast<uint16_t>(std::min(65535.0, std::floor(std::sqrt(ms) + 0.5)));
                    t[k] = FillValue(fx, fy, k);
                }
                f[3] = static_cast<uint16_t>(after);
            } else {
                const int32_t wgt = b * mk[j] / 255;
                if (wgt <= 0) continue;
                const int32_t* offset = &shift[(static_cast<size_t>(i) * d + j) * 3];
                for (int k = 0; k < 3; ++k) {
                    const int32_t v = std::clamp(int32_t(s[k]) + offset[k], 0, 65535);
                    t[k] = static_cast<uint16_t>((wgt * v + (255 - wgt) * int32_t(t[k])) / 255);
                }
            }
            kn[j] = 255;
            ctx[j] = 255;
        }
    }
}

int32_t EstimatePatchSize(const MaskBuffer8& mask)
{
    if (!mask.HasPixels()) return 8;
    MaskBuffer8 solid, blurred;
    if (!solid.Create(mask.width, mask.height)) return 8;
    for (size_t i = 0; i < mask.size; ++i) solid.pixels[i] = mask.pixels[i] >= 128 ? 255 : 0;
    CGaussBlur blur;
    // 1 when the area still holds a value above 229 at sigma s (thick),
    // 0 when it blurred away, -1 when the blur failed.
    const auto thick = [&](int32_t s) -> int {
        if (!blur.BlurMask(s, &solid, &blurred)) return -1;
        for (size_t i = 0; i < blurred.size; ++i)
            if (blurred.pixels[i] > 229) return 1;
        return 0;
    };
    int32_t s = 8;
    for (; s < 64; s *= 2) {
        const int t = thick(s);
        if (t < 0) return s;
        if (t == 0) break;
    }
    if (s == 8) return 8;
    int32_t lo = s / 2, hi = s;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        const int t = thick(mid);
        if (t < 0) return mid;
        (t ? lo : hi) = mid;
    }
    return lo;
}
