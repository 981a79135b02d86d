// The action a drop is answered and done with: the place's own answer, Ctrl
// alone turning a move into a copy, a refusal staying a refusal.
#include <gtest/gtest.h>

#include "platform/clipboard/XdndDropTarget.h"

TEST(XdndDropAction, CtrlCopiesWhereThePlaceWouldMoveAndNothingElseChangesTheAnswer)
{
    struct Case {
        int place;
        bool ctrl, shift;
        int done;
    };
    const Case cases[] = {
        {2, false, false, 2},  // same disk: a move
        {2, true, false, 1},   // Ctrl: the copy asked for
        {2, false, true, 2},   // Shift: still the move
        {2, true, true, 2},    // both: no copy asked for alone
        {1, false, false, 1},  // another disk, or a place that opens files
        {1, true, false, 1},
        {1, false, true, 1},   // never a move where the place copies
        {0, false, false, 0},  // refused
        {0, true, false, 0},
        {0, false, true, 0},
        {7, true, false, 0},   // no answer the protocol knows
    };
    for (const Case& c : cases)
        EXPECT_EQ(XdndDropTarget::ChooseAction(c.place, c.ctrl, c.shift), c.done)
            << "place " << c.place << " ctrl " << c.ctrl << " shift " << c.shift;
}
