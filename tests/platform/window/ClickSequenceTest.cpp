// Which left presses the window back end delivers as double clicks: the
// window system's count of quick presses (counted from the times stamped on
// the presses), unless the press before was a drag.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/window/ClickSequence.h"

namespace {

struct Step {
    int count;           // the window system's count for the press
    int pressX, pressY;  // where the press came
    int releaseX, releaseY;
    bool doubleClick;  // what the press must be
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

}  // namespace

// Each step checks the press before its release is given, because a press is judged by how the one
// before it ended.
TEST(ClickSequenceTest, OnlyAPressAfterAClickCompletesADoubleClick)
{
    // A release 5 right and 3 up of its press is still a click, while one 130 by 100 away is a
    // drag. After a drag, a count of 2 is refused, and the 3 that follows does not make up for it:
    // a double click needs a new run from 1. Two clicks 12 across and 20 down from each other do
    // not pair either.
    const Case cases[] = {
        {"two clicks", {{1, 50, 50, 50, 50, false}, {2, 50, 50, 50, 50, true}}},
        {"a little jitter is still a click", {{1, 50, 50, 55, 47, false}, {2, 52, 50, 52, 50, true}}},
        {"a press after a drag, back where the drag started",
         {{1, 630, 449, 500, 349, false}, {2, 630, 449, 500, 349, false}}},
        {"a press after a drag just past the threshold",
         {{1, 50, 50, 50 + ClickSequence::kDragThreshold + 1, 50, false}, {2, 50, 50, 50, 50, false}}},
        {"the window system saw no quick second press", {{1, 50, 50, 50, 50, false}, {1, 50, 50, 50, 50, false}}},
        {"a third quick press is a single press", {{1, 9, 9, 9, 9, false}, {2, 9, 9, 9, 9, true}, {3, 9, 9, 9, 9, false}}},
        {"a drag, a click, then a double click",
         {{1, 0, 0, 200, 0, false}, {2, 0, 0, 0, 0, false}, {3, 0, 0, 0, 0, false}, {1, 0, 0, 0, 0, false},
          {2, 0, 0, 0, 0, true}}},
        {"quick clicks on two neighbouring rows",
         {{1, 52, 130, 52, 130, false}, {2, 64, 150, 64, 150, false}}},
        {"a second press just past the pairing distance",
         {{1, 50, 50, 50, 50, false}, {2, 50 + ClickSequence::kDoubleClickDistance + 1, 50, 50, 50, false}}},
    };
    for (const Case& c : cases) {
        // A new sequence for each case, so that no press or drag carries over.
        ClickSequence seq;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(seq.Press(s.count, s.pressX, s.pressY), s.doubleClick) << c.name << ", press " << i + 1;
            seq.Release(s.releaseX, s.releaseY);
        }
    }
}

TEST(ClickSequenceTest, AReleaseWithoutItsPressChangesNothing)
{
    ClickSequence seq;
    seq.Press(1, 10, 10);
    seq.Release(10, 10);
    // This lies 290 from the press on both axes, so it would turn the click into a drag if it were
    // matched with that press.
    seq.Release(300, 300);  // a second release (the press went elsewhere)
    EXPECT_TRUE(seq.Press(2, 10, 10));
}

TEST(ClickSequenceTest, TheCountOfQuickPressesComesFromTheirStampedTimes)
{
    struct Press {
        uint32_t timeMs;
        int x, y;
        int count;
    };
    struct TimedCase {
        const char* name;
        std::vector<Press> presses;
    };
    // The longest gap that still pairs; one millisecond more equals the limit and starts again at
    // 1.
    constexpr uint32_t kQuick = ClickSequence::kDoubleClickTimeMs - 1;
    // In the wrap case the unsigned difference 0x40 - 0xFFFFFF00 is 0x140, or 320 ms, a quick pair
    // although the second time is the smaller number. The last case keeps time 0 from being taken
    // to mean that there was no earlier press.
    const TimedCase cases[] = {
        {"a quick pair", {{1000, 5, 5, 1}, {1000 + kQuick, 5, 5, 2}}},
        {"a slow pair, however soon it is read", {{1000, 5, 5, 1}, {1700, 5, 5, 1}}},
        {"just too slow", {{1000, 5, 5, 1}, {1000 + ClickSequence::kDoubleClickTimeMs, 5, 5, 1}}},
        {"three quick presses", {{0, 5, 5, 1}, {100, 5, 5, 2}, {200, 5, 5, 3}}},
        {"too far apart", {{0, 5, 5, 1}, {100, 5 + ClickSequence::kQuickPressRadius + 1, 5, 1}}},
        {"the server's clock wraps between them", {{0xFFFFFF00u, 5, 5, 1}, {0x40u, 5, 5, 2}}},
        {"the first press at time 0", {{0, 0, 0, 1}, {300, 0, 0, 2}}},
    };
    for (const TimedCase& c : cases) {
        ClickSequence seq;
        for (size_t i = 0; i < c.presses.size(); ++i) {
            const Press& p = c.presses[i];
            EXPECT_EQ(seq.CountAt(p.timeMs, p.x, p.y), p.count) << c.name << ", press " << i + 1;
        }
    }
}
