#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/FakeWindowBackend.h"
#include "core/pixels/RasterBlockCache.h"
#include "platform/system/SystemInfo.h"
#include "support/Deadline.h"
#include "ui/skin/BlendTables.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/layers/CFrame.h"
#include "ui/FlatDialog.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/layers/CSProgress.h"
#include "ui/sprites/SpriteRegistry.h"

namespace renderwindowtest {

namespace {

// A flat layer under everything stands in for the pages: these tests look
// at composition, not at the frame's picture.
constexpr uint32_t kBackground = 0x202326;
constexpr uint32_t kFrameColour = 0xFF000000u | kBackground;

class Block : public CMessageSprite {
public:
    explicit Block(uint32_t argb) : argb_(argb) { kind = SPK_INPUT | 1; }
    ~Block() override { ++deletions; }
    int Draw(uint32_t) override
    {
        if (!wholeDirty) return 0;
        for (size_t i = 0; i < backBuffer.count; ++i) std::memcpy(backBuffer.pixels + 4 * i, &argb_, 4);
        InvalidateAll();
        return 1;
    }
    static inline int deletions = 0;
    uint32_t argb_;
};

struct Harness {
    explicit Harness(int w = 1000, int h = 600, double dpi = 96)
        : backend(w, h, dpi), window(&backend), background(kFrameColour)
    {
        EXPECT_EQ(window.OnCreate(), 1);
        EXPECT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        window.FrameLayer()->Show(false);
        const double scale = DisplayScaleFromDpi(dpi);
        EXPECT_EQ(background.Create(nullptr, &window, 1, 0, Rect(0, 0, int(w / scale), int(h / scale))), 1);
        window.AddLayer(&background);
    }
    ~Harness() { window.RemoveLayer(&background); }
    void Frame() { window.RenderFrame(backend.NowMs()); backend.Advance(50); }
    FakeWindowBackend backend;
    CRenderWindow window;
    Block background;
};

}  // namespace

TEST(DisplayScale, FromDpi)
{
    struct Case { double dpi, scale; };
    for (const Case& c : {Case{96, 1.0}, Case{139, 1.0}, Case{140, 1.5}, Case{144, 1.5}, Case{179, 1.5}, Case{180, 2.0}})
        EXPECT_EQ(DisplayScaleFromDpi(c.dpi), c.scale) << c.dpi;
}

TEST(RenderWindow, FirstFrameComposesEveryCell)
{
    Harness h(1000, 600);
    h.Frame();
    EXPECT_EQ(h.window.Units().LogicalW(), 1000);
    // 16 cell columns, the last one 40 pixels wide: its last pixel is drawn.
    for (int x : {0, 959, 960, 999})
        for (int y : {0, 599}) EXPECT_EQ(h.backend.ScreenPixel(x, y), kFrameColour) << x << "," << y;
}

TEST(RenderWindow, ScaledDisplaysFillEveryPhysicalPixel)
{
    struct Case { int w, h; double dpi; int lw, lh; };
    for (const Case& c : {Case{1920, 1080, 144, 1280, 720}, Case{1001, 677, 144, 667, 451}, Case{1001, 677, 192, 500, 338}}) {
        Harness h(c.w, c.h, c.dpi);
        h.Frame();
        EXPECT_EQ(h.window.Units().LogicalW(), c.lw);
        EXPECT_EQ(h.window.Units().LogicalH(), c.lh);
        int missing = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) missing += h.backend.ScreenPixel(x, y) != kFrameColour;
        EXPECT_EQ(missing, 0) << c.w << "x" << c.h << " at " << c.dpi << " dpi";
    }
}

TEST(RenderWindow, HiddenLayerLeavesTheScreenAtTheNextFrame)
{
    Harness h;
    Block tip(0xFF0000FFu);
    ASSERT_EQ(tip.Create(nullptr, &h.window, 7, 171, Rect(10, 10, 74, 26)), 1);
    h.window.AddLayer(&tip);
    h.Frame();
    EXPECT_EQ(h.backend.ScreenPixel(20, 20), 0xFF0000FFu);
    tip.Show(false);  // from the UI thread, no layer reports a change
    h.Frame();
    EXPECT_EQ(h.backend.ScreenPixel(20, 20), kFrameColour);
    h.window.RemoveLayer(&tip);
    h.Frame();
}

TEST(RenderWindow, RemovedLayersAreDroppedAndAutoDeleted)
{
    Harness h;
    auto* popup = new Block(0xFF00FF00u);
    ASSERT_EQ(popup->Create(nullptr, &h.window, 9, 201, Rect(0, 0, 32, 32)), 1);
    popup->autoDelete = 1;
    h.window.AddLayer(popup);
    h.Frame();
    const size_t before = h.window.layers.size();
    Block::deletions = 0;
    h.window.RemoveLayer(popup);
    h.Frame();
    EXPECT_EQ(h.window.layers.size(), before - 1);
    EXPECT_EQ(Block::deletions, 1);
    h.Frame();
    EXPECT_EQ(h.backend.ScreenPixel(5, 5), kFrameColour);
}

// A layer that owns another layer as a member, as a list owns its menu.
class MenuOwner : public Block {
public:
    explicit MenuOwner(CRenderWindow* w) : Block(0xFF0000FFu), menu(0xFFFF0000u), window_(w) {}
    ~MenuOwner() override { window_->DetachLayer(&menu); }
    Block menu;
    CRenderWindow* window_;
};

TEST(RenderWindow, AMemberLayerIsTakenOffAtOnceEvenWhileTheFrameDropsItsOwner)
{
    Harness h;
    auto* owner = new MenuOwner(&h.window);
    ASSERT_EQ(owner->Create(nullptr, &h.window, 9, 201, Rect(0, 0, 32, 32)), 1);
    ASSERT_EQ(owner->menu.Create(nullptr, &h.window, 10, 202, Rect(100, 0, 132, 32)), 1);
    owner->autoDelete = 1;
    // The menu comes after its owner in the list, so the frame that deletes
    // the owner would meet the freed menu later in the same walk.
    h.window.AddLayer(owner);
    h.window.AddLayer(&owner->menu);
    h.Frame();
    const size_t before = h.window.layers.size();
    Block::deletions = 0;
    h.window.RemoveLayer(owner);
    h.Frame();
    EXPECT_EQ(Block::deletions, 2);  // the owner and its member menu
    EXPECT_EQ(h.window.layers.size(), before - 2);
    h.Frame();
    EXPECT_EQ(h.backend.ScreenPixel(110, 5), kFrameColour);

    // Detached by its owner outside a frame: gone before the next frame.
    Block menu(0xFFFF0000u);
    ASSERT_EQ(menu.Create(nullptr, &h.window, 10, 203, Rect(100, 0, 132, 32)), 1);
    h.window.AddLayer(&menu);
    h.Frame();
    h.window.DetachLayer(&menu);
    EXPECT_EQ(std::count(h.window.layers.begin(), h.window.layers.end(), &menu), 0);
    h.Frame();
    EXPECT_EQ(h.backend.ScreenPixel(110, 5), kFrameColour);
}

TEST(RenderWindow, EqualLevelsKeepTheirOrderAndHigherLevelsCover)
{
    Harness h;
    Block first(0xFF111111u), second(0xFF222222u), above(0xFF333333u);
    ASSERT_EQ(above.Create(nullptr, &h.window, 1, 205, Rect(0, 0, 8, 8)), 1);
    ASSERT_EQ(first.Create(nullptr, &h.window, 2, 201, Rect(0, 0, 16, 16)), 1);
    ASSERT_EQ(second.Create(nullptr, &h.window, 3, 201, Rect(0, 0, 16, 16)), 1);
    h.window.AddLayer(&above);
    h.window.AddLayer(&first);
    h.window.AddLayer(&second);
    h.Frame();
    EXPECT_EQ(h.backend.ScreenPixel(2, 2), 0xFF333333u);
    EXPECT_EQ(h.backend.ScreenPixel(12, 12), 0xFF222222u);
    for (CSprite* s : {static_cast<CSprite*>(&above), static_cast<CSprite*>(&first), static_cast<CSprite*>(&second)})
        h.window.RemoveLayer(s);
    h.Frame();
}

TEST(RenderWindow, InactiveWindowIsDrawnAtHalfBrightness)
{
    Harness h;
    h.Frame();
    h.window.OnActivate(false);
    h.Frame();
    const uint32_t dim = h.backend.ScreenPixel(3, 3);
    EXPECT_EQ(dim & 0xFF, (kBackground & 0xFF) >> 1);
    h.window.OnActivate(true);
    h.Frame();
    EXPECT_EQ(h.backend.ScreenPixel(3, 3), kFrameColour);
}

TEST(RenderWindow, ShowProgressCentresASquare)
{
    Harness h(1280, 720);
    h.Frame();
    h.window.ShowProgress(Rect());
    EXPECT_EQ(h.window.ProgressLayer()->GetRect(), Rect(568, 288, 712, 432));
    EXPECT_EQ(h.backend.Cursor(), CursorKind::Wait);
    h.window.HideProgress();
    EXPECT_EQ(h.backend.Cursor(), CursorKind::Arrow);
    EXPECT_FALSE(h.window.ProgressLayer()->visible);
}

TEST(RenderWindow, TimersAndMessagesRunOnTheLoop)
{
    struct Timed : CRenderWindow {
        using CRenderWindow::CRenderWindow;
        void OnTimer(int id) override { fired.push_back(id); }
        std::vector<int> fired;
    };
    FakeWindowBackend backend;
    Timed w(&backend);
    ASSERT_EQ(w.OnCreate(), 1);
    ASSERT_EQ(w.OnInitDialog(false), 1);
    w.SetTimer(7, 100);
    backend.Advance(99);
    w.ProcessMessages(0);
    EXPECT_TRUE(w.fired.empty());
    backend.Advance(1);
    w.ProcessMessages(0);
    EXPECT_EQ(w.fired, std::vector<int>{7});
    w.PostWindowMessage(WM_CLOSE, 0, 0);
    EXPECT_EQ(w.RunMessageLoop(), 0);  // closing ends the loop
    EXPECT_FALSE(backend.IsWindowAlive());
}

TEST(RenderWindow, AModalRunWaitsForInputAsLongAsTheMainLoop)
{
    // A question open at start waits for its answer without waking every
    // frame: what ends a modal run comes as input or a posted message,
    // which wake the wait.  No timer is due, so each wait has no limit.
    FakeWindowBackend backend;
    CRenderWindow w(&backend);
    ASSERT_EQ(w.OnCreate(), 1);
    ASSERT_EQ(w.OnInitDialog(false), 1);
    EXPECT_EQ(w.RunMessageLoop([&] { return backend.EventWaits().size() < 3; }), 1);
    const std::vector<uint32_t> waits = backend.EventWaits();
    ASSERT_EQ(waits.size(), 3u);
    for (uint32_t ms : waits) EXPECT_EQ(ms, kWaitWithoutLimit);
    w.OnDestroy();
}

TEST(RenderWindow, IdleFramesNeverRepaintTheWholeWindow)
{
    // Frames that find nothing dirty compose nothing, however many there
    // are: the whole window is only composed again now and then while
    // something changes.
    Harness h;
    h.Frame();
    const uint64_t composed = h.window.FramesComposed();
    ASSERT_GT(composed, 0u);
    for (int i = 0; i < 450; ++i) h.Frame();
    EXPECT_EQ(h.window.FramesComposed(), composed);
    // While something changes, the whole window is still composed again
    // after a while.
    const Rect corner(0, 0, 10, 10);
    bool wholeAgain = false;
    for (int i = 0; i < 450 && !wholeAgain; ++i) {
        h.window.InvalidateWindowRect(corner);
        h.Frame();
        wholeAgain = h.window.IsCellDirty(5, 5);  // marked for the next frame
    }
    EXPECT_TRUE(wholeAgain);
}

TEST(RenderWindow, DestroyJoinsARunningRenderThread)
{
    FakeWindowBackend backend;
    auto* w = new CRenderWindow(&backend);
    ASSERT_EQ(w->OnCreate(), 1);
    ASSERT_EQ(w->OnInitDialog(true), 1);
    w->ready = true;
    EXPECT_TRUE(testsupport::WaitUntil("the render thread's first frame", [&] { return backend.PresentCount() > 0; }));
    w->OnDestroy();
    EXPECT_EQ(g_renderThreadRunning.load(), 0);
    EXPECT_EQ(g_mainWindow.load(), nullptr);
    delete w;
}

// The way to the screen is opened while the window's children are still
// being made (before the window is ready), once: the first frame then only
// copies its pixels.
TEST(RenderWindow, PresentingIsPreparedBeforeTheWindowIsReady)
{
    FakeWindowBackend backend;
    auto* w = new CRenderWindow(&backend);
    ASSERT_EQ(w->OnCreate(), 1);
    ASSERT_EQ(w->OnInitDialog(true), 1);
    EXPECT_TRUE(testsupport::WaitUntil("presenting prepared", [&] { return backend.PrepareCount() > 0; }));
    EXPECT_EQ(backend.PresentCount(), 0) << "nothing shown before the window is ready";
    w->ready = true;
    EXPECT_TRUE(testsupport::WaitUntil("the render thread's first frame", [&] { return backend.PresentCount() > 0; }));
    w->OnDestroy();
    EXPECT_EQ(backend.PrepareCount(), 1);
    EXPECT_FALSE(backend.PreparedAfterPresent());
    delete w;
}

// The window image and the frame layer, both the window's size, are taken
// by the first frame from blocks whose pages were written while the window
// was being made, not mapped fresh and faulted in while the frame is drawn.
TEST(RenderWindow, TheFirstFrameTakesWindowSizedBlocksWarmedBeforeIt)
{
    if (!RasterBlockCache::Enabled()) GTEST_SKIP() << "this build keeps no blocks";
    RasterBlockCache& cache = RasterBlockCache::Instance();
    cache.Trim();
    const uint64_t reusesBefore = cache.Reuses();
    FakeWindowBackend backend(1024, 640);
    auto* w = new CRenderWindow(&backend);
    ASSERT_EQ(w->OnCreate(), 1);
    ASSERT_EQ(w->OnInitDialog(true), 1);
    // Warming stops when the window is ready: here it is given the time.
    EXPECT_TRUE(testsupport::WaitUntil("two blocks warmed", [&] { return cache.CachedBlocks() >= 2; }));
    w->ready = true;
    EXPECT_TRUE(testsupport::WaitUntil("the render thread's first frame", [&] { return backend.PresentCount() > 0; }));
    w->OnDestroy();
    EXPECT_GE(cache.Reuses() - reusesBefore, 2u) << "the window image and the frame layer from kept blocks";
    delete w;
}

TEST(RenderWindow, AnIdleWindowComposesNothingAndWakesForAnInvalidation)
{
    FakeWindowBackend backend;
    auto* w = new CRenderWindow(&backend);
    ASSERT_EQ(w->OnCreate(), 1);
    ASSERT_EQ(w->OnInitDialog(true), 1);
    w->ready = true;
    // The first frames compose the whole window, then nothing changes: the
    // thread goes idle after a few quiet frames.
    ASSERT_TRUE(testsupport::WaitUntil("the window to go quiet", [&] {
        return w->FramesComposed() > 0 && w->FramesRendered() >= w->FramesComposed() + kQuietFramesBeforeIdle;
    }));
    // A second with nothing changing: the thread sleeps in one wait the
    // whole time, rendering nothing (at a steady rate it would be 20 frames).
    ASSERT_TRUE(testsupport::WaitUntil("the render thread to wait", [&] { return w->RenderThreadIdle(); }));
    const uint64_t rendered = w->FramesRendered(), composed = w->FramesComposed(), waits = w->RenderWaits();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(w->FramesComposed(), composed);
    EXPECT_EQ(w->FramesRendered(), rendered);
    EXPECT_EQ(w->RenderWaits(), waits);
    EXPECT_TRUE(w->RenderThreadIdle());
    // An invalidation wakes it at once and the cell is composed and shown.
    const int presents = backend.PresentCount();
    w->InvalidateWindowRect(Rect(0, 0, 10, 10));
    EXPECT_TRUE(testsupport::WaitUntil("the invalidated cell to be shown", [&] {
        return w->FramesComposed() > composed && backend.PresentCount() > presents;
    }));
    w->OnDestroy();
    EXPECT_EQ(g_renderThreadRunning.load(), 0);
    delete w;
}

TEST(ProgressRing, RingTurnsWithTheTick)
{
    // Inner ring at radius 0.385 R, a point at 45 degrees.
    const int R = 100;
    const double x = -0.385 * R * 0.7071, y = -0.385 * R * 0.7071;
    int changed = 0;
    for (uint32_t tick = 0; tick < 360 * 50; tick += 50)
        changed += CSProgress::RingSample(tick / 100, (tick / 50) % 360, x, y, R) !=
                   CSProgress::RingSample((tick + 50) / 100, ((tick + 50) / 50) % 360, x, y, R);
    EXPECT_GT(changed, 0);
    EXPECT_EQ(CSProgress::RingSample(0, 0, 0, 0, R), 0);           // centre is empty
    EXPECT_EQ(CSProgress::RingSample(0, 90, 0.9 * R, 0.5, R), 96);  // outer ring, away from the gaps
}

TEST(ProgressRing, ThePercentageIsDrawnWithTheDigitStrip)
{
    FakeWindowBackend backend;
    CRenderWindow w(&backend);
    ASSERT_EQ(w.OnCreate(), 1);
    ASSERT_EQ(w.OnInitDialog(false), 1);
    if (!UIResource().Painter().digitStrip.Get(0)) { ASSERT_EQ(UIResource().Painter().LoadSkinImages(), 1); }
    w.ShowProgress(Rect(0, 0, 400, 400));
    w.ProgressLayer()->SetPercent(40);
    const PixelBuffer8& number = w.ProgressLayer()->numberImage;
    ASSERT_EQ(number.width, 42);
    // Both digits leave ink, in opaque grey 220 through the strip's mask.
    for (int digit = 0; digit < 2; ++digit) {
        int ink = 0;
        for (int y = 0; y < number.height; ++y)
            for (int x = 20 * digit; x < std::min(number.width, 20 * digit + 20); ++x) {
                const uint8_t* p = number.At(x, y);
                if (!p[3]) continue;
                ++ink;
                EXPECT_EQ(p[0], 220);
            }
        EXPECT_GT(ink, 10) << "digit " << digit;
    }
    w.OnDestroy();
}

TEST(ProgressRing, PercentImageSizeAndRepeats)
{
    FakeWindowBackend backend;
    CRenderWindow w(&backend);
    InitBlendTables();
    struct Case { int side, w, h; };
    for (const Case& c : {Case{200, 32, 16}, Case{400, 42, 27}}) {
        CSProgress p;
        ASSERT_EQ(p.Create(nullptr, &w, 1, 161, Rect(0, 0, c.side, c.side)), 1);
        EXPECT_EQ(p.SetPercent(40), 1);
        EXPECT_EQ(p.numberImage.width, c.w);
        EXPECT_EQ(p.numberImage.height, c.h);
        EXPECT_EQ(p.SetPercent(40), 0);
        p.ShowRing(false);
        EXPECT_EQ(p.SetPercent(41), 0);  // hidden
        p.ShowRing(true);
        EXPECT_EQ(p.SetPercent(40), 1);
    }
}

// On a screen too small for the smallest window at the display's scale the
// window takes a lower scale: its size in units is never below the least.
TEST(DisplayScale, ASmallScreenLowersTheScaleUntilTheSmallestWindowFits)
{
    struct Case {
        double dpi;
        int screenW, screenH;
        double scale;
    } cases[] = {
        {192, 1600, 1000, 1.5}, {192, 1280, 800, 1.0}, {192, 3200, 2000, 2.0},
        {192, 0, 0, 2.0},  // unknown screen: the display's own scale
        {144, 1280, 800, 1.0}, {144, 1920, 1080, 1.5}, {96, 800, 600, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenW) + "x" + std::to_string(c.screenH) + " at " + std::to_string(c.dpi));
        EXPECT_EQ(DisplayScaleForScreen(c.dpi, c.screenW, c.screenH), c.scale);
        FakeWindowBackend backend(c.screenW ? c.screenW : 1600, c.screenH ? c.screenH : 1000, c.dpi);
        backend.SetUsableScreenSize(c.screenW, c.screenH);
        CRenderWindow window(&backend);
        ASSERT_EQ(window.OnCreate(), 1);
        ASSERT_EQ(window.OnInitDialog(false), 1);
        EXPECT_EQ(window.Units().Factor(), c.scale);
        // The window system keeps the window at least the smallest window
        // in units: 980 x 610 units are 1470 x 915 pixels at scale 1.5.
        EXPECT_EQ(backend.MinimumWidth(), static_cast<int>(std::ceil(kMinWindowUnitsW * c.scale)));
        EXPECT_EQ(backend.MinimumHeight(), static_cast<int>(std::ceil(kMinWindowUnitsH * c.scale)));
        window.ready = true;
        window.RenderFrame(backend.NowMs());
        if (c.screenW) {
            EXPECT_GE(window.Units().LogicalW(), std::min(kMinWindowUnitsW, c.screenW));
            EXPECT_GE(window.Units().LogicalH(), std::min(kMinWindowUnitsH, c.screenH));
        }
    }
}

namespace {

// Counts its draws; lays itself out over the whole window.
class CountingPage : public Block {
public:
    using Block::Block;
    int Draw(uint32_t tick) override
    {
        const int drew = Block::Draw(tick);
        draws += drew;
        return drew;
    }
    int draws = 0;
};

class LayoutWindow : public CRenderWindow {
public:
    using CRenderWindow::CRenderWindow;
    void OnLayout(int w, int h) override
    {
        CRenderWindow::OnLayout(w, h);
        ++layouts;
        if (page) page->SetPosition(0, 0, w, h);
    }
    CountingPage* page = nullptr;
    int layouts = 0;
};

}  // namespace

// A held first frame is prepared while it waits: laid out at the window's
// size and every layer drawn, nothing shown.  The first frame then shows it
// without drawing or laying out again; a size that changed meanwhile is
// laid out and drawn anew.
TEST(RenderWindow, APreparedFirstFrameShowsWhatWasDrawnWhileItWaited)
{
    for (const bool resized : {false, true}) {
        FakeWindowBackend backend(800, 500);
        LayoutWindow window(&backend);
        ASSERT_EQ(window.OnCreate(), 1);
        ASSERT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        window.FrameLayer()->Show(false);
        CountingPage page(0xFF336699u);
        ASSERT_EQ(page.Create(nullptr, &window, 1, 0, Rect(0, 0, 10, 10)), 1);
        window.AddLayer(&page);
        window.page = &page;

        ASSERT_TRUE(window.PrepareFirstFrame(backend.NowMs()));
        EXPECT_EQ(page.GetRect().Width(), 800);
        EXPECT_EQ(page.draws, 1);
        EXPECT_EQ(backend.PresentCount(), 0) << "nothing shown before the first frame";
        EXPECT_EQ(window.FramesComposed(), 0u);
        const int layouts = window.layouts;
        if (resized) backend.SetClientSize(900, 520);
        window.RenderFrame(backend.NowMs());
        EXPECT_GT(backend.PresentCount(), 0);
        EXPECT_EQ(backend.ScreenPixel(799, 499), 0xFF336699u);
        if (resized) {
            EXPECT_EQ(page.GetRect().Width(), 900);
            EXPECT_EQ(page.draws, 2);
            EXPECT_EQ(backend.ScreenPixel(899, 519), 0xFF336699u);
        } else {
            EXPECT_EQ(page.draws, 1) << "drawn once, while the frame waited";
            EXPECT_EQ(window.layouts, layouts) << "laid out once";
        }
        EXPECT_FALSE(window.PrepareFirstFrame(backend.NowMs())) << "only before the first frame";
        window.RemoveLayer(&page);
        window.RenderFrame(backend.NowMs());
    }
}

// The window system may give the window its real size only after a question
// has been shown in the first, small one (a busy machine): a centred dialog
// is centred again in the real window, one placed by its maker keeps its
// place while it fits and is moved inside the window when it does not.
TEST(RenderWindow, OpenDialogsArePlacedAgainWhenTheWindowIsResized)
{
    constexpr uint32_t kQuestion = 0xFFE0C020u;
    Harness h(100, 100);
    h.Frame();
    auto* question = new FlatDialog(kQuestion);
    question->autoDelete = 1;
    question->fadeOut = 0;
    ASSERT_EQ(question->Create(nullptr, &h.window, 0, 160, Rect(0, 0, 511, 178)), 1);
    question->centred = 1;  // made without a place, as a question is
    question->centredAt = {0, 0};
    question->backdrop = 0;
    question->Show(false);
    auto* placed = new FlatDialog(0xFF3060A0u);
    placed->autoDelete = 1;
    placed->fadeOut = 0;
    ASSERT_EQ(placed->Create(nullptr, &h.window, 0, 150, Rect(20, 10, 80, 50)), 1);
    placed->backdrop = 0;
    placed->Show(false);
    h.window.PushModal(placed);
    placed->Show(true);
    h.window.PushModal(question);
    question->Show(true);
    h.Frame();
    EXPECT_EQ(question->GetRect().left, 0);  // larger than the small window: its top left shows

    struct Case {
        int w, h;
        Rect question, placed;
    };
    const Case cases[] = {
        {1280, 800, Rect(384, 311, 895, 489), Rect(20, 10, 80, 50)},
        {1000, 600, Rect(244, 211, 755, 389), Rect(20, 10, 80, 50)},
        {70, 40, Rect(0, 0, 511, 178), Rect(10, 0, 70, 40)},
        {1280, 800, Rect(384, 311, 895, 489), Rect(10, 0, 70, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        h.backend.SetClientSize(c.w, c.h);
        h.window.PostWindowMessage(WM_SIZE, 0, MakePointParam(c.w, c.h));
        h.window.PumpMessages();
        h.Frame();
        const Rect q = question->GetRect(), p = placed->GetRect();
        EXPECT_EQ(q.left, c.question.left);
        EXPECT_EQ(q.top, c.question.top);
        EXPECT_EQ(q.right, c.question.right);
        EXPECT_EQ(q.bottom, c.question.bottom);
        EXPECT_EQ(p.left, c.placed.left);
        EXPECT_EQ(p.top, c.placed.top);
        EXPECT_EQ(p.right, c.placed.right);
        EXPECT_EQ(p.bottom, c.placed.bottom);
        if (c.w >= 1000) {
            // The screen shows it there: the window's centre is the question's.
            EXPECT_EQ(h.backend.ScreenPixel(c.w / 2, c.h / 2), kQuestion);
            EXPECT_NE(h.backend.ScreenPixel(c.question.left - 1, c.h / 2), kQuestion);
        }
    }
    h.window.PopModal(question);
    h.window.PopModal(placed);
    h.Frame();
}

}  // namespace renderwindowtest
