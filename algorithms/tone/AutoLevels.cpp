/*
 * Stretches the tones of an image between a black and a white point taken from its own histogram.
 * The public functions forward to two workers, which copy the source into the destination, count
 * the copy, turn the counts into points with FindLevelPoints, build tone tables and map the copy
 * in place. Counting has to finish before mapping starts, because both work on the same pixels.
 */
#include "algorithms/tone/AutoLevels.h"

#include <memory>
#include <new>
#include <vector>

#include "algorithms/tone/ToneTable.h"
#include "core/pixels/PixelBuffer16.h"

namespace {

// The gap between the two limits keeps white at least 10000 above black for any histogram, even
// one with every pixel in a single bin.
constexpr int kBlackCap = 30000;
constexpr int kWhiteFloor = 40000;
constexpr size_t kBins = 65536;

bool Prepare(const PixelBuffer16* src, PixelBuffer16* dst)
{
    if (!src || !dst || !src->HasPixels()) return false;
    // With one image on both sides nothing is copied, and the mapping overwrites the source
    // itself.
    if (src == dst) return true;
    return dst->CopyFrom(src) != 0;
}

template <class T>
std::unique_ptr<T[]> Zeroed(size_t n)
{
    // The empty parentheses zero the elements, which the counting relies on; a failed allocation
    // gives null for the caller to test.
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

// Applies per-channel tables (B, G, R) to every pixel of the image, as a
// row pass.  0 when the run was cancelled: rows not mapped keep the
// source's values.
int ApplyTables(PixelBuffer16* img, const ToneTable* b, const ToneTable* g, const ToneTable* r)
{
    return RunRows(nullptr, img->height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            uint16_t* p = img->Row(y);
            for (int32_t x = 0; x < img->width; ++x, p += 4) {
                p[0] = (*b)[p[0]];
                p[1] = (*g)[p[1]];
                p[2] = (*r)[p[2]];
            }
        }
        return 1;
    });
}

int AutoLevel(double clip, const PixelBuffer16* src, PixelBuffer16* dst, uint32_t shape)
{
    if (!Prepare(src, dst)) return 0;
    auto hist = Zeroed<uint32_t>(3 * kBins);
    auto tables = std::unique_ptr<ToneTable[]>(new (std::nothrow) ToneTable[3]);
    if (!hist || !tables) return 0;
    const uint16_t* p = dst->pixels;  // a copy of the source
    for (size_t i = 0; i < dst->count; ++i, p += 4) {
        ++hist[p[0]];
        ++hist[kBins + p[1]];
        ++hist[2 * kBins + p[2]];
    }
    // A million pixels and a clip of 2 give a limit of 2000. A negative clip gives 0, so the
    // points land on the outermost bins in use, within the two limits above.
    const double l = static_cast<double>(dst->count) * clip / 1000.0;
    const uint64_t limit = l > 0 ? static_cast<uint64_t>(l) : 0;
    for (int c = 0; c < 3; ++c) {
        int black, white;
        FindLevelPoints(hist.get() + c * kBins, limit, &black, &white);
        BuildToneTable(tables[c], TONE_IDENTITY | shape, 0, black, white);
    }
    return ApplyTables(dst, &tables[0], &tables[1], &tables[2]);
}

int AutoContrast(const PixelBuffer16* src, PixelBuffer16* dst, bool linear, uint32_t clip)
{
    if (!Prepare(src, dst)) return 0;
    auto hist = Zeroed<uint32_t>(kBins);
    auto table = std::unique_ptr<ToneTable>(new (std::nothrow) ToneTable);
    if (!hist || !table) return 0;
    const uint16_t* p = dst->pixels;
    // The weights add up to 10, so white gives 655350 / 10 = 65535, the last bin.
    for (size_t i = 0; i < dst->count; ++i, p += 4)
        ++hist[(3u * p[2] + 6u * p[1] + p[0]) / 10u];
    const uint64_t count = dst->count;
    // Linear ignores clip: a 500th is 2 per mille. The other branch widens to 64 bits before
    // multiplying, so the product cannot wrap.
    const uint64_t limit = linear ? (count & 0x7FFFFFFFu) / 500 : uint64_t{clip} * count / 1000;
    int black, white;
    FindLevelPoints(hist.get(), limit, &black, &white);
    BuildToneTable(*table, TONE_IDENTITY | (linear ? TONE_LEVELS_LINEAR : TONE_LEVELS_DISPLAY), 0, black, white);
    return ApplyTables(dst, table.get(), table.get(), table.get());
}

}  // namespace

void FindLevelPoints(const uint32_t* h, uint64_t limit, int* black, int* white)
{
    uint64_t sum = 0;
    int b = 0;
    // With limit 5 and counts 3, 2, 4 in the lowest bins the sums are 3, 5, 9, so black is 2.
    for (; b < kBlackCap; ++b) {
        sum += h[b];
        if (sum > limit) break;
    }
    sum = 0;
    int w = 65535;
    for (; w > kWhiteFloor; --w) {
        sum += h[w];
        if (sum > limit) break;
    }
    *black = b;
    *white = w;
}

int AutoLevelGamma(double clip, const PixelBuffer16* src, PixelBuffer16* dst)
{
    return AutoLevel(clip, src, dst, TONE_LEVELS_DISPLAY);
}

int AutoLevelLinear(double clip, const PixelBuffer16* src, PixelBuffer16* dst)
{
    return AutoLevel(clip, src, dst, TONE_LEVELS_LINEAR);
}

int AutoContrastGamma(const PixelBuffer16* src, PixelBuffer16* dst, uint32_t clip)
{
    return AutoContrast(src, dst, false, clip);
}

int AutoContrastLinear(const PixelBuffer16* src, PixelBuffer16* dst, uint32_t /*unused*/)
{
    return AutoContrast(src, dst, true, 2);
}
