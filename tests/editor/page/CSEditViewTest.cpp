// The edit view: zoom steps and best fit, the composition of the layers at
// the zoom, the histogram, the selection outline and its ants, the floating
// selection bar and the faded thumbnail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "core/edition/Edition.h"
#include "core/document/CBVDoc.h"
#include "core/document/LayerBlend.h"
#include "editor/page/CSEditView.h"
#include "platform/system/WideString.h"
#include "editor/EditorTestImages.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/ControlHarness.h"
#include "ui/sprites/AnimationSwitch.h"

namespace {

// The view alone in a headless window, showing a document.
struct EditViewTest : ::testing::Test {
    void SetUp() override { h.MakeParent(0, 0, 1000, 800); }
    void TearDown() override
    {
        view.Release(0);
        h.parent.children.clear();
    }
    // Creates the view at w x h (the canvas area is 40 px shorter).
    void Make(int w, int hgt)
    {
        view.Attach(nullptr, &doc, 0);
        ASSERT_EQ(view.Create(&h.parent, &h.window, 1, 2, Rect::FromSize(0, 0, w, hgt)), 1);
        h.parent.AddChild(&view);
        view.SetPosition(0, 0, w, hgt);
    }
    AnimationOff animation{0};
    ControlHarness h{1000, 800};
    CBVDoc doc;
    CSEditView view;
};

}  // namespace

TEST(EditViewZoom, StepsFollowTheTable)
{
    struct Case {
        double from;
        bool in;
        double to;
    };
    const Case cases[] = {
        {1, true, 1.5},         {0.3, true, 0.333333333}, {8, true, 9},        {9, true, 9},
        {0.05, true, 0.1},      {12, true, 12},           {1, false, 0.66666666666}, {0.1, false, 0.1},
        {0.05, false, 0.05},    {20, false, 9},           {0.666667, false, 0.66666666666},
        {0.2, true, 0.25},      {2.2, false, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSEditView::NextZoomStep(c.from, c.in), c.to) << c.from << (c.in ? " in" : " out");
}

TEST(EditViewZoom, BestFitAndPercentages)
{
    EXPECT_DOUBLE_EQ(CSEditView::FitZoom(4000, 3000, 810, 610), 0.2);
    EXPECT_EQ(CSEditView::FitZoom(300, 200, 810, 610), 1.0) << "a small image shows at its own size";
    EXPECT_DOUBLE_EQ(CSEditView::FitZoom(3000, 4000, 810, 610), 600.0 / 4000);
    // Areas at or under the margin still give a positive zoom.
    for (const int side : {10, 5, 0, -35}) {
        EXPECT_GT(CSEditView::FitZoom(4000, 3000, 810, side), 0.0) << side;
        EXPECT_GT(CSEditView::FitZoom(4000, 3000, side, side), 0.0) << side;
    }
    struct Case {
        double zoom;
        const char16_t* text;
    };
    for (const Case& c : {Case{0.333333333, u"33%"}, Case{0.66666666666, u"67%"}, Case{0.666667, u"67%"},
                          Case{1, u"100%"}, Case{0.1, u"10%"}, Case{9, u"900%"}})
        EXPECT_EQ(CSEditView::ZoomPercentText(c.zoom), c.text) << c.zoom;
}

TEST(EditViewPictures, FadedThumbnail)
{
    PixelBuffer8 picture = SolidPicture(400, 100, 10, 20, 30);
    const PixelBuffer8 thumb = CSEditView::FadedThumbnail(picture);
    ASSERT_EQ(thumb.width, 200);
    ASSERT_EQ(thumb.height, 50);
    for (int y = 0; y < 26; ++y) EXPECT_EQ(thumb.At(0, y)[3], 255) << y;
    EXPECT_LT(thumb.At(0, 26)[3], 255);
    EXPECT_EQ(thumb.At(199, 49)[3], 10);
    EXPECT_EQ(thumb.At(100, 10)[0], 10);
    // A picture whose shorter side would become 0 makes none.
    EXPECT_EQ(CSEditView::FadedThumbnail(SolidPicture(1000, 2, 0, 0, 0)).pixels, nullptr);
}

TEST(EditViewPictures, HistogramNeedsEnoughPixels)
{
    auto lit = [](const PixelBuffer8& p) {
        size_t n = 0;
        for (size_t i = 0; i < p.count; ++i) n += p.pixels[4 * i] || p.pixels[4 * i + 1] || p.pixels[4 * i + 2];
        return n;
    };
    // 1279 counted pixels: black and empty.
    PixelBuffer16 few = Solid16(1279, 1, 30000, 30000, 30000);
    PixelBuffer8 pic = CSEditView::HistogramPicture(&few, 38);
    ASSERT_EQ(pic.width, 128);
    ASSERT_EQ(pic.height, 38);
    EXPECT_EQ(lit(pic), 0u);
    // Transparent pixels do not count.
    PixelBuffer16 clear = Solid16(4000, 1, 30000, 30000, 30000, 0);
    EXPECT_EQ(lit(CSEditView::HistogramPicture(&clear, 38)), 0u);
    // Enough grey: the three colour bars and the luminance bar stand in
    // the same column, 220 where all four cover it.
    PixelBuffer16 grey = Solid16(1280, 1, 30000, 30000, 30000);
    pic = CSEditView::HistogramPicture(&grey, 38);
    const int column = 30000 >> 9;
    EXPECT_EQ(pic.At(column, 37)[0], 220);
    EXPECT_EQ(pic.At(column, 37)[2], 220);
    EXPECT_EQ(pic.At(column, 37)[3], 255);
    EXPECT_EQ(pic.At(column + 1, 37)[0], 0);
    EXPECT_EQ(pic.At(column + 1, 37)[3], 255) << "drawn histograms are opaque";
    EXPECT_EQ(CSEditView::HistogramPicture(nullptr, 38).pixels[3], 0) << "no layer: cleared to zero";
}

TEST(EditViewPictures, OutlineAndAnts)
{
    MaskBuffer8 mask;
    ASSERT_EQ(mask.Create(20, 20), 1);
    std::memset(mask.pixels, 0, mask.size);
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x) mask.Row(y)[x] = 128;
    int largest = 0;
    MaskBuffer8 map = CSEditView::OutlineMap(mask, 20, 20, 1.0, 0, 0, &largest);
    ASSERT_EQ(largest, 128);
    ASSERT_EQ(map.width, 20);
    EXPECT_EQ(map.Row(5)[5], 1);
    EXPECT_EQ(map.Row(5)[10], 1);
    EXPECT_EQ(map.Row(10)[10], 0) << "inside";
    EXPECT_EQ(map.Row(4)[10], 0) << "outside";
    // Half-strength ants: bright ones blend half white in, dark ones half black.
    PixelBuffer8 picture = SolidPicture(20, 20, 100, 100, 100);
    CSEditView::PaintAnts(picture, map, 0, 0, largest, 0);
    const uint8_t bright = uint8_t((127 * 100 + 127) / 255 + 128), dark = uint8_t((127 * 100 + 127) / 255);
    EXPECT_EQ(picture.At(5, 5)[0], ((5 + 5) / 4) % 2 == 0 ? bright : dark);
    EXPECT_EQ(picture.At(6, 5)[0], ((6 + 5) / 4) % 2 == 0 ? bright : dark);
    EXPECT_EQ(picture.At(8, 5)[1], dark) << "(8 + 5) / 4 is odd";
    EXPECT_EQ(picture.At(5, 6)[1], bright) << "(5 + 6) / 4 is even";
    EXPECT_EQ(picture.At(10, 10)[0], 100) << "only outline pixels change";
    // A mask whose largest value is 1 has no outline.
    std::memset(mask.pixels, 0, mask.size);
    mask.Row(3)[3] = 1;
    EXPECT_EQ(CSEditView::OutlineMap(mask, 20, 20, 1.0, 0, 0, &largest).pixels, nullptr);
    EXPECT_EQ(largest, 1);
}

TEST(EditViewCompose, LayerStartsExactlyOnItsEdgeWhenZoomed)
{
    struct Case {
        double zoom;
        int firstRow;  // buffer row (and column) of the layer's first pixel
    };
    for (const Case c : {Case{2, 20}, Case{4, 40}, Case{1, 10}}) {
        const int side = int(40 * c.zoom);
        PixelBuffer16 buffer = Solid16(side, side, 0, 0, 0);
        CBVLayer layer;
        layer.image = Solid16(5, 5, 65535, 65535, 65535);
        layer.x = layer.y = 10;
        CSEditView::DrawLayer(buffer, layer, Rect(0, 0, 40, 40), c.zoom);
        EXPECT_EQ(buffer.At(c.firstRow, c.firstRow)[0], 65535) << c.zoom;
        EXPECT_EQ(buffer.At(c.firstRow - 1, c.firstRow)[0], 0) << c.zoom << " column before the edge";
        EXPECT_EQ(buffer.At(c.firstRow, c.firstRow - 1)[0], 0) << c.zoom << " row before the edge";
        const int end = int((10 + 5) * c.zoom);
        EXPECT_EQ(buffer.At(end - 1, end - 1)[0], 65535) << c.zoom;
        EXPECT_EQ(buffer.At(end, end - 1)[0], 0) << c.zoom;
    }
}

TEST(EditViewCompose, WideBuffersShowTheirLayers)
{
    PixelBuffer16 buffer = Solid16(4200, 4, 0, 0, 0);
    CBVLayer layer;
    layer.image = Solid16(4200, 4, 1000, 2000, 3000);
    CSEditView::DrawLayer(buffer, layer, Rect(0, 0, 4200, 4), 1.0);
    EXPECT_EQ(buffer.At(4199, 3)[2], 3000);
    EXPECT_EQ(buffer.At(0, 0)[1], 2000);
}

TEST(EditViewCompose, MixesByAlphaAndOpacityAndAveragesBelowZoomOne)
{
    CBVLayer layer;
    layer.image = Solid16(8, 8, 65535, 65535, 65535);
    layer.opacity = 128;
    PixelBuffer16 buffer = Solid16(8, 8, 0, 0, 0);
    CSEditView::DrawLayer(buffer, layer, Rect(0, 0, 8, 8), 1.0);
    EXPECT_EQ(buffer.At(3, 3)[0], 32896);
    EXPECT_EQ(buffer.At(3, 3)[3], 65535) << "the buffer's alpha stays";
    // Below zoom 1 a 2 x 2 block is averaged: a layer striped black and
    // white shows mid grey at half size.
    CBVLayer stripes;
    stripes.image = Solid16(8, 8, 0, 0, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 1; x < 8; x += 2) stripes.image.At(x, y)[0] = 65535;
    PixelBuffer16 half = Solid16(4, 4, 7, 7, 7);
    CSEditView::DrawLayer(half, stripes, Rect(0, 0, 8, 8), 0.5);
    EXPECT_EQ(half.At(1, 1)[0], 65535 / 2);
    EXPECT_EQ(half.At(1, 1)[1], 0);
}

TEST_F(EditViewTest, ImageIsCentredAndTheScrollBarsFollowTheZoom)
{
    ASSERT_NE(doc.AddLayerFromImage(Solid16(300, 200, 0, 0, 65535), u"photo"), nullptr);
    Make(810, 650);
    view.BestFit();
    EXPECT_EQ(view.zoom, 1.0);
    EXPECT_EQ(view.sourceRect, Rect(0, 0, 300, 200));
    EXPECT_EQ(view.imageRect, Rect::FromSize((810 - 300) / 2, 40 + (610 - 200) / 2, 300, 200));
    EXPECT_FALSE(view.hScroll.visible);
    EXPECT_FALSE(view.vScroll.visible);
    ASSERT_NE(view.composed.pixels, nullptr);
    EXPECT_EQ(view.composed.At(150, 100)[2], 255) << "red shows through";
    ASSERT_NE(view.thumbnail.pixels, nullptr);
    EXPECT_EQ(view.thumbnail.width, 200);

    // Zoom in four steps about the middle: 1.5, 2, 2.5, 3.  The image is
    // then wider than the area but not taller.
    for (int i = 0; i < 4; ++i) view.OnToolbarButton(CSEditView::kItemZoomIn);
    EXPECT_EQ(view.zoom, 3);
    EXPECT_EQ(view.sourceRect.Width(), 810 / 3);
    EXPECT_EQ(view.sourceRect.Height(), 200);
    EXPECT_TRUE(view.hScroll.visible);
    EXPECT_FALSE(view.vScroll.visible);
    EXPECT_EQ(view.hScroll.rangeMax, 300);
    EXPECT_EQ(view.hScroll.page, view.sourceRect.Width());
    EXPECT_EQ(view.hScroll.position, view.sourceRect.left);
    // The middle of the image stays in the middle.
    EXPECT_NEAR(view.sourceRect.left + view.sourceRect.Width() / 2, 150, 2);
    EXPECT_EQ(view.composed.width, 810);
    EXPECT_EQ(view.composed.height, 600);
    EXPECT_EQ(std::u16string(view.toolbar.FindItem(CSEditView::kItemZoomLabel)->caption), u"300%");

    // The menu's 100%, then best fit.
    SpriteMessage m;
    m.id = SPM_MENU_COMMAND;
    m.wParam = 5;
    view.OnSpriteMessage(m);
    EXPECT_EQ(view.zoom, 1.0);
    m.wParam = 1;
    view.OnSpriteMessage(m);
    EXPECT_EQ(view.zoom, 1.0);
    EXPECT_FALSE(view.hScroll.visible);

    // A view 5 px high keeps a positive zoom and composes nothing odd.
    view.SetPosition(0, 0, 810, 5);
    view.BestFit();
    EXPECT_GT(view.zoom, 0.0);
}

TEST_F(EditViewTest, ScrollMessagesMoveTheShownPart)
{
    ASSERT_NE(doc.AddLayerFromImage(Solid16(2000, 1500, 0, 65535, 0), u"photo"), nullptr);
    Make(810, 650);
    view.zoom = 1.0;
    view.SetScrollOrigin(0, 0);
    ASSERT_TRUE(view.hScroll.visible);
    SpriteMessage m;
    m.sender = &view.hScroll;
    m.id = SPM_SCROLL_FORWARD;
    view.OnSpriteMessage(m);
    EXPECT_EQ(view.sourceRect.left, 16);
    view.hScroll.position = 5000;
    m.id = SPM_SCROLL_POSITION;
    view.OnSpriteMessage(m);
    EXPECT_EQ(view.sourceRect.right, 2000) << "clamped to the image";
    m.sender = &view.vScroll;
    m.id = SPM_SCROLL_BACK;
    view.OnSpriteMessage(m);
    EXPECT_EQ(view.sourceRect.top, 0);
    // The canvas changing size starts again at the origin.
    doc.width = 1999;
    view.Recompose();
    EXPECT_EQ(view.sourceRect.left, 0);
}

TEST_F(EditViewTest, SelectionBarStandsAboveOrBelowTheSelectionCorner)
{
    ASSERT_NE(doc.AddLayerFromImage(Solid16(1000, 800, 0, 0, 0), u"photo"), nullptr);
    Make(810, 650);
    view.BestFit();
    ASSERT_EQ(view.zoom, 0.75);
    const Rect shown = view.imageRect;
    struct Case {
        int cornerY;  // canvas-area rows below the area's top
        int barY;     // expected view row of the bar, or -1 hidden
    };
    // The image's top lies well inside the area: a corner there gets the bar
    // 20 px above it.  Scrolled so that the corner lies 10 px below the
    // area's top, the bar goes below it.
    ASSERT_EQ(doc.selection.Create(1000, 800), 1);
    std::memset(doc.selection.pixels, 0, doc.selection.size);
    for (int y = 30; y < 60; ++y)
        for (int x = 40; x < 90; ++x) doc.selection.Row(y)[x] = 255;
    view.Recompose();
    EXPECT_TRUE(view.selectionBar.visible);
    EXPECT_EQ(view.selectionBar.GetRect(),
              Rect::FromSize(int(40 * 0.75 + shown.left), int(30 * 0.75 + shown.top) - 20, 80, 20));
    EXPECT_EQ(view.selectionBar.opacity, 192);
    ASSERT_NE(view.outline.pixels, nullptr);
    EXPECT_EQ(view.selectionLargest, 255);

    // At zoom 2 the image fills the area: the corner at image row 30 is
    // scrolled to 10 px below the area's top.
    view.zoom = 2;
    view.SetScrollOrigin(0, 25);
    ASSERT_EQ(view.sourceRect.top, 25);
    ASSERT_EQ(view.imageRect.top, 40);
    EXPECT_TRUE(view.selectionBar.visible);
    EXPECT_EQ(view.selectionBar.GetRect().top, 40 + 10);

    // No selection: hidden.
    doc.selection.Free();
    view.Recompose();
    EXPECT_FALSE(view.selectionBar.visible);
    EXPECT_EQ(view.outline.pixels, nullptr);
}

// A large layer is sampled at a stride: the picture is the one every
// sampled pixel, counted in full, gives (no sample lost or added at the
// end, transparent samples left out), with strides under and over a cache
// line's pixels.
TEST(EditViewPictures, SampledHistogramCountsEverySampleOnce)
{
    struct Case {
        int w, h;
    } cases[] = {{1200, 1000}, {3000, 1000}, {2999, 1001}, {4001, 997}};
    for (const Case& c : cases) {
        PixelBuffer16 layer;
        ASSERT_TRUE(layer.Create(c.w, c.h));
        uint32_t seed = 12345;
        for (size_t i = 0; i < layer.count; ++i) {
            uint16_t* p = layer.pixels + 4 * i;
            for (int k = 0; k < 3; ++k) {
                seed = seed * 1103515245u + 12345u;
                p[k] = uint16_t(seed >> 12);
            }
            p[3] = i % 7 == 3 ? 0 : 65535;
        }
        const size_t step = layer.count / 300000;
        PixelBuffer16 samples;
        ASSERT_TRUE(samples.Create(int((layer.count + step - 1) / step), 1));
        for (size_t i = 0, j = 0; i < layer.count; i += step, ++j)
            std::memcpy(samples.pixels + 4 * j, layer.pixels + 4 * i, 8);
        const PixelBuffer8 sampled = CSEditView::HistogramPicture(&layer, 38);
        const PixelBuffer8 counted = CSEditView::HistogramPicture(&samples, 38, true);
        ASSERT_TRUE(sampled.pixels && counted.pixels);
        EXPECT_EQ(std::memcmp(sampled.pixels, counted.pixels, sampled.size), 0) << c.w << "x" << c.h;
    }
}

// A whole-layer count of a large layer goes in bands over the help threads:
// the layer four times over (2 megapixels) draws what it once (half a
// megapixel, counted in a row) draws, every count four times as high.
TEST(EditViewPictures, AWholeLayerCountedInBandsDrawsWhatItDrawsCountedInARow)
{
    constexpr int kW = 1024, kH = 512;
    PixelBuffer16 once, four;
    ASSERT_TRUE(once.Create(kW, kH));
    ASSERT_TRUE(four.Create(kW, kH * 4));
    uint32_t seed = 777;
    for (size_t i = 0; i < once.count; ++i) {
        uint16_t* p = once.pixels + 4 * i;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1103515245u + 12345u;
            p[k] = uint16_t(seed >> 12) & uint16_t(i % 3 == 0 ? 0x3FFF : 0xFFFF);  // uneven counts
        }
        p[3] = i % 128 == 5 ? 0 : 65535;  // opaque pixels a multiple of 128: the scale grows fourfold too
    }
    for (int copy = 0; copy < 4; ++copy)
        std::memcpy(four.Row(copy * kH), once.pixels, once.size);
    const PixelBuffer8 inARow = CSEditView::HistogramPicture(&once, 38, true);
    const PixelBuffer8 inBands = CSEditView::HistogramPicture(&four, 38, true);
    ASSERT_TRUE(inARow.pixels && inBands.pixels);
    ASSERT_EQ(inARow.size, inBands.size);
    EXPECT_EQ(std::memcmp(inARow.pixels, inBands.pixels, inARow.size), 0);
    bool drawn = false;
    for (size_t i = 0; i < inARow.size; ++i) drawn = drawn || inARow.Bytes()[i] == 80;
    EXPECT_TRUE(drawn) << "the histogram shows bars";
}

// A view placed and fitted at once shows what a place and then a fit show,
// composed once: the document's changed flag is answered, and the refresh
// it leaves behind (for the panes) composes nothing again.
TEST_F(EditViewTest, PlacedFittedComposesOnceWhatAPlaceAndAFitShow)
{
    ASSERT_NE(doc.AddLayerFromImage(Solid16(1600, 1200, 9000, 30000, 52000), u"photo"), nullptr);
    doc.GetLayer(0)->image.At(800, 600)[2] = 0;
    CBVDoc other;
    ASSERT_TRUE(other.CopyFrom(doc));
    CSEditView plain;
    plain.Attach(nullptr, &other, 0);
    ASSERT_EQ(plain.Create(&h.parent, &h.window, 2, 2, Rect::FromSize(0, 0, 1, 600)), 1);
    h.parent.AddChild(&plain);
    plain.SetPosition(0, 0, 700, 600);
    plain.BestFit();

    doc.changed = 1;
    view.Attach(nullptr, &doc, 0);
    ASSERT_EQ(view.Create(&h.parent, &h.window, 1, 2, Rect::FromSize(0, 0, 1, 600)), 1);
    h.parent.AddChild(&view);
    view.PlaceFitted(0, 0, 700, 600);
    EXPECT_EQ(doc.changed, 0);
    EXPECT_EQ(view.zoom, plain.zoom);
    EXPECT_EQ(view.imageRect, plain.imageRect);
    EXPECT_EQ(view.sourceRect, plain.sourceRect);
    ASSERT_TRUE(view.composed.pixels && plain.composed.pixels);
    ASSERT_EQ(view.composed.size, plain.composed.size);
    EXPECT_EQ(std::memcmp(view.composed.pixels, plain.composed.pixels, view.composed.size), 0);
    // A pixel changed behind the view's back (no flag): the panes' refresh
    // leaves the composition as it was.
    PixelBuffer8 before;
    ASSERT_TRUE(before.CopyFrom(view.composed));
    {
        PixelBuffer16& image = doc.GetLayer(0)->image;
        std::memset(image.pixels, 0, image.size);
    }
    h.Pump();
    EXPECT_EQ(std::memcmp(view.composed.pixels, before.pixels, before.size), 0);
    // A change that raises the flag still recomposes.
    doc.changed = 1;
    h.Frame(h.parent);
    h.Pump();
    EXPECT_NE(std::memcmp(view.composed.pixels, before.pixels, before.size), 0);
    h.parent.RemoveChild(&plain);
    plain.Release(0);
}

TEST_F(EditViewTest, DrawingPostsARefreshForEveryEdit)
{
    ASSERT_NE(doc.AddLayerFromImage(Solid16(100, 80, 0, 0, 0), u"photo"), nullptr);
    Make(400, 300);
    view.BestFit();
    h.Frame(h.parent);
    // An edit only raises the flag; the next frame schedules the recomposition.
    doc.GetLayer(0)->image.At(50, 40)[2] = 65535;
    doc.changed = 1;
    h.Frame(h.parent);
    EXPECT_EQ(doc.changed, 0);
    h.Pump();
    EXPECT_EQ(view.composed.At(50, 40)[2], 255);
    // The view's back buffer shows the composed picture at the image rectangle.
    h.Frame(h.parent);
    const Rect r = view.imageRect;
    EXPECT_EQ(view.backBuffer.At(r.left + 50, r.top + 40)[2], 255);
    EXPECT_EQ(view.backBuffer.At(r.left + 51, r.top + 40)[2], 0);
}

TEST_F(EditViewTest, ThreadsRenderWhileTheViewZoomsAndTheDocumentChanges)
{
    ASSERT_NE(doc.AddLayerFromImage(Solid16(300, 200, 0, 30000, 0), u"photo"), nullptr);
    CBVLayer* top = doc.AddLayerFromImage(Solid16(100, 100, 60000, 0, 0, 40000), u"top");
    ASSERT_NE(top, nullptr);
    top->blendMode = 9;
    Make(300, 250);
    view.BestFit();
    std::atomic<bool> stop{false};
    std::thread render([&] {
        uint32_t tick = 1;
        while (!stop) {
            CriticalLock g(h.window.windowLock);
            h.parent.Render(tick += 400);
        }
    });
    for (int round = 0; round < 24; ++round) {
        view.OnToolbarButton(round % 3 ? CSEditView::kItemZoomIn : CSEditView::kItemZoomOut);
        view.SetScrollOrigin(round * 7, round * 3);
        {
            CriticalLock d(doc.lock);
            CriticalLock l(top->lock);
            top->x = round % 50;
            top->image.At(round % 100, 5)[1] = uint16_t(round * 1000);
            if (round % 4 == 0) {
                doc.selection.Create(300, 200);
                std::memset(doc.selection.pixels, 0, doc.selection.size);
                for (int y = 10; y < 40 + round; ++y) std::memset(doc.selection.Row(y) + 20, 200, 50);
            } else if (round % 4 == 2) {
                doc.selection.Free();
            }
        }
        doc.changed = 1;
        h.Pump();
        if (round % 8 == 0) view.SetPosition(0, 0, 300 - round, 250 - round);
    }
    stop = true;
    render.join();
    h.Pump();
    EXPECT_NE(view.composed.pixels, nullptr);
}

TEST(EditViewCompose, BandsOverThreadsGiveTheSamePixels)
{
    // Three layers in three modes, one offset and half transparent.
    CBVLayer base, multiply, soft;
    base.image = Solid16(300, 700, 20000, 40000, 60000);
    multiply.image = Solid16(200, 500, 50000, 30000, 10000, 40000);
    multiply.x = 37;
    multiply.y = 71;
    multiply.blendMode = kBlendMultiply;
    soft.image = Solid16(300, 700, 0, 0, 0);
    for (int y = 0; y < 700; ++y)
        for (int x = 0; x < 300; ++x) soft.image.At(x, y)[1] = uint16_t(x * 200 + y * 90);
    soft.blendMode = kBlendSoftLight;
    soft.opacity = 180;
    const std::vector<const CBVLayer*> layers = {&base, &multiply, &soft};
    for (const double zoom : {1.0, 2.0, 0.6}) {
        const int w = int(300 * zoom), hgt = int(700 * zoom);
        PixelBuffer16 one = Solid16(w, hgt, 1, 2, 3), many = Solid16(w, hgt, 4, 5, 6);
        CSEditView::ComposeLayers(one, layers, Rect(0, 0, 300, 700), zoom, 1);
        CSEditView::ComposeLayers(many, layers, Rect(0, 0, 300, 700), zoom, 5);
        EXPECT_EQ(std::memcmp(one.pixels, many.pixels, one.size), 0) << zoom;
        // The view's own way: chunks over the program's help threads.
        PixelBuffer16 helped = Solid16(w, hgt, 7, 8, 9);
        {
            RunningAlgorithmThread helpers;
            CSEditView::ComposeLayers(helped, layers, Rect(0, 0, 300, 700), zoom, 0);
        }
        EXPECT_EQ(std::memcmp(one.pixels, helped.pixels, one.size), 0) << zoom;
        EXPECT_NE(one.At(w / 2, hgt / 2)[0], 1) << zoom;
        // Without layers the bands leave the checkerboard.
        PixelBuffer16 board = Solid16(w, hgt, 0, 0, 0);
        CSEditView::ComposeLayers(board, {}, Rect(0, 0, 300, 700), zoom, 3);
        EXPECT_EQ(board.At(0, 0)[0], 61680) << zoom;
        EXPECT_EQ(board.At(8, 0)[0], 41120) << zoom;
        EXPECT_EQ(board.At(8, 8)[2], 61680) << zoom;
    }
}

TEST_F(EditViewTest, WheelZoomsAboutThePointUnderThePointerButNotOverTheToolBar)
{
    ASSERT_NE(doc.AddLayerFromImage(Solid16(2000, 1500, 0, 0, 0), u"photo"), nullptr);
    Make(810, 650);
    view.BestFit();
    const double fitted = view.zoom;
    // Over the tool bar: nothing.
    view.OnMouseWheel(100, 20, 120);
    EXPECT_EQ(view.zoom, fitted);
    // Over the image: one step in, the point under the pointer to the middle.
    const Rect shown = view.imageRect;
    // (A point whose neighbourhood fits inside the image at the next zoom.)
    const int px = shown.left + shown.Width() * 45 / 100, py = shown.top + shown.Height() * 55 / 100;
    const SPoint target = view.ViewToImage(true, px, py);
    view.OnMouseWheel(px, py, 120);
    EXPECT_EQ(view.zoom, CSEditView::NextZoomStep(fitted, true));
    EXPECT_NEAR(view.sourceRect.left + view.sourceRect.Width() / 2, target.x, 2);
    EXPECT_NEAR(view.sourceRect.top + view.sourceRect.Height() / 2, target.y, 2);
    view.OnMouseWheel(px, py, -120);
    EXPECT_EQ(view.zoom, CSEditView::NextZoomStep(CSEditView::NextZoomStep(fitted, true), false));
}

// Where an early picture of a photo is shown before its page exists: the
// rect best fit then gives the photo in a real view, for photos larger and
// smaller than the area, wide and tall, odd and even.
TEST_F(EditViewTest, TheFittedImageRectIsWhereBestFitShowsTheImage)
{
    struct Case {
        int imageW, imageH;
    } cases[] = {{2400, 1600}, {1600, 2400}, {3001, 1999}, {300, 200}, {1, 1}, {9000, 7}};
    Make(874, 671);
    for (const Case& c : cases) {
        doc.Clear();
        ASSERT_NE(doc.AddLayerFromImage(Solid16(c.imageW, c.imageH, 0, 0, 65535), u"photo"), nullptr);
        view.BestFit();
        EXPECT_EQ(CSEditView::FittedImageRect(874, 671, c.imageW, c.imageH, 1, CurrentEdition().EditViewFitMargin()),
                  view.imageRect)
            << c.imageW << "x" << c.imageH;
    }
    EXPECT_EQ(CSEditView::FittedImageRect(874, 671, 0, 10, 1, 10), Rect());
}
