#pragma once
// Pages stacked vertically, each under a 20-px header bar with its caption:
// an accordion of panes.  A click on a header closes an open pane or opens
// a closed one; when the open panes do not all fit, those of the lowest
// priority are closed.  The pages are children of the frame; their owner
// constructs them and keeps them alive while the frame lives.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/sprites/CMessageSprite.h"
#include "ui/controls/CSTabPage.h"

struct VerticalPane {
    CSTabPage* page = nullptr;
    uint8_t expanded = 0;
    int height = 0;     // the page's height when open
    int headerTop = 0;  // computed by Layout
    int priority = 0;   // higher stays open longer
    // The header's caption at the frame's density when it draws dense, and
    // the caption it was made from.
    PixelBuffer8 denseCaption;
    std::u16string denseCaptionOf;
};

class CSVerticalFrames : public CMessageSprite {
public:
    static constexpr int kHeaderHeight = 20;
    static constexpr int kMargin = 8;
    static constexpr int kOnFrame = 1000;  // hovered: on the frame but on no header

    // Layout requests besides a pane index.
    static constexpr int kFreshLayout = -1;
    static constexpr int kPlaceOnly = -2;

    CSVerticalFrames();
    ~CSVerticalFrames() override;

    // Creates a constructed page as a hidden child and lays the panes out
    // again; the index of the pane (also of a page already added), or -1
    // when the page cannot be created.
    int AddPane(CSTabPage* page, int priority, int height);
    int IndexOfPane(const CSTabPage* page) const;
    // Where a pane's header band begins, in window units, and whether the
    // pane is open; false for a page that is not one of the panes.
    bool PaneHeader(const CSTabPage* page, SPoint& headerInWindow, int& expanded) const;
    // request: a pane to open, kFreshLayout or kPlaceOnly.  The pane count;
    // for a pane that cannot open, the (non-positive) height it lacks, and
    // nothing changes.
    int Layout(int request);

    void SetPosition(int x, int y, int width, int height) override;
    // The frame draws at device pixels; panes and headers are placed in units.
    bool DrawsAtDeviceDensity() const override { return true; }
    int Draw(uint32_t tick) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;

    std::vector<VerticalPane> panes;  // guarded by the sprite's lock
    std::atomic<int> hoveredHeader{-1};
    std::atomic<int> pressedHeader{-1};

private:
    // The last header whose bar holds the point, or -1.
    int HeaderFromPoint(int x, int y) const;
    void DrawHeader(size_t index);
    // The caption of a pane's header as the buffer takes it.
    const PixelBuffer8* HeaderCaption(VerticalPane& pane);
    void PlacePanes();
};
