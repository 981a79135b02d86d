// The edit view at display scale 2 composes the photo at the screen's own
// pixels: the zoom maps image pixels to device pixels, the tools' marks and
// the selection's ants are drawn at the density, the tools' cursors come
// from the 2x set, and every coordinate given to the view or its tools stays
// in units.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/document/CBVDoc.h"
#include "editor/page/CSEditView.h"
#include "editor/tools/base/CTool.h"
#include "editor/tools/base/ToolCursors.h"
#include "editor/EditorTestImages.h"
#include "support/FakeWindowBackend.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/skin/CUIResource.h"
#include "ui/ControlHarness.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/window/layers/CFrame.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// A 16-bit picture whose pixels differ from their neighbours.
PixelBuffer16 Pattern16(int w, int h)
{
    PixelBuffer16 p;
    p.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* px = p.At(x, y);
            px[0] = uint16_t((x * 7 + y) % 256 * 257);
            px[1] = uint16_t((y * 5 + x * 3) % 256 * 257);
            px[2] = uint16_t(((x ^ y) * 11) % 256 * 257);
            px[3] = 65535;
        }
    return p;
}

// Publishes the lines it is given.
class MarkingTool : public CTool {
public:
    void Mark(std::vector<OverlaySnapshot::Line> lines)
    {
        OverlaySnapshot s;
        s.lines = std::move(lines);
        PublishOverlay(std::move(s));
    }
};

class Holder : public CMessageSprite {
public:
    Holder() { kind = SPK_INPUT | 1; }
};

struct DenseEditView : ::testing::Test {
    // A window of 1700 x 1400 device pixels at the dpi; the view fills
    // 810 x 650 units of it.
    void Open(double dpi)
    {
        backend = std::make_unique<FakeWindowBackend>(1700, 1400, dpi);
        window = std::make_unique<CRenderWindow>(backend.get());
        ASSERT_EQ(window->OnCreate(), 1);
        ASSERT_EQ(window->OnInitDialog(false), 1);
        window->ready = true;
        window->FrameLayer()->Show(false);
        if (!UIResource().Painter().buttonImage.pixels) {
            ASSERT_EQ(UIResource().Painter().LoadSkinImages(), 1);
        }
        ASSERT_EQ(holder.Create(nullptr, window.get(), 50, 10, Rect(0, 0, 810, 650)), 1);
        window->AddLayer(&holder);
        view.Attach(nullptr, &doc, 0);
        ASSERT_EQ(view.Create(&holder, window.get(), 1, 2, Rect(0, 0, 810, 650)), 1);
        holder.AddChild(&view);
        view.SetPosition(0, 0, 810, 650);
    }
    void Frame()
    {
        window->RenderFrame(backend->NowMs());
        backend->Advance(50);
    }
    void TearDown() override
    {
        view.SetTool(nullptr);
        view.Release(0);
        holder.children.clear();
        if (window) {
            window->RemoveLayer(&holder);
            window->OnDestroy();
        }
    }
    AnimationOff animation;
    std::unique_ptr<FakeWindowBackend> backend;
    std::unique_ptr<CRenderWindow> window;
    Holder holder;
    CBVDoc doc;
    CSEditView view;
};

uint32_t Argb(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xFF000000u; }

}  // namespace

TEST(DenseEditViewZoom, BestFitCountsTheAreasDevicePixels)
{
    struct Case {
        int density;
        int w, h;
        double zoom;
    };
    for (const Case& c : {Case{1, 4000, 3000, 0.2}, Case{2, 4000, 3000, 0.4}, Case{2, 3000, 4000, 1200.0 / 4000},
                          Case{2, 1500, 1000, 1.0}, Case{1, 300, 200, 1.0}})
        EXPECT_DOUBLE_EQ(CSEditView::FitZoom(c.w, c.h, 810, 610, c.density), c.zoom) << c.density << " " << c.w;
}

TEST_F(DenseEditView, AtRealSizeOneImagePixelIsOneDevicePixel)
{
    Open(192);
    ASSERT_EQ(window->Units().Density(), 2);
    ASSERT_NE(doc.AddLayerFromImage(Pattern16(300, 200), u"photo"), nullptr);
    view.BestFit();
    Frame();
    ASSERT_EQ(view.density, 2);
    EXPECT_EQ(view.zoom, 1.0);
    EXPECT_EQ(view.imagePixels, Rect::FromSize((1620 - 300) / 2, 80 + (1220 - 200) / 2, 300, 200));
    EXPECT_EQ(view.imageRect, Rect(330, 295, 480, 395));  // units
    ASSERT_EQ(view.composed.width, 300);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            wrong += backend->ScreenPixel(660 + x, 590 + y) != Argb(view.composed.At(x, y));
    EXPECT_EQ(wrong, 0);
    // Unit points reach image pixels through the device pixels.
    const SPoint p = view.ViewToImage(true, 405, 345);
    EXPECT_EQ(p.x, 150);
    EXPECT_EQ(p.y, 100);
    // A scroll step is 16 units on screen: 32 image pixels at 100 %.
    ASSERT_NE(doc.AddLayerFromImage(Pattern16(4000, 3000), u"big"), nullptr);
    doc.layers.erase(doc.layers.begin());
    view.zoom = 1.0;
    view.SetScrollOrigin(0, 0);
    EXPECT_EQ(view.sourceRect, Rect(0, 0, 1620, 1220));
    SpriteMessage m;
    m.sender = &view.hScroll;
    m.id = SPM_SCROLL_FORWARD;
    view.OnSpriteMessage(m);
    EXPECT_EQ(view.sourceRect.left, 32);
}

// The zoom box reads the zoom the photo is shown at (image pixels to device
// pixels, as real size is 100 %) after every change, and the picture drawn
// at the density is of that text, not of the one the box was made with.
TEST_F(DenseEditView, TheZoomBoxShowsEveryZoomAtTheDensity)
{
    Open(192);
    ASSERT_EQ(window->Units().Density(), 2);
    ASSERT_NE(doc.AddLayerFromImage(Pattern16(2000, 1500), u"photo"), nullptr);
    struct Case {
        const char* what;
        std::function<void()> change;
        const char16_t* shown;  // null: the fit's own zoom
    };
    const Case cases[] = {
        {"fit", [this] { view.BestFit(); }, nullptr},
        {"real size", [this] { view.SetZoom(1.0); }, u"100%"},
        {"a step in", [this] { view.StepZoom(true, 100, 100); }, u"150%"},
        {"fit again", [this] { view.BestFit(); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        Frame();
        const std::u16string expected = c.shown ? std::u16string(c.shown) : CSEditView::ZoomPercentText(view.zoom);
        if (!c.shown) {
            EXPECT_LT(view.zoom, 1.0) << "the photo is larger than the view";
        }
        const PanelItem* item = view.toolbar.FindItem(CSEditView::kItemZoomLabel);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(std::u16string(item->caption), expected);
        const int limit = item->rect.Width() - 10;
        PixelBuffer8 unit, dense;
        ASSERT_EQ(UIResource().Painter().RenderText(expected, unit, {}, 0, limit), 1);
        ASSERT_EQ(UIResource().Painter().RenderText(expected, dense, {}, 0, limit, nullptr, 2), 1);
        ASSERT_EQ(item->captionImage.width, unit.width);
        ASSERT_EQ(item->captionImage.height, unit.height);
        EXPECT_EQ(std::memcmp(item->captionImage.pixels, unit.pixels, unit.size), 0);
        ASSERT_EQ(item->denseCaption.width, dense.width);
        ASSERT_EQ(item->denseCaption.height, dense.height);
        EXPECT_EQ(std::memcmp(item->denseCaption.pixels, dense.pixels, dense.size), 0) << "drawn at the density";
    }
}

TEST_F(DenseEditView, TheToolsMarksAndPointsAreInUnitsAndDrawnAtTheDensity)
{
    Open(192);
    ASSERT_NE(doc.AddLayerFromImage(Pattern16(4000, 3000), u"photo"), nullptr);
    view.BestFit();  // 0.4
    MarkingTool tool;
    view.SetTool(&tool);
    ASSERT_EQ(view.overlay.density, 2);
    tool.Mark({{10, 10, 20, 10, 0xFFFF0000u}, {30, 5, 30, 8, 0xFF00FF00u}});
    Frame();
    // A line a unit wide over its units' device pixels.
    const PixelBuffer8& o = view.overlay.backBuffer;
    ASSERT_EQ(o.width, 2 * 810);
    for (int y = 20; y < 22; ++y)
        for (int x = 20; x < 42; ++x) EXPECT_EQ(o.At(x, y)[2], 255) << x << "," << y;
    EXPECT_EQ(o.At(19, 20)[3], 0);
    EXPECT_EQ(o.At(42, 20)[3], 0);
    EXPECT_EQ(o.At(20, 22)[3], 0);
    for (int y = 10; y < 18; ++y) EXPECT_EQ(o.At(61, y)[1], 255) << y;
    // On screen: below the 40-unit tool bar.
    EXPECT_EQ(backend->ScreenPixel(30, 80 + 21), 0xFFFF0000u);
    // Canvas-area points to image points and back go through the zoom over
    // device pixels.
    const Rect shown = view.ImagePixels();
    SPoint image, back;
    tool.ViewToImage(image, 400, 300);
    EXPECT_EQ(image.x, static_cast<int>((400 * 2 - shown.left) / 0.4 + 0.5));
    EXPECT_EQ(image.y, static_cast<int>(((300 + 40) * 2 - shown.top) / 0.4 + 0.5));
    tool.ImageToView(back, image.x, image.y);
    EXPECT_EQ(back.x, 400);
    EXPECT_EQ(back.y, 300);
}

TEST_F(DenseEditView, TheAntsAreAUnitWide)
{
    Open(192);
    ASSERT_NE(doc.AddLayerFromImage(Pattern16(300, 200), u"photo"), nullptr);
    ASSERT_EQ(doc.selection.Create(300, 200), 1);
    std::memset(doc.selection.pixels, 0, doc.selection.size);
    for (int y = 50; y < 150; ++y) std::memset(doc.selection.Row(y) + 100, 255, 100);
    view.BestFit();
    ASSERT_EQ(view.outline.width, 300);  // the picture's buffer pixels
    // Two pixels thick inside the selection's edge, nothing beside it.
    EXPECT_EQ(view.outline.Row(100)[100], 1);
    EXPECT_EQ(view.outline.Row(100)[101], 1);
    EXPECT_EQ(view.outline.Row(100)[102], 0);
    EXPECT_EQ(view.outline.Row(100)[99], 0);
    EXPECT_EQ(view.outline.Row(51)[150], 1);
    EXPECT_EQ(view.outline.Row(52)[150], 0);
    // The dashes are 4 units long: 8 pixels of one shade along the top edge.
    PixelBuffer8 picture;
    ASSERT_EQ(picture.Create(300, 200), 1);
    std::memset(picture.pixels, 100, picture.size);
    CSEditView::PaintAnts(picture, view.outline, 0, 0, 255, 0, 2);
    for (int x = 110; x < 118; ++x) EXPECT_EQ(picture.At(x, 50)[0], picture.At(110, 50)[0]) << x;
    EXPECT_NE(picture.At(118, 50)[0], picture.At(110, 50)[0]);
    EXPECT_NE(picture.At(109, 50)[0], picture.At(110, 50)[0]);
}

TEST_F(DenseEditView, TheToolCursorsComeFromTheTwiceSizedSetWithTheirHotSpots)
{
    Open(192);
    PixelBuffer8 one, two;
    const CUIPainter& painter = UIResource().Painter();
    ASSERT_TRUE(one.LoadFile(painter.GetSkinPath(u"cursor149.png", 1)));
    ASSERT_TRUE(two.LoadFile(painter.GetSkinPath(u"cursor149.png", 2)));
    ASSERT_EQ(two.width, 2 * one.width);
    ASSERT_EQ(ShowProgramCursor(window.get(), 149), 1);
    const int* shape = backend->ImageCursorShape();
    EXPECT_EQ(shape[0], two.width);
    EXPECT_EQ(shape[1], two.height);
    EXPECT_EQ(shape[2], 16);  // the 2x set's hot spot, in its pixels
    EXPECT_EQ(shape[3], 16);
}

struct UnitDensityEditView : DenseEditView, ::testing::WithParamInterface<double> {};

TEST_P(UnitDensityEditView, AtScalesOneAndOneAndAHalfTheViewDrawsAPixelAUnit)
{
    Open(GetParam());
    ASSERT_NE(doc.AddLayerFromImage(Pattern16(300, 200), u"photo"), nullptr);
    view.BestFit();
    Frame();
    EXPECT_EQ(view.density, 1);
    EXPECT_EQ(view.overlay.density, 1);
    EXPECT_EQ(view.imageRect, Rect::FromSize((810 - 300) / 2, 40 + (610 - 200) / 2, 300, 200));
    EXPECT_EQ(view.imagePixels, view.imageRect);
    ASSERT_EQ(ShowProgramCursor(window.get(), 149), 1);
    EXPECT_EQ(backend->ImageCursorShape()[2], 8);
}

INSTANTIATE_TEST_SUITE_P(Scales, UnitDensityEditView, ::testing::Values(96.0, 144.0));

// The view's tool bar and selection bar show their strips' 2x frames at
// scale 2 (the zoom icons brought down to their small size at the density),
// not the unit icons enlarged.
TEST_F(DenseEditView, TheBarsShowTheTwiceSizedStripsFrames)
{
    Open(192);
    ASSERT_EQ(view.toolbar.density, 2);
    ImageList strip;
    ASSERT_EQ(strip.LoadStrip(UIResource().Painter().GetSkinPath(u"editview.png", 2), CSEditView::kIconFrame * 2), 1);
    ASSERT_GT(strip.Count(), 4);
    const PanelItem* save = view.toolbar.FindItem(CSEditView::kItemSave);
    ASSERT_NE(save, nullptr);
    ASSERT_EQ(save->denseIcon.width, strip.Get(4)->width);
    ASSERT_EQ(save->denseIcon.height, strip.Get(4)->height);
    EXPECT_EQ(std::memcmp(save->denseIcon.pixels, strip.Get(4)->pixels, strip.Get(4)->size), 0);
    const PanelItem* zoomIn = view.toolbar.FindItem(CSEditView::kItemZoomIn);
    ASSERT_NE(zoomIn, nullptr);
    EXPECT_EQ(zoomIn->denseIcon.width, zoomIn->icon.width * 2);

    ImageList selection;
    ASSERT_EQ(selection.LoadStrip(UIResource().Painter().GetSkinPath(u"selection.png", 2), CSEditView::kSelectionIconFrame * 2),
              1);
    ASSERT_GT(selection.Count(), 0);
    const PanelItem* drop = view.selectionBar.FindItem(CSEditView::kItemDropSelection);
    ASSERT_NE(drop, nullptr);
    ASSERT_EQ(drop->denseIcon.width, selection.Get(0)->width);
    EXPECT_EQ(std::memcmp(drop->denseIcon.pixels, selection.Get(0)->pixels, selection.Get(0)->size), 0);
}
