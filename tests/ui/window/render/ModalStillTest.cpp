// What a modal box keeps of what lies under it: taken after a popup that
// closed just before has gone, never with a piece of it.
#include <gtest/gtest.h>

#include <cstring>

#include "support/FakeWindowBackend.h"
#include "ui/FlatDialog.h"
#include "ui/dialogs/CDialogSprite.h"
#include "ui/window/layers/CDialogBaseLayer.h"
#include "ui/window/layers/CFrame.h"
#include "ui/window/window/CRenderWindow.h"

namespace modalstilltest {

namespace {

constexpr uint32_t kPage = 0xFF204060u;
constexpr uint32_t kPopup = 0xFFE0C020u;

// A dialog of one colour (0: fully see-through, so the composed window shows
// exactly what the window keeps under it).
using Flat = FlatDialog;

class Page : public CMessageSprite {
public:
    int Draw(uint32_t) override
    {
        if (!wholeDirty) return 0;
        for (size_t i = 0; i < backBuffer.count; ++i) std::memcpy(backBuffer.pixels + 4 * i, &kPage, 4);
        InvalidateAll();
        return 1;
    }
};

struct Harness {
    Harness() : backend(800, 600), window(&backend)
    {
        EXPECT_EQ(window.OnCreate(), 1);
        EXPECT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        window.FrameLayer()->Show(false);
        EXPECT_EQ(page.Create(nullptr, &window, 1, 0, Rect(0, 0, 800, 600)), 1);
        window.AddLayer(&page);
        Frame();
    }
    ~Harness() { window.RemoveLayer(&page); }
    void Frame()
    {
        window.RenderFrame(backend.NowMs());
        backend.Advance(50);
    }
    template <class T>
    T* Dialog(uint32_t argb, Rect r, int backdrop)
    {
        auto* d = new T(argb);
        d->autoDelete = 1;
        d->fadeOut = 0;
        EXPECT_EQ(d->Create(nullptr, &window, 0, 160, r), 1);
        d->backdrop = backdrop;
        d->Show(false);  // shown once it is modal, as DoModal does
        return d;
    }
    // The closing popup was on screen; the box opens before any frame.
    void PopupThenBox(CDialogSprite* box)
    {
        Flat* popup = Dialog<Flat>(kPopup, Rect(100, 100, 500, 400), 0);
        window.PushModal(popup);
        popup->Show(true);
        Frame();
        ASSERT_EQ(backend.ScreenPixel(300, 250), kPopup);
        window.PopModal(popup);
        window.PushModal(box);
        box->Show(true);
    }
    FakeWindowBackend backend;
    CRenderWindow window;
    Page page;
};

}  // namespace

TEST(ModalStill, ABoxOpenedRightAfterAPopupClosesKeepsNothingOfIt)
{
    Harness h;
    Flat* box = h.Dialog<Flat>(0, Rect(150, 150, 450, 350), 0);
    h.PopupThenBox(box);
    h.Frame();
    h.Frame();
    int ghost = 0;
    for (int y = 100; y < 400; y += 7)
        for (int x = 100; x < 500; x += 7) ghost += h.backend.ScreenPixel(x, y) != kPage;
    EXPECT_EQ(ghost, 0);
    h.window.PopModal(box);
}

TEST(ModalStill, TheBackdropIsTakenWithoutTheClosedPopup)
{
    Harness h;
    Flat* box = h.Dialog<Flat>(0xFF808080u, Rect(600, 450, 700, 500), 1);
    h.PopupThenBox(box);
    const PixelBuffer8& still = h.window.BackdropLayer()->backBuffer;
    ASSERT_NE(still.pixels, nullptr);
    // Every pixel is the page's grey: none is the popup's.
    const uint8_t* page = still.At(10, 10);
    int ghost = 0;
    for (int y = 100; y < 400; y += 7)
        for (int x = 100; x < 500; x += 7) ghost += std::memcmp(still.At(x, y), page, 4) != 0;
    EXPECT_EQ(ghost, 0);
    h.window.PopModal(box);
}

}  // namespace modalstilltest
