#pragma once
// The scroll bar that trees, lists and menus embed as a child: a skinned
// track with a 15-px arrow zone at each end and a flat thumb.  It reports
// arrow presses, track clicks and thumb drags to an input parent
// (SPM_SCROLL_BACK / SPM_SCROLL_FORWARD / SPM_SCROLL_POSITION); the parent
// owns the scrolling and writes range, page and position back into the bar.
//
// A bar wider than 20 px is horizontal, otherwise vertical.  "Length" is the
// size along the bar.  Every product of a range and a length is formed in 64
// bits (contents of millions of pixels), and a bar too short for a track
// (length 30 px or less) never divides by its track length.
#include <atomic>
#include <cstdint>

#include "ui/sprites/CMoveOverSprite.h"

class CSScrollBar : public CMoveOverSprite {
public:
    static constexpr int kArrowZone = 15;
    static constexpr uint32_t kRepeatMs = 200;
    static constexpr uint8_t kThumbGrey = 235;
    // The shortest thumb (px): on a long content it stays long enough to grab.
    static constexpr int kMinThumb = 10;

    enum Part { kNone = -1, kStartArrow = 1, kEndArrow = 2 };
    enum TrackPart { kOnThumb = 0, kBeforeThumb = 1, kAfterThumb = 2 };

    CSScrollBar();

    int Draw(uint32_t tick) override;
    // At display scale 2 the bar draws at device pixels (the 2x skin); its
    // hit tests and thumb stay in units.
    bool DrawsAtDeviceDensity() const override { return true; }
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    void OnCaptureReleased() override;
    int OnSetCursor(int x, int y) override;

    // 1 over the start arrow, 2 over the end arrow, else -1 with trackPart
    // set from the thumb laid out by the last drawing.
    int HitTest(int x, int y);
    // The range value under a point of the bar.
    int PositionFromPoint(int x, int y) const;
    // Lays the thumb out from the current fields and fills it into the back
    // buffer; false (nothing laid out) for an empty range.
    bool LayoutThumb();
    void ShadePressedArrow();

    bool IsHorizontal() const { return Width() > 20; }
    int Dens() const { return density > 1 ? density : 1; }
    int Length() const { return IsHorizontal() ? Width() : Height(); }

    // The pure arithmetic, shared with tests.
    struct Thumb {
        int start = 0;  // px along the bar, arrow zone included
        int end = 0;
    };
    // false when the range is empty (rangeMax <= rangeMin): no thumb.
    static bool ComputeThumb(int length, int rangeMin, int rangeMax, int page, int position, Thumb* out);
    static int ValueAt(int length, int along, int rangeMin, int rangeMax);
    // The px the thumb travels when it had to be made kMinThumb long; 0 when
    // the thumb has its natural length.
    static int EnlargedThumbTravel(int length, int rangeMin, int rangeMax, int page);

    // Written by the owner (then it marks the bar for redraw).
    std::atomic<int32_t> rangeMin{0};
    std::atomic<int32_t> rangeMax{0};
    std::atomic<int32_t> page{0};
    std::atomic<int32_t> position{0};
    // Input state (UI thread) that drawing reads.
    std::atomic<int32_t> hotPart{kNone};
    std::atomic<int32_t> pressedPart{kNone};
    std::atomic<int32_t> thumbStart{0};
    std::atomic<int32_t> thumbEnd{0};
    std::atomic<int32_t> trackPart{-1};
    std::atomic<int32_t> dragging{0};
    int32_t dragStartValue = 0;
    int32_t dragStartPosition = 0;
    int32_t dragStartAlong = 0;

    // The tick of the last arrow repeat of any bar (the clock is the tick
    // that drawing receives).
    static std::atomic<uint32_t> lastRepeat;

private:
    int Along(int x, int y) const { return IsHorizontal() ? x : y; }
    void ReleaseArrow();
};
