#pragma once
// The building blocks of the working-image resamplers: one filtered output
// pixel (a 5 x 5 grid of bilinear samples weighted by a kernel), the
// shrink kernel of the best-quality reduction, and the row operations of
// the separable BC-spline (weights, pairwise 8-bit row blends, transposes).
// All of them treat the four channels alike.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/pixels/PixelBuffer16.h"

// A 5 x 5 kernel of sample weights, by rows.
using SampleKernel = double[5][5];

// Column (or row) taps of one bilinear sample: the two neighbours and the
// 8-bit weight of the second.
struct BilinearTap {
    int32_t a = 0;
    int32_t b = 0;
    int32_t f = 0;
};

// The taps of source position p on an axis of n pixels: a = trunc(p) and
// b = a + 1, both limited to n - 1, f = trunc((p - a) x 256); a negative
// position gives a = b = 0 and f = 256.
BilinearTap BilinearTapAt(double p, int32_t n);

// The taps of every target position k of a bilinear enlargement from
// `sources` to `targets` positions on an axis: the sample at
// k x sources / targets (may throw std::bad_alloc).
std::vector<BilinearTap> BilinearAxisTaps(int32_t targets, int32_t sources);
// One target row of that enlargement, four slots a pixel: row taps ty, one
// column tap a pixel.  Algorithms that need a bilinearly enlarged map only
// a row at a time build its rows with this instead of the whole map.
void BilinearEnlargeRow(const PixelBuffer16& src, const BilinearTap& ty, std::span<const BilinearTap> columns,
                        uint16_t* out);

// The bilinear enlargement of a whole image (both sides growing): target
// rows as BilinearEnlargeRow gives them, but each source row is taken across
// into the target's columns once and kept while the target rows move down
// over it, and every target row is then two of those rows blended down
// (floor((top (256 - f) + bottom f) / 256), the same value as top +
// floor((bottom - top) f / 256)).  The AVX2 kernels are those of the smooth
// resampler; both paths give the same bytes.
class BilinearEnlarger {
public:
    // The taps of src to W x H.  False when they cannot be had.
    bool Prepare(const PixelBuffer16& src, int32_t W, int32_t H);
    // Target rows [first, end) into out (already W x H).  `vector` allows
    // the AVX2 kernels where the processor has them.  False when scratch
    // rows cannot be had.
    bool Rows(int32_t first, int32_t end, PixelBuffer16& out, bool vector = true) const;

private:
    const PixelBuffer16* m_src = nullptr;
    int32_t m_W = 0, m_H = 0;
    std::vector<int32_t> m_colOffset;   // per target column: the left tap's first value
    std::vector<uint16_t> m_colWeights; // per target column: 256 - f and f, four times
    size_t m_vectorColumns = 0;         // target columns whose right tap lies inside the row
    std::vector<BilinearTap> m_rowTaps; // per target row
};

// One bilinear sample with 8-bit weights, per channel:
// top = p(ya, xa) + floor((p(ya, xb) - p(ya, xa)) x fx / 256), bottom the
// same on row yb, value = top + floor((bottom - top) x fy / 256).
inline void BilinearSample16(const PixelBuffer16& src, const BilinearTap& tx, const BilinearTap& ty, int32_t out[4])
{
    const uint16_t* pa = src.At(tx.a, ty.a);
    const uint16_t* pb = src.At(tx.b, ty.a);
    const uint16_t* qa = src.At(tx.a, ty.b);
    const uint16_t* qb = src.At(tx.b, ty.b);
    for (int c = 0; c < 4; ++c) {
        const int32_t top = pa[c] + (((pb[c] - pa[c]) * tx.f) >> 8);
        const int32_t bottom = qa[c] + (((qb[c] - qa[c]) * tx.f) >> 8);
        out[c] = top + (((bottom - top) * ty.f) >> 8);
    }
}

// One non-zero cell of a sample kernel: its row, its column and weight.
struct KernelCell {
    int i = 0, j = 0;
    double k = 0;
};
// One target row of a filtered resize, W pixels: pixel x sums the cells'
// bilinear samples at colTaps[x * 5 + j] and rowTaps[i], weighted in double
// precision in the cells' order, then rounds and clamps as
// SampleFilteredPixel.  `vector` takes the AVX2 kernel where the processor
// has it; both give the same bytes.
void FilterRow16(const PixelBuffer16& src, std::span<const KernelCell> cells, const BilinearTap* colTaps,
                 const BilinearTap rowTaps[5], int32_t W, uint16_t* out, bool vector = true);

// The smooth resampler: target pixel (x, y) of W x H is the rounded mean of
// the nine bilinear samples at (x + i / 2) sw / W, (y + j / 2) sh / H for
// i, j in -1, 0, 1 (FilterRow16 with the box kernel's cells, spacing 0.5,
// gives the same bytes).  Neighbouring target pixels share the samples on
// their borders, so the samples are taken once on a grid of half-pixel
// steps: each source row is interpolated across once into the grid's
// columns, grid rows are blended down from two of those, and each target
// pixel sums a 3 x 3 window of the grid.  The source may be the whole-factor
// box reduction (BoxShrinkRow16) of the image by kx x ky, made row by row as
// needed, never as a whole image.
class SmoothResampler {
public:
    // Called after each finished target row; false stops the rows.
    using RowDone = std::function<bool(int32_t y)>;

    // The tables for a resize of src (reduced by kx x ky first) to W x H.
    // False when they cannot be had.
    bool Prepare(const PixelBuffer16& src, int32_t W, int32_t H, int32_t kx = 1, int32_t ky = 1);
    // Target rows [first, end) into out (already W x H).  `vector` allows
    // the AVX2 kernels where the processor has them; both give the same
    // bytes.  False when scratch rows cannot be had or rowDone stops.
    bool Rows(int32_t first, int32_t end, PixelBuffer16& out, bool vector = true,
              const RowDone& rowDone = nullptr) const;

private:
    const PixelBuffer16* m_src = nullptr;
    int32_t m_W = 0, m_H = 0, m_kx = 1, m_ky = 1;
    int32_t m_width = 0, m_height = 0;  // the (reduced) source the samples read
    std::vector<int32_t> m_colOffset;   // per grid column: the left tap's first value
    std::vector<uint16_t> m_colWeights; // per grid column: 256 - f and f, four times
    size_t m_vectorColumns = 0;         // grid columns whose right tap lies inside the row
    std::vector<BilinearTap> m_rowTaps; // per grid row
};

// The filtered value of target pixel (x, y) of a W x H target: the 5 x 5
// grid of samples at ((j - 2) s + x) sw / W, ((i - 2) s + y) sh / H,
// weighted by the kernel in double precision, rounded and clamped.
void SampleFilteredPixel(const PixelBuffer16& src, int32_t W, int32_t H, const SampleKernel& kernel,
                         int32_t x, int32_t y, double spacing, uint16_t out[4]);

// The sharpened shrink kernel: c = (1 + s/60) / 9 in the centre 3 x 3,
// -b, -2b, -3b (b = s / 1920) around it; sums to 1 for every s.
void BuildShrinkKernel(SampleKernel& kernel, double sharpen);
// The smooth resampler's kernel: 1/9 in the centre 3 x 3, 0 around.
void BuildBoxKernel(SampleKernel& kernel);

// The Mitchell-Netravali cubic times 6 at |t / scale|, single precision.
float BCSplineWeight(float t, float scale, float B, float C);

// (t a + (256 - t) b) >> 8 over `values` samples.
void BlendRows16(uint16_t* dest, const uint16_t* a, const uint16_t* b, int32_t t, size_t values);

// dest (h wide, w high) gets src (w wide, h high) with (x, y) at (y, x).
// 1, or 0 when dest cannot be allocated.
int TransposeImage16(const PixelBuffer16& src, PixelBuffer16& dest);
// Rows [first, end) of a transpose into a dest already of the turned size.
void TransposeRows16(const PixelBuffer16& src, PixelBuffer16& dest, int32_t first, int32_t end);

// The centres of the target rows of a BC-spline pass from n to m rows: row
// i sits at i x (n / m), accumulated in single precision row by row.
void BCSplineCentres(int32_t n, int32_t m, float* centres);

// Target rows [first, end) of a BC-spline pass from n source rows to m
// target rows, each `values` samples long and `stride` samples apart.  The
// filter widens by 1.05 x n / m when shrinking; the window's rows are
// merged by sign in pairs with 8-bit weights, then the two groups are mixed
// by their weights.  `centres` comes from BCSplineCentres.  1, or 0 when
// scratch rows cannot be had.
int ResampleRowsBC(uint16_t* dest, const uint16_t* src, size_t values, size_t stride, int32_t n, int32_t m,
                   float B, float C, const float* centres, int32_t first, int32_t end);
