#include "algorithms/frequency/CAntiShakeBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "algorithms/geometry/CImageSize.h"
#include "algorithms/frequency/FrequencyWindow.h"
#include "algorithms/colour/ToneColorCommon.h"
#include "core/pixels/PixelBuffer16.h"

namespace {

// The grey image of the source at w x h: the area average (a copy at full
// size), then the 8-bit grey mask.  The reduction reports into [low, high]
// of the run's progress and follows its cancel.
int GreyAt(CAlgorithm* parent, const PixelBuffer16& src, int32_t w, int32_t h, int32_t low, int32_t high, MaskBuffer8& grey)
{
    if (w == src.width && h == src.height) return src.ToGrayMask(&grey);
    if (w < 1 || h < 1) return 0;
    PixelBuffer16 reduced;
    CImageSize resizer;
    resizer.SetParent(parent, low, high);
    if (!resizer.ResizeAreaAverage(&src, &reduced, w, h)) return 0;
    return reduced.ToGrayMask(&grey);
}

inline int32_t G(const MaskBuffer8& g, int32_t x, int32_t y) { return g.pixels[static_cast<size_t>(y) * g.width + x]; }

}  // namespace

void CAntiShakeBlur::FindSpots(const MaskBuffer8& g)
{
    m_spots.clear();
    const int32_t w = g.width, h = g.height;
    if (!g.HasPixels() || w < 3 || h < 3) return;
    std::vector<std::vector<ShakeSpot>> found(static_cast<size_t>(h));
    RunRows(this, h - 2, [&](int32_t first, int32_t end) {
        for (int32_t r = first + 1; r < end + 1; ++r)
            for (int32_t c = 1; c <= w - 2; ++c) {
                int32_t e = 0, d = 255, s = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t v = G(g, c + dx, r + dy);
                        e = std::max(e, v);
                        d = std::min(d, v);
                        s += v;
                    }
                if (e - d < (s / 9) * 80 / 512 + 10) continue;
                const int32_t lo = (5 * d + 3 * e) / 8, hi = (3 * d + 5 * e) / 8;
                const int32_t v = G(g, c, r);
                if (v >= lo && v <= hi) continue;
                const bool bright = v > hi;
                int32_t opposite = 0;
                bool clear = true;
                for (int32_t dy = -1; dy <= 1 && clear; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        if (!dx && !dy) continue;
                        const int32_t n = G(g, c + dx, r + dy);
                        if (n >= lo && n <= hi) {
                            clear = false;
                            break;
                        }
                        opposite += bright ? n < lo : n > hi;
                    }
                if (clear && opposite > 4) found[static_cast<size_t>(r)].push_back({6 * c + 3, 6 * r + 3, static_cast<uint8_t>(bright)});
            }
        return 1;
    }, 8);
    for (const auto& row : found) m_spots.insert(m_spots.end(), row.begin(), row.end());
}

void CAntiShakeBlur::RefineSpots(const MaskBuffer8& g, int32_t fullWidth, int32_t fullHeight)
{
    const int32_t w2 = g.width, h2 = g.height;
    std::vector<ShakeSpot> refined(m_spots.size());
    std::vector<uint8_t> kept(m_spots.size(), 0);
    if (g.HasPixels())
        RunRows(this, static_cast<int32_t>(m_spots.size()), [&](int32_t first, int32_t end) {
            for (int32_t i = first; i < end; ++i) {
                const int32_t f = m_spots[i].x / 2, e = m_spots[i].y / 2;
                const int32_t c0 = f < 8 ? 2 : f - 6, c1 = std::min(w2 - 2, f + 6);
                const int32_t r0 = e < 8 ? 2 : e - 6, r1 = std::min(h2 - 2, e + 6);
                int64_t best = 0;
                ShakeSpot spot;
                for (int32_t r = r0; r < r1; ++r)
                    for (int32_t c = c0; c < c1; ++c) {
                        int32_t s[9], k = 0;
                        for (int32_t dy = -2; dy <= 2; dy += 2)
                            for (int32_t dx = -2; dx <= 2; dx += 2) s[k++] = G(g, c + dx, r + dy);
                        const int32_t E = *std::max_element(s, s + 9), F = *std::min_element(s, s + 9);
                        if (E - F <= 79) continue;
                        const int32_t m = (E + F) >> 1;
                        const bool bright = s[4] > m;
                        int32_t other = 0;
                        for (int32_t j = 0; j < 9; ++j)
                            if (j != 4) other += bright ? s[j] < m : s[j] >= m;
                        const int64_t score = other < 3 ? 0 : static_cast<int64_t>(E - F) * other;
                        if (score > best) {
                            best = score;
                            spot = {2 * c + 1, 2 * r + 1, static_cast<uint8_t>(bright)};
                        }
                    }
                if (best > 0 && spot.x > 26 && spot.x < fullWidth - 26 && spot.y > 26 && spot.y < fullHeight - 26) {
                    refined[i] = spot;
                    kept[i] = 1;
                }
            }
            return 1;
        }, 4);
    std::vector<ShakeSpot> out;
    for (size_t i = 0; i < refined.size(); ++i)
        if (kept[i]) out.push_back(refined[i]);
    m_spots = std::move(out);
}

int CAntiShakeBlur::BuildBlurKernel(const MaskBuffer8& g)
{
    constexpr int32_t K = kKernel, half = kKernel / 2;
    std::vector<double> acc(static_cast<size_t>(K) * K, 0.0);
    // Spots lie more than 26 pixels inside, so every sample two pixels
    // beyond the 48 x 48 area is inside the image; others are skipped.
    const int32_t w = g.width, h = g.height;
    if (!g.HasPixels()) return 0;
    if (!RunRows(this, K, [&](int32_t first, int32_t end) {
            for (int32_t i = first; i < end; ++i)
                for (const ShakeSpot& s : m_spots) {
                    const int32_t y = s.y + i - half;
                    if (y < 2 || y >= h - 2) continue;
                    for (int32_t j = 0; j < K; ++j) {
                        const int32_t x = s.x + j - half;
                        if (x < 2 || x >= w - 2) continue;
                        int32_t v = 8 * G(g, x, y) - G(g, x - 2, y) - G(g, x + 2, y) - G(g, x, y - 2) - G(g, x, y + 2) -
                                    G(g, x - 2, y - 2) - G(g, x + 2, y - 2) - G(g, x - 2, y + 2) - G(g, x + 2, y + 2);
                        if (!s.bright) v = -v;
                        if (v > 0) acc[static_cast<size_t>(i) * K + j] += v;
                    }
                }
            return 1;
        }, 1))
        return 0;
    const double mx = *std::max_element(acc.begin(), acc.end());
    // Without a positive response there is no kernel to divide by.
    if (!(mx > 0)) return 0;
    double lo = 0, hi = mx, b = 0;
    for (int step = 0; step < 33; ++step) {
        b = (lo + hi) / 2;
        const auto above = std::count_if(acc.begin(), acc.end(), [b](double v) { return v > b; });
        if (above == kKernelCells) break;
        if (above >= kKernelCells) lo = b;
        else hi = b;
    }
    if (!(mx - b > 0)) return 0;
    if (!m_preview.Create(K, K)) return 0;
    std::vector<double> kernel(acc.size());
    double sum = 0;
    for (size_t i = 0; i < acc.size(); ++i) {
        kernel[i] = std::max(0.0, acc[i] - b) / (mx - b);
        m_preview.pixels[i] = static_cast<uint8_t>(255.0 * kernel[i]);
        sum += kernel[i];
    }
    if (!(sum > 0)) return 0;
    for (double& v : kernel) v /= sum;
    return SetKernel(kernel);
}

int CAntiShakeBlur::SetKernel(const std::vector<double>& kernel)
{
    if (kernel.size() != static_cast<size_t>(kKernel) * kKernel) return 0;
    if (!m_kernelMatrix.Create(kWindowLog) || !m_spectrum.Create(kWindow)) return 0;
    m_kernel = kernel;
    std::memset(m_kernelMatrix.data.get(), 0, sizeof(double) * kWindow * kWindow);
    // The kernel's middle at (64, 64).
    constexpr int32_t at = (kWindow - kKernel) / 2;
    for (int32_t i = 0; i < kKernel; ++i)
        for (int32_t j = 0; j < kKernel; ++j) m_kernelMatrix.At(at + i, at + j) = kernel[static_cast<size_t>(i) * kKernel + j];
    return m_kernelMatrix.ForwardFft(m_spectrum);
}

int CAntiShakeBlur::DeconvolveWindow(FftMatrix& window, FftComplexMatrix& work) const
{
    if (m_spectrum.Side() != kWindow || window.n != kWindow || !window.ForwardFft(work)) return 0;
    FftComplex* f = work.Data();
    const FftComplex* hs = m_spectrum.Data();
    for (int32_t i = 0; i < kWindow * kWindow; ++i) {
        // Only the magnitude is divided out; the phase is left alone.
        const double mag = std::abs(hs[i]);
        if (mag > kMinGain) f[i] /= mag;
    }
    return window.InverseFft(work);
}

int CAntiShakeBlur::Run()
{
    const PixelBuffer16* src = tonecolor::ReadImage(*this);
    if (!Destination() || !src || !src->HasPixels()) return 0;
    const int32_t W = src->width, H = src->height;
    {
        MaskBuffer8 grey;
        GreyAt(this, *src, W / 6, H / 6, 0, 3, grey);
        SetProgress(3);
        FindSpots(grey);
    }
    if (WasCancelled() || m_spots.empty()) return 0;
    {
        MaskBuffer8 grey;
        if (!GreyAt(this, *src, W / 2, H / 2, 3, 5, grey)) return 0;
        RefineSpots(grey, W, H);
    }
    if (WasCancelled() || m_spots.empty()) return 0;
    SetProgress(5);
    {
        MaskBuffer8 grey;
        if (!src->ToGrayMask(&grey) || !BuildBlurKernel(grey)) return 0;
    }
    if (WasCancelled()) return 0;
    SetProgress(8);
    if (!tonecolor::PrepareDestination(*this)) return 0;
    PushProgressRange(8, 100);
    int ok = PrepareBands(kOverlap, kWindow);
    if (ok) ok = tonecolor::PassResult(*this, RunBands(this));
    PopProgressRange();
    return ok;
}

int CAntiShakeBlur::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    return DeblurBand(*task->sourceBand, *task->destBand);
}

int CAntiShakeBlur::DeblurBand(const PixelBuffer16& src, PixelBuffer16& dst)
{
    if (!src.HasPixels() || (&src != &dst && !dst.CopyFrom(src))) return 0;
    FftMatrix window;
    FftComplexMatrix work;
    if (!window.Create(kWindowLog) || !work.Create(kWindow)) return 0;
    dst.ConvertToYCbCr();
    constexpr int kY = 2;
    const int32_t windows = (dst.width + kStep - 1) / kStep;
    for (int32_t k = 0; k < windows; ++k) {
        const int32_t x0 = kStep * k - kOverlap;
        if (CheckCancel() || (freqwindow::FillWindow(window, dst, x0, kY), !DeconvolveWindow(window, work))) {
            if (&src != &dst) dst.CopyFrom(src);
            else dst.ConvertFromYCbCr();
            return 0;
        }
        freqwindow::StoreWindow(window, dst, x0, kY);
    }
    dst.ConvertFromYCbCr();
    return 1;
}
