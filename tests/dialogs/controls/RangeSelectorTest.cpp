// The range selector on a 200-unit control: where the bar and the handles
// lie, drags of a handle, of the marker and of the whole range with their
// limits, presses beside the range, the notification at the end of a drag
// only, the disabled control and a control without width.
#include <gtest/gtest.h>

#include "dialogs/controls/CRangeSelector.h"
#include "ui/ControlHarness.h"
#include "ui/DenseTestSupport.h"
#include "ui/sprites/SpriteMessage.h"

namespace {

struct RangeFixture : ::testing::Test {
    void SetUp() override
    {
        h.MakeParent();
        ASSERT_EQ(range.Create(&h.parent, &h.window, 9999, 2, Rect::FromSize(10, 10, 200, 32)), 1);
        h.parent.AddChild(&range);
        h.Frame(range);
    }
    void TearDown() override
    {
        h.parent.RemoveChild(&range);
        range.Release(1);
    }
    // A drag with the button held: press at `from`, a move to each point,
    // release at the last.
    void Drag(int fromX, std::initializer_list<int> to, int y = 16)
    {
        range.OnMouseMove(fromX, y, 0);
        range.OnLButtonDown(fromX, y, 0);
        int last = fromX;
        for (int x : to) {
            range.OnMouseMove(x, y, 0);
            last = x;
        }
        h.Pump();
        notesDuringDrag = h.parent.Count(SPM_RANGE_CHANGED);
        range.OnLButtonUp(last, y, 0);
        h.Pump();
    }
    ControlHarness h;
    CRangeSelector range;
    size_t notesDuringDrag = 0;
};

}  // namespace

TEST_F(RangeFixture, TheBarAndTheHandlesLieWhereTheValuesSay)
{
    EXPECT_EQ(range.barRect, Rect(8, 8, 192, 24));
    EXPECT_EQ(range.corners, (std::array<int, 4>{35000, 39000, 43000, 46000}));
    // Handle 1 at 8 + 184 x 39000 / 65535 = 117.
    EXPECT_EQ(range.handleRects[1], Rect(110, 17, 122, 29));
    EXPECT_EQ(range.markerRect, Rect(1, 1, 13, 13));
    EXPECT_EQ(range.PositionToValue(8), 0);
    EXPECT_EQ(range.PositionToValue(192), 65535);
    EXPECT_EQ(range.PositionToValue(100), 92 * 65535 / 184);
}

TEST_F(RangeFixture, DragsAreHeldByTheNeighboursAndTheBar)
{
    struct Case {
        const char* what;
        int from;
        std::initializer_list<int> to;
        std::array<int, 4> corners;
        int offset;
    };
    const int h1 = 117, h3 = 8 + 184 * 46000 / 65535;
    const Case cases[] = {
        {"handle 1 left of handle 0 stops at c0", h1, {90, 40}, {35000, 35000, 43000, 46000}, 0},
        {"handle 3 past the bar's end stops at 65535", h3, {250, 400}, {35000, 39000, 43000, 65535}, 0},
        {"handle 1 to x 120", h1, {120}, {35000, (120 - 8) * 65535 / 184, 43000, 46000}, 0},
        {"the marker to the bar's middle", 7, {100}, {35000, 39000, 43000, 46000}, 92 * 65536 / 184},
        {"the marker far right stays below 65536", 7, {600}, {35000, 39000, 43000, 46000}, 65535},
    };
    for (const Case& c : cases) {
        range.ResetRange();
        range.hueOffset = 0;
        h.parent.received.clear();
        Drag(c.from, c.to, c.from == 7 ? 5 : 22);
        EXPECT_EQ(range.corners, c.corners) << c.what;
        EXPECT_EQ(range.hueOffset, c.offset) << c.what;
        EXPECT_EQ(notesDuringDrag, 0u) << c.what;
        EXPECT_EQ(h.parent.Count(SPM_RANGE_CHANGED), 1u) << c.what;
        EXPECT_EQ(h.parent.received.back().wParam, 9999) << c.what;
        EXPECT_EQ(h.window.captured, nullptr) << c.what;
    }
}

TEST_F(RangeFixture, TheWholeRangeMovesTogetherAndStopsAtTheBarsEnd)
{
    // The band between c0 and c3, on the bar above the handles.
    const int inside = 8 + 184 * 44000 / 65535;
    const std::array<Rect, 4> before = range.handleRects;
    Drag(inside, {inside + 10, inside + 20});
    h.Frame(range);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(range.handleRects[i].left, before[i].left + 20) << i;
    Drag(inside + 20, {inside + 200, inside + 900});
    EXPECT_EQ(range.corners[3], 65535) << "handle 3 at the bar's end";
    h.Frame(range);
    EXPECT_EQ(range.handleRects[3].left + 7, range.barRect.right);
    EXPECT_EQ(range.handleRects[3].left - range.handleRects[0].left, before[3].left - before[0].left)
        << "the corners keep their spacing";
}

TEST_F(RangeFixture, APressOnTheBarBesideTheRangeDoesNothing)
{
    Drag(20, {60, 90}, 12);
    EXPECT_EQ(range.corners, (std::array<int, 4>{35000, 39000, 43000, 46000}));
    EXPECT_EQ(h.parent.Count(SPM_RANGE_CHANGED), 0u);
    EXPECT_EQ(range.draggedPart, CRangeSelector::kNone);
}

TEST_F(RangeFixture, ADisabledControlIgnoresTheMouseAndFades)
{
    const uint8_t enabledAlpha = range.backBuffer.At(100, 12)[3];
    range.Enable(false);
    h.Frame(range);
    Drag(117, {40}, 22);
    EXPECT_EQ(range.corners[1], 39000);
    EXPECT_EQ(h.parent.Count(SPM_RANGE_CHANGED), 0u);
    EXPECT_EQ(enabledAlpha, 255);
    EXPECT_EQ(range.backBuffer.At(100, 12)[3], (20000 * 255 + 32767) / 65535) << "the bar at alpha 20000";
}

TEST_F(RangeFixture, AControlWithoutWidthDrawsNothingAndTakesNoDrag)
{
    range.SetPosition(10, 10, 12, 32);
    range.wholeDirty = 1;
    h.Frame(range);
    for (size_t i = 0; i < range.backBuffer.size; ++i) ASSERT_EQ(range.backBuffer.pixels[i], 0) << i;
    Drag(6, {2, 0}, 20);
    EXPECT_EQ(range.corners, (std::array<int, 4>{35000, 39000, 43000, 46000}));
    EXPECT_EQ(h.parent.Count(SPM_RANGE_CHANGED), 0u);
}

// The control drawn at display scale 1 and 2: the bar a colour a device
// column, the handles the control strip's cells of the scale's own set and
// the marker its own image, each at device pixels.
TEST(RangeSelectorDensity, DrawsAtDevicePixelsFromTheScalesImages)
{
    for (double scale : {1.0, 2.0}) {
        dense::DenseWindow w(scale);
        const int d = w.Density();
        ASSERT_EQ(d, scale == 2.0 ? 2 : 1);
        CRangeSelector range;
        ASSERT_EQ(w.Add(&range, Rect::FromSize(20, 20, 200, 32)), 1);
        range.hueOffset = 16384;
        range.wholeDirty = 1;
        w.Frame();
        const PixelBuffer8& b = range.backBuffer;
        ASSERT_EQ(b.width, 200 * d);
        ASSERT_EQ(b.height, 32 * d);
        // The bar, away from the handles and the marker: the ramp's colour
        // of each device column.
        for (int px : {8 * d + 3, 60 * d + 1, 191 * d}) {
            const int value = static_cast<int>(int64_t(px - 8 * d) * 65535 / (184 * d));
            const uint32_t c = range.GetRampColor(value);
            const uint8_t* p = b.At(px, 10 * d);
            EXPECT_EQ(p[0], uint8_t(c)) << scale << " column " << px;
            EXPECT_EQ(p[1], uint8_t(c >> 8)) << scale << " column " << px;
            EXPECT_EQ(p[2], uint8_t(c >> 16)) << scale << " column " << px;
        }
        // Each handle: the opaque pixels of its cell, as they are.
        const ImageList& strip = UIResource().Painter().Shared(d).controlStrip;
        for (int i = 0; i < 4; ++i) {
            const PixelBuffer8* cell = strip.Get(i == 0 || i == 3 ? CUIPainter::kCellLowerHandle
                                                                  : CUIPainter::kCellUpperHandle);
            ASSERT_NE(cell, nullptr);
            ASSERT_EQ(cell->width, 12 * d);
            const Rect& r = range.handleRects[size_t(i)];
            int opaque = 0, same = 0;
            // The inner handles are drawn last: nothing lies over them.
            for (int y = 0; y < cell->height; ++y)
                for (int x = 0; x < cell->width; ++x) {
                    const uint8_t* s = cell->At(x, y);
                    if (s[3] != 255) continue;
                    ++opaque;
                    const uint8_t* p = b.At(r.left * d + x, r.top * d + y);
                    same += p[0] == s[0] && p[1] == s[1] && p[2] == s[2] && p[3] == 255;
                }
            EXPECT_GT(opaque, 0) << i;
            if (i == 1 || i == 2) {
                EXPECT_EQ(same, opaque) << scale << " handle " << i;
            }
        }
        // The marker: its image of the scale's set, under the red outline.
        const PixelBuffer8 marker = d == 2 ? dense::LoadSkin2x(u"rangemarker.png") : dense::LoadSkin1x(u"rangemarker.png");
        ASSERT_EQ(marker.width, 12 * d);
        const Rect& m = range.markerRect;
        EXPECT_EQ(m.left, 1 + 184 * 16384 / 65536);
        int checked = 0;
        for (int y = 3 * d; y < marker.height; ++y)
            for (int x = 0; x < marker.width; ++x) {
                const uint8_t* s = marker.At(x, y);
                if (s[3] != 255) continue;
                const uint8_t* p = b.At(m.left * d + x, m.top * d + y);
                EXPECT_TRUE(p[0] == s[0] && p[1] == s[1] && p[2] == s[2]) << scale << " marker " << x << "," << y;
                ++checked;
            }
        EXPECT_GT(checked, 0);
        // The red outline over the marker's top.
        const uint8_t* red = b.At((m.left + 1) * d, 0);
        EXPECT_EQ(red[2], 255);
        EXPECT_EQ(red[1], 0);
        w.Remove(&range);
    }
}
