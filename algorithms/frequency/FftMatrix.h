#pragma once
// Square two-dimensional transforms of a real matrix whose side is a power
// of two: the orthonormal cosine transform (DCT-II forward, DCT-III back)
// in place, and the complex discrete Fourier transform to and from a
// separate complex matrix (the inverse scaled by 1/n^2), with the
// one-dimensional transforms beside them.  Sides up to 512 (the cosine
// transform up to 256); others are refused.
//
// The transforms run through FFTW.  Plans are made once per size and kind
// under one lock and then executed by any thread on its own arrays, so
// bands on the help threads transform at the same time.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>

using FftComplex = std::complex<double>;

namespace fftdetail {
struct AlignedFree {
    void operator()(void* p) const;
};
void* AlignedAlloc(size_t bytes);
}  // namespace fftdetail

// An n x n complex matrix, row-major, element (v, u) at [v * n + u]: v the
// vertical frequency, u the horizontal one.  Aligned for the transforms.
class FftComplexMatrix {
public:
    // 1, or 0 when n is not a power of two up to 512 or memory is short.
    int Create(int32_t n);
    FftComplex* Data() { return m_data.get(); }
    const FftComplex* Data() const { return m_data.get(); }
    FftComplex& At(int32_t v, int32_t u) { return m_data.get()[static_cast<size_t>(v) * m_n + u]; }
    const FftComplex& At(int32_t v, int32_t u) const { return m_data.get()[static_cast<size_t>(v) * m_n + u]; }
    int32_t Side() const { return m_n; }

private:
    std::unique_ptr<FftComplex, fftdetail::AlignedFree> m_data;
    int32_t m_n = 0;
};

struct FftMatrix {
    static constexpr int32_t kMaxLog = 9;     // complex transforms: 512
    static constexpr int32_t kMaxDctLog = 8;  // cosine transforms: 256

    std::unique_ptr<double, fftdetail::AlignedFree> data;  // n x n, row-major
    int32_t n = 0;
    int32_t k = 0;

    // n = 2^k; any old data goes; the new values are not cleared.  1, or 0
    // (no data) when k is outside 0..9 or memory is short.
    int Create(int32_t log2Side);
    double* Row(int32_t y) { return data.get() + static_cast<size_t>(y) * n; }
    const double* Row(int32_t y) const { return data.get() + static_cast<size_t>(y) * n; }
    double& At(int32_t y, int32_t x) { return Row(y)[x]; }

    // Orthonormal 2-D cosine transform in place: DCT-II when forward,
    // DCT-III (its inverse) otherwise.  0 without data or beyond 256.
    int Dct2D(bool forward);
    // out = the DFT of the matrix, unscaled; the matrix is unchanged.
    // out must have the matrix's side.  1 or 0.
    int ForwardFft(FftComplexMatrix& out) const;
    // The matrix = the real parts of the inverse DFT (scaled by 1/n^2) of
    // in, which must have the matrix's side.  1 or 0.
    int InverseFft(const FftComplexMatrix& in);
};

// One-dimensional transforms of n = 2^k values (k 0..9, the cosine
// transforms 0..8); input and output may be the same array.  1, or 0 for
// a length out of range.
int Fft1D(const FftComplex* input, FftComplex* output, int32_t k);
int InverseFft1D(const FftComplex* input, FftComplex* output, int32_t k);  // scaled by 1/n
int Dct1D(const double* input, double* output, int32_t k);                 // orthonormal DCT-II
int InverseDct1D(const double* input, double* output, int32_t k);          // orthonormal DCT-III
