#pragma once
// The frame layer: the window's own frame and title bar (the window has no
// system frame).  It lies at z 0 under every page: a nine-patch background
// of which only the border band and the title band are composed, the title
// picture, and the minimise, maximise/restore and close buttons.
//
// Moving and sizing: the window system asks HitTest, on its own event
// thread, what lies under a point; the frame answers from a map it
// publishes under a leaf lock (its size, its state and the rectangles that
// other input sprites cover), so no sprite is locked there.  Where the
// window system cannot move the window itself, the frame drags it from its
// own mouse input.
//
// On a dense screen the frame draws at device pixels: the frame and title
// pictures come from the skin set of its density, while its zones, bands and
// button places stay in units.
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "platform/window/WindowBackend.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/controls/CSButton.h"

class CFrame : public CMessageSprite {
public:
    static constexpr int kButtonMinimize = 2;
    static constexpr int kButtonMaximize = 3;
    static constexpr int kButtonClose = 4;
    static constexpr int kBorder = 8;         // the sizing band
    static constexpr int kTitleHeight = 32;   // the band that moves the window
    static constexpr int kComposedTop = 64;   // the top band that is composed
    static constexpr int kMinWidth = 980;     // sizing keeps the window wider than this
    static constexpr int kMinHeight = 610;    // and taller than this
    // Zones: h + 4 v, h and v 0 (near edge), 1 (inside) or 2 (far edge);
    // 3 is the title.
    static constexpr int kZoneMove = 3;
    static constexpr int kZoneInside = 5;

    CFrame();

    bool DrawsAtDeviceDensity() const override { return true; }
    int OnCreate() override;
    void SetPosition(int x, int y, int width, int height) override;
    int Render(uint32_t tick) override;
    int Draw(uint32_t tick) override;
    int NeedsCompose(const Rect& r) override;
    void Release(int flag) override;
    int OnSetCursor(int x, int y) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    int OnLButtonDblClk(int x, int y, uint32_t flags) override;
    // The caption buttons stay out of the Tab order (the window system has
    // its own keys for them); the frame's other children are in it.
    void CollectFocusable(std::vector<CMessageSprite*>& list) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    void OnCaptureReleased() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // The border zone of a frame point (0-10, 5 inside), by the frame's size.
    static int ZoneOf(int x, int y, int width, int height);
    // The window rectangle (screen) after dragging in `zone` with the cursor
    // (screen) at (cx, cy); dragStart is the press point in the frame.
    static Rect DragRect(Rect window, int zone, int cx, int cy, int dragStartX, int dragStartY);

    // Any thread, no sprite lock: what the window system should do with a
    // press at a logical window point.  A second press on the title soon
    // after the first is left to the frame as a double-click: soon by the
    // times the window system stamped on the presses where it gave them
    // (`pressTime`, ms, wrapping), else by when they are asked about.
    WindowHit HitTest(int x, int y, bool press, std::optional<uint32_t> pressTime = std::nullopt);
    // Follows a change of the window's state made outside the frame.
    void SetMaximizedState(bool isMaximized);
    // The caption buttons' tips from the text table (again after a language
    // change).
    void RefreshTips();
    void ToggleMaximize();
    // Refreshes the published map of what covers the frame (render thread,
    // or a test): the frame's buttons and the other visible input layers.
    void PublishCovers();

    PixelBuffer8 titleImage;  // one pixel a unit
    PixelBuffer8 denseTitle;  // the title at the frame's density above 1
    CSButton minimizeButton;
    CSButton maximizeButton;
    CSButton closeButton;
    std::atomic<int> maximized{1};
    int zone = kZoneInside;
    int dragging = 0;
    int dragStartX = 0;
    int dragStartY = 0;

private:
    static constexpr uint32_t kDoubleClickMs = 500;
    static constexpr int kDoubleClickSlop = 4;

    int HitZone(int x, int y);

    mutable std::mutex hitLock_;  // leaf lock of the published map below
    int hitWidth_ = 0;
    int hitHeight_ = 0;
    std::vector<Rect> covers_;    // window coordinates
    bool haveCaptionPress_ = false;
    bool lastPressStamped_ = false;  // lastCaptionPress_ is a window system time
    uint32_t lastCaptionPress_ = 0;
    int lastPressX_ = 0, lastPressY_ = 0;
    std::atomic<int> pendingDoubleClick_{0};
};
