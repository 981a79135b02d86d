/*
 * Smooths skin while leaving other areas as they were. BuildMask rates each pixel by its closeness
 * to a reference skin colour and stores the softened result in m_mask; BuildWorkingImage puts a
 * brightened and optionally whitened copy, faded out beyond the skin, in m_work. Compute then
 * smooths m_work into the destination, Mix blends the two by mask and strength, and AddGrain may
 * add noise on top. The order is fixed, because the later steps read m_mask and m_work.
 */
#include "algorithms/colour/CSkinClean.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <new>

#include "algorithms/tone/CAFilmAdjust.h"
#include "algorithms/base/CGaussBlur.h"
#include "algorithms/repair/CNoiseReduction.h"
#include "algorithms/base/KeepSourceRun.h"
#include "algorithms/base/MaskOperations.h"
#include "algorithms/tone/ToneColorCommon.h"
#include "algorithms/tone/ToneTable.h"
#include "core/pixels/ColorTables.h"
#include "core/algorithm/SeededRandom.h"

namespace {

// The base of the kernel's exponential (close to, but not, e).
constexpr double kKernelBase = 2.7188282;

// The noise reduction the smoothing may run instead of the Gaussian filter:
// strong luma filtering in the normal style, no chroma pass.
constexpr int32_t kNoiseStrength = 90;
constexpr uint8_t kNoiseStyle = 1;

// Strength of the grain added back, and the blur that softens it.
constexpr int64_t kGrainAmount = 30;
constexpr double kGrainSigma = 0.6;

// The falling half of the saturation and lightness weights: 255 up to the
// midpoint between the reference and 65535, then down to 0 at 65535.
void FallingRamp(CSkinClean::WeightTable& t, int32_t ref)
{
    // For ref = 45535 the midpoint M is 55535, and i = 60535, halfway down, gets 255 - 127 = 128.
    const int32_t M = (ref + 65535) >> 1;
    for (int32_t i = ref; i < 65536; ++i) {
        // With ref = 65535, M is 65535 as well and the division below would be by zero; this test
        // catches that case first.
        if (M >= 65535 || i < M)
            t[static_cast<size_t>(i)] = 255;
        else
            t[static_cast<size_t>(i)] =
                static_cast<uint8_t>(255 - static_cast<int32_t>(std::floor(255.0 * (i - M) / (65535 - M))));
    }
}

// The rising half: trunc(255 x clamp(scale x i / ref - offset, 0, 1)).
void RisingRamp(CSkinClean::WeightTable& t, int32_t ref, double scale, double offset)
{
    // Entries from ref up belong to FallingRamp, so the two calls together fill the table. A ref
    // of 0 skips the loop and with it the division.
    for (int32_t i = 0; i < ref; ++i) {
        const double v = std::clamp(scale * i / ref - offset, 0.0, 1.0);
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(std::trunc(255.0 * v));
    }
}

// The skin weight of a pixel in hue, saturation, lightness form.
inline uint8_t WeightOfHsl(const CSkinClean::SkinTables& t, const uint16_t* hsl)
{
    // Three weights of 255 multiply to about 16.6 million, which fits 32 bits, and dividing by 255
    // x 255 brings the product back to 0..255. Weights of 200, 128 and 255 give 100. Values below
    // kMinSkin become 0, so faint matches do not count as skin.
    const int32_t m = t.lightness[hsl[0]] * t.saturation[hsl[1]] * t.hue[hsl[2]] / 65025;
    return static_cast<uint8_t>(m < CSkinClean::kMinSkin ? 0 : m);
}

}  // namespace

// Later steps rely on these limits: BuildKernel divides by the radius, and Mix computes 255 - a in
// unsigned arithmetic, which would wrap if the strength could pass 100.
void CSkinClean::Normalise(SkinCleanParams& p)
{
    p.length = 40;
    p.radius = std::max(p.radius, 1);
    p.strength = std::clamp(p.strength, 0, 100);
}

// A 4000 x 3000 image gives 3000 / 500 = 6; a shorter side below 1500 gives the minimum of 2.
int32_t CSkinClean::ShrinkRadius(int32_t width, int32_t height) { return std::max(2, std::min(width, height) / 500); }

std::vector<int32_t> CSkinClean::BuildKernel(int32_t radius)
{
    const double r = std::max(radius, 1);
    std::vector<int32_t> k;
    for (int32_t i = 0; i < kMaxTaps; ++i) {
        // The first tap is 255 for any radius, so the kernel is never empty. Truncation ends it a
        // little beyond three radii: for r = 5, tap 16 is still 1 and tap 17 is 0, which leaves 17
        // taps unless kMaxTaps cuts it earlier.
        const int32_t w = static_cast<int32_t>(std::trunc(255.0 * std::pow(kKernelBase, -(double(i) * i) / (2.0 * r * r))));
        if (w == 0) break;
        k.push_back(w);
    }
    return k;
}

void CSkinClean::BuildSkinTables(const uint16_t* reference, SkinTables& t)
{
    uint16_t px[4] = {reference[0], reference[1], reference[2], 0};
    ConvertRgbToHsl16(px, 1);
    const int32_t H = px[2], S = px[1], L = px[0];
    for (int32_t i = 0; i < 65536; ++i) {
        // The three terms measure the hue distance directly and across either end of the circle.
        // With H = 1000 and i = 65000 the last one gives 1535, so that hue still gets full weight.
        // A distance of 3500 gives 255 - 127 = 128.
        const int32_t e = std::min({std::abs(i - H), std::abs(i + 65536 - H), std::abs(H + 65535 - i)});
        int32_t v = 0;
        if (e < 2000)
            v = 255;
        else if (e < 5000)
            v = 255 - static_cast<int32_t>(std::floor(255.0 * (e - 2000) / 3000.0));
        t.hue[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    }
    // Saturation counts for nothing up to 0.15 of the reference and fully from 0.65 of it; for
    // lightness the points are 0.08 and 0.48. At half the reference saturation the weight is
    // trunc(255 x 0.7) = 178.
    RisingRamp(t.saturation, S, 2.0, 0.3);
    FallingRamp(t.saturation, S);
    RisingRamp(t.lightness, L, 2.5, 0.2);
    FallingRamp(t.lightness, L);
}

// Uses the same weighting as BuildMask, so it gives a pixel's value in the raw mask, before
// shrinking and blurring.
uint8_t CSkinClean::SkinWeight(const SkinTables& t, const uint16_t* pixel)
{
    uint16_t px[4] = {pixel[0], pixel[1], pixel[2], 0};
    ConvertRgbToHsl16(px, 1);
    return WeightOfHsl(t, px);
}

uint8_t CSkinClean::GrainByte(uint32_t r2)
{
    // The noise is centred on 128. Negative values are cut to two thirds and the square favours
    // small ones, so the output runs from 72 (n = -128, scaled to -85) to 253 (n = 127).
    int32_t n = static_cast<int32_t>(r2 % 256) - 128;
    if (n < 0) n = 2 * n / 3;
    const double a = std::abs(n) / 128.0;
    const int32_t s = static_cast<int32_t>(std::trunc(a * a * 127.0));
    return static_cast<uint8_t>(128 + (n < 0 ? -s : s));
}

int CSkinClean::Run()
{
    ReadBlock();
    Normalise(params);
    return KeepSourceRun(*this, m_ownSource, [this](const PixelBuffer16& src, PixelBuffer16& dst) { return Compute(src, dst); });
}

int CSkinClean::Compute(const PixelBuffer16& src, PixelBuffer16& dst)
{
    // The mask has to come first, because BuildWorkingImage blurs m_mask to fade its changes.
    if (!BuildMask(src) || CheckCancel()) return 0;
    if (!BuildWorkingImage(src) || CheckCancel()) return 0;
    SetProgress(30);
    if (!dst.Create(src.width, src.height)) return 0;
    // At strength 0 Mix would keep only m_work, so the smoothing is skipped; brightening,
    // whitening and grain still apply.
    if (params.strength == 0) {
        if (!dst.CopyFrom(m_work)) return 0;
    } else if (params.useNoiseReduction) {
        NoiseReductionParams np;
        np.strength = kNoiseStrength;
        np.style = kNoiseStyle;
        const std::vector<uint8_t> block = WriteParamBlock(np);
        CNoiseReduction nr;
        nr.SetParameterBlock(block.data(), block.size());
        nr.SetParent(this, 30, 90);
        nr.SetImages(&m_work, &dst, nr.Parameters());
        if (!nr.Run() || nr.WasCancelled()) return 0;
    } else if (!GaussianSmooth(dst)) {
        return 0;
    }
    if (CheckCancel() || !Mix(dst)) return 0;
    // Grain goes on after the mix, so that neither the smoothing nor the strength weakens it.
    if (params.texture && !AddGrain(dst)) return 0;
    return 1;
}

int CSkinClean::BuildMask(const PixelBuffer16& src)
{
    const auto tables = std::unique_ptr<SkinTables>(new (std::nothrow) SkinTables);
    if (!tables) return 0;
    BuildSkinTables(params.skinColour.data(), *tables);
    MaskBuffer8 raw;
    if (!raw.Create(src.width, src.height)) return 0;
    const size_t w = static_cast<size_t>(src.width);
    const SkinTables& t = *tables;
    if (!RunRows(this, src.height, [&](int32_t first, int32_t end) {
            // The conversion overwrites its input, so each row is converted in a scratch copy; src
            // is needed unchanged by the later steps.
            std::vector<uint16_t> row(4 * w);
            for (int32_t y = first; y < end; ++y) {
                std::memcpy(row.data(), src.Row(y), w * PixelBuffer16::kBytesPerPixel);
                ConvertRgbToHsl16(row.data(), w);
                uint8_t* out = raw.Row(y);
                for (size_t x = 0; x < w; ++x) out[x] = WeightOfHsl(t, &row[4 * x]);
            }
            return 1;
        }, 16))
        return 0;
    SetProgress(1);
    if (CheckCancel()) return 0;

    const int32_t l = ShrinkRadius(src.width, src.height);
    MaskBuffer8 shrunk;
    // Shrinking before the blur pulls the mask's border inwards, which leaves room for the
    // feathering to spread back out. For a radius of 6 the blur's sigma is 3.
    if (!ShrinkMask(&raw, &shrunk, l, false) || CheckCancel()) return 0;
    SetProgress(5);
    CGaussBlur blur;
    blur.SetParent(this, 0, 0);
    return blur.BlurMask(l * 0.5, &shrunk, &m_mask);
}

int CSkinClean::BuildWorkingImage(const PixelBuffer16& src)
{
    FilmAdjustParams fp;
    fp.exposure = params.brightness;
    const std::vector<uint8_t> block = WriteParamBlock(fp);
    {
        CAFilmAdjust film;
        film.SetParameterBlock(block.data(), block.size());
        film.SetParent(this, 5, 30);
        // src must still hold the original pixels after this step, because the fade at the end of
        // this method blends against it.
        film.SetImages(const_cast<PixelBuffer16*>(&src), &m_work, film.Parameters());
        if (!film.Run() || film.WasCancelled()) return 0;
    }
    if (params.whiten != 0) {
        const auto tables = std::unique_ptr<ToneTable[]>(new (std::nothrow) ToneTable[2]);
        if (!tables) return 0;
        // A whitening above 800 asks for a negative gain: the table floors it at 0.
        const double w = params.whiten;
        // One channel is raised and the other two, sharing the second table, are lowered: whiten =
        // 80 gives gains of 1.2 and 0.9, with 8000 as the first table's last argument.
        tonecolor::ShapedTable(tables[0], TONE_GAIN, w / 400.0 + 1.0, w * 100.0);
        tonecolor::ShapedTable(tables[1], TONE_GAIN, 1.0 - w / 800.0, 0.0);
        if (!tonecolor::MapRows(this, m_work, m_work, &tables[0], &tables[1], &tables[1], nullptr)) return 0;
    }

    // The adjustment fades out where the (more widely feathered) skin ends.
    MaskBuffer8 soft;
    CGaussBlur blur;
    blur.SetParent(this, 0, 0);
    // The division is between integers: a shorter side of 3000 gives sigma 16, against 3 for
    // m_mask itself, so tone changes end far more gradually than the smoothing.
    if (!blur.BlurMask(std::min(src.width, src.height) / 200 + 1.0, &m_mask, &soft)) return 0;
    const size_t w = static_cast<size_t>(src.width);
    return RunRows(this, src.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint16_t* s = src.Row(y);
            const uint8_t* c = soft.Row(y);
            uint16_t* p = m_work.Row(y);
            for (size_t x = 0; x < w; ++x, s += 4, p += 4) {
                const uint32_t k = c[x];
                // Outside the feathered skin the source pixel is restored exactly, which undoes
                // the film and whitening steps there.
                if (k == 0) {
                    std::memcpy(p, s, PixelBuffer16::kBytesPerPixel);
                    continue;
                }
                // k = 51 is one fifth: an adjusted value of 30000 over a source of 20000 gives
                // 22000.
                for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<uint16_t>((p[ch] * k + s[ch] * (255 - k)) / 255);
                p[3] = s[3];
            }
        }
        return 1;
    }, 16);
}

int CSkinClean::GaussianSmooth(PixelBuffer16& dst)
{
    // The filter runs as a row pass and a column pass, and each neighbour's weight is scaled by
    // its own skin value. Neighbours that are not skin weigh 0, so hair or background colour does
    // not bleed into the skin.
    const std::vector<int32_t> kernel = BuildKernel(params.radius);
    const int32_t T = static_cast<int32_t>(kernel.size());
    // weight[m * T + j]: a neighbour of skin value m at distance j.
    std::vector<uint32_t> weight(256 * static_cast<size_t>(T));
    for (int32_t m = 0; m < 256; ++m)
        for (int32_t j = 0; j < T; ++j) weight[static_cast<size_t>(m * T + j)] = static_cast<uint32_t>(m * kernel[static_cast<size_t>(j)] / 255);
    const int32_t W = m_work.width, H = m_work.height;
    // The row pass needs its own output, since neighbours further along the row must still be read
    // unsmoothed.
    PixelBuffer16 tmp;
    if (!tmp.Create(W, H)) return 0;

    // Along the rows, from the working image into tmp.  The sums fit 32
    // bits: at most 255 taps of weight 255 on values of 65535.
    if (!RunRows(this, H, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                const uint16_t* in = m_work.Row(y);
                const uint8_t* mask = m_mask.Row(y);
                uint16_t* out = tmp.Row(y);
                for (int32_t x = 0; x < W; ++x) {
                    const uint16_t* c = in + 4 * static_cast<size_t>(x);
                    uint16_t* o = out + 4 * static_cast<size_t>(x);
                    if (mask[x] == 0) {
                        std::memcpy(o, c, PixelBuffer16::kBytesPerPixel);
                        continue;
                    }
                    uint32_t sb = 0, sg = 0, sr = 0, sw = 0;
                    // The window is cut off at the image edge; dividing by the sum of the weights
                    // actually used keeps the brightness right there.
                    const int32_t lo = std::max(0, x - (T - 1)), hi = std::min(W - 1, x + (T - 1));
                    for (int32_t n = lo; n <= hi; ++n) {
                        const uint32_t k = weight[static_cast<size_t>(mask[n]) * T + static_cast<size_t>(std::abs(n - x))];
                        const uint16_t* p = in + 4 * static_cast<size_t>(n);
                        sb += k * p[0];
                        sg += k * p[1];
                        sr += k * p[2];
                        sw += k;
                    }
                    // sw cannot be 0: the centre pixel has a mask of at least 1 and the first tap
                    // is 255, so it adds at least 1 itself.
                    o[0] = static_cast<uint16_t>(sb / sw);
                    o[1] = static_cast<uint16_t>(sg / sw);
                    o[2] = static_cast<uint16_t>(sr / sw);
                    o[3] = c[3];
                }
            }
            return 1;
        }, 8))
        return 0;
    SetProgress(60);

    // Down the columns, from tmp into the destination, a row at a time.
    return RunRows(this, H, [&](int32_t first, int32_t end) {
        std::vector<uint32_t> sums(4 * static_cast<size_t>(W));
        for (int32_t y = first; y < end; ++y) {
            // Only the columns between the row's first and last skin pixel
            // need their sums.
            const uint8_t* centre = m_mask.Row(y);
            int32_t xa = 0, xb = W;
            while (xa < W && centre[xa] == 0) ++xa;
            while (xb > xa && centre[xb - 1] == 0) --xb;
            // The sums are reused from row to row and must be cleared. Columns outside xa..xb keep
            // old values, but their mask is 0 and the output loop never reads them.
            std::fill(sums.begin() + 4 * static_cast<size_t>(xa), sums.begin() + 4 * static_cast<size_t>(xb), 0u);
            // A row without skin gets lo = 1 and hi = 0, so the loop below does not run.
            const int32_t lo = xa < xb ? std::max(0, y - (T - 1)) : 1, hi = xa < xb ? std::min(H - 1, y + (T - 1)) : 0;
            for (int32_t n = lo; n <= hi; ++n) {
                // Offsetting the table by the row distance once leaves only mask x T to index per
                // pixel, the same layout as in the row pass.
                const uint32_t* wrow = weight.data() + std::abs(n - y);
                const uint16_t* p = tmp.Row(n) + 4 * static_cast<size_t>(xa);
                const uint8_t* mask = m_mask.Row(n);
                uint32_t* s = sums.data() + 4 * static_cast<size_t>(xa);
                for (int32_t x = xa; x < xb; ++x, p += 4, s += 4) {
                    const uint32_t k = wrow[static_cast<size_t>(mask[x]) * T];
                    s[0] += k * p[0];
                    s[1] += k * p[1];
                    s[2] += k * p[2];
                    s[3] += k;
                }
            }
            const uint8_t* mask = m_mask.Row(y);
            const uint16_t* c = tmp.Row(y);
            uint16_t* o = dst.Row(y);
            const uint32_t* s = sums.data();
            for (int32_t x = 0; x < W; ++x, c += 4, o += 4, s += 4) {
                if (mask[x] == 0) {
                    std::memcpy(o, c, PixelBuffer16::kBytesPerPixel);
                    continue;
                }
                // The row n = y is always inside the window, so a masked column has a weight sum
                // of at least 1.
                o[0] = static_cast<uint16_t>(s[0] / s[3]);
                o[1] = static_cast<uint16_t>(s[1] / s[3]);
                o[2] = static_cast<uint16_t>(s[2] / s[3]);
                o[3] = c[3];
            }
        }
        return 1;
    }, 8);
}

int CSkinClean::Mix(PixelBuffer16& dst)
{
    const size_t w = static_cast<size_t>(dst.width);
    const uint32_t strength = static_cast<uint32_t>(params.strength);
    return RunRows(this, dst.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint16_t* s = m_work.Row(y);
            const uint8_t* m = m_mask.Row(y);
            uint16_t* d = dst.Row(y);
            for (size_t x = 0; x < w; ++x, s += 4, d += 4) {
                // A mask of 200 at strength 50 gives a = 100; a working value of 20000 and a
                // smoothed one of 30000 then mix to 23921.
                const uint32_t a = m[x] * strength / 100;
                // The noise reduction is not confined to the skin, so pixels with no share are put
                // back from the working image.
                if (a == 0) {
                    std::memcpy(d, s, PixelBuffer16::kBytesPerPixel);
                    continue;
                }
                for (int ch = 0; ch < 3; ++ch) d[ch] = static_cast<uint16_t>((s[ch] * (255 - a) + d[ch] * a) / 255);
                d[3] = s[3];
            }
        }
        return 1;
    }, 16);
}

int CSkinClean::AddGrain(PixelBuffer16& dst)
{
    MaskBuffer8 noise;
    if (!noise.Create(dst.width, dst.height)) return 0;
    const size_t w = static_cast<size_t>(dst.width);
    if (!RunRows(this, dst.height, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                // Seeding by row keeps the grain independent of how the rows are split among
                // threads.
                SeededRandom rng(RowSeed(y));
                uint8_t* out = noise.Row(y);
                for (size_t x = 0; x < w; ++x) {
                    const uint32_t r1 = rng.Next32();
                    // Skips 0 to 3 draws, so a pixel uses between two and five numbers and the
                    // sequence varies along the row.
                    for (uint32_t k = r1 % 4; k > 0; --k) rng.Next32();
                    out[x] = GrainByte(rng.Next32());
                }
            }
            return 1;
        }, 16))
        return 0;
    SetProgress(92);
    MaskBuffer8 soft;
    CGaussBlur blur;
    blur.SetParent(this, 0, 0);
    if (!blur.BlurMask(kGrainSigma, &noise, &soft)) return 0;
    SetProgress(99);
    return RunRows(this, dst.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint8_t* m = m_mask.Row(y);
            const uint8_t* n = soft.Row(y);
            uint16_t* d = dst.Row(y);
            for (size_t x = 0; x < w; ++x, d += 4) {
                if (m[x] == 0) continue;
                // Signed, so grain both lightens and darkens, in proportion to the skin value. A
                // mask of 255 and noise of 178 give h = 382500: red and green rise by 1500, blue
                // by half that, 750.
                const int64_t h = static_cast<int64_t>(m[x]) * (n[x] - 128) * kGrainAmount;
                d[2] = tonecolor::Clamp16(d[2] + h / 255);
                d[1] = tonecolor::Clamp16(d[1] + h / 255);
                d[0] = tonecolor::Clamp16(d[0] + h / 510);
            }
        }
        return 1;
    }, 16);
}
