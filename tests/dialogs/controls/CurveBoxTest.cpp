// The curve editor on a 220-unit square box (plot 12..212 x 7..207): the
// tables of both views, the limits of a moved point, adding on the curve,
// removing, the notification, and random editing that never breaks the
// order, the spacing or the range of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "algorithms/tone/CurveTable.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/PixelBuffer16.h"
#include "dialogs/controls/CCurveBox.h"
#include "dialogs/controls/CHSBCurveBox.h"
#include "ui/ControlHarness.h"
#include "ui/DenseTestSupport.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteMessage.h"

namespace {

CurvePoint P(int x, int y, int kind)
{
    CurvePoint p;
    p.x = x;
    p.y = y;
    p.kind = kind;
    return p;
}

// The screen position of a value in the 16-bit view.
int ScreenX(int v) { return 12 + 200 * v / 65535; }
int ScreenY(int v) { return 207 - 200 * v / 65535; }

struct CurveBoxFixture : ::testing::Test {
    void SetUp() override
    {
        h.MakeParent();
        ASSERT_EQ(box.Create(&h.parent, &h.window, 9998, 2, Rect::FromSize(0, 0, 220, 220)), 1);
        h.parent.AddChild(&box);
    }
    void TearDown() override
    {
        h.parent.RemoveChild(&box);
        box.Release(1);
    }
    void Diagonal() { box.SetPoints({P(0, 0, 3), P(65535, 65535, 3)}); }
    void Click(int x, int y)
    {
        box.OnMouseMove(x, y, 0);
        box.OnLButtonDown(x, y, 0);
        box.OnLButtonUp(x, y, 0);
        h.Pump();
    }
    void Drag(int fromX, int fromY, int toX, int toY)
    {
        box.OnMouseMove(fromX, fromY, 0);
        box.OnLButtonDown(fromX, fromY, 0);
        box.OnMouseMove(toX, toY, 0);
        box.OnLButtonUp(toX, toY, 0);
        h.Pump();
    }
    ControlHarness h;
    CCurveBox box;
};

}  // namespace

TEST_F(CurveBoxFixture, TablesOfBothViews)
{
    for (uint16_t v : box.Table()) ASSERT_EQ(v, 0);  // no points yet
    Diagonal();
    for (size_t i = 0; i < 65536; ++i) ASSERT_EQ(box.Table()[i], i);
    box.SetBitMode(1, 1);
    EXPECT_EQ(box.Table()[1000], 1007);
    EXPECT_EQ(box.Table()[32768], 33056);
    for (size_t i = 64954; i < 65536; ++i) ASSERT_EQ(box.Table()[i], 65535) << i;
    box.SetBitMode(2, 2);
    box.SetPoints({P(4000, 0, 3), P(30000, 50000, 4), P(65535, 65535, 3)});
    for (size_t i = 0; i < 4000; ++i) ASSERT_EQ(box.Table()[i], 0);
    EXPECT_EQ(box.Table()[30000], 50000);
    EXPECT_EQ(box.Table()[65535], 65535);
}

TEST_F(CurveBoxFixture, AMovedPointKeepsItsSpacingAndEndPointsSlide)
{
    box.SetPoints({P(0, 0, 3), P(30000, 30000, 4), P(40000, 40000, 4), P(65535, 65535, 3)});
    box.MovePoint(2, 0, 100);  // toward point 1: stops 100 values after it
    EXPECT_EQ(box.Points()[2].x, 30100);
    box.MovePoint(1, -50, 300);  // left of the plot, below it
    EXPECT_EQ(box.Points()[1].x, 100);
    EXPECT_EQ(box.Points()[1].y, 0);
    // The first point dragged below the diagonal slides along the bottom.
    box.SetPoints({P(0, 0, 3), P(30000, 30000, 4), P(65535, 65535, 3)});
    box.MovePoint(0, ScreenX(20000), ScreenY(5000));
    EXPECT_EQ(box.Points()[0].y, 0);
    EXPECT_GT(box.Points()[0].x, 19000);
    // Above the diagonal, up the left edge.
    box.MovePoint(0, ScreenX(5000), ScreenY(20000));
    EXPECT_EQ(box.Points()[0].x, 0);
    EXPECT_GT(box.Points()[0].y, 19000);
    // The last point dragged left of the diagonal slides along the top.
    box.MovePoint(2, ScreenX(50000), ScreenY(60000));
    EXPECT_EQ(box.Points()[2].y, 65535);
    EXPECT_LT(box.Points()[2].x, 51000);
}

TEST_F(CurveBoxFixture, ADragOfTheMiddleRaisesTheCurveAndNotifiesAtTheEnd)
{
    Diagonal();
    Click(112, ScreenY(32767));
    ASSERT_EQ(box.Points().size(), 3u);
    const CurvePoint added = box.Points()[1];
    EXPECT_EQ(added.x, 100 * 65535 / 200);
    EXPECT_EQ(added.y, added.x);  // on the curve
    EXPECT_EQ(h.parent.Count(SPM_CURVE_CHANGED), 0u);
    Drag(112, ScreenY(32767), 112, ScreenY(48000));
    EXPECT_EQ(h.parent.Count(SPM_CURVE_CHANGED), 1u);
    EXPECT_GT(box.Table()[32767], 46000);
}

TEST_F(CurveBoxFixture, RightClicksRemoveOnlyInnerPoints)
{
    box.SetPoints({P(0, 0, 3), P(30000, 30000, 4), P(65535, 65535, 3)});
    for (int v : {0, 65535}) {
        box.OnRButtonDown(ScreenX(v), ScreenY(v), 0);
        h.Pump();
        EXPECT_EQ(box.Points().size(), 3u);
    }
    EXPECT_EQ(h.parent.Count(SPM_CURVE_CHANGED), 0u);
    box.OnRButtonDown(ScreenX(30000), ScreenY(30000), 0);
    h.Pump();
    EXPECT_EQ(box.Points().size(), 2u);
    EXPECT_EQ(h.parent.Count(SPM_CURVE_CHANGED), 1u);
}

TEST_F(CurveBoxFixture, AddingKeepsOrderSpacingAndTheLimitOfTen)
{
    Diagonal();
    // Straight above the first handle and within the spacing: nothing.
    EXPECT_FALSE(box.AddPointAt(12));
    for (int x = 30; x <= 190 && box.Points().size() < 10; x += 20) EXPECT_TRUE(box.AddPointAt(x));
    ASSERT_EQ(box.Points().size(), 10u);
    EXPECT_FALSE(box.AddPointAt(200));
    // With ten points the pointer no longer arms adding.
    box.OnMouseMove(200, ScreenY(box.Table()[size_t(box.XToValue(200))]), 0);
    EXPECT_NE(box.hovered, CCurveBox::kHoverAdd);
}

TEST_F(CurveBoxFixture, AddDistanceInTheEightBitView)
{
    Diagonal();
    box.SetBitMode(1, 1);
    // Near black the pointer must lie within 400 values of the curve.
    struct Case {
        int x, y;
        bool arms;
    };
    const auto yAt = [&](int x) {
        const int v = box.Table()[size_t(box.XToValue(x))];
        for (int y = 207; y >= 7; --y)
            if (box.YToValue(y) >= v) return y;
        return 7;
    };
    const int nearBlack = 40, bright = 180;
    for (const Case& c : {Case{nearBlack, yAt(nearBlack), true}, Case{nearBlack, yAt(nearBlack) - 8, false},
                          Case{bright, yAt(bright), true}}) {
        box.OnMouseMove(c.x, c.y, 0);
        EXPECT_EQ(box.hovered == CCurveBox::kHoverAdd, c.arms) << c.x << "," << c.y;
    }
}

TEST_F(CurveBoxFixture, RandomEditingKeepsPointsOrderedSpacedAndTheTableFinite)
{
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> pos(-20, 240);
    for (int round = 0; round < 40; ++round) {
        box.SetBitMode(round % 2 ? 1 : 2, round % 2 ? 1 : 2);
        box.smooth = round % 3 ? 1 : 0;
        Diagonal();
        for (int step = 0; step < 60; ++step) {
            const int x = pos(rng), y = pos(rng);
            switch (rng() % 3) {
            case 0: Click(x, y); break;
            case 1: Drag(x, y, pos(rng), pos(rng)); break;
            default: box.OnMouseMove(x, y, 0); box.OnRButtonDown(x, y, 0); break;
            }
            const std::vector<CurvePoint> p = box.Points();
            ASSERT_GE(p.size(), 2u);
            ASSERT_LE(p.size(), 10u);
            for (size_t k = 1; k < p.size(); ++k) ASSERT_GE(p[k].x - p[k - 1].x, 100) << round << " " << step;
            for (const CurvePoint& c : p) {
                ASSERT_GE(c.y, 0);
                ASSERT_LE(c.y, 65535);
            }
        }
    }
}

TEST(HSBCurveBox, EndsStayPairedAndNothingIsAddedOrRemoved)
{
    ControlHarness h;
    h.MakeParent();
    CHSBCurveBox box;
    ASSERT_EQ(box.Create(&h.parent, &h.window, 9990, 2, Rect::FromSize(0, 0, 220, 220)), 1);
    h.parent.AddChild(&box);
    box.SetPoints(CHSBCurveBox::FlatPoints(32768));
    ASSERT_EQ(box.Points().size(), 13u);
    for (uint16_t v : box.Table()) ASSERT_EQ(v, 32768);  // reset tables change nothing
    box.MovePoint(0, 100, ScreenY(50000));
    EXPECT_EQ(box.Points().front().y, box.Points().back().y);
    EXPECT_EQ(box.Points().front().x, 0);
    box.MovePoint(12, 5, ScreenY(20000));
    EXPECT_EQ(box.Points().front().y, box.Points().back().y);
    EXPECT_EQ(box.Points().back().x, 65535);
    box.MovePoint(6, 0, ScreenY(60000));
    EXPECT_EQ(box.Points()[6].x, 32768) << "hue points move only up and down";
    box.OnMouseMove(ScreenX(16384), ScreenY(16384), 0);
    box.OnRButtonDown(ScreenX(16384), ScreenY(16384), 0);
    EXPECT_FALSE(box.AddPointAt(ScreenX(30000)));
    box.OnMouseMove(ScreenX(38229), ScreenY(32768), 0);
    box.OnRButtonDown(ScreenX(38229), ScreenY(32768), 0);
    h.Pump();
    EXPECT_EQ(box.Points().size(), 13u);
    EXPECT_EQ(h.parent.Count(SPM_CURVE_CHANGED), 0u);
    h.parent.RemoveChild(&box);
    box.Release(1);
}

namespace {

// One pixel per 16-value bin, blue, green and red alike (red set apart
// when asked), so every bin holds one pixel.
PixelBuffer16 EvenRamp(int redValue = -1)
{
    PixelBuffer16 image;
    EXPECT_EQ(image.Create(CCurveBox::kHistogramBins, 1), 1);
    for (int x = 0; x < image.width; ++x) {
        uint16_t* p = image.At(x, 0);
        p[0] = p[1] = uint16_t(x * 16);
        p[2] = redValue < 0 ? uint16_t(x * 16) : uint16_t(redValue);
        p[3] = 65535;
    }
    return image;
}

}  // namespace

// Evenly spread values fill a tenth of the plot's height in every column
// of the 16-bit view; the channel picks the histogram (RGB and luminance
// the luminance one); without a source there is none.
TEST_F(CurveBoxFixture, HistogramsBehindTheCurve)
{
    EXPECT_EQ(box.HistogramBars(200, 200), std::vector<int>(200, 0));
    const PixelBuffer16 ramp = EvenRamp();
    box.histogramSource = &ramp;
    box.BuildHistograms();
    for (int c = 0; c < 4; ++c) {
        uint64_t total = 0;
        for (uint32_t n : box.HistogramsOf()[size_t(c)]) total += n;
        EXPECT_EQ(total, 4096u) << c;
    }
    const std::vector<int> bars = box.HistogramBars(200, 200);
    for (size_t p = 1; p < bars.size(); ++p) {
        EXPECT_GE(bars[p], 18) << p;
        EXPECT_LE(bars[p], 21) << p;
    }
    // Red all at 40000: the red histogram is one bar (at most the plot's
    // height), the green one stays even.
    const PixelBuffer16 red = EvenRamp(40000);
    box.histogramSource = &red;
    box.BuildHistograms();
    box.channel = 1;
    const std::vector<int> redBars = box.HistogramBars(200, 200);
    const size_t column = 40000 * 200 / 65536 + 1;
    int tall = 0;
    for (size_t p = 0; p < redBars.size(); ++p)
        if (redBars[p] > 0) {
            ++tall;
            EXPECT_NEAR(double(p), double(column), 1.0);
        }
    EXPECT_EQ(tall, 1);
    EXPECT_EQ(*std::max_element(redBars.begin(), redBars.end()), 200);
    box.channel = 2;
    EXPECT_EQ(box.HistogramBars(200, 200)[100], bars[100]);
    // The drawing: the histogram colour rises from the plot's bottom.
    box.channel = 2;
    box.histogramColour = 0x005000;
    Diagonal();
    box.wholeDirty = 1;
    ASSERT_EQ(box.Draw(0), 1);
    const uint8_t* px = box.backBuffer.At(150, 205);
    EXPECT_EQ(px[1], 0x50);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[2], 0);
    box.histogramSource = nullptr;
}

// The other colour curves are drawn dimmed behind the shown one.
TEST_F(CurveBoxFixture, TheOtherColourCurvesShowBehindTheShownOne)
{
    std::array<ToneTable, 5> tables;
    for (ToneTable& t : tables) t.fill(0);
    tables[3].fill(65535);  // blue along the top
    box.otherTables = tables.data();
    box.channel = 1;
    Diagonal();
    box.wholeDirty = 1;
    ASSERT_EQ(box.Draw(0), 1);
    // Blue's flat line at the plot's top in dark blue; the red diagonal in red.
    const uint8_t* top = box.backBuffer.At(60, 7);
    EXPECT_EQ(top[0], 0x80);
    EXPECT_EQ(top[2], 0);
    int red = 0;
    for (int y = 7; y < 207; ++y) {
        const uint8_t* p = box.backBuffer.At(62, y);
        if (p[2] == 0xF0 && p[1] == 0 && p[0] == 0) ++red;
    }
    EXPECT_EQ(red, 1);
    box.otherTables = nullptr;
}

// The cursors: the program's add-point cursor (hot spot on the pointer)
// near the curve, the four-way cursor over a handle, the arrow elsewhere.
TEST_F(CurveBoxFixture, CursorsSayWhatAClickWouldDo)
{
    Diagonal();
    box.OnMouseMove(112, ScreenY(32767), 0);
    EXPECT_EQ(box.hovered, CCurveBox::kHoverAdd);
    EXPECT_TRUE(h.backend.ImageCursorShown());
    EXPECT_EQ(h.backend.ImageCursorShape()[2], 8);
    EXPECT_EQ(h.backend.ImageCursorShape()[3], 8);
    box.OnMouseMove(ScreenX(0), ScreenY(0), 0);
    EXPECT_EQ(box.hovered, 0);
    EXPECT_FALSE(h.backend.ImageCursorShown());
    EXPECT_EQ(h.backend.Cursor(), CursorKind::SizeAll);
    box.OnMouseMove(40, 20, 0);
    EXPECT_EQ(box.hovered, CCurveBox::kHoverNone);
    EXPECT_FALSE(h.backend.ImageCursorShown());
}

// At display scale 1 and 2 the box draws at device pixels: the curve one
// device pixel thick at each device column's own value, the histogram bars
// as tall as HistogramBars gives for the device width, the handles from
// the scale's own control strip.
TEST(CurveBoxDensity, DrawsAtDevicePixels)
{
    PixelBuffer16 ramp;
    ASSERT_EQ(ramp.Create(CCurveBox::kHistogramBins, 1), 1);
    for (int x = 0; x < ramp.width; ++x) {
        uint16_t* p = ramp.At(x, 0);
        p[0] = p[1] = p[2] = uint16_t(x * 16);
        p[3] = 65535;
    }
    for (double scale : {1.0, 2.0}) {
        dense::DenseWindow w(scale);
        const int d = w.Density();
        ASSERT_EQ(d, scale == 2.0 ? 2 : 1);
        CCurveBox box;
        ASSERT_EQ(w.Add(&box, Rect::FromSize(20, 20, 220, 220)), 1);
        box.SetBitMode(2, 2);
        box.SetPoints({P(0, 0, 3), P(65535, 65535, 3)});
        box.histogramSource = &ramp;
        box.histogramColour = 0x404040;
        box.BuildHistograms();
        box.wholeDirty = 1;
        w.Frame();
        const PixelBuffer8& b = box.backBuffer;
        ASSERT_EQ(b.width, 220 * d);
        const int L = 12 * d, R = 212 * d, T = 7 * d, B = 207 * d;
        // The curve: exactly one curve-coloured pixel in a device column
        // away from the grid, at the diagonal's device row.
        for (int x : {L + 30 * d + 1, L + 130 * d + 1}) {
            const int v = (x - L) * 65535 / (R - L);
            const int y = B - int(int64_t(box.Table()[size_t(v)]) * (B - T) / 65535);
            int lit = 0;
            for (int row = T; row < B; ++row) {
                const uint8_t* p = b.At(x, row);
                lit += p[0] == 0xE6 && p[1] == 0xE6 && p[2] == 0xE6;
            }
            EXPECT_EQ(lit, 1) << scale << " column " << x;
            EXPECT_EQ(b.At(x, y)[0], 0xE6) << scale << " column " << x;
        }
        // The histogram: the bar of a device column rises to its height.
        const std::vector<int> bars = box.HistogramBars(R - L, B - T);
        const int column = 75 * d + 1;
        ASSERT_GT(bars[size_t(column)], 2);
        EXPECT_EQ(b.At(L + column, B - 1)[0], 0x40) << scale;
        EXPECT_EQ(b.At(L + column, B - bars[size_t(column)])[0], 0x40) << scale;
        EXPECT_EQ(b.At(L + column, B - bars[size_t(column)] - 1)[0], 0) << scale;
        // The end handle's cell of the scale's set, at device size.
        const PixelBuffer8* cell = UIResource().Painter().Shared(d).controlStrip.Get(CUIPainter::kCellUpperHandle);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->width, 12 * d);
        w.Remove(&box);
        box.histogramSource = nullptr;
        box.Release(1);
    }
}

// In the 8-bit view the curve is a dashed polyline through every fifth
// input level: each vertex (level i at the plot's column for i, the row
// for the output level of i's last value) starts a dash in the curve's
// colour, and two pixels on along the line the dash is black.  The 16-bit
// view draws the same points as an unbroken line.
TEST_F(CurveBoxFixture, TheEightBitViewDrawsADashedLineThroughEveryFifthLevel)
{
    struct Case {
        const char* name;
        std::vector<CurvePoint> points;
    };
    const Case cases[] = {
        {"diagonal", {P(0, 0, 3), P(65535, 65535, 3)}},
        {"flat", {P(0, 32768, 3), P(65535, 32768, 3)}},
    };
    const auto lit = [](const uint8_t* p) { return p[0] >= 0xE0 && p[1] >= 0xE0 && p[2] >= 0xE0; };
    const auto dark = [](const uint8_t* p) { return p[0] <= 0x10 && p[1] <= 0x10 && p[2] <= 0x10; };
    for (const Case& c : cases) {
        box.SetBitMode(1, 1);
        box.SetPoints(c.points);
        std::array<int, 256> level{};
        for (size_t v = 0; v < 65536; ++v) level[SrgbEncodeTable[v]] = SrgbEncodeTable[box.Table()[v]];
        box.wholeDirty = 1;
        ASSERT_EQ(box.Draw(0), 1);
        const auto at = [&](int i) { return std::array<int, 2>{12 + 200 * i / 255, 207 - level[size_t(i)] * 200 / 255}; };
        int checked = 0;
        for (int i = 0; i < 255; i += 5) {
            const auto [x, y] = at(i);
            const auto [nx, ny] = at(i + 5);
            if (x < 19 || nx > 205) continue;  // under the end handles
            EXPECT_TRUE(lit(box.backBuffer.At(x, y))) << c.name << " level " << i;
            const int px = x + 2 * ((nx > x) - (nx < x)), py = y + 2 * ((ny > y) - (ny < y));
            // Off the grid's lines, which leave a trace of grey under the dash.
            const bool onGrid = px == 62 || px == 112 || px == 162 || py == 57 || py == 107 || py == 157;
            if (!onGrid) {
                EXPECT_TRUE(dark(box.backBuffer.At(px, py))) << c.name << " level " << i;
            }
            ++checked;
        }
        EXPECT_GT(checked, 40) << c.name;
        // The same points in the 16-bit view: no gap along the line.
        box.SetBitMode(2, 2);
        box.wholeDirty = 1;
        ASSERT_EQ(box.Draw(0), 1);
        for (int x = 20; x < 205; ++x) {
            const int y = 207 - int(int64_t(box.Table()[size_t((x - 12) * 65535 / 200)]) * 200 / 65535);
            EXPECT_TRUE(lit(box.backBuffer.At(x, y))) << c.name << " column " << x;
        }
    }
}
