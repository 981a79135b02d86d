// The tone table built from a curve's points: the sharpen responses pass
// through their points, a straight build is linear between them, and lists
// that cannot make a curve give an all-zero table.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "algorithms/tone/CurveTable.h"

TEST(CurveTable, TheSharpenResponsesPassThroughTheirPoints)
{
    ToneTable a, b;
    BuildSharpenResponse(a);
    BuildTextureSharpenResponse(b);
    for (const auto& [x, y] : std::vector<std::array<int, 2>>{{0, 0}, {8000, 16000}, {32767, 16000}, {65535, 0}})
        EXPECT_EQ(a[size_t(x)], y) << "A at " << x;
    for (const auto& [x, y] : std::vector<std::array<int, 2>>{{0, 0}, {500, 2000}, {2000, 0}, {65535, 0}})
        EXPECT_EQ(b[size_t(x)], y) << "B at " << x;
    // B answers only to small differences; A reaches its peak between its
    // inner points and falls to 0 at the end.
    for (size_t v = 2000; v < 65536; v += 997) EXPECT_EQ(b[v], 0) << v;
    EXPECT_GT(a[20000], 16000);
    EXPECT_GT(a[60000], 0);
    EXPECT_LT(a[60000], a[40000]);
}

TEST(CurveTable, AStraightBuildIsLinearBetweenThePoints)
{
    const std::array<CurveTablePoint, 3> points = {CurveTablePoint{1000, 0}, CurveTablePoint{3000, 40000},
                                                   CurveTablePoint{5000, 20000}};
    ToneTable t;
    BuildCurveTable(points, false, t);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[999], 0) << "below the first point";
    EXPECT_EQ(t[1000], 0);
    EXPECT_EQ(t[1500], 10000);
    EXPECT_EQ(t[2000], 20000);
    EXPECT_EQ(t[3000], 40000);
    EXPECT_EQ(t[4000], 30000);
    EXPECT_EQ(t[5000], 20000);
    EXPECT_EQ(t[65535], 20000) << "the last point's level to the end";
    // Two points are straight even when smooth is asked for.
    ToneTable two;
    BuildCurveTable(std::span(points).first(2), true, two);
    EXPECT_EQ(two[2000], 20000);
}

TEST(CurveTable, ASmoothBuildIsClampedAndBadListsGiveZero)
{
    // An overshooting Hermite segment stays inside 0..65535.
    const std::array<CurveTablePoint, 4> steep = {CurveTablePoint{0, 0}, CurveTablePoint{100, 65535},
                                                  CurveTablePoint{200, 65535}, CurveTablePoint{65535, 0}};
    ToneTable t;
    BuildCurveTable(steep, true, t);
    EXPECT_EQ(t[100], 65535);
    EXPECT_EQ(t[150], 65535) << "clamped, not wrapped";

    const std::array<CurveTablePoint, 1> one = {CurveTablePoint{0, 500}};
    const std::array<CurveTablePoint, 2> backwards = {CurveTablePoint{500, 10}, CurveTablePoint{100, 10}};
    const std::array<CurveTablePoint, 2> outside = {CurveTablePoint{0, 10}, CurveTablePoint{70000, 10}};
    for (const std::span<const CurveTablePoint> bad :
         {std::span<const CurveTablePoint>(one), std::span<const CurveTablePoint>(backwards),
          std::span<const CurveTablePoint>(outside)}) {
        t.fill(7);
        BuildCurveTable(bad, true, t);
        for (size_t v = 0; v < 65536; v += 4099) EXPECT_EQ(t[v], 0) << v;
    }
}
