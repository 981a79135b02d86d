/*
 * Shifts hue and scales saturation and lightness by tables looked up with the pixel's hue.
 * SetCurves or LoadStep must supply the curves before Run, which fails without them; ProcessBand
 * copies a band, converts it to HSL in place, maps it and converts it back.
 */
#include "algorithms/tone/CHSBCurve.h"

#include <algorithm>

#include "core/pixels/ColorTables.h"
#include "platform/files/ByteStream.h"

int CHSBCurve::LoadStep(std::span<const uint8_t> block)
{
    ByteReader r(block.data(), block.size());
    ToneTableBlock tables(3);
    for (ToneTable& t : tables) {
        PackedCurve samples;
        if (!ReadPackedCurve(r, samples)) return 0;
        UnpackCurve(t, samples);
    }
    // Replaced only after all three curves were read, so a short block leaves the current tables
    // in use.
    m_owned = std::move(tables);
    m_tables = m_owned.data();
    return 1;
}

std::vector<uint8_t> CHSBCurve::StoreStep(const ToneTable* tables)
{
    ByteWriter w;
    for (int i = 0; i < 3; ++i) {
        PackedCurve samples;
        PackCurve(tables[i], samples);
        WritePackedCurve(w, samples);
    }
    return w.Take();
}

int CHSBCurve::Run()
{
    if (!m_tables) return 0;
    if (!PrepareBands(0, 0)) return 0;
    return RunBands(this);
}

void CHSBCurve::MapHsl(uint16_t* p, size_t count) const
{
    const ToneTable& th = m_tables[0];
    const ToneTable& ts = m_tables[1];
    const ToneTable& tl = m_tables[2];
    for (size_t i = 0; i < count; ++i, p += 4) {
        const uint16_t h = p[2];
        const int64_t t = th[h];
        const int64_t sp = static_cast<int64_t>(ts[h]) * 100 / 32768;
        const int64_t bp = static_cast<int64_t>(tl[h]) * 100 / 32768;
        // The mask wraps the hue round: 60000 with entry 40000 gives 67232, stored as 1696.
        if (t != kNeutral) p[2] = static_cast<uint16_t>((h + t - 32768) & 0xFFFF);
        int64_t s = p[1];
        if (sp != 100) {
            s = std::min<int64_t>(s * sp / 100, 65535);
            p[1] = static_cast<uint16_t>(s);
        }
        if (bp != 100) {
            const int64_t l = p[0];
            const int64_t l2 = std::min<int64_t>(l * bp / 100, 65535);
            // Uses the saturation already scaled: up to 5000 the lightness stays, 25000 gives m =
            // 128, about half the change, and 44844 or more gives all of it.
            const int64_t m = std::clamp<int64_t>((s - 5000) * 256 / 40000, 0, 255);
            p[0] = static_cast<uint16_t>(l + (l2 - l) * m / 255);
        }
    }
}

int CHSBCurve::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand || !m_tables) return 0;
    PixelBuffer16* band = task->destBand;
    if (!band->CopyFrom(task->sourceBand)) return 0;
    ConvertRgbToHsl16(band->pixels, band->count);
    MapHsl(band->pixels, band->count);
    ConvertHslToRgb16(band->pixels, band->count);
    return 1;
}
