// Which left presses are the second press of a double click.
//
// The window system counts presses that come quickly at about the same
// place; a press that was dragged away before its release is not a click,
// though, so the press after a drag is a single press again, however soon it
// comes and wherever the pointer went in between.  (A quick drag that ends
// with a new press where the last one started is otherwise taken for a
// double click, and the view never sees the press that starts its pan.)
// The window system's "same place" is a wide circle, so two quick clicks on
// neighbouring rows (two expand buttons of a tree) would also pair up; the
// second press must come within a few pixels of the first, as on other
// desktops.
//
// The count of quick presses comes from the times the window system stamped
// on the presses where it has them (CountAt), not from when the program read
// them: two slow clicks that wait in the queue while the program is busy are
// read together, and must stay two single clicks.
#pragma once

#include <cstdint>

class ClickSequence {
public:
    // Movement between a press and its release within which the press still
    // counts as a click.
    static constexpr int kDragThreshold = 8;
    // Distance from the first press within which a second press pairs up.
    static constexpr int kDoubleClickDistance = 4;

    // Within this time and this distance of the press before, a press adds
    // to the count of quick presses (the window library's own defaults).
    static constexpr uint32_t kDoubleClickTimeMs = 500;
    static constexpr int kQuickPressRadius = 32;

    // The count of quick presses close together for a left press the window
    // system stamped `timeMs` (milliseconds, wrapping); 1 for a single one.
    int CountAt(uint32_t timeMs, int x, int y)
    {
        const int dx = x - countX_, dy = y - countY_;
        const bool quick = count_ > 0 && timeMs - countTime_ < kDoubleClickTimeMs && dx <= kQuickPressRadius &&
                           dx >= -kQuickPressRadius && dy <= kQuickPressRadius && dy >= -kQuickPressRadius;
        count_ = !quick ? 1 : count_ < 255 ? count_ + 1 : 255;
        countTime_ = timeMs;
        countX_ = x;
        countY_ = y;
        return count_;
    }

    // A left press; `systemCount` is the window system's count of quick
    // presses close together (1 for a single one).  True when this press
    // completes a double click.
    bool Press(int systemCount, int x, int y)
    {
        const int dx = x - pressX_, dy = y - pressY_;
        const bool near = dx <= kDoubleClickDistance && dx >= -kDoubleClickDistance &&
                          dy <= kDoubleClickDistance && dy >= -kDoubleClickDistance;
        const bool second = systemCount == 2 && lastWasClick_ && near;
        pressX_ = x;
        pressY_ = y;
        pressed_ = true;
        lastWasClick_ = false;  // known at the release
        return second;
    }

    // The left release that ends the press.
    void Release(int x, int y)
    {
        if (!pressed_) return;
        pressed_ = false;
        const int dx = x - pressX_, dy = y - pressY_;
        lastWasClick_ = dx <= kDragThreshold && dx >= -kDragThreshold && dy <= kDragThreshold && dy >= -kDragThreshold;
    }

private:
    int pressX_ = 0, pressY_ = 0;
    bool pressed_ = false;
    bool lastWasClick_ = false;
    int count_ = 0, countX_ = 0, countY_ = 0;
    uint32_t countTime_ = 0;
};
