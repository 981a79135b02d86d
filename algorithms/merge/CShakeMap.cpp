#include "algorithms/merge/CShakeMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

inline uint8_t Luminance(const uint8_t* bgra)
{
    return static_cast<uint8_t>((6u * bgra[1] + 3u * bgra[2] + bgra[0]) / 10u);
}

// The luminance plane of an image; false when there is no room.
bool MakeLuminancePlane(const PixelBuffer8& image, std::vector<uint8_t>& plane)
{
    try {
        plane.resize(image.count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < image.count; ++i) plane[i] = Luminance(image.pixels + i * 4);
    return true;
}

// One half-pair test: a's and b's brightness difference between their
// first and second halves must point the same way and differ by at most 16.
bool HalvesAgree(int aFirst, int aSecond, int bFirst, int bSecond)
{
    if (aFirst > aSecond + 32 && bFirst < bSecond) return false;
    if (aFirst < aSecond - 32 && bFirst > bSecond) return false;
    return std::abs((aFirst - aSecond) - (bFirst - bSecond)) <= 16;
}

// Progress of the global shift search after its k-th row of candidates.
constexpr int32_t kSearchProgress = 156;

}  // namespace

int MeanOfRect(const uint8_t* plane, int32_t width, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!plane || right <= left || bottom <= top) return 0;
    uint64_t sum = 0;
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* row = plane + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = left; x < right; ++x) sum += row[x];
    }
    const uint64_t n = static_cast<uint64_t>(right - left) * static_cast<uint64_t>(bottom - top);
    return static_cast<int>(sum / n);
}

int IsSameScene(const PixelBuffer8& a, const PixelBuffer8& b, int sizeOnly)
{
    if (a.width != b.width || a.height != b.height) return 0;
    if (sizeOnly) return 1;
    if (!a.HasPixels() || !b.HasPixels() || a.width < 2 || a.height < 2) return 0;
    std::vector<uint8_t> la, lb;
    if (!MakeLuminancePlane(a, la) || !MakeLuminancePlane(b, lb)) return 0;
    const int32_t w = a.width, h = a.height, w2 = w / 2, h2 = h / 2;
    const bool leftRight = HalvesAgree(MeanOfRect(la.data(), w, 0, 0, w2, h), MeanOfRect(la.data(), w, w2, 0, w, h),
                                       MeanOfRect(lb.data(), w, 0, 0, w2, h), MeanOfRect(lb.data(), w, w2, 0, w, h));
    const bool topBottom = HalvesAgree(MeanOfRect(la.data(), w, 0, 0, w, h2), MeanOfRect(la.data(), w, 0, h2, w, h),
                                       MeanOfRect(lb.data(), w, 0, 0, w, h2), MeanOfRect(lb.data(), w, 0, h2, w, h));
    return leftRight && topBottom ? 1 : 0;
}

int GetMeanLuminance(const PixelBuffer8& image)
{
    if (!image.HasPixels() || image.count == 0) return 0;
    uint64_t sum = 0;
    for (size_t i = 0; i < image.count; ++i) sum += Luminance(image.pixels + i * 4);
    return static_cast<int>(sum / image.count);
}

int SampleAffineBilinear(int32_t y, int32_t x, const AffineTransform& transform, const PixelBuffer16& image,
                         uint16_t out[4])
{
    if (!image.HasPixels()) return 0;
    const double* t = transform.t;
    const double X = t[0] * x + t[1] * y + t[2];
    const double Y = t[3] * x + t[4] * y + t[5];
    // Written so that a NaN counts as outside.
    if (!(X >= 0.0) || !(X < image.width - 1.0) || !(Y >= 0.0) || !(Y < image.height - 1.0)) return 0;
    const int32_t ix = static_cast<int32_t>(X);
    const int32_t iy = static_cast<int32_t>(Y);
    const uint32_t fx = static_cast<uint32_t>((X - ix) * 256.0);
    const uint32_t fy = static_cast<uint32_t>((Y - iy) * 256.0);
    const uint16_t* p00 = image.At(ix, iy);
    const uint16_t* p10 = p00 + 4;
    const uint16_t* p01 = image.At(ix, iy + 1);
    const uint16_t* p11 = p01 + 4;
    for (int c = 0; c < 3; ++c) {
        const uint32_t top = (p10[c] * fx + p00[c] * (256u - fx)) >> 8;
        const uint32_t bottom = (p11[c] * fx + p01[c] * (256u - fx)) >> 8;
        out[c] = static_cast<uint16_t>((top * (256u - fy) + bottom * fy) >> 8);
    }
    out[3] = 0;
    return 1;
}

void CShakeMap::SetShots(const PixelBuffer8* reference, const PixelBuffer8* other)
{
    SetImages(nullptr, nullptr, nullptr);
    m_reference = reference;
    m_other = other;
}

int CShakeMap::SmoothPlane(std::vector<uint8_t>& plane, int32_t w, int32_t h)
{
    // A 5 x 5 box mean, run as a row pass and a column pass, with the border
    // read as repeated.  Sensor noise would otherwise make most of the edge
    // strength, and its pattern differs from shot to shot.
    constexpr int32_t kRadius = 2, kTaps = 2 * kRadius + 1;
    std::vector<uint16_t> across;
    try {
        across.resize(plane.size());
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const size_t stride = static_cast<size_t>(w);
    if (!RunRows(this, h, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                const uint8_t* in = plane.data() + y * stride;
                uint16_t* out = across.data() + y * stride;
                for (int32_t x = 0; x < w; ++x) {
                    uint32_t sum = 0;
                    for (int32_t k = -kRadius; k <= kRadius; ++k) sum += in[std::clamp(x + k, 0, w - 1)];
                    out[x] = static_cast<uint16_t>(sum);
                }
            }
            return 1;
        }))
        return 0;
    return RunRows(this, h, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            uint8_t* out = plane.data() + y * stride;
            for (int32_t x = 0; x < w; ++x) {
                uint32_t sum = 0;
                for (int32_t k = -kRadius; k <= kRadius; ++k)
                    sum += across[static_cast<size_t>(std::clamp(y + k, 0, h - 1)) * stride + x];
                out[x] = static_cast<uint8_t>((sum + kTaps * kTaps / 2) / (kTaps * kTaps));
            }
        }
        return 1;
    });
}

int CShakeMap::MakeEdgePlane(const PixelBuffer8& image, std::vector<uint8_t>& edges)
{
    std::vector<uint8_t> lum;
    return MakePlanes(image, lum, edges);
}

int CShakeMap::MakePlanes(const PixelBuffer8& image, std::vector<uint8_t>& lum, std::vector<uint8_t>& edges)
{
    if (!MakeLuminancePlane(image, lum)) return 0;
    try {
        edges.assign(image.count, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const int32_t w = image.width, h = image.height;
    if (w < 3 || h < 3) return 1;
    if (!SmoothPlane(lum, w, h)) return 0;
    const size_t stride = static_cast<size_t>(w);
    const int made = RunRows(this, h - 2, [&](int32_t first, int32_t end) {
        for (int32_t y = first + 1; y < end + 1; ++y) {
            const uint8_t* up = lum.data() + (y - 1) * stride;
            const uint8_t* mid = lum.data() + y * stride;
            const uint8_t* down = lum.data() + (y + 1) * stride;
            uint8_t* out = edges.data() + y * stride;
            for (int32_t x = 1; x < w - 1; ++x) {
                const int above = up[x - 1] + up[x] + up[x + 1];
                const int below = down[x - 1] + down[x] + down[x + 1];
                const int left = up[x - 1] + mid[x - 1] + down[x - 1];
                const int right = up[x + 1] + mid[x + 1] + down[x + 1];
                const int e = std::max(std::abs(above - below), std::abs(left - right));
                out[x] = static_cast<uint8_t>(std::min(e, 255));
            }
        }
        return 1;
    });
    // The block matching reads a second, softer smoothing: on soft detail
    // under noise it settles the best place far more surely.
    return made && SmoothPlane(lum, w, h);
}

int CShakeMap::Run()
{
    m_transform = AffineTransform();
    m_blocks.clear();
    m_shiftX = m_shiftY = 0;
    m_status = Status::kRefused;
    if (!m_reference || !m_other || !m_reference->HasPixels() || !m_other->HasPixels()) return 0;
    if (m_reference->width < kMinimumSide || m_reference->height < kMinimumSide) return 0;
    // The searches read both planes at the same coordinates.
    if (m_other->width != m_reference->width || m_other->height != m_reference->height) return 0;
    m_width = m_reference->width;
    m_height = m_reference->height;

    m_status = Status::kStopped;
    if (!MakePlanes(*m_reference, m_refLuminance, m_refEdges) ||
        !MakePlanes(*m_other, m_otherLuminance, m_otherEdges))
        return 0;
    SetProgress(2);
    if (!FindGlobalShift()) return 0;
    LayOutBlocks();
    if (!MatchBlocks()) return 0;
    SetProgress(90);
    const int fitted = FitTransform();
    m_refEdges = {};
    m_otherEdges = {};
    m_refLuminance = {};
    m_otherLuminance = {};
    if (!fitted) {
        m_transform = AffineTransform();
        m_status = Status::kNoMatch;
        return 0;
    }
    SetProgress(100);
    m_status = Status::kAligned;
    return 1;
}

int CShakeMap::FindGlobalShift()
{
    const int32_t w = m_width, h = m_height;
    const int32_t r = std::max(w, h) * 5 / 100;
    const int32_t steps = r > 0 ? (2 * r + 3) / 4 : 0;  // values -r, -r + 4, ... below r
    if (steps == 0) return 1;
    struct RowBest {
        double average = 10000.0;
        int32_t dx = 0;
        bool found = false;
    };
    std::vector<RowBest> best(static_cast<size_t>(steps));
    const size_t stride = static_cast<size_t>(w);
    const int ok = RunRows(this, steps, [&](int32_t first, int32_t end) {
        for (int32_t k = first; k < end; ++k) {
            const int32_t dy = -r + 4 * k;
            RowBest& b = best[static_cast<size_t>(k)];
            for (int32_t dx = -r; dx < r; dx += 4) {
                const int32_t x0 = std::max(0, -dx), x1 = std::min(w, w - dx);
                const int32_t y0 = std::max(0, -dy), y1 = std::min(h, h - dy);
                uint64_t sum = 0, n = 0;
                for (int32_t y = y0; y < y1; y += 20) {
                    const uint8_t* a = m_refEdges.data() + y * stride;
                    const uint8_t* o = m_otherEdges.data() + (y + dy) * stride + dx;
                    for (int32_t x = x0; x < x1; x += 20) {
                        sum += static_cast<uint64_t>(std::abs(a[x] - o[x]));
                        ++n;
                    }
                }
                if (n == 0) continue;
                const double average = static_cast<double>(sum) / static_cast<double>(n);
                if (average < b.average) {
                    b.average = average;
                    b.dx = dx;
                    b.found = true;
                }
            }
        }
        return 1;
    });
    if (!ok) return 0;
    // The first strictly smallest average in scan order, rows of dy outer.
    double winner = 10000.0;
    for (int32_t k = 0; k < steps; ++k) {
        const RowBest& b = best[static_cast<size_t>(k)];
        if (b.found && b.average < winner) {
            winner = b.average;
            m_shiftX = b.dx;
            m_shiftY = -r + 4 * k;
        }
        SetProgress(2 + static_cast<int32_t>(static_cast<int64_t>(kSearchProgress) * k / r));
    }
    return 1;
}

namespace {

double RootMeanSquare(const std::vector<uint8_t>& plane, int32_t width, int32_t left, int32_t top, int32_t right,
                      int32_t bottom)
{
    uint64_t sum = 0;
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* row = plane.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = left; x < right; ++x) sum += static_cast<uint64_t>(row[x]) * row[x];
    }
    const uint64_t n = static_cast<uint64_t>(right - left) * static_cast<uint64_t>(bottom - top);
    return n ? std::sqrt(static_cast<double>(sum) / static_cast<double>(n)) : 0.0;
}

}  // namespace

void CShakeMap::LayOutBlocks()
{
    const int32_t w = m_width, h = m_height, dx = m_shiftX, dy = m_shiftY;
    const int32_t s = std::min(w, h) / 40;
    // The image moved by (-dx, -dy), clipped to the image, shrunk by s + 16.
    const int32_t left = std::max(0, -dx) + s + 16;
    const int32_t right = std::min(w, w - dx) - s - 16;
    const int32_t top = std::max(0, -dy) + s + 16;
    const int32_t bottom = std::min(h, h - dy) - s - 16;
    if (right <= left || bottom <= top) return;
    const int32_t stepX = (right - left) / 10, stepY = (bottom - top) / 10;
    for (int32_t i = 0; i < 10; ++i) {
        for (int32_t j = 0; j < 10; ++j) {
            Block b;
            b.column = j;
            b.row = i;
            b.left = left + j * stepX - s;
            b.top = top + i * stepY - s;
            b.right = left + j * stepX + s;
            b.bottom = top + i * stepY + s;
            if (b.left < 0 || b.top < 0 || b.right > w || b.bottom > h) continue;
            if (b.left + dx < 0 || b.top + dy < 0 || b.right + dx > w || b.bottom + dy > h) continue;
            if (RootMeanSquare(m_refEdges, w, b.left, b.top, b.right, b.bottom) < 7.0) continue;
            if (RootMeanSquare(m_otherEdges, w, b.left + dx, b.top + dy, b.right + dx, b.bottom + dy) < 7.0)
                continue;
            b.shiftX = dx;
            b.shiftY = dy;
            m_blocks.push_back(b);
        }
    }
}

int CShakeMap::MatchBlocks()
{
    // The coarse search: steps of 2 over -16 .. 14 each way.
    constexpr int32_t kCoarseReach = 16, kCoarseSteps = kCoarseReach, kDistinctReach = 4;
    const int32_t w = m_width, h = m_height;
    const size_t stride = static_cast<size_t>(w);
    // How badly the block, moved by (sx, sy), matches the other shot: one
    // less the correlation of the two smoothed luminances over every
    // `step`-th row and column, 0 for a perfect match.  The correlation
    // does not change with a brighter or darker exposure, and unlike edge
    // strength it still has a sharp best place on soft, noisy detail.
    // Negative when the moved block would leave the other image.
    auto score = [&](const Block& b, int32_t sx, int32_t sy, int32_t step) -> double {
        if (b.left + sx < 0 || b.top + sy < 0 || b.right + sx > w || b.bottom + sy > h) return -1.0;
        int64_t n = 0, sa = 0, so = 0, saa = 0, soo = 0, sao = 0;
        for (int32_t y = b.top; y < b.bottom; y += step) {
            const uint8_t* a = m_refLuminance.data() + y * stride;
            const uint8_t* o = m_otherLuminance.data() + (y + sy) * stride + sx;
            for (int32_t x = b.left; x < b.right; x += step) {
                const int64_t va = a[x], vo = o[x];
                sa += va;
                so += vo;
                saa += va * va;
                soo += vo * vo;
                sao += va * vo;
                ++n;
            }
        }
        if (n == 0) return -1.0;
        const int64_t varA = n * saa - sa * sa, varO = n * soo - so * so, cov = n * sao - sa * so;
        if (varA <= 0 || varO <= 0) return 2.0;  // a flat patch matches nothing in particular
        return 1.0 - static_cast<double>(cov) / std::sqrt(static_cast<double>(varA) * static_cast<double>(varO));
    };
    const int ok = RunRows(this, static_cast<int32_t>(m_blocks.size()), [&](int32_t first, int32_t end) {
        for (int32_t k = first; k < end; ++k) {
            Block& b = m_blocks[static_cast<size_t>(k)];
            double best = 1000000.0;
            int32_t bx = b.shiftX, by = b.shiftY;
            double coarse[kCoarseSteps][kCoarseSteps];
            for (int32_t j = 0; j < kCoarseSteps; ++j) {
                for (int32_t i = 0; i < kCoarseSteps; ++i) {
                    const int32_t u = -kCoarseReach + 2 * i, v = -kCoarseReach + 2 * j;
                    const double sc = score(b, m_shiftX + u, m_shiftY + v, 2);
                    coarse[j][i] = sc;
                    if (sc >= 0.0 && sc < best) {
                        best = sc;
                        bx = m_shiftX + u;
                        by = m_shiftY + v;
                    }
                }
            }
            // The best score among the candidates at least kDistinctReach
            // pixels away from the winner (in either direction).
            double runnerUp = 1000000.0;
            for (int32_t j = 0; j < kCoarseSteps; ++j) {
                for (int32_t i = 0; i < kCoarseSteps; ++i) {
                    const int32_t u = -kCoarseReach + 2 * i, v = -kCoarseReach + 2 * j;
                    if (std::abs(m_shiftX + u - bx) < kDistinctReach && std::abs(m_shiftY + v - by) < kDistinctReach)
                        continue;
                    if (coarse[j][i] >= 0.0) runnerUp = std::min(runnerUp, coarse[j][i]);
                }
            }
            b.runnerUp = runnerUp;
            b.coarseBest = best;
            best = 100000.0;
            int32_t fx = b.shiftX, fy = b.shiftY;
            for (int32_t y = by - 1; y <= by + 1; ++y) {
                for (int32_t x = bx - 1; x <= bx + 1; ++x) {
                    const double sc = score(b, x, y, 1);
                    if (sc >= 0.0 && sc < best) {
                        best = sc;
                        fx = x;
                        fy = y;
                    }
                }
            }
            b.shiftX = fx;
            b.shiftY = fy;
            b.mismatch = best;
        }
        return 1;
    });
    if (!ok) return 0;
    // A block that correlates this weakly at its best place holds mostly
    // noise or a pattern seen elsewhere too; its shift is no measurement.
    // A block whose best place is not clearly better than places 4 or more
    // pixels away sees one straight edge (or a repeated pattern) and
    // matches anywhere along it: its shift is no measurement either.
    constexpr double kWeakMatch = 0.5;
    constexpr double kDistinct = 1.25;
    std::erase_if(m_blocks, [&](const Block& b) {
        return !(b.mismatch <= kWeakMatch) || !(b.runnerUp > kDistinct * b.coarseBest);
    });
    return 1;
}

namespace {

// Least-squares slope of v against u; false when u does not vary.
bool Slope(const std::vector<double>& u, const std::vector<double>& v, double& slope)
{
    const double n = static_cast<double>(u.size());
    double mu = 0, mv = 0;
    for (size_t i = 0; i < u.size(); ++i) {
        mu += u[i];
        mv += v[i];
    }
    mu /= n;
    mv /= n;
    double suv = 0, suu = 0;
    for (size_t i = 0; i < u.size(); ++i) {
        suv += (u[i] - mu) * (v[i] - mv);
        suu += (u[i] - mu) * (u[i] - mu);
    }
    if (suu <= 0.0) return false;
    slope = suv / suu;
    return true;
}

}  // namespace

int CShakeMap::FitTransform()
{
    // A block whose match landed on look-alike structure (noise, a repeated
    // pattern) would pull the least-squares lines by its whole error, so
    // blocks that disagree with the fit by far more than the rest are
    // dropped and the fit is made again from the others.
    constexpr int kRounds = 4;
    constexpr double kLeastTolerance = 1.5;  // pixels: rounding to whole shifts stays inside
    for (int round = 0;; ++round) {
        if (!FitLines()) return 0;
        if (round == kRounds) return 1;
        const double* t = m_transform.t;
        std::vector<double> miss;
        miss.reserve(m_blocks.size());
        for (const Block& b : m_blocks) {
            const int32_t cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
            miss.push_back(std::hypot(t[0] * cx + t[1] * cy + t[2] - (cx + b.shiftX),
                                      t[3] * cx + t[4] * cy + t[5] - (cy + b.shiftY)));
        }
        std::vector<double> sorted = miss;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<ptrdiff_t>(sorted.size() / 2), sorted.end());
        const double limit = std::max(kLeastTolerance, 3.0 * sorted[sorted.size() / 2]);
        std::vector<Block> kept;
        kept.reserve(m_blocks.size());
        for (size_t i = 0; i < m_blocks.size(); ++i)
            if (miss[i] <= limit) kept.push_back(m_blocks[i]);
        if (kept.size() == m_blocks.size()) return 1;
        m_blocks.swap(kept);
    }
}

int CShakeMap::FitLines()
{
    if (m_blocks.empty()) return 0;
    // byColumn false: per grid row, against cx; true: per grid column, against cy.
    auto fitLines = [&](bool byColumn, double& slopeX, double& slopeY) -> bool {
        double totalX = 0, totalY = 0;
        int32_t n1 = 0;
        for (int32_t line = 0; line < 10; ++line) {
            std::vector<double> c, X, Y;
            for (const Block& b : m_blocks) {
                if ((byColumn ? b.column : b.row) != line) continue;
                const int32_t cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
                c.push_back(byColumn ? cy : cx);
                X.push_back(cx + b.shiftX);
                Y.push_back(cy + b.shiftY);
            }
            if (c.size() < 3) continue;
            double sx = 0, sy = 0;
            if (!Slope(c, X, sx) || !Slope(c, Y, sy)) continue;
            const int32_t n = static_cast<int32_t>(c.size());
            totalX += n * sx;
            totalY += n * sy;
            n1 += n;
        }
        if (n1 <= 8) return false;
        slopeX = totalX / n1;
        slopeY = totalY / n1;
        return true;
    };
    AffineTransform t;
    if (!fitLines(false, t.t[0], t.t[3]) || !fitLines(true, t.t[1], t.t[4])) return FitPlane();
    double mcx = 0, mcy = 0, mX = 0, mY = 0;
    for (const Block& b : m_blocks) {
        const int32_t cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
        mcx += cx;
        mcy += cy;
        mX += cx + b.shiftX;
        mY += cy + b.shiftY;
    }
    const double n = static_cast<double>(m_blocks.size());
    mcx /= n;
    mcy /= n;
    mX /= n;
    mY /= n;
    t.t[2] = mX - t.t[0] * mcx - t.t[1] * mcy;
    t.t[5] = mY - t.t[3] * mcx - t.t[4] * mcy;
    m_transform = t;
    return 1;
}

int CShakeMap::FitPlane()
{
    // Too few blocks share a grid row or column for the line fits (a scene
    // of a few strokes, most of whose blocks see one edge only): one least-
    // squares affine fit over every block, or the mean shift when the
    // blocks do not spread over the picture in both directions.
    constexpr size_t kLeastBlocks = 3, kLeastBlocksForAffine = 6;
    if (m_blocks.size() < kLeastBlocks) return 0;
    const double n = static_cast<double>(m_blocks.size());
    double mcx = 0, mcy = 0, mX = 0, mY = 0;
    for (const Block& b : m_blocks) {
        const int32_t cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
        mcx += cx;
        mcy += cy;
        mX += cx + b.shiftX;
        mY += cy + b.shiftY;
    }
    mcx /= n;
    mcy /= n;
    mX /= n;
    mY /= n;
    double sxx = 0, sxy = 0, syy = 0, sxX = 0, syX = 0, sxY = 0, syY = 0;
    for (const Block& b : m_blocks) {
        const double u = (b.left + b.right) / 2 - mcx, v = (b.top + b.bottom) / 2 - mcy;
        const double X = (b.left + b.right) / 2 + b.shiftX - mX, Y = (b.top + b.bottom) / 2 + b.shiftY - mY;
        sxx += u * u;
        sxy += u * v;
        syy += v * v;
        sxX += u * X;
        syX += v * X;
        sxY += u * Y;
        syY += v * Y;
    }
    AffineTransform t;
    // The blocks' spread: the smaller principal deviation must reach a
    // tenth of the picture's shorter side, or the slopes would follow the
    // blocks' rounding.
    const double det = sxx * syy - sxy * sxy;
    const double half = (sxx + syy) / 2, smaller = (half - std::sqrt(std::max(0.0, half * half - det))) / n;
    const double spread = std::min(m_width, m_height) / 10.0;
    if (m_blocks.size() >= kLeastBlocksForAffine && det > 0 && smaller >= spread * spread) {
        t.t[0] = (sxX * syy - syX * sxy) / det;
        t.t[1] = (syX * sxx - sxX * sxy) / det;
        t.t[3] = (sxY * syy - syY * sxy) / det;
        t.t[4] = (syY * sxx - sxY * sxy) / det;
    }
    t.t[2] = mX - t.t[0] * mcx - t.t[1] * mcy;
    t.t[5] = mY - t.t[3] * mcx - t.t[4] * mcy;
    m_transform = t;
    return 1;
}
