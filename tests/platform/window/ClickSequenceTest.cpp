// Which left presses the window back end delivers as double clicks: the
// window system's count of quick presses, unless the press before was a drag.
#include <gtest/gtest.h>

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

TEST(ClickSequenceTest, OnlyAPressAfterAClickCompletesADoubleClick)
{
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
    seq.Release(300, 300);  // a second release (the press went elsewhere)
    EXPECT_TRUE(seq.Press(2, 10, 10));
}
