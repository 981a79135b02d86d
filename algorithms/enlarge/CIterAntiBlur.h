#pragma once
// Iterative deconvolution: sharpens an image blurred by a known kernel (at
// most 32 x 32).  Works in Y, Cb, Cr: each channel gets unconstrained
// corrections (pre-iterations), then a few iterations held inside bounds
// taken from the observed image around each pixel, so edges do not
// overshoot; Cr finally loses the halos next to strong edges.  Luma gets
// the full number of pre-iterations, each chroma channel a third.
//
// Banded (bands of 128 rows on the help threads) or as one band on the
// calling thread; in one band the kernel passes run as row passes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/PlaneBuffer16.h"

// The settings.  The kernel travels by value: the object never holds a
// pointer into its caller.
struct IterAntiBlurParams {
    std::vector<int32_t> kernel;  // width x height values, row by row
    int32_t width = 0;            // at most 32
    int32_t height = 0;           // at most 32
    int32_t anchorX = 0;          // the kernel cell on the output pixel
    int32_t anchorY = 0;
    int32_t divisor = 1;
    int32_t iterations = 0;  // pre-iterations N for Y; N / 3 for Cb and Cr
    int32_t banding = 1;     // non-zero: bands of 128 rows
    int32_t mode = 1;        // constraint: 0 wide (60), 1 (90), 2 tight (100)
};

constexpr int32_t kMaxAntiBlurKernel = 32;

// The enlargers' finishing deconvolution: the 5 x 5 binomial blur (sum 65)
// undone with the tight bounds over the whole image at once, with
// `iterations` pre-iterations.
IterAntiBlurParams BinomialDeblurParams(int32_t iterations);

class CIterAntiBlur : public CAlgorithm {
public:
    // An integer kernel with its anchor, applied as a correlation with the
    // edge samples repeated.
    struct Kernel {
        std::vector<int32_t> weights;
        int32_t width = 0, height = 0, anchorX = 0, anchorY = 0, divisor = 1;
    };

    IterAntiBlurParams params;

    // Work planes that one band reuses from channel to channel (the steps
    // below use planes of their own when given none).
    struct Work;
    // Work planes kept from run to run: a caller that deconvolves many
    // images of one size in turn hands the same ones to every run, so their
    // storage is not made afresh each time.  Used by a run of one band only;
    // null: each run makes its own.
    std::shared_ptr<Work> keptWork;
    static std::shared_ptr<Work> MakeWork();
    // Which rows the mirrored 5 x 5 kernel runs on this processor with the
    // vectors in use: "AVX-512 rows", "AVX2+FMA rows" or "compiler's loops"
    // (for benches' labels).
    static const char* MirroredRowsName();

    // 1 on success; 0 for a kernel wider or taller than 32 (or otherwise
    // unusable: no values, divisor 0, anchor outside), a failure or a
    // cancel.  A failed or cancelled run leaves every destination row the
    // source's or the result's.
    int Run() override;
    int ProcessBand(BandTask* task) override;
    // The whole image as one band, from planes of one size: the Y, Cb and
    // Cr planes (SplitYCbCrPlanes makes them from B, G and R) are
    // deconvolved (their storage may trade places with the work planes'),
    // the same values as Run gives before it turns them back into pixels
    // (JoinYCbCrPlanes does that).  Runs on the calling thread and the help
    // threads.  1, or 0 (the planes then hold no useful values).
    int RunOnPlanes(PlaneBuffer16 (&planes)[3]);

    // --- steps, public for the tests ---
    // The kernel turned by 180 degrees (the adjoint of the correlation).
    void MirrorKernel();
    // g observed, f result; p pre-iterations.  A channel without
    // pre-iterations keeps f = g before its constrained iterations.  The
    // number of constrained iterations run goes to *constrained.  1 or 0.
    int Deconvolve(const PlaneBuffer16& g, PlaneBuffer16& f, int32_t p, int32_t* constrained = nullptr,
                   Work* work = nullptr);
    // Per pixel the bounds of its window: upper level in the high byte,
    // lower in the low byte.  1 or 0.
    int BuildConstraintMap(const PlaneBuffer16& g, PlaneBuffer16& bounds, Work* work = nullptr);
    // x starts as r; p times x += K'(q - K(x)) (offsets 32768).  1 or 0.
    int PreIterate(const PlaneBuffer16& q, PlaneBuffer16& r, int32_t count, Work* work = nullptr);
    int SuppressHalos(PlaneBuffer16& f, Work* work = nullptr);
    // The rim just outside the kernel's footprint as a kernel; false when
    // it sums to 0.
    bool BuildRingKernel(Kernel& ring) const;
    // out = k(in), as a row pass.  1 or 0.
    int ApplyKernel(const Kernel& k, const PlaneBuffer16& in, PlaneBuffer16& out);

    const Kernel& Forward() const { return m_kernel; }
    const Kernel& Mirrored() const { return m_mirrored; }

    // The iterations the last band gave Y, Cb and Cr: pre-iterations and
    // constrained ones.
    struct Iterations {
        int32_t pre[3] = {0, 0, 0};
        int32_t constrained[3] = {0, 0, 0};
    };
    Iterations LastIterations() const;

private:
    // The kernel fits: 32 x 32 at most, values, a divisor, the anchor
    // inside it.
    bool CheckParams() const;

    Iterations m_iterations;
    bool m_useKeptWork = false;
    Kernel m_kernel;
    Kernel m_mirrored;
};

// n values of B, G and R planes become their Y, Cb and Cr, in place.
void SplitYCbCrPlanes(uint16_t* b, uint16_t* g, uint16_t* r, size_t n);
// n pixels of B, G, R (limited to 0..65535) from Y, Cb and Cr, with the
// alpha of a plane.
void JoinYCbCrPlanes(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, const uint16_t* alpha, uint16_t* px,
                     size_t n);

// out = observed - model + 32768, limited to 0..65535.
void MakeResidual(const PlaneBuffer16& observed, const PlaneBuffer16& model, PlaneBuffer16& out);
// f = f + r - 32768 held inside the bounds widened by t per cent (no bounds:
// limited to 0..65535).
void ApplyCorrection(const PlaneBuffer16* bounds, PlaneBuffer16& f, const PlaneBuffer16& r, int32_t t);
// The plane steps below run as row passes of `rows` when given one (on the
// calling thread otherwise); 1, or 0 on a cancel.
// 32896 on the border; inside, the stronger of the horizontal and vertical
// 3 x 3 column and row differences.
int GradientPlane(const PlaneBuffer16& in, PlaneBuffer16& out, CAlgorithm* rows = nullptr);
int AddPlanes(const PlaneBuffer16& a, const PlaneBuffer16& b, PlaneBuffer16& out, CAlgorithm* rows = nullptr);
// Weights high where the rim around a pixel has strong edges while the
// pixel itself is flat (b is changed in place).
int HaloWeights(PlaneBuffer16& b, const PlaneBuffer16& g, CAlgorithm* rows = nullptr);
// f blends toward its 1 2 1 / 2 2 2 / 1 2 1 blur by the weights' high
// bytes.  1 or 0.
int BlendBlurByWeights(PlaneBuffer16& f, const PlaneBuffer16& weights, CAlgorithm* rows = nullptr);
