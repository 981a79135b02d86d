#include "core/pixels/ColorTables.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/pixels/HotKernel.h"

#if BV_X86_AVX2_KERNELS
#include <immintrin.h>
#endif

#include "core/algorithm/CAlgorithm.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/ColorTablesShared.h"

using namespace colortables;

uint16_t SrgbDecodeTable[256];
uint16_t AdobeDecodeTable[256];
uint8_t SrgbEncodeTable[65536];

namespace colortables {

// SrgbEncodeTable with room after its end, for 4-byte gathers.
alignas(64) uint8_t g_encodePadded[65536 + 4];
// SrgbEncodeTable in a form byte look-ups can read (no gathers).  From
// 4096 on, indexed by the high byte h of the value: the code at h * 256 and
// the low bytes, less one, after which the code has risen once and twice
// more (255: not in this run).  Below 4096, indexed by the value / 16: the
// code at its start and the low nibble, less one, after which it rises
// (255: it does not).  Filled and checked against the table by
// InitColorTables; g_encodeRunsValid is false if a run ever rose more.
alignas(64) uint8_t g_encodeCoarse[3][256];
alignas(64) uint8_t g_encodeFine[2][256];
bool g_encodeRunsValid = false;

// For every 16-bit value v of a channel (sRGB primaries): its 8-bit code in
// the low byte, and the error v - decode(code) spread to the neighbours as
// whole steps: one fifth in bits 8..19 and two fifths in bits 20..31 (both
// signed, truncated toward zero as integer division does).  Errors stay
// far inside 12 bits (the largest is under 600).
alignas(64) uint32_t g_ditherSteps[65536];

void MakeDitherSteps()
{
    for (int32_t v = 0; v < 65536; ++v) {
        const uint8_t code = SrgbEncodeTable[v];
        const int32_t err = v - static_cast<int32_t>(SrgbDecodeTable[code]);
        const int32_t two = err * 2 / 5, one = err / 5;
        g_ditherSteps[v] = code | (static_cast<uint32_t>(one) & 0xFFFu) << 8 | static_cast<uint32_t>(two) << 20;
    }
}

}  // namespace colortables

void InitColorTables()
{
    for (int i = 0; i < 256; ++i) {
        const double a = i / 256.0;
        const double v = a < 0.0404499 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
        SrgbDecodeTable[i] = static_cast<uint16_t>(v * 65536.0 + 0.5);
        AdobeDecodeTable[i] = static_cast<uint16_t>(std::pow(a, 563.0 / 256.0) * 65536.0 + 0.5);
    }
    for (int i = 0; i < 65536; ++i) {
        const double a = i / 65536.0;
        const double v = a < 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1.0 / 2.4) - 0.055;
        const double e = std::trunc(v * 256.0 + 0.5);
        SrgbEncodeTable[i] = static_cast<uint8_t>(e > 255.0 ? 255.0 : e);
    }
    std::memcpy(g_encodePadded, SrgbEncodeTable, sizeof SrgbEncodeTable);
    bool valid = true;
    for (int h = 0; h < 256; ++h) {
        const uint8_t* run = SrgbEncodeTable + h * 256;
        g_encodeCoarse[0][h] = run[0];
        g_encodeCoarse[1][h] = g_encodeCoarse[2][h] = 255;
        int rises = 0;
        for (int l = 1; l < 256; ++l) {
            const int step = run[l] - run[l - 1];
            if (step == 0) continue;
            if (step > 1 || rises >= 2) valid = valid && h < 16;  // runs below 4096 are read finely
            else g_encodeCoarse[1 + rises++][h] = static_cast<uint8_t>(l - 1);
        }
    }
    for (int k = 0; k < 256; ++k) {
        const uint8_t* run = SrgbEncodeTable + k * 16;
        g_encodeFine[0][k] = run[0];
        g_encodeFine[1][k] = 255;
        int rises = 0;
        for (int l = 1; l < 16; ++l) {
            const int step = run[l] - run[l - 1];
            if (step == 0) continue;
            if (step > 1 || rises >= 1) valid = false;
            else g_encodeFine[1][k] = static_cast<uint8_t>(l - 1), ++rises;
        }
    }
    g_encodeRunsValid = valid;
    MakeDitherSteps();
}

namespace {

// The tables are ready before any code of the program runs, so a test, a
// tool or a thread started early never reads zeros.
const bool g_tablesReady = (InitColorTables(), true);

}  // namespace

BV_HOT_KERNEL void ConvertPixels8To16FromSrgbPortable(const uint8_t* src, uint16_t* dest, size_t count)
{
    const uint16_t* d = SrgbDecodeTable;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* s = src + 4 * i;
        uint16_t* o = dest + 4 * i;
        const int32_t b = d[s[0]], g = d[s[1]], r = d[s[2]];
        o[0] = MixWithGreen(b, g, kBlueFromGreen, kBlueOwn);
        o[1] = static_cast<uint16_t>(g);
        o[2] = MixWithGreen(r, g, kRedFromGreen, kRedOwn);
        o[3] = Alpha8To16(s[3]);
    }
}

BV_HOT_KERNEL void ConvertPixels8To16FromAdobeRgb(const uint8_t* src, uint16_t* dest, size_t count)
{
    // Adobe RGB values keep their primaries; the transfer curve of the
    // working form is the sRGB one.
    const uint16_t* d = SrgbDecodeTable;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* s = src + 4 * i;
        uint16_t* o = dest + 4 * i;
        o[0] = d[s[0]];
        o[1] = d[s[1]];
        o[2] = d[s[2]];
        o[3] = Alpha8To16(s[3]);
    }
}

void ConvertPixel16To8(const uint16_t* src, uint8_t* dest)
{
    const int g = src[1];
    dest[0] = SrgbEncodeTable[BlueToSrgbPrimary(src[0], g)];
    dest[1] = SrgbEncodeTable[g];
    dest[2] = SrgbEncodeTable[RedToSrgbPrimary(src[2], g)];
    dest[3] = static_cast<uint8_t>(src[3] >> 8);
}

BV_HOT_KERNEL void ConvertPixels16To8Portable(const uint16_t* src, uint8_t* dest, size_t count)
{
    // Two passes over short runs: the arithmetic (vectorised) into index
    // arrays, then the table look-ups.
    constexpr size_t kRun = 256;
    int32_t rIdx[kRun], bIdx[kRun];
    for (size_t start = 0; start < count; start += kRun) {
        const size_t n = std::min(kRun, count - start);
        const uint16_t* s = src + 4 * start;
        for (size_t i = 0; i < n; ++i) {
            const int32_t g = s[4 * i + 1];
            rIdx[i] = RedToSrgbPrimary(s[4 * i + 2], g);
            bIdx[i] = BlueToSrgbPrimary(s[4 * i], g);
        }
        uint8_t* o = dest + 4 * start;
        for (size_t i = 0; i < n; ++i) {
            o[4 * i] = SrgbEncodeTable[bIdx[i]];
            o[4 * i + 1] = SrgbEncodeTable[s[4 * i + 1]];
            o[4 * i + 2] = SrgbEncodeTable[rIdx[i]];
            o[4 * i + 3] = static_cast<uint8_t>(s[4 * i + 3] >> 8);
        }
    }
}

namespace {

// Runs a per-pixel conversion over `count` pixels of whole rows `width`
// wide; large images go over the help threads by rows, never cut short,
// unless `spread` is false.
template <typename In, typename Out, typename Kernel>
void ConvertRows(const In* src, Out* dest, size_t count, int32_t width, Kernel kernel, Kernel small = nullptr,
                 bool spread = true)
{
    if (count < kSpreadFrom || width <= 0) {
        (small ? small : kernel)(src, dest, count);
        return;
    }
    if (!spread) {
        kernel(src, dest, count);
        return;
    }
    const size_t w = static_cast<size_t>(width);
    const size_t rows = (count + w - 1) / w;
    const RowFunction work = [&](int32_t first, int32_t end) {
        const size_t from = static_cast<size_t>(first) * w;
        const size_t to = std::min(count, static_cast<size_t>(end) * w);
        if (to > from) kernel(src + 4 * from, dest + 4 * from, to - from);
        return 1;
    };
    RunAllRows(static_cast<int32_t>(rows), work, 16);
}

}  // namespace

void ConvertImage8To16FromSrgb(const PixelBuffer8& src, PixelBuffer16& dest, bool onThisThread)
{
    if (!src.pixels || !dest.pixels) return;
    ConvertRows(src.pixels, dest.pixels, std::min(src.count, dest.count), src.width, ConvertPixels8To16FromSrgbStreamed,
                ConvertPixels8To16FromSrgb, !onThisThread);
}

void ConvertImage8To16FromAdobeRgb(const PixelBuffer8& src, PixelBuffer16& dest, bool onThisThread)
{
    if (!src.pixels || !dest.pixels) return;
    ConvertRows(src.pixels, dest.pixels, std::min(src.count, dest.count), src.width,
                ConvertPixels8To16FromAdobeRgb, ConvertPixels8To16FromAdobeRgb, !onThisThread);
}

int ChooseStores16To8(int stores) { return g_storesChoice.exchange(stores); }

void ConvertImage16To8(const PixelBuffer16& src, PixelBuffer8& dest)
{
    if (!src.pixels || !dest.pixels) return;
    ConvertRows(src.pixels, dest.pixels, std::min(src.count, dest.count), src.width,
                StoresPlainly() ? ConvertPixels16To8 : ConvertPixels16To8Streamed, ConvertPixels16To8);
}

void ConvertToSrgbPrimaries16(PixelBuffer16& image)
{
    if (!image.pixels) return;
    uint16_t* p = image.pixels;
    for (size_t i = 0; i < image.count; ++i, p += 4) {
        const int g = p[1];
        p[0] = static_cast<uint16_t>(BlueToSrgbPrimary(p[0], g));
        p[2] = static_cast<uint16_t>(RedToSrgbPrimary(p[2], g));
    }
}

void ConvertRgbToHsl16(uint16_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint16_t* p = pixels + 4 * i;
        const double r = p[2] / 65535.0, g = p[1] / 65535.0, b = p[0] / 65535.0;
        const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
        const double d = mx - mn;
        const double l = (mx + mn) / 2.0;
        double h = 0.0, s = 0.0;
        if (d != 0.0) {
            s = l < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
            const double dr = ((mx - r) / 6.0 + d / 2.0) / d;
            const double dg = ((mx - g) / 6.0 + d / 2.0) / d;
            const double db = ((mx - b) / 6.0 + d / 2.0) / d;
            if (r == mx)
                h = db - dg;
            else if (g == mx)
                h = 1.0 / 3.0 + dr - db;
            else
                h = 2.0 / 3.0 + dg - dr;
            if (h < 0.0) h += 1.0;
            if (h > 1.0) h -= 1.0;
        }
        p[2] = static_cast<uint16_t>(h * 65535.0);
        p[1] = static_cast<uint16_t>(s * 65535.0);
        p[0] = static_cast<uint16_t>(l * 65535.0);
    }
}

namespace {

double HueToComponent(double p, double q, double t)
{
    if (t < 0.0) t += 1.0;
    if (t > 1.0) t -= 1.0;
    if (6.0 * t < 1.0) return p + (q - p) * 6.0 * t;
    if (2.0 * t < 1.0) return q;
    if (3.0 * t < 2.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

inline uint16_t UnitTo16(double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0); }

}  // namespace

void ConvertHslToRgb16(uint16_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint16_t* p = pixels + 4 * i;
        if (p[1] == 0) {
            p[1] = p[2] = p[0];
            continue;
        }
        const double l = p[0] / 65535.0, s = p[1] / 65535.0, h = p[2] / 65535.0;
        const double q = l < 0.5 ? l * (1.0 + s) : l + s - s * l;
        const double pp = 2.0 * l - q;
        p[2] = UnitTo16(HueToComponent(pp, q, h + 1.0 / 3.0));
        p[1] = UnitTo16(HueToComponent(pp, q, h));
        p[0] = UnitTo16(HueToComponent(pp, q, h - 1.0 / 3.0));
    }
}

// ---- YCbCr, integer only, shared by both pixel kinds -------------------

namespace {

template <typename T, int K, int Max>
void ToYCbCr(T* p, size_t count)
{
    for (size_t i = 0; i < count; ++i, p += 4) {
        const int b = p[0], g = p[1], r = p[2];
        const int y = (601 * g + 306 * r + 117 * b) >> 10;
        const int cb = (((b - y) * 579) >> 10) + K;
        const int cr = (((r - y) * 730) >> 10) + K;
        p[2] = static_cast<T>(y);
        p[1] = static_cast<T>(std::clamp(cb, 0, Max));
        p[0] = static_cast<T>(std::clamp(cr, 0, Max));
    }
}

template <typename T, int K, int Max>
void FromYCbCr(T* p, size_t count)
{
    for (size_t i = 0; i < count; ++i, p += 4) {
        const int cr = p[0], cb = p[1], y = p[2];
        const int r = y + ((cr * 1437 - K * 1437) >> 10);
        const int b = y + ((cb * 1812 - K * 1812) >> 10);
        const int g = y - ((cr * 731 + cb * 352 - K * 1083) >> 10);
        p[2] = static_cast<T>(std::clamp(r, 0, Max));
        p[1] = static_cast<T>(std::clamp(g, 0, Max));
        p[0] = static_cast<T>(std::clamp(b, 0, Max));
    }
}

}  // namespace

void PixelBuffer8::ConvertToYCbCr()
{
    if (pixels) ToYCbCr<uint8_t, 128, 255>(pixels, count);
}

void PixelBuffer8::ConvertFromYCbCr()
{
    if (pixels) FromYCbCr<uint8_t, 128, 255>(pixels, count);
}

void ConvertToYCbCr16(uint16_t* p, size_t n) { ToYCbCr<uint16_t, 32768, 65535>(p, n); }

void ConvertFromYCbCr16(uint16_t* p, size_t n) { FromYCbCr<uint16_t, 32768, 65535>(p, n); }

void PixelBuffer16::ConvertToYCbCr()
{
    if (pixels) ConvertToYCbCr16(pixels, count);
}

void PixelBuffer16::ConvertFromYCbCr()
{
    if (pixels) ConvertFromYCbCr16(pixels, count);
}

void PixelBuffer8::ConvertAdobeRgbToSrgb()
{
    if (!pixels) return;
    uint8_t* p = pixels;
    for (size_t i = 0; i < count; ++i, p += 4) {
        const double r = AdobeDecodeTable[p[2]], g = AdobeDecodeTable[p[1]], b = AdobeDecodeTable[p[0]];
        const double x = 0.57667 * r + 0.18556 * g + 0.18823 * b;
        const double y = 0.29734 * r + 0.62736 * g + 0.07529 * b;
        const double z = 0.02703 * r + 0.07069 * g + 0.99134 * b;
        const double r2 = 3.2406 * x - 1.5372 * y - 0.4986 * z;
        const double g2 = -0.9689 * x + 1.8758 * y + 0.0415 * z;
        const double b2 = 0.0557 * x - 0.204 * y + 1.057 * z;
        p[2] = SrgbEncodeTable[static_cast<int>(std::clamp(r2, 0.0, 65535.0))];
        p[1] = SrgbEncodeTable[static_cast<int>(std::clamp(g2, 0.0, 65535.0))];
        p[0] = SrgbEncodeTable[static_cast<int>(std::clamp(b2, 0.0, 65535.0))];
    }
}
