/*
 * Blurs packed rows of 8- or 16-bit samples with a separable integer Gaussian. BuildGaussKernel
 * makes one half of the symmetric weights; Convolve then hands chunks of rows to RunRows. Each
 * chunk owns a Convolver and a ring of horizontally filtered rows, from which Column sums the
 * output rows. Where the image edge cuts the window, the sum is divided by the weights that
 * remain.
 */
#include "algorithms/base/GaussKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/kernels/WeightedSums.h"

// Samples the bell at a scale of 1024 until a weight truncates to 0 or 16 taps are reached, then
// rescales so that the full two-sided window weighs at most 2048. For s = 1 the samples 1024, 621,
// 138 and 11 have a two-sided sum of 2564; rescaled they are 817, 496, 110 and 8, which sum to
// 2045. s * s must not be zero, because the exponent is divided by it.
GaussKernel BuildGaussKernel(double s)
{
    GaussKernel k;
    const double x = 2.0 * s * s;
    int n = 16;
    for (int i = 0; i < 16; ++i) {
        const int32_t w = static_cast<int32_t>(1024.0 * std::pow(2.7188282, -static_cast<double>(i * i) / x));
        if (w == 0) {
            n = i;
            break;
        }
        k.weight[i] = w;
    }
    if (n == 0) n = 1;  // cannot happen for s > 0: w(0) is 1024
    k.taps = n;
    int64_t sum = k.weight[0];
    for (int i = 1; i < n; ++i) sum += 2 * static_cast<int64_t>(k.weight[i]);
    for (int i = 0; i < n; ++i) k.weight[i] = static_cast<int32_t>(static_cast<int64_t>(k.weight[i]) * 2048 / sum);
    return k;
}

namespace {

// Sum of the weights for a window from offset -left to +right.
uint32_t WindowWeight(const GaussKernel& k, int left, int right)
{
    // At most 2048 for a built kernel, so a window of 16-bit samples sums to at most 2048 * 65535
    // = 134215680 and fits 32 bits.
    uint32_t s = static_cast<uint32_t>(k.weight[0]);
    for (int t = 1; t <= left; ++t) s += static_cast<uint32_t>(k.weight[t]);
    for (int t = 1; t <= right; ++t) s += static_cast<uint32_t>(k.weight[t]);
    return s;
}

// Keeps a reference to the kernel, which must outlive it, and one scratch row, acc_, that Row and
// Column both overwrite, so an object serves one thread at a time.
template <class T>
class Convolver {
public:
    Convolver(const GaussKernel& k, int width, int channels, SumKernel path)
        : k_(k), n_(std::max(1, k.taps)), width_(width), ch_(channels), path_(path),
          rowLen_(static_cast<size_t>(width) * static_cast<size_t>(channels))
    {
        // The divider of every window, by the taps it has on each side.
        div_.resize(static_cast<size_t>(n_) * static_cast<size_t>(n_));
        // With the weights 817, 496, 110 and 8, the first pixel of a row has l = 0 and r = 3 and
        // divides by 817 + 614 = 1431, so a flat edge does not darken.
        for (int l = 0; l < n_; ++l)
            for (int r = 0; r < n_; ++r) div_[static_cast<size_t>(l * n_ + r)] = ExactDivider(WindowWeight(k, l, r));
        acc_.resize(rowLen_);
    }

    // One horizontal pass over a row.
    void Row(const T* in, T* out)
    {
        const int n = n_;
        const int C = ch_;
        const int L = width_;
        // Interior positions where the whole window lies inside the row.
        const int lo = n - 1;
        // For L = 10 and n = 4 the interior is 3 to 6; a row shorter than 2n - 1 has none and goes
        // wholly through the edge loop.
        const int hi = L - n;  // inclusive
        if (lo <= hi) {
            const size_t b = static_cast<size_t>(lo) * C;
            const size_t e = static_cast<size_t>(hi + 1) * C;
            const ExactDivider& full = Div(n - 1, n - 1);
            WeightedTerms<T> t;
            for (int d = -(n - 1); d <= n - 1; ++d)
                t.Add(in + b + static_cast<ptrdiff_t>(d) * C, k_.weight[d < 0 ? -d : d]);
            if (WeightedSumsVector(path_, t, e - b, out + b, full) == 0) {
                uint32_t* acc = acc_.data();
                const uint32_t w0 = static_cast<uint32_t>(k_.weight[0]);
                for (size_t j = b; j < e; ++j) acc[j] = w0 * in[j];
                for (int d = 1; d < n; ++d) {
                    const uint32_t wt = static_cast<uint32_t>(k_.weight[d]);
                    const size_t off = static_cast<size_t>(d) * C;
                    // Rescaling can truncate a small outer weight to 0 while taps still counts it.
                    if (wt == 0) continue;
                    for (size_t j = b; j < e; ++j) acc[j] += wt * (static_cast<uint32_t>(in[j - off]) + in[j + off]);
                }
                for (size_t j = b; j < e; ++j) out[j] = static_cast<T>(full(acc[j]));
            }
        }
        // Edge positions: partial windows, each with its own divider.
        for (int i = 0; i < L; ++i) {
            if (i >= lo && i <= hi) {
                i = hi;
                continue;
            }
            const int left = std::min(i, n - 1);
            const int right = std::min(L - 1 - i, n - 1);
            const ExactDivider& div = Div(left, right);
            for (int c = 0; c < C; ++c) {
                uint32_t s = 0;
                for (int d = -left; d <= right; ++d)
                    s += static_cast<uint32_t>(k_.weight[d < 0 ? -d : d]) * in[static_cast<size_t>(i + d) * C + c];
                out[static_cast<size_t>(i) * C + c] = static_cast<T>(div(s));
            }
        }
    }

    // One output row of the vertical pass from the horizontal results of
    // rows y - left .. y + right (rows[t + left] is row y + t).
    void Column(const T* const* rows, int left, int right, T* out)
    {
        const ExactDivider& div = Div(left, right);
        const size_t len = rowLen_;
        WeightedTerms<T> terms;
        for (int d = -left; d <= right; ++d) terms.Add(rows[d + left], k_.weight[d < 0 ? -d : d]);
        if (WeightedSumsVector(path_, terms, len, out, div) != 0) return;
        uint32_t* acc = acc_.data();
        const uint32_t w0 = static_cast<uint32_t>(k_.weight[0]);
        const T* mid = rows[left];
        for (size_t j = 0; j < len; ++j) acc[j] = w0 * mid[j];
        // Near the top or bottom one side has fewer rows; beyond its end only the other side's row
        // is added. t never exceeds the longer side, so at least one pointer is set.
        for (int t = 1; t <= std::max(left, right); ++t) {
            const uint32_t wt = static_cast<uint32_t>(k_.weight[t]);
            if (wt == 0) continue;
            const T* up = t <= left ? rows[left - t] : nullptr;
            const T* dn = t <= right ? rows[left + t] : nullptr;
            if (up && dn) {
                for (size_t j = 0; j < len; ++j) acc[j] += wt * (static_cast<uint32_t>(up[j]) + dn[j]);
            } else {
                const T* r = up ? up : dn;
                for (size_t j = 0; j < len; ++j) acc[j] += wt * r[j];
            }
        }
        for (size_t j = 0; j < len; ++j) out[j] = static_cast<T>(div(acc[j]));
    }

private:
    const ExactDivider& Div(int left, int right) const { return div_[static_cast<size_t>(left * n_ + right)]; }

    const GaussKernel& k_;
    int n_;
    int width_;
    int ch_;
    SumKernel path_;
    size_t rowLen_;
    std::vector<uint32_t> acc_;
    std::vector<ExactDivider> div_;
};

// Rows y0 .. y1 - 1 of the convolution.
template <class T>
void ConvolveRows(const GaussKernel& k, const T* src, T* dst, int width, int height, int channels, int y0, int y1,
                  SumKernel path)
{
    const size_t rowLen = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const int n = std::max(1, k.taps);
    Convolver<T> cv(k, width, channels, path);
    // Ring of horizontal results: row r lives in slot r mod ring.
    const int ring = 2 * n - 1;
    // The ring holds just the rows one output row can need: with n = 4 it has 7 slots, and row 7
    // takes the slot of row 0 when y reaches 4, whose window starts at row 1.
    std::vector<T> store(static_cast<size_t>(ring) * rowLen);
    auto slot = [&](int r) { return store.data() + static_cast<size_t>(r % ring) * rowLen; };
    // A chunk filters up to n - 1 rows above y0 again, so it needs nothing from the chunk before
    // it.
    int done = std::max(0, y0 - (n - 1));  // next row to filter horizontally
    std::vector<const T*> rows(static_cast<size_t>(ring));
    for (int y = y0; y < y1; ++y) {
        const int first = std::max(0, y - (n - 1));
        const int last = std::min(height - 1, y + n - 1);
        for (; done <= last; ++done) cv.Row(src + static_cast<size_t>(done) * rowLen, slot(done));
        for (int r = first; r <= last; ++r) rows[static_cast<size_t>(r - first)] = slot(r);
        cv.Column(rows.data(), y - first, last - y, dst + static_cast<size_t>(y) * rowLen);
    }
}

template <class T>
int Convolve(CAlgorithm* owner, const GaussKernel& k, const T* src, T* dst, int width, int height, int channels,
             GaussKernelPath path)
{
    if (width <= 0 || height <= 0 || channels <= 0) return 1;
    const SumKernel kernel = SumKernelInUse(path);
    const size_t rowLen = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const auto chunk = [&](int32_t y0, int32_t y1) -> int {
        try {
            ConvolveRows(k, src, dst, width, height, channels, y0, y1, kernel);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        return 1;
    };
    const auto keepSource = [&](int32_t y0, int32_t y1) {
        std::memcpy(dst + static_cast<size_t>(y0) * rowLen, src + static_cast<size_t>(y0) * rowLen,
                    static_cast<size_t>(y1 - y0) * rowLen * sizeof(T));
        return 1;
    };
    return RunRows(owner, height, chunk, GaussChunkRows(k), keepSource);
}

}  // namespace


// A chunk filters up to 2 * (taps - 1) rows beyond its own, so at this size the repeated work
// stays within half of it: 4 taps give 12 rows and at most 6 extra.
int32_t GaussChunkRows(const GaussKernel& k) { return std::max(8, 4 * (k.taps - 1)); }

// src and dst must not overlap: a chunk reads source rows above and below its own, which other
// chunks may already have written in dst.
int GaussConvolve16(CAlgorithm* owner, const GaussKernel& k, const uint16_t* src, uint16_t* dst, int width,
                    int height, int channels, GaussKernelPath path)
{
    return Convolve<uint16_t>(owner, k, src, dst, width, height, channels, path);
}

int GaussConvolve8(CAlgorithm* owner, const GaussKernel& k, const uint8_t* src, uint8_t* dst, int width,
                   int height, int channels, GaussKernelPath path)
{
    return Convolve<uint8_t>(owner, k, src, dst, width, height, channels, path);
}
