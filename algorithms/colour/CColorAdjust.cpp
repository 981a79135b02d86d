/*
 * Adjusts the colour of an image in one of two modes, band by band. Run reads the parameters and
 * prepares what the bands share: either a reference colour for CWhiteBalance, or three lookup
 * tables for hue, saturation and lightness. ProcessBand applies one or the other to its band. When
 * a hue range is set, MixHueRange then blends the result with the source according to each source
 * pixel's hue and saturation.
 */
#include "algorithms/colour/CColorAdjust.h"

#include <algorithm>
#include <new>

#include "algorithms/tone/ToneColorCommon.h"
#include "core/pixels/ColorTables.h"

using tonecolor::ClampRange;

// Hue from 16-bit channels, with blue in the low half of blueGreen and green in the high half;
// lightness may be null. Equal channels give 0 before the division by their spread. Red 100, green
// 50, blue 0 gives 50 * 10922 / 100 = 5461; with green and blue swapped the result is -5461,
// returned without wrapping.
int ComputeHue(int* lightness, uint32_t blueGreen, int red)
{
    const int blue = static_cast<int>(blueGreen & 0xFFFF);
    const int green = static_cast<int>(blueGreen >> 16);
    const int mx = std::max({red, green, blue});
    const int mn = std::min({red, green, blue});
    if (lightness) *lightness = (mx + mn) / 2;
    if (mx == mn) return 0;
    const double d = mx - mn;
    double h;
    if (red == mx)
        h = (green - blue) * 10922.0 / d;
    else if (green == mx)
        h = (blue - red) * 10922.0 / d + 21760.0;
    else
        h = (red - green) * 10922.0 / d + 43520.0;
    return static_cast<int>(h);
}

// Fills 65536 weights shaped as a trapezoid: rising from limits[0] to limits[1], full up to
// limits[2], falling to limits[3]. With limits 1000, 2000, 3000, 4000 and no offset, entry 1500
// gets 127 and entry 3500 gets 128. Each slope is reached only when its upper limit exceeds its
// lower one, so neither divisor can be zero.
void BuildHueRangeTable(const int32_t limits[4], int32_t offset, uint8_t* table)
{
    const int64_t l0 = limits[0], l1 = limits[1], l2 = limits[2], l3 = limits[3];
    for (int64_t i = 0; i < 65536; ++i) {
        const int64_t x = (i + offset) % 65536;  // a negative sum stays negative
        int64_t v;
        if (x < l0)
            v = 0;
        else if (x < l1)
            v = (x - l0) * 255 / (l1 - l0);
        else if (x < l2)
            v = 255;
        else if (x < l3)
            v = 255 - (x - l2) * 255 / (l3 - l2);
        else
            v = 0;
        table[i] = static_cast<uint8_t>(ClampRange(v, 0, 255));
    }
}

int CColorAdjust::Run()
{
    ReadBlock();
    // The dialog's range; larger shifts would wrap the reference colour.
    params.redShift = static_cast<int32_t>(ClampRange(params.redShift, -100, 100));
    params.greenShift = static_cast<int32_t>(ClampRange(params.greenShift, -100, 100));
    params.blueShift = static_cast<int32_t>(ClampRange(params.blueShift, -100, 100));
    if (params.shiftMode) {
        if (!params.redShift && !params.greenShift && !params.blueShift) {
            SetProgress(100);
            return tonecolor::CopySourceToDestination(*this);
        }
        // Shifts of -100, 0 and 100 give 7168, 32768 and 58368, which all fit 16 bits.
        m_reference.red = static_cast<uint16_t>((128 + params.redShift) * 256);
        m_reference.green = static_cast<uint16_t>((128 + params.greenShift) * 256);
        m_reference.blue = static_cast<uint16_t>((128 + params.blueShift) * 256);
        m_reference.mode = WhiteBalanceParams::kGiven;
    } else {
        if (!params.hue && !params.saturation && !params.lightness) {
            SetProgress(100);
            return tonecolor::CopySourceToDestination(*this);
        }
        m_tables.reset(new (std::nothrow) ToneTable[3]);
        if (!m_tables) return 0;
        // A hue of 100 is half a turn. The second remainder brings negative sums back into range:
        // hue -50 makes h -16384, and entry 0 becomes 49152.
        const int64_t h = static_cast<int64_t>(params.hue) * 32768 / 100;
        for (int64_t i = 0; i < 65536; ++i)
            m_tables[0][static_cast<size_t>(i)] = static_cast<uint16_t>(((i + h) % 65536 + 65536) % 65536);
        const double s = params.saturation, l = params.lightness;
        BuildToneTable(m_tables[1], TONE_IDENTITY, 0, 0, 0);
        // Gains are steeper upwards than downwards: saturation 50 gives 2.0, -50 gives 0.5.
        if (params.saturation > 0)
            BuildToneTable(m_tables[1], TONE_GAIN, 0, s / 50.0 + 1.0, 5000);
        else
            BuildToneTable(m_tables[1], TONE_GAIN, 0, s / 100.0 + 1.0, 0);
        BuildToneTable(m_tables[2], TONE_IDENTITY, 0, 0, 0);
        // Lightness 100 gives a gain of 2.0, while -100 still leaves about 0.33.
        if (params.lightness > 0)
            BuildToneTable(m_tables[2], TONE_GAIN, 0, l / 100.0 + 1.0, 20000);
        else
            BuildToneTable(m_tables[2], TONE_GAIN, 0, l / 150.0 + 1.0, 0);
    }
    if (params.hueRange) {
        try {
            m_membership.assign(65536, 0);
        } catch (const std::bad_alloc&) {
            m_tables.reset();
            return 0;
        }
        BuildHueRangeTable(params.limits.data(), params.rangeOffset, m_membership.data());
    }
    int ok = tonecolor::PrepareDestination(*this) && PrepareBands(0, 0);
    if (ok) ok = tonecolor::PassResult(*this, RunBands(this));
    // Released only after RunBands, since ProcessBand reads both the tables and the weights.
    m_tables.reset();
    m_membership.clear();
    return ok;
}

void CColorAdjust::MixHueRange(const PixelBuffer16& src, PixelBuffer16& band) const
{
    const uint16_t* s = src.pixels;
    uint16_t* d = band.pixels;
    for (size_t i = 0; i < src.count; ++i, s += 4, d += 4) {
        uint16_t hsl[4] = {s[0], s[1], s[2], s[3]};
        ConvertRgbToHsl16(hsl, 1);
        const int64_t a = m_membership[hsl[2]];
        if (a == 0) {
            std::copy(s, s + 4, d);
            continue;
        }
        // The weight grows with the source's saturation, so greyish pixels change little: full
        // membership at saturation 10000 gives 255 * 10000 / 20000 = 127, and from 20000 on the
        // adjusted colour is taken whole.
        const int64_t b = std::min<int64_t>(a * hsl[1] / 20000, 255);
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint16_t>((s[c] * (255 - b) + b * d[c]) / 255);
        d[3] = s[3];
    }
}

int CColorAdjust::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    const PixelBuffer16& src = *task->sourceBand;
    PixelBuffer16& band = *task->destBand;
    if (params.shiftMode) {
        CWhiteBalance wb;
        wb.SetParent(this, 0, 0);
        wb.SetImages(const_cast<PixelBuffer16*>(&src), &band, nullptr);
        const std::vector<uint8_t> bytes = WriteParamBlock(m_reference);
        wb.SetParameterBlock(bytes.data(), bytes.size());
        if (!wb.Run()) return 0;
    } else {
        // The band becomes the HSL working copy, converted in place, while src stays unchanged for
        // MixHueRange to blend from.
        if (!m_tables || !band.CopyFrom(src)) return 0;
        ConvertRgbToHsl16(band.pixels, band.count);
        uint16_t* p = band.pixels;
        for (size_t i = 0; i < band.count; ++i, p += 4) {
            p[2] = m_tables[0][p[2]];
            p[1] = m_tables[1][p[1]];
            p[0] = m_tables[2][p[0]];
        }
        ConvertHslToRgb16(band.pixels, band.count);
    }
    if (params.hueRange && !m_membership.empty()) MixHueRange(src, band);
    return 1;
}
