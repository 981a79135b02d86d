/*
 * Mixes each pixel with its weighted mono value, then sends red, green and blue through three tint
 * tables and blends the result by strength. Run reads and clamps the parameters, takes a plain
 * copy when both amounts are zero, and otherwise builds the tables before it starts the bands. The
 * bands only read those shared tables, and Run releases them once the band pass has returned.
 * BuildTables combines TonedValue and ZoneWeights and needs no running algorithm.
 */
#include "algorithms/tone/CToneMaker.h"

#include <new>

#include "algorithms/tone/ToneColorCommon.h"
#include "core/pixels/ColorTables.h"

using tonecolor::Clamp16;
using tonecolor::ClampRange;

namespace {

// The 16-bit linear values of the sRGB levels 64, 120, 160 and 192.
int64_t Anchor(int level) { return SrgbDecodeTable[level]; }

}  // namespace

int64_t CToneMaker::TonedValue(int64_t i, double g)
{
    // A gain below 1 cannot push a value past white, so it needs no fade.
    if (g < 1.0) return ClampRange(static_cast<int64_t>(static_cast<double>(i) * g), 0, 65535);
    const int64_t e = static_cast<int64_t>(65536.0 / (2.0 * g));
    const int64_t scaled = static_cast<int64_t>(static_cast<double>(i) * g);
    if (i < e) return ClampRange(scaled, 0, 65535);
    // From the knee e upward, k falls from 256 to 0 and the result slides from i * g back to i, so
    // white stays white. With g = 2 and i = 40960: e = 16384, k = 128, and the result is halfway
    // between 81920 and 40960, which is 61440.
    const int64_t k = ((65536 - i) * 256) / (65536 - e);
    const int64_t t = scaled * k + (256 - k) * i;
    return t > 16777215 ? 65535 : ClampRange(t >> 8, 0, 65535);
}

// Neighbouring ramps overlap, so two weights can be nonzero at once and their sum can exceed 256.
// BuildTables therefore blends the zones one after another rather than adding them up.
void CToneMaker::ZoneWeights(int64_t i, int64_t* ws, int64_t* wm, int64_t* wh)
{
    const int64_t l64 = Anchor(64), l120 = Anchor(120), l160 = Anchor(160), l192 = Anchor(192);
    if (i < l64)
        *ws = 256;
    else if (i < l120 + 700)
        *ws = ((l64 - i) * 256) / (l120 + 700 - l64) + 256;
    else
        *ws = 0;

    if (i < l64 - 700)
        *wm = 0;
    else if (i < l120)
        *wm = ((i - (l64 - 700)) * 256) / (l120 - (l64 - 700));
    else if (i < l160)
        *wm = 256;
    else if (i < l192 + 4000)
        *wm = ((l160 - i) * 256) / (l192 + 4000 - l160) + 256;
    else
        *wm = 0;

    if (i < l160 - 4000)
        *wh = 0;
    else if (i < l192)
        *wh = ((i - (l160 - 4000)) * 256) / (l192 - (l160 - 4000));
    else
        *wh = 256;
}

bool CToneMaker::BuildTables(const ToneMakerParams& p, ToneTable* t)
{
    if (!t) return false;
    // Gains per tone colour and channel (red, green, blue).
    double gains[3][3];
    const std::array<uint16_t, 3>* colours[3] = {&p.shadow, &p.midtone, &p.highlight};
    for (int z = 0; z < 3; ++z) {
        // Colours are stored blue first, while gains and tables are ordered red first.
        const int64_t b = (*colours[z])[0], g = (*colours[z])[1], r = (*colours[z])[2];
        const int64_t lum = (b + 3 * r + 6 * g) / 10;
        for (int c = 0; c < 3; ++c) gains[z][c] = 1.0;
        if (lum == 0) continue;  // black: no defined tint, taken as grey
        // Dividing by the luminance keeps the tint and drops the brightness of the colour. Red
        // 40000, green 20000, blue 10000 give lum 25000 and gains 1.6, 0.8 and 0.4.
        gains[z][0] = static_cast<double>(r) / static_cast<double>(lum);
        gains[z][1] = static_cast<double>(g) / static_cast<double>(lum);
        gains[z][2] = static_cast<double>(b) / static_cast<double>(lum);
    }
    for (int64_t i = 0; i < 65536; ++i) {
        int64_t ws, wm, wh;
        ZoneWeights(i, &ws, &wm, &wh);
        for (int c = 0; c < 3; ++c) {
            int64_t v = i;
            if (ws) v = i + ((ws * (TonedValue(i, gains[0][c]) - i)) >> 8);
            // Blends from the value reached so far, not from i: a weight of 256 replaces the
            // shadow result completely, and the highlight step does the same to the midtone
            // result.
            if (wm) v = v + ((wm * (TonedValue(i, gains[1][c]) - v)) >> 8);
            if (wh) v = v + ((wh * (TonedValue(i, gains[2][c]) - v)) >> 8);
            t[c][static_cast<size_t>(i)] = Clamp16(v);
        }
    }
    return true;
}

int CToneMaker::Run()
{
    ReadBlock();
    params.monoShare = static_cast<int32_t>(ClampRange(params.monoShare, 0, 100));
    params.toneStrength = static_cast<int32_t>(ClampRange(params.toneStrength, 0, 100));
    if (params.monoShare == 0 && params.toneStrength == 0) {
        SetProgress(100);
        return tonecolor::CopySourceToDestination(*this);
    }
    if (!tonecolor::PrepareDestination(*this)) return 0;
    // Three tables take 384 KB, so they live on the heap; a failed allocation ends the run with 0.
    m_tables.reset(new (std::nothrow) ToneTable[3]);
    if (!m_tables || !BuildTables(params, m_tables.get())) return 0;
    int ok = PrepareBands(0, 0);
    if (ok) ok = tonecolor::PassResult(*this, RunBands(this));
    m_tables.reset();
    return ok;
}

int CToneMaker::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand || !m_tables) return 0;
    const PixelBuffer16& src = *task->sourceBand;
    PixelBuffer16& dst = *task->destBand;
    if (dst.width != src.width || dst.height != src.height) return 0;
    const int64_t share = params.monoShare, strength = params.toneStrength;
    const int64_t rw = params.redWeight, gw = params.greenWeight, bw = params.blueWeight;
    const ToneTable& tr = m_tables[0];
    const ToneTable& tg = m_tables[1];
    const ToneTable& tb = m_tables[2];
    const uint16_t* s = src.pixels;
    uint16_t* d = dst.pixels;
    for (size_t i = 0; i < src.count; ++i, s += 4, d += 4) {
        const int64_t b = s[0], g = s[1], r = s[2];
        // The mono value is still multiplied by share here, so the next lines divide by 100 once
        // for both parts. With share 50, the default weights and red 10000, green 20000, blue
        // 30000, mono is 18100 and r1 is 14050.
        const int64_t e = share * ((r * rw + g * gw + b * bw) / 100);
        // The channel weights are not limited and need not add up to 100, so this clamp is what
        // keeps the table index valid.
        const int64_t r1 = ClampRange(((100 - share) * r + e) / 100, 0, 65535);
        const int64_t g1 = ClampRange(((100 - share) * g + e) / 100, 0, 65535);
        const int64_t b1 = ClampRange(((100 - share) * b + e) / 100, 0, 65535);
        d[2] = Clamp16((tr[static_cast<size_t>(r1)] * strength + (100 - strength) * r1) / 100);
        d[1] = Clamp16((tg[static_cast<size_t>(g1)] * strength + (100 - strength) * g1) / 100);
        d[0] = Clamp16((tb[static_cast<size_t>(b1)] * strength + (100 - strength) * b1) / 100);
        d[3] = s[3];
    }
    return 1;
}
