// The square transforms against numpy and scipy, their identities, the
// refused sizes, and transforms running on several threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "algorithms/frequency/FftMatrix.h"
#include "platform/files/FileSystem.h"

using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

// Fills row by row from a generator seeded on each call, so equal seed and side give equal values;
// the thread test relies on this. The matrix must have been created already, since n sets the
// count.
void FillRandom(FftMatrix& m, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-128.0, 255.0);
    for (int32_t i = 0; i < m.n * m.n; ++i) m.data.get()[i] = d(rng);
}

// The braces evaluate left to right, so the real part takes the first draw and the imaginary part
// the second, and a seed fixes the whole matrix.
void FillRandom(FftComplexMatrix& c, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1000.0, 1000.0);
    for (int32_t i = 0; i < c.Side() * c.Side(); ++i) c.Data()[i] = {d(rng), d(rng)};
}

// Copies the bytes as they lie in memory. The Python script reads them as little-endian doubles,
// so the host must store them that way.
void Append(std::vector<uint8_t>& out, const void* p, size_t bytes)
{
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + bytes);
}

// Gives the scale for the relative tolerances below; an empty range gives 0.
double MaxAbs(const double* p, size_t count)
{
    double m = 0;
    for (size_t i = 0; i < count; ++i) m = std::max(m, std::fabs(p[i]));
    return m;
}

}  // namespace

// For every side 1..512: fft2 of a random real matrix, the real part of
// ifft2 of a random complex one, and up to 256 dctn / idctn (orthonormal).
TEST(FftMatrix, AgreesWithNumpyAndScipy)
{
    BV_REQUIRE_TOOLS("python3");
    // The first Python that has numpy and scipy (a user's own Python on
    // PATH may lack them; the system's has them with the test packages).
    std::string python;
    // A candidate counts only if the import itself exits with 0, so an interpreter without the
    // packages is passed over for the next one.
    for (const char* candidate : {"python3", "/usr/bin/python3"})
        if (RunCommand(std::string(candidate) + " -c 'import numpy, scipy.fft' 2>/dev/null") == 0) {
            python = candidate;
            break;
        }
    ASSERT_FALSE(python.empty()) << "python3-numpy and python3-scipy";
    ScopedTempDir dir;
    std::vector<uint8_t> in;
    std::vector<FftMatrix> reals(10);
    std::vector<FftComplexMatrix> spectra(10);
    // Each side adds its real matrix and then its complex one, 3 n^2 doubles in all, the order in
    // which the script steps p. Side 1 fills doubles 0 to 2, and side 2 starts at 3 with 4 real
    // values followed by 4 complex pairs.
    for (int32_t k = 0; k <= 9; ++k) {
        ASSERT_EQ(reals[k].Create(k), 1);
        ASSERT_EQ(spectra[k].Create(1 << k), 1);
        FillRandom(reals[k], 100 + k);
        FillRandom(spectra[k], 200 + k);
        const size_t nn = static_cast<size_t>(1) << (2 * k);
        Append(in, reals[k].data.get(), nn * sizeof(double));
        Append(in, spectra[k].Data(), nn * sizeof(FftComplex));
    }
    const std::string inPath = dir.File("in.bin"), outPath = dir.File("out.bin");
    ASSERT_TRUE(fsys::WriteFileBytes(inPath, in));
    // For each side the script writes fft2 (2 n^2 doubles), the real part of ifft2 (n^2) and, up
    // to side 256, dctn and idctn (n^2 each). The loop that compares must read in just this order.
    // numpy leaves fft2 unscaled and divides ifft2 by n^2, so the matrix methods are held to the
    // same scaling.
    const std::string script =
        "import sys, numpy as np, scipy.fft as sf\n"
        "d = np.fromfile(sys.argv[1], dtype='<f8'); o = []; p = 0\n"
        "for k in range(10):\n"
        "    n = 1 << k; nn = n * n\n"
        "    a = d[p:p + nn].reshape(n, n); p += nn\n"
        "    c = d[p:p + 2 * nn].view('<c16').reshape(n, n); p += 2 * nn\n"
        "    o.append(np.fft.fft2(a).astype('<c16').ravel().view('<f8'))\n"
        "    o.append(np.real(np.fft.ifft2(c)).ravel())\n"
        "    if k <= 8:\n"
        "        o.append(sf.dctn(a, type=2, norm='ortho').ravel())\n"
        "        o.append(sf.idctn(a, type=2, norm='ortho').ravel())\n"
        "np.concatenate(o).astype('<f8').tofile(sys.argv[2])\n";
    ASSERT_EQ(RunCommand(python + " -c " + ShellQuote(script) + " " + ShellQuote(inPath) + " " + ShellQuote(outPath)), 0);
    const auto bytes = fsys::ReadFileBytes(outPath);
    ASSERT_TRUE(bytes);
    const double* ref = reinterpret_cast<const double*>(bytes->data());
    size_t at = 0;
    const size_t total = bytes->size() / sizeof(double);
    // at is the position in the reference doubles. Each block compared moves it on by its own
    // length, so a block skipped or taken out of order would shift all later comparisons.
    for (int32_t k = 0; k <= 9; ++k) {
        const int32_t n = 1 << k;
        const size_t nn = static_cast<size_t>(n) * n;
        ASSERT_LE(at + 4 * nn, total + (k > 8 ? 2 * nn : 0));
        // Forward complex transform.
        FftComplexMatrix spectrum;
        ASSERT_EQ(spectrum.Create(n), 1);
        // Serves twice: to show that ForwardFft leaves its input alone, and as the fresh input for
        // both cosine transforms further down.
        std::vector<double> before(reals[k].data.get(), reals[k].data.get() + nn);
        ASSERT_EQ(reals[k].ForwardFft(spectrum), 1);
        EXPECT_EQ(std::memcmp(before.data(), reals[k].data.get(), nn * sizeof(double)), 0) << "input kept, n " << n;
        const double* ours = reinterpret_cast<const double*>(spectrum.Data());
        // Relative to the largest reference value, because rounding error grows with the size of
        // the sums: a peak of 1e6 allows about 1e-6. The added 1e-12 keeps the bound above zero if
        // a block is all zeros.
        double tol = 1e-12 * MaxAbs(ref + at, 2 * nn) + 1e-12;
        for (size_t i = 0; i < 2 * nn; ++i) ASSERT_NEAR(ours[i], ref[at + i], tol) << "fft2 n " << n << " at " << i;
        at += 2 * nn;
        // Inverse complex transform (real parts).
        FftMatrix back;
        ASSERT_EQ(back.Create(k), 1);
        // A random spectrum lacks the symmetry of a real picture's, so its true inverse is
        // complex; only the real parts are kept and compared.
        ASSERT_EQ(back.InverseFft(spectra[k]), 1);
        tol = 1e-12 * MaxAbs(ref + at, nn) + 1e-12;
        for (size_t i = 0; i < nn; ++i) ASSERT_NEAR(back.data.get()[i], ref[at + i], tol) << "ifft2 n " << n << " at " << i;
        at += nn;
        // Has to agree with the script's k <= 8, which writes no cosine blocks for side 512.
        if (k > FftMatrix::kMaxDctLog) continue;
        // Forward first, as the script writes dctn before idctn. Dct2D overwrites its matrix, so
        // each direction starts from a new copy.
        for (bool forward : {true, false}) {
            FftMatrix m;
            ASSERT_EQ(m.Create(k), 1);
            std::memcpy(m.data.get(), before.data(), nn * sizeof(double));
            ASSERT_EQ(m.Dct2D(forward), 1);
            tol = 1e-12 * MaxAbs(ref + at, nn) + 1e-12;
            for (size_t i = 0; i < nn; ++i)
                ASSERT_NEAR(m.data.get()[i], ref[at + i], tol) << (forward ? "dctn" : "idctn") << " n " << n << " at " << i;
            at += nn;
        }
    }
    // Every reference value was used: 5 n^2 for sides 1 to 256 and 3 n^2 for 512, that is 436905 +
    // 786432 = 1223337 doubles.
    EXPECT_EQ(at, total);
}

TEST(FftMatrix, ImpulsesConstantsAndRoundTrips)
{
    for (int32_t k : {0, 1, 3, 7, 8}) {
        const int32_t n = 1 << k;
        FftMatrix m;
        ASSERT_EQ(m.Create(k), 1);
        FftComplexMatrix spectrum;
        ASSERT_EQ(spectrum.Create(n), 1);
        // A single 1 at (y, x) gives e^(-2 pi i (vy + ux) / n).
        const int32_t y = n > 1 ? n / 2 - 1 : 0, x = n > 2 ? 3 : 0;
        std::memset(m.data.get(), 0, sizeof(double) * n * n);
        // The row comes first. Side 8 puts the impulse at (3, 3) and side 128 at (63, 3), so
        // swapped axes would show there; sides 1 and 2 put it at (0, 0).
        m.At(y, x) = 1;
        ASSERT_EQ(m.ForwardFft(spectrum), 1);
        for (int32_t v = 0; v < n; ++v)
            for (int32_t u = 0; u < n; ++u) {
                // Whole turns are removed in integers before the angle is formed, which keeps the
                // cosine and sine exact enough for 1e-12. With n = 8, y = x = 3, v = 5 and u = 2,
                // 21 % 8 leaves 5/8 of a turn.
                const double a = -2 * M_PI * ((static_cast<int64_t>(v) * y + static_cast<int64_t>(u) * x) % n) / n;
                ASSERT_NEAR(spectrum.At(v, u).real(), std::cos(a), 1e-12);
                ASSERT_NEAR(spectrum.At(v, u).imag(), std::sin(a), 1e-12);
            }
        // A constant c: n c at (0, 0) and 0 elsewhere; back to c.
        for (int32_t i = 0; i < n * n; ++i) m.data.get()[i] = 7.25;
        ASSERT_EQ(m.Dct2D(true), 1);
        // The orthonormal scale turns the sum n^2 c into n c, so side 256 expects 7.25 * 256 =
        // 1856 at index 0.
        for (int32_t i = 0; i < n * n; ++i) ASSERT_NEAR(m.data.get()[i], i ? 0.0 : 7.25 * n, 1e-11) << i;
        ASSERT_EQ(m.Dct2D(false), 1);
        for (int32_t i = 0; i < n * n; ++i) ASSERT_NEAR(m.data.get()[i], 7.25, 1e-11);
        // Forward then inverse, both transforms, both orders.
        std::mt19937 rng(k);
        std::vector<double> orig(static_cast<size_t>(n) * n);
        for (double& v : orig) v = rng() % 256;
        std::memcpy(m.data.get(), orig.data(), orig.size() * sizeof(double));
        ASSERT_EQ(m.ForwardFft(spectrum), 1);
        ASSERT_EQ(m.InverseFft(spectrum), 1);
        for (size_t i = 0; i < orig.size(); ++i) ASSERT_NEAR(m.data.get()[i], orig[i], 1e-9);
        // The second pass runs the inverse first, which also returns the input because the two
        // orthonormal transforms undo each other either way round. m carries over from the round
        // trip before, so small errors add up within the 1e-9.
        for (bool first : {true, false}) {
            ASSERT_EQ(m.Dct2D(first), 1);
            ASSERT_EQ(m.Dct2D(!first), 1);
            for (size_t i = 0; i < orig.size(); ++i) ASSERT_NEAR(m.data.get()[i], orig[i], 1e-9);
        }
    }
}

TEST(FftMatrix, OneDimensionalTransforms)
{
    // Length 1 copies; in place equals out of place; inverse after forward.
    const FftComplex one[1] = {{3.5, -2}};
    FftComplex out[1];
    ASSERT_EQ(Fft1D(one, out, 0), 1);
    EXPECT_EQ(out[0], one[0]);
    double r = 4.5, s = 0;
    ASSERT_EQ(Dct1D(&r, &s, 0), 1);
    EXPECT_DOUBLE_EQ(s, 4.5);
    ASSERT_EQ(InverseDct1D(&r, &s, 0), 1);
    EXPECT_DOUBLE_EQ(s, 4.5);
    for (int32_t k : {1, 5, 8}) {
        const int n = 1 << k;
        std::mt19937 rng(k);
        std::vector<FftComplex> x(n), a(n), b(n);
        for (auto& v : x) v = {double(rng() % 100), double(rng() % 100)};
        ASSERT_EQ(Fft1D(x.data(), a.data(), k), 1);
        b = x;
        // Compared exactly, not within a tolerance: working in place must not change a single
        // result.
        ASSERT_EQ(Fft1D(b.data(), b.data(), k), 1);
        for (int i = 0; i < n; ++i) ASSERT_EQ(a[i], b[i]);
        // X[1] = sum x[m] e^(-2 pi i m / n).
        FftComplex want = 0;
        // The plain sum pins the sign of the exponent and the missing scale factor, which a round
        // trip alone could not show. For n = 2 it is x[0] - x[1].
        for (int m = 0; m < n; ++m) want += x[m] * std::polar(1.0, -2 * M_PI * m / n);
        EXPECT_NEAR(std::abs(a[1] - want), 0, 1e-9);
        ASSERT_EQ(InverseFft1D(a.data(), a.data(), k), 1);
        for (int i = 0; i < n; ++i) ASSERT_NEAR(std::abs(a[i] - x[i]), 0, 1e-10);
        std::vector<double> rx(n), ry(n);
        for (auto& v : rx) v = rng() % 256;
        ASSERT_EQ(Dct1D(rx.data(), ry.data(), k), 1);
        // Coefficient 2, or 1 where n is 2: the vector has no element 2 then.
        const int j = n > 2 ? 2 : 1;
        double want2 = 0;
        for (int m = 0; m < n; ++m) want2 += rx[m] * std::cos(M_PI * j * (2 * m + 1) / (2.0 * n));
        // sqrt(2 / n) is the orthonormal factor for coefficients other than 0; for n = 2 it is 1.
        EXPECT_NEAR(ry[j], want2 * std::sqrt(2.0 / n), 1e-9);
        ASSERT_EQ(InverseDct1D(ry.data(), ry.data(), k), 1);
        for (int i = 0; i < n; ++i) ASSERT_NEAR(ry[i], rx[i], 1e-10);
    }
}

TEST(FftMatrix, RefusesSidesOutOfRange)
{
    FftMatrix m;
    // This Create takes the base-2 logarithm of the side, so 10 asks for 1024 and 9 for 512, the
    // largest accepted here.
    EXPECT_EQ(m.Create(10), 0);
    EXPECT_FALSE(m.data);
    EXPECT_EQ(m.Create(-1), 0);
    ASSERT_EQ(m.Create(9), 1);
    EXPECT_EQ(m.Dct2D(true), 0);  // the cosine transform stops at 256
    FftComplexMatrix c;
    // The complex matrix takes the side itself: 1024 is too large, 384 is not a power of two and 0
    // is empty.
    EXPECT_EQ(c.Create(1024), 0);
    EXPECT_EQ(c.Create(384), 0);
    EXPECT_EQ(c.Create(0), 0);
    ASSERT_EQ(c.Create(256), 1);
    EXPECT_EQ(m.ForwardFft(c), 0);  // sides differ
    EXPECT_EQ(m.InverseFft(c), 0);
    // As long as the longest lengths asked for below, 1024 and 512 elements.
    FftComplex x[1024] = {};
    double d[512] = {};
    EXPECT_EQ(Fft1D(x, x, 10), 0);
    EXPECT_EQ(InverseFft1D(x, x, -1), 0);
    EXPECT_EQ(Dct1D(d, d, 9), 0);
    EXPECT_EQ(InverseDct1D(d, d, 9), 0);
    FftMatrix empty;
    EXPECT_EQ(empty.Dct2D(true), 0);
}

// The same results from 1 and from 8 threads transforming at once (plans
// made on first use by whichever thread comes first).
TEST(FftMatrix, ThreadsGiveTheSameResults)
{
    // Each call owns its matrices and writes only to out. If a Create fails, out stays empty,
    // which the check at the end reports.
    auto work = [](int32_t k, uint32_t seed, std::vector<double>& out) {
        FftMatrix m;
        FftComplexMatrix c;
        if (!m.Create(k) || !c.Create(1 << k)) return;
        FillRandom(m, seed);
        if (k <= FftMatrix::kMaxDctLog) m.Dct2D(true);
        m.ForwardFft(c);
        for (int32_t i = 0; i < c.Side() * c.Side(); ++i) c.Data()[i] *= 0.5;
        m.InverseFft(c);
        if (k <= FftMatrix::kMaxDctLog) m.Dct2D(false);
        out.assign(m.data.get(), m.data.get() + static_cast<size_t>(m.n) * m.n);
    };
    // Sides 64, 128 and 256 come up twice, so two threads may transform the same size together; 9
    // takes the path without cosine transforms.
    const int32_t logs[8] = {6, 7, 8, 9, 7, 8, 6, 5};
    std::vector<std::vector<double>> serial(8), parallel(8);
    for (int i = 0; i < 8; ++i) work(logs[i], 50 + i, serial[i]);
    std::vector<std::thread> threads;
    // i is captured by value because the loop goes on changing it. parallel already has its 8
    // elements, so each thread fills its own and the outer vector never moves.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { work(logs[i], 50 + i, parallel[i]); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        ASSERT_FALSE(serial[i].empty());
        // Exact equality, since the same seed and the same arithmetic must give the same doubles
        // on any thread.
        EXPECT_EQ(serial[i], parallel[i]) << i;
    }
}
