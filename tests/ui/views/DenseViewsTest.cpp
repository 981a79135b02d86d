// Lists, trees, the breadcrumb bar, the property list and the stacked panes
// at display scale 2 draw at device pixels: their skin images are the 2x
// skin files' own pixels on screen and their texts are rasterised at twice
// the size, while rows, cells and hit tests stay in units.  At scale 1 they
// make no dense images at all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/FakeWindowBackend.h"
#include "ui/skin/CUIResource.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/views/CSPhotoList.h"
#include "ui/views/CSPropertyList.h"
#include "ui/views/CSTree.h"
#include "ui/views/CSTreeTag.h"
#include "ui/views/CSVerticalFrames.h"
#include "ui/window/CFrame.h"
#include "ui/window/CRenderWindow.h"

namespace {

// A window composing at `dpi`: 192 gives display scale 2.
struct DenseWindow {
    explicit DenseWindow(double dpi = 192) : backend(1000, 800, dpi), window(&backend)
    {
        EXPECT_EQ(window.OnCreate(), 1);
        EXPECT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        window.FrameLayer()->Show(false);
        if (!UIResource().Painter().buttonImage.pixels) {
            EXPECT_EQ(UIResource().Painter().LoadSkinImages(), 1);
        }
    }
    ~DenseWindow()
    {
        for (CSprite* l : layers) window.RemoveLayer(l);
        Frame();
        window.OnDestroy();
    }
    // Creates a sprite as a top-level layer at a rect in units.
    void Add(CSprite& s, const Rect& r)
    {
        ASSERT_EQ(s.Create(nullptr, &window, 3, 5, r), 1);
        window.AddLayer(&s);
        layers.push_back(&s);
    }
    void Frame()
    {
        window.RenderFrame(backend.NowMs());
        backend.Advance(50);
    }
    // The screen's B, G, R at a device pixel.
    void Screen(int x, int y, uint8_t out[3]) const
    {
        const uint32_t p = backend.ScreenPixel(x, y);
        out[0] = uint8_t(p);
        out[1] = uint8_t(p >> 8);
        out[2] = uint8_t(p >> 16);
    }
    FakeWindowBackend backend;
    CRenderWindow window;
    std::vector<CSprite*> layers;
};

PixelBuffer8 LoadSkin(const char16_t* name, int set, bool basic)
{
    const CUIPainter& painter = UIResource().Painter();
    PixelBuffer8 p;
    EXPECT_TRUE(p.LoadFile(basic ? painter.GetBasicPath(name, set) : painter.GetSkinPath(name, set))) << set;
    return p;
}

// The 2x file is no mere enlargement of the 1x one: drawing it shows.
int DiffersFromEnlarged(const PixelBuffer8& two, const PixelBuffer8& one)
{
    int n = 0;
    for (int y = 0; y < two.height; ++y)
        for (int x = 0; x < two.width; ++x) {
            const uint8_t* a = two.At(x, y);
            const uint8_t* b = one.At(x / 2, y / 2);
            for (int c = 0; c < 4; ++c) n += std::abs(a[c] - b[c]) > 8;
        }
    return n;
}

// Opaque pixels of `image` that the screen at device (x0, y0) shows
// otherwise than within `tolerance`, and how many were compared.
std::pair<int, int> ScreenMismatches(const DenseWindow& w, const PixelBuffer8& image, int x0, int y0,
                                     int tolerance = 0)
{
    int wrong = 0, compared = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* s = image.At(x, y);
            if (s[3] != 255) continue;
            ++compared;
            uint8_t shown[3];
            w.Screen(x0 + x, y0 + y, shown);
            for (int c = 0; c < 3; ++c)
                if (std::abs(shown[c] - s[c]) > tolerance) {
                    ++wrong;
                    break;
                }
        }
    return {wrong, compared};
}

bool SameImage(const PixelBuffer8& a, const PixelBuffer8& b)
{
    return a.width == b.width && a.height == b.height && a.pixels && b.pixels &&
           std::memcmp(a.pixels, b.pixels, a.size) == 0;
}

PixelBuffer8 Rendered(std::u16string_view text, int size)
{
    PixelBuffer8 out;
    EXPECT_EQ(UIResource().Painter().RenderText(text, out, {}, size), 1);
    return out;
}

CTreeNode* Add(CTreeNode& parent, std::u16string_view text)
{
    CTreeNode* node = parent.AddChild(new CTreeNode);
    node->SetText(text);
    return node;
}

struct ThumbnailLoaderStop {
    ~ThumbnailLoaderStop()
    {
        FirstThumbnailLoader().Stop();
        SecondThumbnailLoader().Stop();
    }
};

}  // namespace

TEST(DenseViews, APhotoListShowsThePlaceholderOfThe2xSkinAndLabelsAtTwiceTheSize)
{
    ThumbnailLoaderStop stop;
    DenseWindow w;
    ASSERT_EQ(w.window.ComposeDensity(), 2);
    const PixelBuffer8 one = LoadSkin(u"folderthumb.png", 1, false), two = LoadSkin(u"folderthumb.png", 2, false);
    ASSERT_EQ(two.width, 2 * one.width);
    ASSERT_GT(DiffersFromEnlarged(two, one), 0);

    CSPhotoList list;
    list.animate = 0;
    w.Add(list, Rect::FromSize(10, 20, 500, 400));
    EXPECT_EQ(list.density, 2);
    EXPECT_EQ(list.backBuffer.width, 1000);
    CPhotoItem* folder = list.AddPhoto(kPhotoItemFolder, u"/p/Holidays");
    ASSERT_NE(folder, nullptr);
    folder->requested = 1;  // no thumbnail is asked for
    list.SetViewMode(kListViewLarge);  // 200-unit pictures: the placeholder at its own size
    list.LayoutItems(true);
    list.SelectItem(0, kSelectOnly);
    w.Frame();

    // The cell and the hit test stay in units.
    EXPECT_EQ(list.itemWidth, 210);
    EXPECT_EQ(list.ItemFromPoint(100, 100), 0);
    EXPECT_EQ(list.ItemFromPoint(300, 100), -1);
    // The picture is the 2x file itself, drawn at (5, 10) units in the cell.
    ASSERT_TRUE(SameImage(folder->scaled, two));
    const auto [wrong, compared] = ScreenMismatches(w, two, 2 * (10 + 5), 2 * (20 + 10), 1);
    EXPECT_GT(compared, 1000);
    EXPECT_EQ(wrong, 0);
    // The label: 14 units at two pixels a unit.
    EXPECT_TRUE(SameImage(folder->label, Rendered(u"Holidays", 28)));
}

TEST(DenseViews, ThumbnailsComeFromThePicturesOwnPixels)
{
    // A 200 x 200 thumbnail in a 100-unit cell: at two pixels a unit every
    // one of its pixels is shown, framed a unit wide.
    PixelBuffer8 icon;
    ASSERT_TRUE(icon.Create(200, 200));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            uint8_t* p = icon.At(x, y);
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t((x ^ y) & 1 ? 255 : 0);
            p[3] = 255;
        }
    CListItem item;
    ASSERT_EQ(item.icon.CopyFrom(icon), 1);
    const PixelBuffer8* dense = item.GetScaledImage(100, true, 2);
    ASSERT_NE(dense, nullptr);
    ASSERT_EQ(dense->width, 200);
    int inner = 0;
    for (int y = 2; y < 198; ++y)
        for (int x = 2; x < 198; ++x) inner += std::memcmp(dense->At(x, y), icon.At(x, y), 4) != 0;
    EXPECT_EQ(inner, 0) << "the thumbnail's own pixels, not a 100-pixel one enlarged";
    // The pale frame is two pixels (a unit) wide.
    EXPECT_EQ(dense->At(1, 50)[2], (3 * icon.At(1, 50)[2] + 256) >> 2);
    EXPECT_EQ(dense->At(50, 198)[2], (3 * icon.At(50, 198)[2] + 256) >> 2);
    // A small picture is never enlarged in units: at density 2 it is each
    // pixel doubled.
    CListItem small;
    ASSERT_TRUE(small.icon.Create(30, 20));
    std::memset(small.icon.pixels, 90, small.icon.size);
    const PixelBuffer8* doubled = small.GetScaledImage(100, true, 2);
    ASSERT_NE(doubled, nullptr);
    EXPECT_EQ(doubled->width, 60);
    EXPECT_EQ(doubled->height, 40);
    // At density 1 the picture is the unit one, as it always was.
    const PixelBuffer8* unit = item.GetScaledImage(100, true, 1);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->width, 100);
}

TEST(DenseViews, TreeTextsAreRasterisedAtTwiceTheSizeAndTheRowsStayInUnits)
{
    DenseWindow w;
    CTreeNode root;
    CTreeNode* a = Add(root, u"Alpha");
    Add(*a, u"inner");
    Add(root, u"Beta");
    CSTree tree;
    tree.idleOpacity = tree.hoverOpacity = 255;
    w.Add(tree, Rect::FromSize(40, 30, 200, 120));
    tree.SetRoot(&root);
    w.Frame();
    ASSERT_EQ(tree.density, 2);
    ASSERT_EQ(tree.RowCount(), 2);
    const PixelBuffer8 beta = Rendered(u"Beta", 28);
    ASSERT_TRUE(SameImage(tree.NodeOfRow(1)->textImage, beta));
    // Units: the second row is 20 units down; the text starts after the
    // (unit) expand button area.
    const TreeRow row = tree.RowAt(1);
    EXPECT_EQ(tree.RowFromPoint(row.textX + 2, 25), 1);
    EXPECT_EQ(row.textX, 12 * row.depth + tree.expandedIcon->width + 4);
    // On screen: grey 235 through the coverage, at device pixels.
    const int x0 = 2 * (40 + row.textX), y0 = 2 * (30 + 20) + (40 - beta.height) / 2;
    int inked = 0, wrong = 0;
    for (int y = 0; y < beta.height; ++y)
        for (int x = 0; x < beta.width; ++x) {
            const int cov = beta.At(x, y)[2];
            if (cov <= 1) continue;
            ++inked;
            uint8_t shown[3];
            w.Screen(x0 + x, y0 + y, shown);
            wrong += shown[1] != (cov * 235 >> 8);
        }
    EXPECT_GT(inked, 50);
    EXPECT_EQ(wrong, 0);
    // The expand buttons are the 2x skin's.
    const PixelBuffer8 two = LoadSkin(u"expand.png", 2, true), one = LoadSkin(u"expand.png", 1, true);
    ASSERT_EQ(tree.denseExpandIcons.Count(), 2);
    EXPECT_GT(DiffersFromEnlarged(two, one), 0);
    const PixelBuffer8* collapsed = tree.denseExpandIcons.Get(0);
    ASSERT_EQ(collapsed->width, 32);
    int differ = 0;
    for (int y = 0; y < 32; ++y) differ += std::memcmp(collapsed->Row(y), two.Row(y), 32 * 4) != 0;
    EXPECT_EQ(differ, 0);
}

TEST(DenseViews, ThePropertyListsEditMarkIsThe2xSkinOnScreen)
{
    DenseWindow w;
    CSPropertyList list;
    list.idleOpacity = list.hoverOpacity = 255;
    w.Add(list, Rect::FromSize(0, 0, 300, 160));
    CTreeNode root;
    list.SetRoot(&root);
    ASSERT_EQ(list.AddPropText(1, u"Canon", u"Model", nullptr, false), 1);
    list.RebuildRows();
    CPropItem* item = list.ItemOfRow(0);
    ASSERT_NE(item, nullptr);
    item->editable = 1;
    list.wholeDirty = 1;
    w.Frame();
    const PixelBuffer8 two = LoadSkin(u"propedit.png", 2, true);
    ASSERT_TRUE(SameImage(list.denseEditMark, two));
    EXPECT_GT(DiffersFromEnlarged(two, LoadSkin(u"propedit.png", 1, true)), 0);
    const auto [wrong, compared] = ScreenMismatches(w, two, 600 - 64, (40 - two.height) / 2);
    EXPECT_GT(compared, 20);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(SameImage(item->valueImage, Rendered(u"Canon", 28)));
    EXPECT_TRUE(SameImage(item->textImage, Rendered(u"Model", 28)));
    EXPECT_EQ(item->valueX, list.labelWidth + 1 + 16 + 12 * item->GetDepth() + 5) << "value places stay in units";
}

TEST(DenseViews, TheBreadcrumbsSegmentsAreMeasuredInUnitsAndDrawnAtTwiceTheSize)
{
    DenseWindow w;
    CTreeNode root;
    root.SetText(u"Top");
    CTreeNode* leaf = Add(*Add(root, u"Middle"), u"Leaf");
    CSTreeTag tag;
    w.Add(tag, Rect::FromSize(0, 100, 400, 24));
    tag.SetCurrentNode(leaf);
    tag.RebuildSegments();
    w.Frame();
    ASSERT_EQ(tag.segments.size(), 3u);
    const TagSegment& s = tag.segments[0];
    const PixelBuffer8 unit = Rendered(u"Leaf", 14), twice = Rendered(u"Leaf", 28);
    EXPECT_EQ(s.width, unit.width + CSTreeTag::kSegmentPad);
    ASSERT_TRUE(SameImage(s.denseText, twice));
    EXPECT_EQ(tag.SegmentFromPoint(s.x + 3, 10), 0);
    // Grey = coverage / 2 at rest, each text pixel at its device pixel.
    const int textX = s.x + (s.width - CSTreeTag::kSegmentPad - unit.width) / 2;
    const int x0 = 2 * textX, y0 = 2 * 100 + 2 * ((24 - 14) / 2);
    int inked = 0, wrong = 0;
    for (int y = 0; y < twice.height; ++y)
        for (int x = 0; x < twice.width; ++x) {
            const int cov = twice.At(x, y)[2];
            if (cov == 0) continue;
            ++inked;
            uint8_t shown[3];
            w.Screen(x0 + x, y0 + y, shown);
            wrong += shown[0] != cov / 2;
        }
    EXPECT_GT(inked, 50);
    EXPECT_EQ(wrong, 0);
}

TEST(DenseViews, StackedPanesShowThe2xBackgroundAndCaptionsAtTwiceTheSize)
{
    DenseWindow w;
    CSVerticalFrames frame;
    w.Add(frame, Rect::FromSize(0, 0, 300, 500));
    CSTabPage page(u"Layers");
    ASSERT_EQ(frame.AddPane(&page, 1, 120), 0);
    w.Frame();
    const PixelBuffer8 two = LoadSkin(u"roundframe.png", 2, true);
    ASSERT_TRUE(SameImage(frame.denseRoundFrame, two));
    EXPECT_GT(DiffersFromEnlarged(two, LoadSkin(u"roundframe.png", 1, true)), 0);
    // The top-left corner left of the headers (8 units in) is the 2x file's
    // own corner.
    PixelBuffer8 corner;
    ASSERT_TRUE(corner.Create(16, 40));
    for (int y = 0; y < 40; ++y) std::memcpy(corner.Row(y), two.Row(y), 16 * 4);
    const auto [wrong, compared] = ScreenMismatches(w, corner, 0, 0);
    EXPECT_GT(compared, 100);
    EXPECT_EQ(wrong, 0);
    // The page keeps its unit caption; the header shows one at twice the size.
    const PixelBuffer8 twice = Rendered(u"Layers", 28);
    ASSERT_EQ(frame.panes[0].denseCaption.width, twice.width);
    ASSERT_EQ(frame.panes[0].denseCaption.height, twice.height);
    EXPECT_EQ(page.captionImage.height, Rendered(u"Layers", 14).height);
    EXPECT_EQ(page.GetRect(), Rect::FromSize(8, 28, 284, 120)) << "panes are placed in units";
    frame.RemoveChild(&page);
}

TEST(DenseViews, AtScaleOneNothingDenseIsMade)
{
    ThumbnailLoaderStop stop;
    DenseWindow w(96);
    ASSERT_EQ(w.window.ComposeDensity(), 1);
    CSPhotoList list;
    CSTree tree;
    CSPropertyList props;
    CSVerticalFrames frame;
    CSTreeTag tag;
    w.Add(list, Rect::FromSize(0, 0, 300, 200));
    w.Add(tree, Rect::FromSize(0, 0, 200, 100));
    w.Add(props, Rect::FromSize(0, 0, 200, 100));
    w.Add(frame, Rect::FromSize(0, 0, 200, 300));
    w.Add(tag, Rect::FromSize(0, 0, 200, 24));
    for (CSprite* s : std::initializer_list<CSprite*>{&list, &tree, &props, &frame, &tag}) {
        EXPECT_EQ(s->density, 1);
        EXPECT_EQ(s->backBuffer.width, s->Width());
    }
    EXPECT_EQ(list.denseFolderPlaceholder.pixels, nullptr);
    EXPECT_EQ(list.denseTypeBadges.Count(), 0);
    EXPECT_EQ(tree.denseExpandIcons.Count(), 0);
    EXPECT_EQ(props.denseEditMark.pixels, nullptr);
    EXPECT_EQ(frame.denseRoundFrame.pixels, nullptr);
}
