#include "algorithms/frequency/CDescreen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "algorithms/frequency/FftMatrix.h"
#include "algorithms/frequency/FrequencyWindow.h"
#include "algorithms/tone/ToneColorCommon.h"
#include "core/pixels/PixelBuffer16.h"

namespace {
constexpr int32_t kBands = CDescreen::kWindow;  // q = (i + j) / 2 runs 0..255
}

int32_t CDescreen::BandLimit(int32_t screen)
{
    switch (screen) {
    case 0: return 85;  // a fine screen peaks at high frequencies
    case 1: return 51;
    case 2: return 21;
    default: return -1;
    }
}

void CDescreen::BuildDiagonalProfile(const double* absolute, double* profile)
{
    double sum[kBands] = {}, count[kBands] = {};
    for (int32_t i = 0; i < kWindow; ++i)
        for (int32_t j = 0; j < kWindow; ++j) {
            const int32_t q = (i + j) / 2;
            sum[q] += absolute[i * kWindow + j];
            count[q] += 1;
        }
    double limit[kBands];
    for (int32_t q = 0; q < kBands; ++q) {
        limit[q] = 4.0 * sum[q] / count[q];
        sum[q] = count[q] = 0;
    }
    // The typical level leaves the peaks out, so they do not raise it.
    for (int32_t i = 0; i < kWindow; ++i)
        for (int32_t j = 0; j < kWindow; ++j) {
            const int32_t q = (i + j) / 2;
            const double a = absolute[i * kWindow + j];
            if (a < limit[q]) {
                sum[q] += a;
                count[q] += 1;
            }
        }
    for (int32_t q = 0; q < kBands; ++q) profile[q] = count[q] > 0 ? sum[q] / count[q] : 0.0;
}

void CDescreen::SuppressScreen(FftMatrix& c, int32_t bandLimit, int32_t strength)
{
    if (c.n != kWindow || bandLimit < 0) return;
    std::vector<double> a(static_cast<size_t>(kWindow) * kWindow);
    const double* data = c.data.get();
    for (size_t i = 0; i < a.size(); ++i) a[i] = std::fabs(data[i]);
    double profile[kBands];
    BuildDiagonalProfile(a.data(), profile);
    const double s = std::clamp(strength, 0, 100);
    const double f = (100.0 - s) / 40.0 + 1.0;
    for (int32_t i = 0; i < kWindow; ++i) {
        double* row = c.Row(i);
        for (int32_t j = 0; j < kWindow; ++j) {
            const int32_t q = (i + j) / 2;
            const double p = profile[q];
            const double v = a[static_cast<size_t>(i) * kWindow + j];
            // The lowest bands carry the picture and are never touched; a
            // band without a typical level (all zero) has nothing to remove.
            if (q <= bandLimit || p <= 0 || v < p) continue;
            const double r = v / p;
            if (r > 1.8 * f)
                row[j] = 0;
            else if (r > f)
                row[j] /= (r - f) * s / 10.0 + 1.0;
        }
    }
}

int CDescreen::Run()
{
    ReadBlock();
    if (!tonecolor::PrepareDestination(*this)) return 0;
    if (!PrepareBands(kOverlap, kWindow)) return 0;
    return tonecolor::PassResult(*this, RunBands(this));
}

int CDescreen::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    return DescreenBand(*task->sourceBand, *task->destBand);
}

int CDescreen::DescreenBand(const PixelBuffer16& src, PixelBuffer16& dst)
{
    if (!src.HasPixels() || (&src != &dst && !dst.CopyFrom(src))) return 0;
    const bool luminance = params.luminance != 0;
    const int planes = luminance ? 1 : 3;
    FftMatrix m[3];
    for (int p = 0; p < planes; ++p)
        if (!m[p].Create(kWindowLog)) return 0;
    if (luminance) dst.ConvertToYCbCr();
    const int32_t limit = BandLimit(params.screen);
    // R (Y with the luminance flag), G, B.
    const int slots[3] = {2, 1, 0};
    const int32_t windows = (dst.width + kStep - 1) / kStep;
    for (int32_t k = 0; k < windows; ++k) {
        // Cancel is checked per window, also in a run of one band; a
        // cancelled band leaves its source.
        if (CheckCancel()) {
            if (&src != &dst) dst.CopyFrom(src);
            else if (luminance) dst.ConvertFromYCbCr();
            return 0;
        }
        const int32_t x0 = kStep * k - kOverlap;
        for (int p = 0; p < planes; ++p) {
            // A window sees the results of the windows before it where
            // they overlap.
            freqwindow::FillWindow(m[p], dst, x0, slots[p]);
            m[p].Dct2D(true);
            SuppressScreen(m[p], limit, params.strength);
            m[p].Dct2D(false);
            freqwindow::StoreWindow(m[p], dst, x0, slots[p]);
        }
    }
    if (luminance) dst.ConvertFromYCbCr();
    return 1;
}
