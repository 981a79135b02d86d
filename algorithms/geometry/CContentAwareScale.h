#pragma once
// Content-aware scale: a photo narrowed or flattened by removing the
// connected paths of least visual importance (seams).  The analysis finds,
// once, the order in which every column seam and every row seam would go,
// on a half-size grey copy; each build then makes a target size in one
// dimension from those orders at full resolution.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"

class MaskBuffer8;

// The 24-byte in-memory block; the protect mask rides beside the bytes
// (its slot is written as 0 and never read).
struct ContentScaleParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 24;
    int32_t width = 0;        // target width
    int32_t height = 0;       // target height
    int32_t analyseOnly = 0;  // nonzero: find the seam orders and stop
    const MaskBuffer8* protectMask = nullptr;  // the source's size, or none
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(width);
        v.Field(height);
        v.Field(analyseOnly);
        v.Pointer();
        v.Spare(4);
    }
};

class CContentAwareScale : public CAlgorithm {
public:
    ContentScaleParams params;

    void SetParameterBlock(const void* data, size_t size)
    {
        SetParameters(const_cast<void*>(data));
        m_block.Set(data, size);
        m_blockSet = true;
    }
    // The protect mask of the next runs (it must outlive them).
    void SetProtectMask(const MaskBuffer8* mask) { params.protectMask = mask; }

    // 1; 0 when the analysis fails or is cancelled, or the target cannot
    // be built (a larger height, an unchanged odd height without a
    // narrower width, a size of 0 or less, a protect mask of another size):
    // the destination is then left as it was.  A target equal to the
    // source copies it without analysis.
    int Run() override;
    // Frees both order tables, so that the next run analyses again.
    void FreeSeamTables();
    bool Analysed() const { return !m_columnOrders.empty(); }

    // The orders (1, 2, ... the seam that removed a half-size pixel, 0 for
    // none), half width x half height, row by row.
    const std::vector<uint16_t>& ColumnOrders() const { return m_columnOrders; }
    const std::vector<uint16_t>& RowOrders() const { return m_rowOrders; }
    const std::vector<uint8_t>& Energy() const { return m_energy; }

private:
    bool Analyse(const PixelBuffer16& src);
    bool MakeHalfGray(const PixelBuffer16& src);
    bool ComputeEnergy();
    // Raises the energy under the mask; `protect` gets the half-size mask
    // values, which travel with the grid so that energy recomputed beside
    // a seam stays protected.
    void ApplyProtectMask(std::vector<uint8_t>& protect);
    // Column seams of a grid (rows are found on its transpose).
    bool FindSeams(std::vector<uint8_t>& grey, std::vector<uint8_t>& energy, std::vector<uint8_t>& protect,
                   int32_t width, int32_t height, int32_t target, std::vector<uint16_t>& orders, int32_t progressEnd);
    bool Build(const PixelBuffer16& src, PixelBuffer16& result);
    bool BuildColumns(const PixelBuffer16& src, PixelBuffer16& dst);
    bool BuildRows(const PixelBuffer16& src, PixelBuffer16& dst);

    ParamBlockSource m_block;
    bool m_blockSet = false;
    std::vector<uint16_t> m_columnOrders, m_rowOrders;
    std::vector<uint8_t> m_grey, m_energy;
    int32_t m_halfW = 0, m_halfH = 0;  // of the analysed tables
};
