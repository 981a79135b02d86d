#pragma once
// Edge shrink: near edges each pixel's luma is pushed away from the middle
// of its small neighbourhood's range toward the nearer extreme, never past
// that range, so soft edges become steeper without halos.  Only the luma
// changes.  Bands of 16 overlap rows; also run directly on every strip the
// best-quality enlargement makes.
#include <cstddef>
#include <cstdint>

#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"

class MaskBuffer8;

// The 8-byte block: one double, no length field.
struct EdgeShrinkParams {
    static constexpr bool kLengthPrefixed = false;
    double strength = 1.0;
    template <class V> void Fields(V& v) { v.Field(strength); }
};

class CResEnhance : public CAlgorithm {
public:
    // The neighbourhood: columns x + x0 .. x + x1 - 1, rows y + y0 .. y + y1 - 1.
    struct Window {
        int32_t x0, x1, y0, y1;
    };

    double strength = 1.0;
    int32_t radius = 3;  // 3..8, from the strength

    void SetParameterBlock(const void* data, size_t size)
    {
        SetParameters(const_cast<void*>(data));
        m_block.Set(data, size);
        m_blockSet = true;
    }
    // Run with a strength given directly (no block).
    void SetStrength(double s)
    {
        strength = s;
        m_blockSet = false;
    }

    // trunc(2 s s) limited to 3..8; 0 for a strength that is not a number.
    static int32_t RadiusFor(double s);
    // The window of the first table record whose threshold reaches the radius.
    static Window WindowFor(int32_t radius);

    // 1, or 0 for a strength that is not a finite number, a failure or a
    // cancel (the destination then holds the source).
    int Run() override;
    int ProcessBand(BandTask* task) override;
    // 8-bit edge strength of every pixel (0 on the border).  1 or 0.
    int BuildEdgeMask(const PixelBuffer16& src, MaskBuffer8& mask);
    // The luma tightening from src into dst (its size).  1 or 0.
    int ShrinkEdges(const PixelBuffer16& src, PixelBuffer16& dst, const MaskBuffer8& mask);

private:
    ParamBlockSource m_block;
    bool m_blockSet = false;
    Window m_window{-1, 1, -1, 1};
};
