/*
 * Applies tone curves that come either from the caller's tables or from a stored step. LoadStep
 * and StoreStep both take the number of curves from CurveCount, which keeps reading and writing in
 * agreement. The curves must be set before Run, since the bands read them through one shared
 * pointer; without tables a band comes out as a copy.
 */
#include "algorithms/tone/CCurve.h"

#include "platform/files/ByteStream.h"

void CCurve::SetCurves(int32_t mode, const ToneTable* tables)
{
    m_mode = mode;
    m_tables = tables;
}

int CCurve::LoadStep(std::span<const uint8_t> block)
{
    if (block.empty()) return 0;
    const int32_t mode = block[0];
    if (mode > MODE_LUMA) {
        SetCurves(mode, nullptr);
        return 1;
    }
    const int n = CurveCount(mode);
    ByteReader r(block.data() + 1, block.size() - 1);
    // Unpacking goes into a local block, so a step that turns out too short leaves the earlier
    // curves in place.
    ToneTableBlock tables(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        PackedCurve samples;
        if (!ReadPackedCurve(r, samples)) return 0;
        UnpackCurve(tables[static_cast<size_t>(i)], samples);
    }
    m_owned = std::move(tables);
    // The pointer is taken after the move, from the block the object now owns.
    SetCurves(mode, m_owned.data());
    return 1;
}

std::vector<uint8_t> CCurve::StoreStep(int32_t mode, const ToneTable* tables)
{
    ByteWriter w;
    w.U8(static_cast<uint8_t>(mode));
    // For any other mode, or without tables, the step is the mode byte alone.
    if (mode >= 0 && mode <= MODE_LUMA && tables) {
        for (int i = 0; i < CurveCount(mode); ++i) {
            PackedCurve samples;
            PackCurve(tables[i], samples);
            WritePackedCurve(w, samples);
        }
    }
    return w.Take();
}

int CCurve::Run()
{
    if (!PrepareBands(0, 0)) return 0;
    return RunBands(this);
}

int CCurve::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    PixelBuffer16* band = task->destBand;
    if (!band->CopyFrom(task->sourceBand)) return 0;
    const bool known = m_mode >= MODE_ALL && m_mode <= MODE_LUMA;
    if (!known || !m_tables) return 1;
    uint16_t* p = band->pixels;
    const size_t n = band->count;
    if (m_mode == MODE_ALL) {
        const ToneTable& t = m_tables[0];
        for (size_t i = 0; i < n; ++i, p += 4) {
            p[0] = t[p[0]];
            p[1] = t[p[1]];
            p[2] = t[p[2]];
        }
    } else if (m_mode == MODE_LUMA) {
        const ToneTable& t = m_tables[0];
        band->ConvertToYCbCr();
        // After the conversion the luma sits in the third slot.
        for (size_t i = 0; i < n; ++i, p += 4) p[2] = t[p[2]];
        band->ConvertFromYCbCr();
    } else {
        // Tables are ordered red, green, blue but pixels blue, green, red, so table 0 belongs to
        // p[2].
        const ToneTable& tr = m_tables[0];
        const ToneTable& tg = m_tables[1];
        const ToneTable& tb = m_tables[2];
        for (size_t i = 0; i < n; ++i, p += 4) {
            p[0] = tb[p[0]];
            p[1] = tg[p[1]];
            p[2] = tr[p[2]];
        }
    }
    return 1;
}
