#pragma once
// Four-corner shape transform: a whole layer image drawn into a
// quadrilateral.  Every output pixel inside it is traced back to a source
// position; each axis is measured either as the angle seen from the
// vanishing point of two opposite edges or as the ratio of the distances
// to those edges, bent by an exponent that puts the crossing of the
// diagonals on the centre of the source.  Outside the quadrilateral the
// output is transparent black.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"

// The 168-byte block (kept in memory only; the transform tool fills it).
struct ShapeTransformParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 168;
    std::array<int32_t, 8> corners{};    // x, y of top-left, top-right, bottom-left, bottom-right
    std::array<int32_t, 4> midpoints{};  // bottom-edge and right-edge midpoints (the tool's)
    std::array<double, 12> shape{0, 1, 0, 1, 0.5, 1, 0, 0, 1, 1, 1, 0.5};  // the tool's
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    uint8_t step = 1;  // 1: the final result; 2 or more: a preview
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(corners);
        v.Field(midpoints);
        v.Spare(4);
        v.Field(shape);
        v.Field(outputWidth);
        v.Field(outputHeight);
        v.Field(step);
        v.Spare(7);
    }
};

class CShapeTransform : public CBlockAlgorithm<ShapeTransformParams> {
public:
    // The block as set, then Transform into the destination.  1; 0 when
    // Transform fails or the run is cancelled (the destination is then
    // left as it was).
    int Run() override;
    // Allocates dst at the output size and maps every pixel into it.
    // False when memory runs out, the source is smaller than 2 x 2, the
    // diagonals cross outside the output rectangle, or the diagonal point
    // lies between no two opposite edges.  A preview (step 2 or more)
    // runs on the calling thread alone.
    bool Transform(const PixelBuffer16& src, PixelBuffer16& dst, const ShapeTransformParams& p);
    // The result as a view shows it, without making it whole: dst becomes
    // columns.size() x rows.size(), and its pixel (x, y) is one bilinear
    // sample of the mapping at the output position (columns[x], rows[y]);
    // a negative position (a buffer pixel that shows no part of the output)
    // is transparent black, as is anything outside the quadrilateral.  The
    // step is ignored.  Rows are cut over the help threads; the pixels are
    // the same for any number of them.  False as for Transform.
    bool TransformAt(const PixelBuffer16& src, PixelBuffer16& dst, const ShapeTransformParams& p,
                     const std::vector<double>& columns, const std::vector<double>& rows);

    // Rises to stop a mapping part way (a preview whose frame moved on, an
    // edit whose page goes); Transform then fails.  Not owned; may be null.
    const std::atomic<bool>* stop = nullptr;

    bool BuildEdgeLines();
    int MapPixels(const PixelBuffer16& src, PixelBuffer16& dst);

    // The exponents of the last BuildEdgeLines.
    double VerticalExponent() const { return m_gv; }
    double HorizontalExponent() const { return m_gh; }

private:
    struct Point {
        double x, y;
    };
    struct Line {
        double a, b, c;
    };
    // Mode 1: nearest source pixel; mode 0: four-sample bilinear.
    void Sample(const PixelBuffer16& src, double x, double y, int mode, uint16_t* out) const;
    // What every sample of one mapping shares, computed once by Prepare:
    // the four edges as a x + b y - c over their length, the corners and
    // the vanishing points with their distances to corner 0.  The values
    // are those the per-sample formulas gave, so the pixels do not change.
    struct EdgeForm {
        double a, b, c, length;
    };
    void Prepare();
    EdgeForm m_edgeTop{}, m_edgeBottom{}, m_edgeLeft{}, m_edgeRight{};
    double m_p0x = 0, m_p0y = 0;
    double m_v1fx = 0, m_v1fy = 0, m_v2fx = 0, m_v2fy = 0;
    double m_v1ToP0 = 0, m_v2ToP0 = 0;
    Point Corner(int i) const;

    Line m_top{}, m_right{}, m_bottom{}, m_left{};
    int32_t m_v1x = 0, m_v1y = 0, m_v2x = 0, m_v2y = 0, m_dx = 0, m_dy = 0;
    bool m_useV1 = false, m_useV2 = false;
    double m_v1Distance = 0, m_v1Angle = 0, m_v2Distance = 0, m_v2Angle = 0;
    double m_gv = 1, m_gh = 1;
};
