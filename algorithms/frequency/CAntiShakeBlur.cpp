#include "algorithms/frequency/CAntiShakeBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "algorithms/geometry/CImageSize.h"
#include "algorithms/frequency/FrequencyWindow.h"
#include "algorithms/tone/ToneColorCommon.h"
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

// The cells of a side x side grid connected to its largest one (through
// the eight neighbours) whose values pass `in`; the largest one always.
template <class In> std::vector<uint8_t> ConnectedToPeak(const std::vector<double>& v, int32_t side, In in)
{
    std::vector<uint8_t> keep(v.size(), 0);
    const size_t peak = static_cast<size_t>(std::max_element(v.begin(), v.end()) - v.begin());
    std::vector<size_t> todo{peak};
    keep[peak] = 1;
    while (!todo.empty()) {
        const size_t at = todo.back();
        todo.pop_back();
        const int32_t i = static_cast<int32_t>(at) / side, j = static_cast<int32_t>(at) % side;
        for (int32_t di = -1; di <= 1; ++di)
            for (int32_t dj = -1; dj <= 1; ++dj) {
                const int32_t ni = i + di, nj = j + dj;
                if (ni < 0 || nj < 0 || ni >= side || nj >= side) continue;
                const size_t n = static_cast<size_t>(ni) * side + nj;
                if (!keep[n] && in(v[n])) {
                    keep[n] = 1;
                    todo.push_back(n);
                }
            }
    }
    return keep;
}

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
                // The spot is the extreme of its neighbourhood; a shaken light
                // that straddles two cells leaves a neighbour between the two
                // levels, so such neighbours are allowed as long as more
                // than four lie clearly on the other side.
                if (v != (bright ? e : d)) continue;
                int32_t opposite = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        if (!dx && !dy) continue;
                        const int32_t n = G(g, c + dx, r + dy);
                        opposite += bright ? n < lo : n > hi;
                    }
                if (opposite > 4) found[static_cast<size_t>(r)].push_back({6 * c + 3, 6 * r + 3, static_cast<uint8_t>(bright)});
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
    // Cells of one light found at a sixth refine to the same place; it is
    // one spot.
    std::vector<ShakeSpot> out;
    for (size_t i = 0; i < refined.size(); ++i)
        if (kept[i] && std::none_of(out.begin(), out.end(), [&](const ShakeSpot& o) {
                return std::abs(o.x - refined[i].x) <= 4 && std::abs(o.y - refined[i].y) <= 4;
            }))
            out.push_back(refined[i]);
    m_spots = std::move(out);
}

int CAntiShakeBlur::BuildBlurKernel(const MaskBuffer8& g)
{
    constexpr int32_t K = kKernel;
    // Each spot's trace is measured in a box wider than the kernel by the
    // largest shift below on every side.
    constexpr int32_t kSlack = 12, P = K + 2 * kSlack, phalf = P / 2;
    std::vector<double> acc(static_cast<size_t>(K) * K, 0.0);
    const int32_t w = g.width, h = g.height;
    if (!g.HasPixels()) return 0;
    const size_t count = m_spots.size();
    std::vector<int32_t> patches;
    try {
        patches.assign(count * P * P, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Samples two pixels beyond the image are skipped; spots lie more than
    // 26 pixels inside, so that touches only the outer part of the box.
    if (!RunRows(this, static_cast<int32_t>(count), [&](int32_t first, int32_t end) {
            for (int32_t n = first; n < end; ++n) {
                const ShakeSpot& s = m_spots[static_cast<size_t>(n)];
                int32_t* patch = &patches[static_cast<size_t>(n) * P * P];
                for (int32_t i = 0; i < P; ++i) {
                    const int32_t y = s.y + i - phalf;
                    if (y < 2 || y >= h - 2) continue;
                    for (int32_t j = 0; j < P; ++j) {
                        const int32_t x = s.x + j - phalf;
                        if (x < 2 || x >= w - 2) continue;
                        int32_t v = 8 * G(g, x, y) - G(g, x - 2, y) - G(g, x + 2, y) - G(g, x, y - 2) - G(g, x, y + 2) -
                                    G(g, x - 2, y - 2) - G(g, x + 2, y - 2) - G(g, x - 2, y + 2) - G(g, x + 2, y + 2);
                        if (!s.bright) v = -v;
                        patch[i * P + j] = std::max(0, v);
                    }
                }
            }
            return 1;
        }, 4))
        return 0;
    // A spot may sit anywhere along its trace (the refinement picks the
    // strongest place, which on a long even smear is any of them).  Each
    // trace is moved so that its centre of mass lies in the box's middle
    // before the traces are added; otherwise a long path comes out as the
    // smear of its copies.  The trace is the part above half its strength
    // connected to the strongest cell next to the spot.
    std::vector<uint8_t> inTrace(static_cast<size_t>(P) * P);
    std::vector<int32_t> todo;
    // Each spot's trace in kernel cells (after its shift), for the
    // agreement of the spots below.
    std::vector<std::vector<std::pair<int32_t, double>>> traces(count);
    for (size_t n = 0; n < count; ++n) {
        const int32_t* patch = &patches[n * P * P];
        int32_t seed = phalf * P + phalf;
        for (int32_t i = phalf - 2; i <= phalf + 2; ++i)
            for (int32_t j = phalf - 2; j <= phalf + 2; ++j)
                if (patch[i * P + j] > patch[seed]) seed = i * P + j;
        int32_t sx = 0, sy = 0;
        if (patch[seed] > 0) {
            const int32_t cut = patch[seed] / 2;
            std::fill(inTrace.begin(), inTrace.end(), 0);
            todo.assign(1, seed);
            inTrace[static_cast<size_t>(seed)] = 1;
            double mass = 0, mxs = 0, mys = 0;
            while (!todo.empty()) {
                const int32_t at = todo.back();
                todo.pop_back();
                const int32_t i = at / P, j = at % P;
                const double v = patch[at] - cut;
                mass += v;
                mxs += v * j;
                mys += v * i;
                for (int32_t di = -1; di <= 1; ++di)
                    for (int32_t dj = -1; dj <= 1; ++dj) {
                        const int32_t ni = i + di, nj = j + dj;
                        if (ni < 0 || nj < 0 || ni >= P || nj >= P) continue;
                        const int32_t nb = ni * P + nj;
                        if (!inTrace[static_cast<size_t>(nb)] && patch[nb] > cut) {
                            inTrace[static_cast<size_t>(nb)] = 1;
                            todo.push_back(nb);
                        }
                    }
            }
            if (mass > 0) {
                sx = std::clamp(static_cast<int32_t>(std::lround(mxs / mass)) - phalf, -kSlack, kSlack);
                sy = std::clamp(static_cast<int32_t>(std::lround(mys / mass)) - phalf, -kSlack, kSlack);
            }
        }
        for (int32_t i = 0; i < K; ++i)
            for (int32_t j = 0; j < K; ++j) {
                const int32_t at = (i + kSlack + sy) * P + j + kSlack + sx;
                acc[static_cast<size_t>(i) * K + j] += patch[at];
                if (patch[seed] > 0 && inTrace[static_cast<size_t>(at)]) traces[n].push_back({i * K + j, patch[at] - patch[seed] / 2});
            }
    }
    const double mx = *std::max_element(acc.begin(), acc.end());
    // Without a positive response there is no kernel to divide by.
    if (!(mx > 0)) return -1;
    double lo = 0, hi = mx, b = 0;
    for (int step = 0; step < 33; ++step) {
        b = (lo + hi) / 2;
        const auto above = std::count_if(acc.begin(), acc.end(), [b](double v) { return v > b; });
        if (above == kKernelCells) break;
        if (above >= kKernelCells) lo = b;
        else hi = b;
    }
    if (!(mx - b > 0)) return -1;
    if (!m_preview.Create(K, K)) return 0;
    // The trace is one connected path: cells above the threshold that do
    // not touch the one through the strongest cell are texture round the
    // spots, and dividing by them would print echoes.
    const std::vector<uint8_t> keep = ConnectedToPeak(acc, K, [b](double v) { return v > b; });
    // A trace that runs out of the box is a line or an edge through the
    // spots, not the path of a shake.
    m_traceOpen = false;
    for (int32_t t = 0; t < K; ++t)
        m_traceOpen = m_traceOpen || keep[static_cast<size_t>(t)] || keep[static_cast<size_t>(K - 1) * K + t] ||
                      keep[static_cast<size_t>(t) * K] || keep[static_cast<size_t>(t) * K + K - 1];
    // How much of each spot's own trace lies on the common kernel: near all
    // of it when one shake drew every trace.
    {
        double agree = 0;
        int32_t spots = 0;
        for (const auto& trace : traces) {
            double on = 0, all = 0;
            for (const auto& [cell, v] : trace) {
                all += v;
                if (keep[static_cast<size_t>(cell)]) on += v;
            }
            if (all > 0) {
                agree += on / all;
                ++spots;
            }
        }
        m_agreement = spots ? agree / spots : 0;
    }
    std::vector<double> kernel(acc.size());
    double sum = 0;
    for (size_t i = 0; i < acc.size(); ++i) {
        kernel[i] = keep[i] ? std::max(0.0, acc[i] - b) / (mx - b) : 0.0;
        m_preview.pixels[i] = static_cast<uint8_t>(255.0 * kernel[i]);
        sum += kernel[i];
    }
    if (!(sum > 0)) return -1;
    for (double& v : kernel) v /= sum;
    return SetKernel(kernel);
}

namespace {

// A kernel's weight and centre of mass (column, row), summed row by row.
void KernelCentre(const std::vector<double>& k, int32_t side, double* sum, double* cx, double* cy)
{
    *sum = *cx = *cy = 0;
    for (int32_t i = 0; i < side; ++i)
        for (int32_t j = 0; j < side; ++j) {
            const double v = k[static_cast<size_t>(i) * side + j];
            *sum += v;
            *cx += v * j;
            *cy += v * i;
        }
}

// The principal variances (larger first) of a kernel about its centre of
// mass.
void PrincipalVariances(const std::vector<double>& k, int32_t side, double& major, double& minor)
{
    double sum = 0, cx = 0, cy = 0;
    KernelCentre(k, side, &sum, &cx, &cy);
    major = minor = 0;
    if (!(sum > 0)) return;
    cx /= sum;
    cy /= sum;
    double sxx = 0, syy = 0, sxy = 0;
    for (int32_t i = 0; i < side; ++i)
        for (int32_t j = 0; j < side; ++j) {
            const double v = k[static_cast<size_t>(i) * side + j] / sum;
            sxx += v * (j - cx) * (j - cx);
            syy += v * (i - cy) * (i - cy);
            sxy += v * (j - cx) * (i - cy);
        }
    const double mean = (sxx + syy) / 2, root = std::sqrt(std::max(0.0, (sxx - syy) * (sxx - syy) / 4 + sxy * sxy));
    major = mean + root;
    minor = std::max(0.0, mean - root);
}

// The measured trace is the shake's path drawn with the spots' own size: a
// blob as wide as the trace is across its path.  Taking that blob (a
// Gaussian of the smaller principal variance) out of the trace, by
// multiplicative steps that keep it positive and its sum, leaves the path;
// dividing by the blob too would sharpen the photo beyond its shake.
std::vector<double> ThinTrace(const std::vector<double>& k, int32_t side, double variance)
{
    if (!(variance > 0.05)) return k;
    const int32_t r = std::min(side / 4, static_cast<int32_t>(std::ceil(3.0 * std::sqrt(variance))));
    std::vector<double> g(static_cast<size_t>(2 * r + 1));
    double gs = 0;
    for (int32_t t = -r; t <= r; ++t) gs += g[static_cast<size_t>(t + r)] = std::exp(-t * t / (2.0 * variance));
    for (double& v : g) v /= gs;
    // Separable blur with the blob (symmetric, so it is its own mirror).
    const auto blur = [&](const std::vector<double>& in) {
        std::vector<double> across(in.size(), 0.0), out(in.size(), 0.0);
        for (int32_t i = 0; i < side; ++i)
            for (int32_t j = 0; j < side; ++j) {
                double s = 0;
                for (int32_t t = -r; t <= r; ++t)
                    if (j + t >= 0 && j + t < side) s += g[static_cast<size_t>(t + r)] * in[static_cast<size_t>(i) * side + j + t];
                across[static_cast<size_t>(i) * side + j] = s;
            }
        for (int32_t i = 0; i < side; ++i)
            for (int32_t j = 0; j < side; ++j) {
                double s = 0;
                for (int32_t t = -r; t <= r; ++t)
                    if (i + t >= 0 && i + t < side) s += g[static_cast<size_t>(t + r)] * across[static_cast<size_t>(i + t) * side + j];
                out[static_cast<size_t>(i) * side + j] = s;
            }
        return out;
    };
    std::vector<double> path = k;
    for (int step = 0; step < 60; ++step) {
        const std::vector<double> seen = blur(path);
        std::vector<double> ratio(k.size(), 0.0);
        for (size_t i = 0; i < k.size(); ++i) ratio[i] = seen[i] > 1e-12 ? k[i] / seen[i] : 0.0;
        const std::vector<double> back = blur(ratio);
        for (size_t i = 0; i < k.size(); ++i) path[i] *= back[i];
    }
    double sum = 0;
    for (double v : path) sum += v;
    if (!(sum > 0)) return k;
    // Faint remains between the steps of the path are dropped.
    const double top = *std::max_element(path.begin(), path.end());
    double kept = 0;
    for (double& v : path) {
        if (v < top * 0.05) v = 0;
        kept += v;
    }
    for (double& v : path) v /= kept;
    return path;
}

// The path spread (as PathSpread) of a kernel's strong part: the cells of
// at least `share` of its peak that connect to the peak.
double StrongPathSpread(const std::vector<double>& k, int32_t side, double share)
{
    const double cut = *std::max_element(k.begin(), k.end()) * share;
    const std::vector<uint8_t> keep = ConnectedToPeak(k, side, [cut](double v) { return v >= cut && v > 0; });
    std::vector<double> strong(k.size(), 0.0);
    for (size_t n = 0; n < k.size(); ++n)
        if (keep[n]) strong[n] = k[n];
    double major = 0, minor = 0;
    PrincipalVariances(strong, side, major, minor);
    return std::sqrt(std::max(0.0, major - minor));
}

}  // namespace

int CAntiShakeBlur::SetKernel(const std::vector<double>& measured)
{
    if (measured.size() != static_cast<size_t>(kKernel) * kKernel) return 0;
    if (!m_kernelMatrix.Create(kWindowLog) || !m_spectrum.Create(kWindow)) return 0;
    double major = 0, minor = 0;
    PrincipalVariances(measured, kKernel, major, minor);
    m_spotVariance = minor;
    m_strongSpread = StrongPathSpread(measured, kKernel, kStrongShare);
    m_pathSpread = std::sqrt(std::max(0.0, major - minor));
    const std::vector<double> kernel = ThinTrace(measured, kKernel, minor);
    m_kernel = kernel;
    m_pointKernel = std::count_if(kernel.begin(), kernel.end(), [](double v) { return v > 0; }) == 1;
    std::memset(m_kernelMatrix.data.get(), 0, sizeof(double) * kWindow * kWindow);
    // The kernel's centre of mass goes to (0, 0), wrapping round: dividing
    // by its spectrum then undoes the smear without moving the picture.
    double sum = 0, cx = 0, cy = 0;
    KernelCentre(kernel, kKernel, &sum, &cx, &cy);
    const int32_t ox = sum > 0 ? static_cast<int32_t>(std::lround(cx / sum)) : kKernel / 2;
    const int32_t oy = sum > 0 ? static_cast<int32_t>(std::lround(cy / sum)) : kKernel / 2;
    for (int32_t i = 0; i < kKernel; ++i)
        for (int32_t j = 0; j < kKernel; ++j)
            m_kernelMatrix.At((i - oy + kWindow) % kWindow, (j - ox + kWindow) % kWindow) =
                kernel[static_cast<size_t>(i) * kKernel + j];
    return m_kernelMatrix.ForwardFft(m_spectrum);
}

bool CAntiShakeBlur::LooksShaken() const
{
    if (m_pathSpread < kSteadySpread) return false;
    return m_agreement >= kCloseAgreement || (m_agreement >= kAgreement && m_strongSpread >= kEvenPath * m_pathSpread);
}

double CAntiShakeBlur::KernelSpread() const
{
    if (m_kernel.size() != static_cast<size_t>(kKernel) * kKernel) return 0;
    double sum = 0, cx = 0, cy = 0;
    KernelCentre(m_kernel, kKernel, &sum, &cx, &cy);
    if (!(sum > 0)) return 0;
    cx /= sum;
    cy /= sum;
    double m2 = 0;
    for (int32_t i = 0; i < kKernel; ++i)
        for (int32_t j = 0; j < kKernel; ++j)
            m2 += m_kernel[static_cast<size_t>(i) * kKernel + j] * ((j - cx) * (j - cx) + (i - cy) * (i - cy));
    return std::sqrt(m2 / sum);
}

namespace {

// How much of its own data (rather than its smear) each of a window's
// kWindow rows or columns keeps: 0 outside [first, end) (rows or columns
// that only repeat or mirror the picture's edge) and rising as sin^2 to 1
// at kTaper pixels inside.
void Taper(int32_t first, int32_t end, double* out)
{
    for (int32_t p = 0; p < CAntiShakeBlur::kWindow; ++p) {
        const int32_t d = std::min(p - first, end - 1 - p);
        if (d < 0) {
            out[p] = 0;
        } else if (d >= CAntiShakeBlur::kTaper) {
            out[p] = 1;
        } else {
            const double s = std::sin(M_PI / 2 * (d + 0.5) / CAntiShakeBlur::kTaper);
            out[p] = s * s;
        }
    }
}

}  // namespace

int CAntiShakeBlur::DeconvolveWindow(FftMatrix& window, WindowScratch& scratch, const double* rowTaper,
                                     const double* columnTaper) const
{
    constexpr int32_t N = kWindow;
    FftMatrix& smear = scratch.smear;
    if (m_spectrum.Side() != N || window.n != N || smear.n != N || scratch.work.Side() != N || scratch.observed.Side() != N)
        return 0;
    FftComplex* f = scratch.work.Data();
    FftComplex* y = scratch.observed.Data();
    const FftComplex* hs = m_spectrum.Data();
    constexpr double lam = kFidelity;
    // The transform takes the window as one tile of a periodic picture,
    // whose tiles meet in hard edges; dividing by the kernel would spread
    // those edges' ringing over the whole window along the shake.  Near its
    // edges the window is faded into its own smear by the kernel (wrapped
    // round), which meets the opposite edge smoothly as a smeared picture
    // would.
    if (!window.ForwardFft(scratch.work)) return 0;
    for (int32_t i = 0; i < N * N; ++i) f[i] *= hs[i];
    if (!smear.InverseFft(scratch.work)) return 0;
    constexpr double kScale = 1.0 / 65535;
    for (int32_t r = 0; r < N; ++r) {
        const double ty = rowTaper[r];
        double* row = window.Row(r);
        const double* blurred = smear.Row(r);
        for (int32_t x = 0; x < N; ++x) {
            const double t = ty * columnTaper[x];
            row[x] = (t * row[x] + (1 - t) * blurred[x]) * kScale;
        }
    }
    if (!window.ForwardFft(scratch.observed)) return 0;
    // The sharp picture is the one that, smeared by the kernel, comes
    // nearest the window while its gradients stay sparse (a picture is
    // mostly flat between edges): half-quadratic splitting, alternating a
    // shrink of the gradients towards 0 with a division in the frequency
    // domain, the gradients' weight beta rising by 2 sqrt 2 a step.  Where
    // the shake wiped a frequency out (|H| near 0) the edges so found fill
    // it in, instead of leaving ringing or noise there.
    std::vector<double> across(static_cast<size_t>(N));
    for (int32_t u = 0; u < N; ++u) {
        const double su = std::sin(M_PI * u / N);
        across[static_cast<size_t>(u)] = 4 * su * su;
    }
    // The first estimate: the observed window itself.
    for (double beta = 1; beta <= kLastBeta; beta *= 2 * M_SQRT2) {
        // Gradients (forward differences, wrapping round), shrunk by 1 /
        // beta, and their divergence (the adjoint differences) into smear.
        const double cut = 1 / beta;
        const auto shrink = [cut](double g) { return g > cut ? g - cut : (g < -cut ? g + cut : 0.0); };
        std::fill(smear.data.get(), smear.data.get() + static_cast<size_t>(N) * N, 0.0);
        for (int32_t r = 0; r < N; ++r) {
            const double* row = window.Row(r);
            const double* below = window.Row((r + 1) % N);
            double* div = smear.Row(r);
            double* divBelow = smear.Row((r + 1) % N);
            for (int32_t x = 0; x < N; ++x) {
                const int32_t next = x + 1 < N ? x + 1 : 0;
                const double wx = shrink(row[next] - row[x]), wy = shrink(below[x] - row[x]);
                div[next] += wx;
                div[x] -= wx + wy;
                divBelow[x] += wy;
            }
        }
        if (!smear.ForwardFft(scratch.work)) return 0;
        for (int32_t v = 0; v < N; ++v)
            for (int32_t u = 0; u < N; ++u) {
                const size_t i = static_cast<size_t>(v) * N + u;
                const double den = lam * std::norm(hs[i]) + beta * (across[static_cast<size_t>(u)] + across[static_cast<size_t>(v)]);
                f[i] = den > 0 ? (lam * std::conj(hs[i]) * y[i] + beta * f[i]) / den : y[i];
            }
        if (!window.InverseFft(scratch.work)) return 0;
    }
    for (int32_t r = 0; r < N; ++r) {
        double* row = window.Row(r);
        for (int32_t x = 0; x < N; ++x) row[x] *= 65535.0;
    }
    return 1;
}

int CAntiShakeBlur::Run()
{
    m_foundShake = false;
    const PixelBuffer16* src = tonecolor::ReadImage(*this);
    if (!Destination() || !src || !src->HasPixels()) return 0;
    const int32_t W = src->width, H = src->height;
    // Without spots to measure, or with spots whose traces have no length
    // beyond their own size, the camera held still as far as anything can
    // tell, and the photo comes back as it is.
    const auto unchanged = [&] {
        if (!tonecolor::PrepareDestination(*this)) return 0;
        SetProgress(100);
        return Destination() == src || Destination()->CopyFrom(*src) ? 1 : 0;
    };
    {
        MaskBuffer8 grey;
        GreyAt(this, *src, W / 6, H / 6, 0, 3, grey);
        SetProgress(3);
        FindSpots(grey);
    }
    if (WasCancelled()) return 0;
    if (m_spots.empty()) return unchanged();
    {
        MaskBuffer8 grey;
        if (!GreyAt(this, *src, W / 2, H / 2, 3, 5, grey)) return 0;
        RefineSpots(grey, W, H);
    }
    if (WasCancelled()) return 0;
    if (m_spots.empty()) return unchanged();
    SetProgress(5);
    {
        MaskBuffer8 grey;
        if (!src->ToGrayMask(&grey)) return 0;
        const int built = BuildBlurKernel(grey);
        if (built < 0 && !WasCancelled()) return unchanged();
        if (built <= 0) return 0;
    }
    if (WasCancelled()) return 0;
    SetProgress(8);
    // Dividing by a kernel measured from the texture round spots that did
    // not move would only add echoes.  Nor is a trace that runs out of the
    // box a shake.  On a sharp photo the traces add up to a compact core
    // with a faint skirt of the texture round the spots, which can reach
    // far; a shake that spreads the light evenly along its path has a
    // strong part that reaches nearly as far as the whole.  One shake draws
    // every spot's trace, so most of each lies on the common kernel;
    // corners and edges of a drawing trace all ways.  A shake of uneven
    // speed (the light fading along its path) is known by the spots' close
    // agreement alone.  And one spot cannot tell a shake from a small
    // streak in the scene.
    if (m_traceOpen || m_spots.size() < 2 || !LooksShaken()) return unchanged();
    m_foundShake = !m_pointKernel;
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
    // Band rows above or below the picture only repeat its edge row.
    const int32_t rows = task->outerEnd - task->outerFirst, height = Source() ? Source()->height : rows;
    return DeblurBand(*task->sourceBand, *task->destBand, std::max(0, -task->outerFirst),
                      std::min(rows, height - task->outerFirst));
}

int CAntiShakeBlur::DeblurBand(const PixelBuffer16& src, PixelBuffer16& dst, int32_t firstRow, int32_t endRow)
{
    if (!src.HasPixels()) return 0;
    // The shake smeared light, so the division works on linear luminance at
    // full precision.  The windows read the band as it came (never a
    // neighbour's result); only each one's inner part carries weight, full
    // weight but for the kFade columns it shares with a neighbour, where
    // the two weights add up to 1.  The margins, which only give the inner
    // part its neighbourhood, carry none.
    PixelBuffer16 ycc;
    if (!ycc.CopyFrom(src)) return 0;
    ycc.ConvertToYCbCr();
    if (m_pointKernel) {
        // Nothing moved: the division would only smooth the picture.
        ycc.ConvertFromYCbCr();
        return dst.CopyFrom(ycc) ? 1 : 0;
    }
    FftMatrix window;
    WindowScratch scratch;
    if (!window.Create(kWindowLog) || !scratch.smear.Create(kWindowLog) || !scratch.work.Create(kWindow) ||
        !scratch.observed.Create(kWindow))
        return 0;
    constexpr int kY = 2;
    const int32_t w = ycc.width, h = ycc.height, rows = std::min(kWindow, h);
    std::vector<double> sum, weight(static_cast<size_t>(kWindow), 0.0);
    std::vector<double> rowTaper(static_cast<size_t>(kWindow)), columnTaper(static_cast<size_t>(kWindow));
    Taper(std::max(0, firstRow), std::min({endRow, h, kWindow}), rowTaper.data());
    std::vector<int32_t> column(static_cast<size_t>(kWindow));
    try {
        sum.assign(static_cast<size_t>(w) * rows, 0.0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int32_t p = 0; p < kInner; ++p) {
        const int32_t in = std::min(p, kInner - 1 - p);
        const double s = in < kFade ? std::sin(M_PI / 2 * (in + 0.5) / kFade) : 1.0;
        weight[static_cast<size_t>(kMargin + p)] = s * s;
    }
    const auto fail = [&] {
        if (&src != &dst) dst.CopyFrom(src);
        return 0;
    };
    // The first window's fade-in lies left of the photo; each further one
    // starts its inner part where the one before stops having full weight.
    for (int32_t x0 = -kMargin - kFade; x0 + kMargin < w; x0 += kStep) {
        if (CheckCancel()) return fail();
        for (int32_t x = 0; x < kWindow; ++x) column[static_cast<size_t>(x)] = freqwindow::MirrorColumn(x0 + x, w);
        for (int32_t y = 0; y < kWindow; ++y) {
            const uint16_t* in = ycc.Row(std::min(y, h - 1));
            double* out = window.Row(y);
            for (int32_t x = 0; x < kWindow; ++x) out[x] = in[static_cast<size_t>(column[static_cast<size_t>(x)]) * 4 + kY];
        }
        Taper(-x0, w - x0, columnTaper.data());
        if (!DeconvolveWindow(window, scratch, rowTaper.data(), columnTaper.data())) return fail();
        const int32_t first = std::max(0, x0 + kMargin), end = std::min(w, x0 + kMargin + kInner);
        for (int32_t y = 0; y < rows; ++y) {
            const double* row = window.Row(y);
            double* out = &sum[static_cast<size_t>(y) * w];
            for (int32_t x = first; x < end; ++x) out[x] += weight[static_cast<size_t>(x - x0)] * row[x - x0];
        }
    }
    for (int32_t y = 0; y < rows; ++y) {
        uint16_t* p = ycc.Row(y);
        const double* in = &sum[static_cast<size_t>(y) * w];
        for (int32_t x = 0; x < w; ++x) {
            const double v = in[x] + 0.5;
            // Limited before the conversion to an integer (a NaN counts as 0).
            p[static_cast<size_t>(x) * 4 + kY] = v >= 65535.0 ? 65535 : (v >= 0.0 ? static_cast<uint16_t>(v) : 0);
        }
    }
    ycc.ConvertFromYCbCr();
    return dst.CopyFrom(ycc) ? 1 : 0;
}
