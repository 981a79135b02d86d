// The square transforms of FftMatrix: the 128 x 128 complex transform
// (forward from a real matrix to its full spectrum, and back to the real
// matrix) and the 256 x 256 orthonormal cosine transform (forward and
// back), the sizes the descreen and anti-shake windows use.
//
// Peers, at the same sizes, on the same number of threads at once (each
// thread its own matrices, as bands on the help threads have):
// - FFTW's own plans (same kind, same estimating planner) executed directly
//   on arrays of the same alignment: the difference is the cost of our
//   layer (plan look-up under its lock, the full spectrum filled in from the
//   half one, the half spectrum gathered for the way back, the scaling).
//   The complex-to-real plan destroys its input, so its case copies the
//   half spectrum in first, as any caller must.
// - OpenCV's cv::dft (complex output) / cv::idft (real output, scaled) and
//   cv::dct of CV_64F matrices, held to one thread per call so that each
//   bench thread does one transform at a time, as ours does.
// The cosine cases copy the source into the working matrix first in all
// three (the transform works in place and would otherwise grow without
// bound).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "algorithms/frequency/FftMatrix.h"

#ifdef BV_HAVE_FFTW
#include <fftw3.h>
#endif
#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int kFftLog = 7;  // 128
constexpr int kDctLog = 8;  // 256
constexpr int kFftSide = 1 << kFftLog;
constexpr int kDctSide = 1 << kDctLog;

// Reproducible values in -1..1.
std::vector<double> RandomValues(size_t count, uint32_t seed)
{
    std::vector<double> v(count);
    for (double& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<double>(seed >> 8) / static_cast<double>(1u << 23) - 1.0;
    }
    return v;
}

const std::vector<double>& Source(int side)
{
    static const std::vector<double> fft = RandomValues(static_cast<size_t>(kFftSide) * kFftSide, 47);
    static const std::vector<double> dct = RandomValues(static_cast<size_t>(kDctSide) * kDctSide, 48);
    return side == kFftSide ? fft : dct;
}

void Count(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations());
    state.counters["transforms_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- ours -------------------------------------------------------------

void BM_Fft128Forward_Ours(benchmark::State& state)
{
    FftMatrix m;
    FftComplexMatrix spectrum;
    if (!m.Create(kFftLog) || !spectrum.Create(kFftSide)) {
        state.SkipWithError("no matrix");
        return;
    }
    std::memcpy(m.data.get(), Source(kFftSide).data(), sizeof(double) * kFftSide * kFftSide);
    for (auto _ : state) {
        m.ForwardFft(spectrum);
        benchmark::DoNotOptimize(spectrum.Data());
    }
    Count(state);
}

void BM_Fft128Inverse_Ours(benchmark::State& state)
{
    FftMatrix m;
    FftComplexMatrix spectrum;
    if (!m.Create(kFftLog) || !spectrum.Create(kFftSide)) {
        state.SkipWithError("no matrix");
        return;
    }
    std::memcpy(m.data.get(), Source(kFftSide).data(), sizeof(double) * kFftSide * kFftSide);
    m.ForwardFft(spectrum);
    for (auto _ : state) {
        m.InverseFft(spectrum);
        benchmark::DoNotOptimize(m.data.get());
    }
    Count(state);
}

// Arg 1: forward (DCT-II), 0: back (DCT-III).
void BM_Dct256_Ours(benchmark::State& state)
{
    const bool forward = state.range(0) != 0;
    FftMatrix m;
    if (!m.Create(kDctLog)) {
        state.SkipWithError("no matrix");
        return;
    }
    const double* src = Source(kDctSide).data();
    for (auto _ : state) {
        std::memcpy(m.data.get(), src, sizeof(double) * kDctSide * kDctSide);
        m.Dct2D(forward);
        benchmark::DoNotOptimize(m.data.get());
    }
    Count(state);
}

BENCHMARK(BM_Fft128Forward_Ours)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fft128Inverse_Ours)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dct256_Ours)->Arg(1)->Arg(0)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

#ifdef BV_HAVE_FFTW
// ---- FFTW directly ----------------------------------------------------

template <class T> struct FftwArray {
    T* p;
    explicit FftwArray(size_t count) : p(static_cast<T*>(fftw_malloc(sizeof(T) * count))) {}
    ~FftwArray() { fftw_free(p); }
    FftwArray(const FftwArray&) = delete;
    FftwArray& operator=(const FftwArray&) = delete;
};

// The peer's plans, made once (the planner is not thread-safe; a static
// is initialised by one thread while the others wait) on scratch arrays,
// then executed on each thread's own arrays.
struct PeerPlans {
    fftw_plan r2c = nullptr, c2r = nullptr, dctForward = nullptr, dctBack = nullptr;
    PeerPlans()
    {
        const int n = kFftSide, d = kDctSide;
        FftwArray<double> real(static_cast<size_t>(n) * n), dreal(static_cast<size_t>(d) * d);
        FftwArray<fftw_complex> half(static_cast<size_t>(n) * (n / 2 + 1));
        r2c = fftw_plan_dft_r2c_2d(n, n, real.p, half.p, FFTW_ESTIMATE);
        c2r = fftw_plan_dft_c2r_2d(n, n, half.p, real.p, FFTW_ESTIMATE);
        dctForward = fftw_plan_r2r_2d(d, d, dreal.p, dreal.p, FFTW_REDFT10, FFTW_REDFT10, FFTW_ESTIMATE);
        dctBack = fftw_plan_r2r_2d(d, d, dreal.p, dreal.p, FFTW_REDFT01, FFTW_REDFT01, FFTW_ESTIMATE);
    }
};

const PeerPlans& Plans()
{
    static const PeerPlans plans;
    return plans;
}

void BM_Fft128Forward_FftwDirect(benchmark::State& state)
{
    const int n = kFftSide;
    FftwArray<double> real(static_cast<size_t>(n) * n);
    FftwArray<fftw_complex> half(static_cast<size_t>(n) * (n / 2 + 1));
    if (!real.p || !half.p || !Plans().r2c) {
        state.SkipWithError("no FFTW plan");
        return;
    }
    std::memcpy(real.p, Source(n).data(), sizeof(double) * n * n);
    for (auto _ : state) {
        fftw_execute_dft_r2c(Plans().r2c, real.p, half.p);
        benchmark::DoNotOptimize(half.p);
    }
    Count(state);
}

void BM_Fft128Inverse_FftwDirect(benchmark::State& state)
{
    const int n = kFftSide;
    const size_t halfCount = static_cast<size_t>(n) * (n / 2 + 1);
    FftwArray<double> real(static_cast<size_t>(n) * n);
    FftwArray<fftw_complex> spectrum(halfCount), work(halfCount);
    if (!real.p || !spectrum.p || !work.p || !Plans().r2c || !Plans().c2r) {
        state.SkipWithError("no FFTW plan");
        return;
    }
    std::memcpy(real.p, Source(n).data(), sizeof(double) * n * n);
    fftw_execute_dft_r2c(Plans().r2c, real.p, spectrum.p);
    for (auto _ : state) {
        std::memcpy(work.p, spectrum.p, sizeof(fftw_complex) * halfCount);
        fftw_execute_dft_c2r(Plans().c2r, work.p, real.p);
        benchmark::DoNotOptimize(real.p);
    }
    Count(state);
}

void BM_Dct256_FftwDirect(benchmark::State& state)
{
    const int d = kDctSide;
    const fftw_plan plan = state.range(0) ? Plans().dctForward : Plans().dctBack;
    FftwArray<double> work(static_cast<size_t>(d) * d);
    if (!work.p || !plan) {
        state.SkipWithError("no FFTW plan");
        return;
    }
    const double* src = Source(d).data();
    for (auto _ : state) {
        std::memcpy(work.p, src, sizeof(double) * d * d);
        fftw_execute_r2r(plan, work.p, work.p);
        benchmark::DoNotOptimize(work.p);
    }
    Count(state);
}

BENCHMARK(BM_Fft128Forward_FftwDirect)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fft128Inverse_FftwDirect)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dct256_FftwDirect)->Arg(1)->Arg(0)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
#endif

#ifdef BV_HAVE_OPENCV
// ---- OpenCV -------------------------------------------------------------

// One OpenCV thread per call while a case runs (set before the threads
// pass the starting barrier, restored after the last one).
struct OneOpenCvThread {
    benchmark::State& state;
    int before = 0;
    explicit OneOpenCvThread(benchmark::State& s) : state(s)
    {
        if (state.thread_index() == 0) {
            before = cv::getNumThreads();
            cv::setNumThreads(1);
        }
    }
    ~OneOpenCvThread()
    {
        if (state.thread_index() == 0) cv::setNumThreads(before);
    }
};

cv::Mat SourceMat(int side)
{
    return cv::Mat(side, side, CV_64F, const_cast<double*>(Source(side).data())).clone();
}

void BM_Fft128Forward_OpenCvDft(benchmark::State& state)
{
    OneOpenCvThread one(state);
    const cv::Mat src = SourceMat(kFftSide);
    cv::Mat spectrum(kFftSide, kFftSide, CV_64FC2);
    for (auto _ : state) {
        cv::dft(src, spectrum, cv::DFT_COMPLEX_OUTPUT);
        benchmark::DoNotOptimize(spectrum.data);
    }
    Count(state);
}

void BM_Fft128Inverse_OpenCvIdft(benchmark::State& state)
{
    OneOpenCvThread one(state);
    const cv::Mat src = SourceMat(kFftSide);
    cv::Mat spectrum, back(kFftSide, kFftSide, CV_64F);
    cv::dft(src, spectrum, cv::DFT_COMPLEX_OUTPUT);
    for (auto _ : state) {
        cv::idft(spectrum, back, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
        benchmark::DoNotOptimize(back.data);
    }
    Count(state);
}

void BM_Dct256_OpenCvDct(benchmark::State& state)
{
    OneOpenCvThread one(state);
    const int flags = state.range(0) ? 0 : cv::DCT_INVERSE;
    const cv::Mat src = SourceMat(kDctSide);
    cv::Mat work(kDctSide, kDctSide, CV_64F), out(kDctSide, kDctSide, CV_64F);
    for (auto _ : state) {
        src.copyTo(work);
        cv::dct(work, out, flags);
        benchmark::DoNotOptimize(out.data);
    }
    Count(state);
}

BENCHMARK(BM_Fft128Forward_OpenCvDft)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fft128Inverse_OpenCvIdft)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dct256_OpenCvDct)->Arg(1)->Arg(0)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
