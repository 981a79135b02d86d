#include "algorithms/frequency/FftMatrix.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

static_assert(sizeof(FftComplex) == sizeof(fftw_complex), "std::complex<double> is laid out as fftw_complex");

namespace fftdetail {
void AlignedFree::operator()(void* p) const { fftw_free(p); }
void* AlignedAlloc(size_t bytes) { return fftw_malloc(bytes ? bytes : 1); }
}  // namespace fftdetail

namespace {

enum class PlanKind { kDct2Forward, kDct2Inverse, kRealToComplex2, kComplexToReal2, kDft1Forward, kDft1Inverse, kDct1Forward, kDct1Inverse };

fftw_complex* AsFftw(FftComplex* p) { return reinterpret_cast<fftw_complex*>(p); }

template <class T> std::unique_ptr<T, fftdetail::AlignedFree> AllocArray(size_t count)
{
    return std::unique_ptr<T, fftdetail::AlignedFree>(static_cast<T*>(fftdetail::AlignedAlloc(count * sizeof(T))));
}

// Plans are made once per kind and side with the estimating planner (no
// timing runs, so the same plan and the same results every time) on
// scratch arrays of FFTW's alignment, and kept for the process.  The
// planner is not thread-safe, hence the lock; executing a plan on other
// arrays of the same alignment is.
fftw_plan PlanFor(PlanKind kind, int n)
{
    static std::mutex lock;
    static std::map<std::pair<PlanKind, int>, fftw_plan> plans;
    std::lock_guard<std::mutex> guard(lock);
    const auto key = std::make_pair(kind, n);
    if (auto it = plans.find(key); it != plans.end()) return it->second;
    const size_t nn = static_cast<size_t>(n) * n;
    auto real = AllocArray<double>(nn);
    auto cplx = AllocArray<FftComplex>(nn);
    if (!real || !cplx) return nullptr;
    const unsigned flags = FFTW_ESTIMATE;
    fftw_plan plan = nullptr;
    switch (kind) {
    case PlanKind::kDct2Forward:
        plan = fftw_plan_r2r_2d(n, n, real.get(), real.get(), FFTW_REDFT10, FFTW_REDFT10, flags);
        break;
    case PlanKind::kDct2Inverse:
        plan = fftw_plan_r2r_2d(n, n, real.get(), real.get(), FFTW_REDFT01, FFTW_REDFT01, flags);
        break;
    case PlanKind::kRealToComplex2: {
        // The half spectrum written into the rows of a full n x n matrix.
        const int dims[2] = {n, n};
        plan = fftw_plan_many_dft_r2c(2, dims, 1, real.get(), nullptr, 1, 0, AsFftw(cplx.get()), dims, 1, 0, flags);
        break;
    }
    case PlanKind::kComplexToReal2:
        plan = fftw_plan_dft_c2r_2d(n, n, AsFftw(cplx.get()), real.get(), flags);
        break;
    case PlanKind::kDft1Forward:
        plan = fftw_plan_dft_1d(n, AsFftw(cplx.get()), AsFftw(cplx.get()), FFTW_FORWARD, flags);
        break;
    case PlanKind::kDft1Inverse:
        plan = fftw_plan_dft_1d(n, AsFftw(cplx.get()), AsFftw(cplx.get()), FFTW_BACKWARD, flags);
        break;
    case PlanKind::kDct1Forward:
        plan = fftw_plan_r2r_1d(n, real.get(), real.get(), FFTW_REDFT10, flags);
        break;
    case PlanKind::kDct1Inverse:
        plan = fftw_plan_r2r_1d(n, real.get(), real.get(), FFTW_REDFT01, flags);
        break;
    }
    if (plan) plans.emplace(key, plan);
    return plan;
}

bool ValidLog(int32_t k, int32_t maxLog) { return k >= 0 && k <= maxLog; }

// Per-index factors that make FFTW's unnormalised cosine transforms
// orthonormal.  REDFT10 gives 2 sum x cos(..): index 0 times sqrt(1/(4n)),
// the others times sqrt(1/(2n)).  REDFT01 gives X0 + 2 sum X cos(..):
// index 0 first times sqrt(1/n), the others times sqrt(1/(2n)).
void DctScales(int n, bool forward, double& first, double& rest)
{
    rest = std::sqrt(1.0 / (2.0 * n));
    first = forward ? std::sqrt(1.0 / (4.0 * n)) : std::sqrt(1.0 / n);
}

}  // namespace

int FftComplexMatrix::Create(int32_t n)
{
    m_data.reset();
    m_n = 0;
    if (n < 1 || n > (1 << FftMatrix::kMaxLog) || (n & (n - 1))) return 0;
    m_data = AllocArray<FftComplex>(static_cast<size_t>(n) * n);
    if (!m_data) return 0;
    m_n = n;
    return 1;
}

int FftMatrix::Create(int32_t log2Side)
{
    data.reset();
    n = k = 0;
    if (!ValidLog(log2Side, kMaxLog)) return 0;
    const int32_t side = 1 << log2Side;
    data = AllocArray<double>(static_cast<size_t>(side) * side);
    if (!data) return 0;
    n = side;
    k = log2Side;
    return 1;
}

int FftMatrix::Dct2D(bool forward)
{
    if (!data || !ValidLog(k, kMaxDctLog)) return 0;
    fftw_plan plan = PlanFor(forward ? PlanKind::kDct2Forward : PlanKind::kDct2Inverse, n);
    if (!plan) return 0;
    double first = 0, rest = 0;
    DctScales(n, forward, first, rest);
    auto scale = [&] {
        for (int32_t y = 0; y < n; ++y) {
            double* row = Row(y);
            const double sy = y ? rest : first;
            row[0] *= sy * first;
            for (int32_t x = 1; x < n; ++x) row[x] *= sy * rest;
        }
    };
    if (!forward) scale();
    fftw_execute_r2r(plan, data.get(), data.get());
    if (forward) scale();
    return 1;
}

int FftMatrix::ForwardFft(FftComplexMatrix& out) const
{
    if (!data || out.Side() != n) return 0;
    fftw_plan plan = PlanFor(PlanKind::kRealToComplex2, n);
    if (!plan) return 0;
    // The planner's flags keep the input; the half spectrum lands in
    // columns 0..n/2 and the rest follows from the symmetry of a real
    // matrix's transform: out[v][u] = conj(out[-v][-u]).
    fftw_execute_dft_r2c(plan, data.get(), AsFftw(out.Data()));
    for (int32_t v = 0; v < n; ++v)
        for (int32_t u = n / 2 + 1; u < n; ++u) out.At(v, u) = std::conj(out.At((n - v) % n, n - u));
    return 1;
}

int FftMatrix::InverseFft(const FftComplexMatrix& in)
{
    if (!data || in.Side() != n) return 0;
    fftw_plan plan = PlanFor(PlanKind::kComplexToReal2, n);
    const int32_t half = n / 2 + 1;
    auto work = AllocArray<FftComplex>(static_cast<size_t>(n) * half);
    if (!plan || !work) return 0;
    // The real part of the inverse of any spectrum is the inverse of its
    // Hermitian part, (X[v][u] + conj(X[-v][-u])) / 2, which a real
    // transform of the half spectrum computes exactly.
    for (int32_t v = 0; v < n; ++v)
        for (int32_t u = 0; u < half; ++u)
            work.get()[static_cast<size_t>(v) * half + u] = 0.5 * (in.At(v, u) + std::conj(in.At((n - v) % n, (n - u) % n)));
    fftw_execute_dft_c2r(plan, AsFftw(work.get()), data.get());
    const double s = 1.0 / (static_cast<double>(n) * n);
    double* p = data.get();
    for (size_t i = 0, nn = static_cast<size_t>(n) * n; i < nn; ++i) p[i] *= s;
    return 1;
}

namespace {

int Dft1(const FftComplex* input, FftComplex* output, int32_t k, bool forward)
{
    if (!input || !output || !ValidLog(k, FftMatrix::kMaxLog)) return 0;
    const int n = 1 << k;
    fftw_plan plan = PlanFor(forward ? PlanKind::kDft1Forward : PlanKind::kDft1Inverse, n);
    auto work = AllocArray<FftComplex>(static_cast<size_t>(n));
    if (!plan || !work) return 0;
    std::memcpy(work.get(), input, sizeof(FftComplex) * n);
    fftw_execute_dft(plan, AsFftw(work.get()), AsFftw(work.get()));
    const double s = forward ? 1.0 : 1.0 / n;
    for (int i = 0; i < n; ++i) output[i] = work.get()[i] * s;
    return 1;
}

int Dct1(const double* input, double* output, int32_t k, bool forward)
{
    if (!input || !output || !ValidLog(k, FftMatrix::kMaxDctLog)) return 0;
    const int n = 1 << k;
    fftw_plan plan = PlanFor(forward ? PlanKind::kDct1Forward : PlanKind::kDct1Inverse, n);
    auto work = AllocArray<double>(static_cast<size_t>(n));
    if (!plan || !work) return 0;
    double first = 0, rest = 0;
    DctScales(n, forward, first, rest);
    for (int i = 0; i < n; ++i) work.get()[i] = input[i] * (forward ? 1.0 : (i ? rest : first));
    fftw_execute_r2r(plan, work.get(), work.get());
    for (int i = 0; i < n; ++i) output[i] = work.get()[i] * (forward ? (i ? rest : first) : 1.0);
    return 1;
}

}  // namespace

int Fft1D(const FftComplex* input, FftComplex* output, int32_t k) { return Dft1(input, output, k, true); }
int InverseFft1D(const FftComplex* input, FftComplex* output, int32_t k) { return Dft1(input, output, k, false); }
int Dct1D(const double* input, double* output, int32_t k) { return Dct1(input, output, k, true); }
int InverseDct1D(const double* input, double* output, int32_t k) { return Dct1(input, output, k, false); }
