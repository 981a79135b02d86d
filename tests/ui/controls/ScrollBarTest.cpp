/*
 * Checks the scroll bar's arithmetic, then its behaviour under mouse input and drawing.
 * ComputeThumb and ValueAt are tested directly over tables. The other tests drive a bar with mouse
 * calls and with frames at chosen ticks, then read its position, its pixels and the ids of the
 * messages that reached the parent. A frame has to be drawn before the thumb is pressed or
 * hit-tested, because both use the thumb ends stored by the last drawing. The repeat time is
 * static, so it carries over from one bar and one test to the next.
 */
#include <gtest/gtest.h>

#include "ui/ControlHarness.h"
#include "ui/controls/CSScrollBar.h"

namespace {

TEST(ScrollBarMaths, ThumbExtent)
{
    struct Case {
        const char* what;
        int length, rangeMin, rangeMax, page, position;
        bool laidOut;
        int start, end;
    };
    // Each arrow takes 15 pixels, so a bar of 130 has a 100-pixel track from 15 to 115. A page of
    // 100 in a range of 1000 gives a thumb of 10 pixels, and position 500 starts it at 15 + 50 =
    // 65. Once the thumb is held at its minimum, the position is scaled over the remaining travel
    // instead: the middle of the 4,000,000-px content gives 2000000 * 990 / 3999000 = 495, hence
    // 510.
    const Case cases[] = {
        {"top of a 1000-px list in a 100-px view", 130, 0, 1000, 100, 0, true, 15, 25},
        {"half way", 130, 0, 1000, 100, 500, true, 65, 75},
        {"range offset", 130, 100, 1100, 100, 600, true, 65, 75},
        {"page larger than the range fills the track", 130, 0, 50, 400, 0, true, 15, 115},
        {"empty range: no thumb", 130, 0, 0, 100, 0, false, 0, 0},
        {"reversed range: no thumb", 130, 10, 5, 100, 0, false, 0, 0},
        // 200,000 rows of 20 px under a 1000-px track: L * position is far
        // beyond 32 bits, and the thumb keeps its shortest length (10 px),
        // travelling over the other 990 px.
        {"4,000,000-px content, start", 1030, 0, 4000000, 1000, 0, true, 15, 25},
        {"4,000,000-px content, middle", 1030, 0, 4000000, 1000, 2000000, true, 510, 520},
        {"4,000,000-px content, end", 1030, 0, 4000000, 1000, 3999000, true, 1005, 1015},
        {"thumb of 5 px made 10", 230, 0, 4000, 100, 3900, true, 205, 215},
        {"position past the end", 130, 0, 1000, 100, 5000, true, 115, 115},
        {"negative position", 130, 0, 1000, 100, -300, true, 15, 15},
        {"bar too short for a track", 20, 0, 1000, 100, 500, true, 15, 15},
    };
    for (const Case& c : cases) {
        CSScrollBar::Thumb t;
        ASSERT_EQ(CSScrollBar::ComputeThumb(c.length, c.rangeMin, c.rangeMax, c.page, c.position, &t), c.laidOut)
            << c.what;
        if (!c.laidOut) continue;
        // Start and end are limited to the track separately, so a position out of range leaves a
        // thumb of no length: 5000 would give 515 and 525, and both become 115.
        EXPECT_EQ(t.start, c.start) << c.what;
        EXPECT_EQ(t.end, c.end) << c.what;
    }
}

TEST(ScrollBarMaths, ValueUnderThePoint)
{
    struct Case {
        const char* what;
        int length, along, rangeMin, rangeMax, expected;
    };
    // The result is rangeMin plus the share of the track that lies before the point: 65 is halfway
    // along a 100-pixel track, so a range of 200 to 1200 gives 700. Points on an arrow take the
    // nearer end of the range. The page plays no part, so the track's end gives 1000, not 900.
    // Without a track there is no length to divide by, and the result is rangeMin.
    const Case cases[] = {
        {"start of the track", 130, 15, 0, 1000, 0},
        {"inside the start arrow", 130, 3, 0, 1000, 0},
        {"middle", 130, 65, 0, 1000, 500},
        {"end of the track", 130, 115, 0, 1000, 1000},
        {"beyond the end", 130, 129, 0, 1000, 1000},
        {"offset range", 130, 65, 200, 1200, 700},
        {"4,000,000-px content, 1000-px track", 1030, 1015, 0, 4000000, 4000000},
        {"4,000,000-px content, three quarters", 1030, 765, 0, 4000000, 3000000},
        {"track of 0 px", 30, 20, 5, 1000, 5},
        {"bar shorter than its arrows", 17, 10, 5, 1000, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSScrollBar::ValueAt(c.length, c.along, c.rangeMin, c.rangeMax), c.expected) << c.what;
}

// A plain struct instead of a gtest fixture, so a test can build bars of different sizes or a
// fresh one for each table row. By default the track is 100 pixels, the last position is 1000 -
// 100 = 900, and one pixel is worth 10 units.
struct BarFixture {
    explicit BarFixture(int w = 17, int h = 130)
    {
        h_.MakeParent();
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow. The bar sits at (100, 20) in the parent, while the mouse calls take
        // points relative to the bar.
        EXPECT_EQ(bar.Create(&h_.parent, &h_.window, 7, 1, Rect::FromSize(100, 20, w, h)), 1);
        h_.parent.AddChild(&bar);
        bar.rangeMin = 0;
        bar.rangeMax = 1000;
        bar.page = 100;
    }
    // This body runs before the members are destroyed, so the parent drops its pointer while the
    // bar still exists.
    ~BarFixture() { h_.parent.children.clear(); }
    // Draws a frame at the given tick and delivers what it posted.
    void FrameAt(uint32_t tick)
    {
        bar.Render(tick);
        h_.Pump();
    }
    // Returns the ids gathered since the last call and empties the list, so one check does not see
    // the messages of another. What FrameAt has already delivered stays in the list until then.
    std::vector<int> Received()
    {
        h_.Pump();
        std::vector<int> ids;
        for (const SpriteMessage& m : h_.parent.received) {
            EXPECT_EQ(m.sender, &bar);
            ids.push_back(m.id);
        }
        h_.parent.received.clear();
        return ids;
    }
    ControlHarness h_;
    CSScrollBar bar;
};

TEST(ScrollBar, AShortThumbCanBeGrabbedAndDraggedToBothEnds)
{
    BarFixture f(17, 530);  // a 500-px track
    f.bar.rangeMax = 4000000;
    f.bar.page = 500;
    f.bar.position = 0;
    f.FrameAt(1000);
    ASSERT_EQ(f.bar.thumbEnd - f.bar.thumbStart, CSScrollBar::kMinThumb);
    // Take the thumb by its middle and drag it to the end and back.
    const int grab = (f.bar.thumbStart + f.bar.thumbEnd) / 2;
    f.bar.OnMouseMove(8, grab, 0);
    f.bar.OnLButtonDown(8, grab, MK_LBUTTON);
    ASSERT_EQ(f.bar.dragging, 1);
    f.bar.OnMouseMove(8, 529, MK_LBUTTON);
    // The thumb spans 15 to 25, is held at 20 and has 490 pixels to travel. The pointer moves 509,
    // so the position stops at the last page, rangeMax - page, and not at rangeMax.
    EXPECT_EQ(f.bar.position, 4000000 - 500);
    f.bar.OnMouseMove(8, 200, MK_LBUTTON);
    EXPECT_GT(f.bar.position, 0);
    EXPECT_LT(f.bar.position, 4000000 - 500);
    f.bar.OnMouseMove(8, 0, MK_LBUTTON);
    EXPECT_EQ(f.bar.position, 0);
    f.bar.OnLButtonUp(8, 0, 0);
}

TEST(ScrollBar, OrientationFollowsTheWidth)
{
    BarFixture wide(21, 17);
    // A bar only 4 pixels wider than it is tall already counts as horizontal, and its length is
    // then its width.
    EXPECT_TRUE(wide.bar.IsHorizontal());
    EXPECT_EQ(wide.bar.Length(), 21);
    BarFixture tall(17, 300);
    EXPECT_FALSE(tall.bar.IsHorizontal());
    EXPECT_EQ(tall.bar.Length(), 300);
}

TEST(ScrollBar, HitTestFindsArrowsAndTrackParts)
{
    BarFixture f;  // vertical, 130 px: thumb at 65-75 once drawn at 500
    f.bar.position = 500;
    f.FrameAt(1000);
    ASSERT_EQ(f.bar.thumbStart, 65);
    ASSERT_EQ(f.bar.thumbEnd, 75);
    struct Case {
        int y, part, trackPart;
    };
    // Arrows are reported by the return value; inside the track that is -1 and trackPart tells
    // before (1), on (0) or after (2) the thumb. The thumb's two ends both belong to it, so 65 and
    // 75 hit it while 64 and 76 do not.
    const Case cases[] = {{0, 1, -1}, {14, 1, -1}, {116, 2, -1}, {129, 2, -1}, {15, -1, 1},
                          {64, -1, 1}, {65, -1, 0}, {75, -1, 0}, {76, -1, 2}, {115, -1, 2}};
    for (const Case& c : cases) {
        // Reset for each row, so that a value left by the row before cannot pass for this row's
        // result.
        f.bar.trackPart = -1;
        EXPECT_EQ(f.bar.HitTest(8, c.y), c.part) << c.y;
        EXPECT_EQ(f.bar.trackPart, c.trackPart) << c.y;
    }
    // A horizontal bar tests along x.
    BarFixture h(130, 17);
    EXPECT_EQ(h.bar.HitTest(3, 8), 1);
    EXPECT_EQ(h.bar.HitTest(125, 8), 2);
}

TEST(ScrollBar, TrackClicksMoveByAPageAndNotify)
{
    struct Case {
        const char* what;
        int rangeMax, drawnAt, position, clickY, expected;
    };
    // A page forward from 850 would be 950 and is held at 900, the last position. A move cut short
    // by a limit still sends its one message.
    const Case cases[] = {
        {"after the thumb", 1000, 0, 0, 100, 100},
        {"after the thumb, clamped to the last page", 1000, 850, 850, 112, 900},
        {"before the thumb", 1000, 500, 500, 20, 400},
        {"before the thumb near the start stops at the range start", 1000, 500, 50, 20, 0},
        {"empty range still moves by a page", 0, 0, 0, 100, -100},
    };
    for (const Case& c : cases) {
        BarFixture f;
        f.bar.rangeMax = c.rangeMax;
        f.bar.position = c.drawnAt;
        // The click is judged by the thumb as last drawn, not by the current position. In the
        // fourth row the thumb is drawn at 65 to 75; position 50 would place it at 20 to 30, and
        // the click at 20 would then grab it instead of paging.
        f.FrameAt(1000);
        f.bar.position = c.position;  // moved by the owner since the last frame
        f.bar.OnLButtonDown(8, c.clickY, MK_LBUTTON);
        EXPECT_EQ(f.bar.position, c.expected) << c.what;
        EXPECT_EQ(f.Received(), std::vector<int>{SPM_SCROLL_POSITION}) << c.what;
        EXPECT_EQ(f.bar.dragging, 0) << c.what;
    }
}

TEST(ScrollBar, DraggingTheThumbFollowsThePointerWithinTheRange)
{
    BarFixture f;  // track 100 px for 1000 units: 10 units a pixel
    f.bar.position = 200;
    f.FrameAt(1000);
    ASSERT_EQ(f.bar.thumbStart, 35);
    // The thumb is taken 5 pixels below its start, and the drag is measured from this press:
    // moving from 40 to 50 adds 10 * 10 units to 200. Using the value under the pointer would give
    // 350 and make the thumb jump.
    f.bar.OnLButtonDown(8, 40, MK_LBUTTON);
    ASSERT_EQ(f.bar.dragging, 1);
    EXPECT_TRUE(f.Received().empty());

    f.bar.OnMouseMove(8, 50, MK_LBUTTON | kCapturedFlag);
    EXPECT_EQ(f.bar.position, 300);
    f.bar.OnMouseMove(8, 50, MK_LBUTTON | kCapturedFlag);  // no change, no message
    EXPECT_EQ(f.Received(), std::vector<int>{SPM_SCROLL_POSITION});

    f.bar.OnMouseMove(8, 500, MK_LBUTTON | kCapturedFlag);  // far below the bar
    EXPECT_EQ(f.bar.position, 900);
    f.bar.OnMouseMove(8, -400, MK_LBUTTON | kCapturedFlag);
    EXPECT_EQ(f.bar.position, 0);
    EXPECT_EQ(f.Received().size(), 2u);

    // A move without MK_LBUTTON ends the drag before the position is changed; otherwise the thumb
    // would keep following a pointer whose button is up.
    f.bar.OnMouseMove(8, 60, 0);  // the button went up elsewhere
    EXPECT_EQ(f.bar.dragging, 0);
    EXPECT_EQ(f.bar.position, 0);
    EXPECT_TRUE(f.Received().empty());
}

TEST(ScrollBar, DraggingAVeryLongListDoesNotOverflow)
{
    BarFixture f(17, 1030);
    f.bar.rangeMax = 4000000;
    f.bar.page = 1000;
    f.bar.position = 0;
    f.FrameAt(1000);
    f.bar.OnLButtonDown(8, 15, MK_LBUTTON);
    ASSERT_EQ(f.bar.dragging, 1);
    // The thumb keeps its shortest length, so 750 px of its 990-px travel
    // move the position by 750 / 990 of the 3,999,000 it can go.
    f.bar.OnMouseMove(8, 15 + 750, MK_LBUTTON);
    // 750 * 3999000 is 2,999,250,000, more than a 32-bit int can hold, so the product is widened
    // before the division. The result is 3029545.
    EXPECT_EQ(f.bar.position, static_cast<int>(int64_t{750} * 3999000 / 990));
    f.bar.OnMouseMove(8, 2000, MK_LBUTTON);
    EXPECT_EQ(f.bar.position, 3999000);
}

TEST(ScrollBar, HeldArrowRepeatsEvery200MsUntilReleasedOrLeft)
{
    BarFixture f;
    // Static and shared by all bars, so it is set here to keep earlier tests from delaying the
    // first repeat.
    CSScrollBar::lastRepeat = 0;
    f.bar.OnMouseMove(8, 5, 0);  // hover the start arrow
    ASSERT_EQ(f.bar.hotPart, 1);
    f.bar.OnLButtonDown(8, 5, MK_LBUTTON);
    ASSERT_EQ(f.bar.pressedPart, 1);
    EXPECT_TRUE(f.Received().empty()) << "the press itself sends nothing";

    // One second of frames 50 ms apart.
    for (uint32_t t = 10000; t < 11000; t += 50) f.FrameAt(t);
    const std::vector<int> ids = f.Received();
    // The first frame sends at once, as lastRepeat is long past. If a gap of exactly 200 ms
    // counts, five messages fit (10000, 10200 and so on to 10800); if it must be longer, four do
    // (10000, 10250, 10500, 10750). Either is accepted.
    EXPECT_GE(ids.size(), 4u);
    EXPECT_LE(ids.size(), 5u);
    for (int id : ids) EXPECT_EQ(id, SPM_SCROLL_BACK);

    // Moving off the arrow into the track stops the repeat.
    f.bar.OnMouseMove(8, 60, 0);
    EXPECT_EQ(f.bar.pressedPart, -1);
    for (uint32_t t = 11000; t < 12000; t += 50) f.FrameAt(t);
    EXPECT_TRUE(f.Received().empty());

    // The end arrow, released by the button.
    f.bar.OnMouseMove(8, 125, 0);
    f.bar.OnLButtonDown(8, 125, MK_LBUTTON);
    // More than 200 ms have passed since the last repeat, so this single frame already sends the
    // message.
    f.FrameAt(12300);
    EXPECT_EQ(f.Received(), std::vector<int>{SPM_SCROLL_FORWARD});
    f.bar.OnLButtonUp(8, 125, 0);
    for (uint32_t t = 12350; t < 13000; t += 50) f.FrameAt(t);
    EXPECT_TRUE(f.Received().empty());

    // Losing the capture releases a held arrow too.
    f.bar.OnLButtonDown(8, 125, MK_LBUTTON);
    // No button release comes with a lost capture, so this call has to end the press by itself or
    // the arrow would go on repeating.
    f.bar.OnCaptureReleased();
    f.FrameAt(14000);
    EXPECT_TRUE(f.Received().empty());
}

TEST(ScrollBar, ArrowRepeatSurvivesTheTickWrapping)
{
    BarFixture f;
    // The elapsed time has to be an unsigned difference: 50 - 0xFFFFFF00 is 306 modulo 2^32.
    // Comparing the ticks by size would take 50 for an earlier time and hold the repeat back.
    CSScrollBar::lastRepeat = 0xFFFFFF00u;
    f.bar.OnMouseMove(8, 5, 0);
    f.bar.OnLButtonDown(8, 5, MK_LBUTTON);
    f.FrameAt(0xFFFFFF80u);  // 128 ms later: too soon
    EXPECT_TRUE(f.Received().empty());
    f.FrameAt(50);  // 306 ms later, across the wrap
    EXPECT_EQ(f.Received(), std::vector<int>{SPM_SCROLL_BACK});
}

TEST(ScrollBar, DrawsTheThumbAndShadesThePressedArrow)
{
    BarFixture f;
    f.bar.position = 500;
    f.FrameAt(1000);
    // This refers to the bar's live buffer, so later frames show through it. Values to be compared
    // across frames are copied into before and endArrow first.
    const PixelBuffer8& b = f.bar.backBuffer;
    ASSERT_TRUE(b.pixels);
    const uint8_t* thumb = b.At(8, 70);
    EXPECT_EQ(thumb[0], 235);
    EXPECT_EQ(thumb[2], 235);
    EXPECT_NE(b.At(8, 40)[0], 235) << "track outside the thumb";
    EXPECT_NE(b.At(1, 70)[0], 235) << "the thumb leaves two columns at each side";
    const uint8_t before = b.At(8, 3)[1];
    const uint8_t endArrow = b.At(8, 120)[1];

    f.bar.OnMouseMove(8, 5, 0);
    f.bar.OnLButtonDown(8, 5, MK_LBUTTON);
    f.FrameAt(1050);
    // Every pixel of the arrow zone that was not clear went halfway to 235.
    const uint8_t* p = b.At(8, 3);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(p[1], (before + 235) / 2);
    EXPECT_EQ(b.At(8, 120)[1], endArrow) << "the other arrow is not shaded";

    // An empty range draws no thumb.
    BarFixture empty;
    empty.bar.rangeMax = 0;
    empty.FrameAt(1000);
    for (int y = 15; y < 115; ++y) ASSERT_NE(empty.bar.backBuffer.At(8, y)[0], 235) << y;
}

TEST(ScrollBar, HorizontalBarDrawsItsThumbAcross)
{
    BarFixture f(130, 17);
    f.bar.position = 500;
    f.FrameAt(1000);
    const PixelBuffer8& b = f.bar.backBuffer;
    ASSERT_EQ(b.width, 130);
    ASSERT_EQ(b.height, 17);
    // The thumb spans 65 to 75 along x here, and its margin lies above and below it, which is why
    // row 1 is clear of it.
    EXPECT_EQ(b.At(70, 8)[0], 235);
    EXPECT_NE(b.At(40, 8)[0], 235);
    EXPECT_NE(b.At(70, 1)[0], 235);
}

TEST(ScrollBar, HoverFadesBetween100And255)
{
    BarFixture f;
    f.FrameAt(1000);
    EXPECT_EQ(f.bar.opacity, 100);
    f.bar.OnMouseMove(8, 60, 0);
    EXPECT_EQ(f.h_.window.captured, &f.bar);
    for (uint32_t t = 1050; t < 2000; t += 50) f.FrameAt(t);
    // Nineteen frames, at ticks 1050 to 1950, take the opacity from 100 to exactly 253, so a
    // change to the fade's step or stopping rule shows up here.
    EXPECT_EQ(f.bar.opacity, 253);
    // y = 400 is beyond the 130-pixel bar. Capture is what lets the bar see this move, and it
    // gives the capture up in response.
    f.bar.OnMouseMove(8, 400, kCapturedFlag);
    EXPECT_EQ(f.h_.window.captured, nullptr);
    EXPECT_EQ(f.bar.hotPart, -1);
}

}  // namespace
