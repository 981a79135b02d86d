#pragma once
// A sprite holding pages with a row of tabs: a sliding marker under the
// selected tab, scroll arrows when the tabs do not fit, and an animated page
// change in which the old and new page turn like two faces of a box.
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSTabPage.h"

class CSTabFrame : public CMessageSprite {
public:
    static constexpr int kEasing = 1;      // marker and scroll position easing
    static constexpr int kTransition = 2;  // a page transition runs
    static constexpr uint32_t kAnimationSpanMs = 2500;
    static constexpr int kLeftArrowId = 2;
    static constexpr int kRightArrowId = 3;

    CSTabFrame() { kind = SPK_INPUT | 1; }
    // The arrows are members: they leave the child list before they go.
    ~CSTabFrame() override;

    virtual const PixelBuffer8& GetBackgroundImage();
    // The background at the frame's density: the shared frame's 2x file, else
    // GetBackgroundImage enlarged.  A frame with its own 2x image overrides it.
    virtual const PixelBuffer8& GetDenseBackgroundImage();
    virtual int SelectPage(CSTabPage* page, int force);
    virtual int Create(CSprite* parent, CRenderWindow* window, int id, int left, int top, int right, int bottom, int z);
    virtual void GetTabSpan(int index, int* left, int* right);
    virtual void UpdateScrollArrows();
    // The coordinates are the back buffer's pixels (units times the density);
    // the two faces hold a pixel a unit.
    virtual void DrawPageTransition(const PixelBuffer8& first, const PixelBuffer8& second, int left, int top,
                                    int right, int bottom);
    // Whether a transition can be played now: the frame is shown and a render
    // thread is drawing the window.  Without one the page changes at once.
    virtual bool CanPlayTransition();
    // Whether a change of page plays the turn (while animations are on); the
    // files named at start show without it.
    bool turnPages = true;

    int AddPage(CSTabPage* page);
    void RemovePage(CSTabPage* page);
    CSTabPage* GetSelectedPage();
    int IndexOf(const CSTabPage* page) const;
    void InvalidateTabs();
    void ScrollTabs(bool towardFirst);
    int TabFromPoint(int x, int y);
    void LayoutTabs(int k);

    int OnCreate() override;
    void SetPosition(int x, int y, int width, int height) override;
    int Draw(uint32_t tick) override;
    // At display scale 2 the frame draws at device pixels: the 2x frame and
    // marker, the pages' captions rasterised at twice the size.  Tabs, spans
    // and the page area stay in units.
    bool DrawsAtDeviceDensity() const override { return true; }
    void Release(int flag) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    int OnSetCursor(int x, int y) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    Rect GetFocusRect() override;

    // Animation state (bits kEasing and kTransition) with its window.
    std::atomic<int> animation{0};
    uint32_t startTick = 0, endTick = 0;

    int nextPageId = 1000;
    int switchingEnabled = 1;
    std::atomic<int> selected{-1};
    int previouslySelected = -1;
    int stripLeft = 8, stripRight = 0;
    int scrollTarget = 0, scrollOffset = 0;
    int markerLeft = -1, markerRight = -1;
    std::atomic<int> stripDirty{1}, pagesDirty{1};
    CSButton leftArrow, rightArrow;
    std::atomic<int> broadcastPending{0};
    int tabRowTop = 0, tabRowBottom = 32;
    int hoveredTab = -1, pressedTab = -1;
    PixelBuffer8 oldSnapshot, newSnapshot;
    std::atomic<int> progress{0};
    int direction = 0;
    Rect pageArea;
    std::vector<CSTabPage*> pages;
    // How long the UI thread waits past the end of the animation window.
    uint32_t waitMarginMs = 500;

protected:
    int Dens() const { return density > 1 ? density : 1; }
    uint32_t Now() const;
    virtual int Snapshot(PixelBuffer8& image, CSTabPage* page);
    void StartTransition();
    bool TransitionStep();
    bool IsPage(int index) const { return index >= 0 && static_cast<size_t>(index) < pages.size(); }

private:
    PixelBuffer8 denseBackground_;  // GetBackgroundImage enlarged
    const uint8_t* denseBackgroundSource_ = nullptr;
};

// The same frame with its tab row along the bottom edge.
class CSVerticalTabFrame : public CSTabFrame {
public:
    void SetPosition(int x, int y, int width, int height) override;
};
