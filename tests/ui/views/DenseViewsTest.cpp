// Lists, trees, the breadcrumb bar, the property list and the stacked panes
// at display scale 2 draw at device pixels: their skin images are the 2x
// skin files' own pixels on screen and their texts are rasterised at twice
// the size, while rows, cells and hit tests stay in units.  At scale 1 they
// make no dense images at all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/DenseTestSupport.h"
#include "ui/skin/CUIResource.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/views/CSPhotoList.h"
#include "ui/views/CSPropertyList.h"
#include "ui/views/CSTree.h"
#include "ui/views/CSTreeTag.h"
#include "ui/views/CSVerticalFrames.h"

namespace denseviewstest {

using dense::DenseWindow;
using dense::ReferenceText2x;
using dense::RgbDifferences;
using dense::SameImage;

namespace {

constexpr uint32_t kGround = 0xFF000000u;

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
    DenseWindow w(2, 1000, 800, kGround);
    ASSERT_EQ(w.Density(), 2);
    const PixelBuffer8 one = LoadSkin(u"folderthumb.png", 1, false), two = LoadSkin(u"folderthumb.png", 2, false);
    ASSERT_EQ(two.width, 2 * one.width);
    ASSERT_GT(DiffersFromEnlarged(two, one), 0);

    CSPhotoList list;
    list.animate = 0;
    ASSERT_EQ(w.Add(&list, Rect::FromSize(10, 20, 500, 400)), 1);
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
    // The picture is the 2x file itself, drawn at (5, 10) units in the cell
    // (at opacity 255, so within one level of the file's own colours).
    ASSERT_TRUE(SameImage(folder->scaled, two));
    const PixelBuffer8 shown = w.Screen(2 * (10 + 5), 2 * (20 + 10), two.width, two.height);
    int compared = 0, wrong = 0;
    for (int y = 0; y < two.height; ++y)
        for (int x = 0; x < two.width; ++x) {
            const uint8_t *f = two.At(x, y), *s = shown.At(x, y);
            if (f[3] != 255) continue;
            ++compared;
            for (int c = 0; c < 3; ++c) wrong += std::abs(f[c] - s[c]) > 1;
        }
    EXPECT_GT(compared, 1000);
    EXPECT_EQ(wrong, 0);
    // The label: 14 units at two pixels a unit.
    EXPECT_TRUE(SameImage(folder->label, ReferenceText2x(u"Holidays", 14)));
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

TEST(DenseViews, TreeTextsAndExpandButtonsAreDrawnAtDevicePixelsWhileRowsStayInUnits)
{
    DenseWindow w(2, 1000, 800, kGround);
    CTreeNode root;
    CTreeNode* a = Add(root, u"Alpha");
    Add(*a, u"inner");
    Add(root, u"Beta");
    CSTree tree;
    ASSERT_EQ(w.Add(&tree, Rect::FromSize(40, 30, 200, 120)), 1);
    tree.SetRoot(&root);
    // Hovered over the first row's button: drawn at full strength, and the
    // tree composed opaque.
    tree.hovered = 1;
    tree.opacity = 255;
    tree.hotButtonRow = 0;
    w.Frame();
    ASSERT_EQ(tree.density, 2);
    ASSERT_EQ(tree.RowCount(), 2);
    const PixelBuffer8 beta = ReferenceText2x(u"Beta");
    ASSERT_TRUE(SameImage(tree.NodeOfRow(1)->textImage, beta));
    // Units: the second row is 20 units down; the text starts after the
    // indent and the (unit) expand button area.
    const TreeRow row = tree.RowAt(1);
    EXPECT_EQ(tree.RowFromPoint(row.textX + 2, 25), 1);
    EXPECT_EQ(row.textX, 12 * row.depth + tree.expandedIcon->width + 4);
    // On screen: grey 235 through the coverage, at device pixels.
    const int x0 = 2 * (40 + row.textX), y0 = 2 * (30 + 20) + (40 - beta.height) / 2;
    const PixelBuffer8 shown = w.Screen(x0, y0, beta.width, beta.height);
    int inked = 0, wrong = 0;
    for (int y = 0; y < beta.height; ++y)
        for (int x = 0; x < beta.width; ++x) {
            const int cov = beta.At(x, y)[2];
            if (cov <= 1) continue;
            ++inked;
            wrong += shown.At(x, y)[1] != (cov * 235 >> 8);
        }
    EXPECT_GT(inked, 50);
    EXPECT_EQ(wrong, 0);
    // The collapsed button of "Alpha" is the 2x skin's own cell.
    const ImageList expand = dense::LoadSkinStrip2x(u"expand.png", 16);
    ASSERT_GT(DiffersFromEnlarged(*expand.Get(0), *UIResource().Painter().Shared(1).controlStrip.Get(CUIPainter::kCellCollapsed)), 0);
    int counted = 0;
    const PixelBuffer8 button = w.Screen(2 * (40 + 12), 2 * 30 + 4, 32, 32);
    EXPECT_EQ(RgbDifferences(button, *expand.Get(0), 0, 0, 255, &counted), 0);
    EXPECT_GT(counted, 10);
}

TEST(DenseViews, ThePropertyListsEditMarkIsThe2xSkinOnScreen)
{
    DenseWindow w(2, 1000, 800, kGround);
    CSPropertyList list;
    ASSERT_EQ(w.Add(&list, Rect::FromSize(0, 0, 300, 160)), 1);
    list.hovered = 1;
    list.opacity = 255;
    CTreeNode root;
    list.SetRoot(&root);
    ASSERT_EQ(list.AddPropText(1, u"Canon", u"Model", nullptr, false), 1);
    list.RebuildRows();
    CPropItem* item = list.ItemOfRow(0);
    ASSERT_NE(item, nullptr);
    item->editable = 1;
    w.Frame();
    const PixelBuffer8 two = dense::LoadSkin2x(u"propedit.png");
    ASSERT_TRUE(SameImage(list.denseEditMark, two));
    EXPECT_GT(DiffersFromEnlarged(two, dense::LoadSkin1x(u"propedit.png")), 0);
    int counted = 0;
    EXPECT_EQ(RgbDifferences(w.SpriteOnScreen(list), two, 600 - 64, (40 - two.height) / 2, 255, &counted), 0);
    EXPECT_GT(counted, 20);
    EXPECT_TRUE(SameImage(item->valueImage, ReferenceText2x(u"Canon")));
    EXPECT_TRUE(SameImage(item->textImage, ReferenceText2x(u"Model")));
    EXPECT_EQ(item->valueX, list.labelWidth + 1 + 16 + 12 * item->GetDepth() + 5) << "value places stay in units";
}

TEST(DenseViews, TheBreadcrumbsSegmentsAreMeasuredInUnitsAndDrawnAtTwiceTheSize)
{
    DenseWindow w(2, 1000, 800, kGround);
    CTreeNode root;
    root.SetText(u"Top");
    CTreeNode* leaf = Add(*Add(root, u"Middle"), u"Leaf");
    CSTreeTag tag;
    ASSERT_EQ(w.Add(&tag, Rect::FromSize(0, 100, 400, 24)), 1);
    tag.SetCurrentNode(leaf);
    tag.RebuildSegments();
    w.Frame();
    ASSERT_EQ(tag.segments.size(), 3u);
    const TagSegment& s = tag.segments[0];
    PixelBuffer8 unit;
    ASSERT_EQ(UIResource().Painter().RenderText(u"Leaf", unit), 1);
    const PixelBuffer8 twice = ReferenceText2x(u"Leaf");
    EXPECT_EQ(s.width, unit.width + CSTreeTag::kSegmentPad);
    ASSERT_TRUE(SameImage(s.denseText, twice));
    EXPECT_EQ(tag.SegmentFromPoint(s.x + 3, 10), 0);
    // Grey = coverage / 2 at rest, each text pixel at its device pixel.
    const int textX = s.x + (s.width - CSTreeTag::kSegmentPad - unit.width) / 2;
    const PixelBuffer8 shown = w.Screen(2 * textX, 2 * 100 + 2 * ((24 - 14) / 2), twice.width, twice.height);
    int inked = 0, wrong = 0;
    for (int y = 0; y < twice.height; ++y)
        for (int x = 0; x < twice.width; ++x) {
            const int cov = twice.At(x, y)[2];
            if (cov == 0) continue;
            ++inked;
            wrong += shown.At(x, y)[0] != cov / 2;
        }
    EXPECT_GT(inked, 50);
    EXPECT_EQ(wrong, 0);
}

TEST(DenseViews, StackedPanesShowThe2xBackgroundAndCaptionsAtTwiceTheSize)
{
    DenseWindow w(2, 1000, 800, kGround);
    CSVerticalFrames frame;
    ASSERT_EQ(w.Add(&frame, Rect::FromSize(0, 0, 300, 500)), 1);
    CSTabPage page(u"Layers");
    ASSERT_EQ(frame.AddPane(&page, 1, 120), 0);
    w.Frame();
    const PixelBuffer8 two = dense::LoadSkin2x(u"roundframe.png");
    EXPECT_GT(DiffersFromEnlarged(two, dense::LoadSkin1x(u"roundframe.png")), 0);
    // The top-left corner left of the headers (8 units in) is the 2x file's
    // own corner.
    PixelBuffer8 corner;
    ASSERT_TRUE(corner.Create(16, 40));
    for (int y = 0; y < 40; ++y) std::memcpy(corner.Row(y), two.Row(y), 16 * 4);
    int counted = 0;
    EXPECT_EQ(RgbDifferences(w.SpriteOnScreen(frame), corner, 0, 0, 255, &counted), 0);
    EXPECT_GT(counted, 100);
    // The page keeps its unit caption; the header shows one at twice the size.
    const PixelBuffer8 twice = ReferenceText2x(u"Layers");
    ASSERT_EQ(frame.panes[0].denseCaption.width, twice.width);
    ASSERT_EQ(frame.panes[0].denseCaption.height, twice.height);
    EXPECT_EQ(page.captionImage.height * 2, twice.height);
    EXPECT_EQ(page.GetRect(), Rect::FromSize(8, 28, 284, 120)) << "panes are placed in units";
    frame.RemoveChild(&page);
}

TEST(DenseViews, AtScalesOneAndOneAndAHalfNothingDenseIsMade)
{
    for (double scale : {1.0, 1.5}) {
        ThumbnailLoaderStop stop;
        DenseWindow w(scale);
        ASSERT_EQ(w.Density(), 1);
        CSPhotoList list;
        CSTree tree;
        CSPropertyList props;
        CSVerticalFrames frame;
        CSTreeTag tag;
        ASSERT_EQ(w.Add(&list, Rect::FromSize(0, 0, 300, 200)), 1);
        ASSERT_EQ(w.Add(&tree, Rect::FromSize(0, 0, 200, 100)), 1);
        ASSERT_EQ(w.Add(&props, Rect::FromSize(0, 0, 200, 100)), 1);
        ASSERT_EQ(w.Add(&frame, Rect::FromSize(0, 0, 200, 300)), 1);
        ASSERT_EQ(w.Add(&tag, Rect::FromSize(0, 0, 200, 24)), 1);
        for (CSprite* s : std::initializer_list<CSprite*>{&list, &tree, &props, &frame, &tag}) {
            EXPECT_EQ(s->density, 1);
            EXPECT_EQ(s->backBuffer.width, s->Width());
        }
        EXPECT_EQ(list.denseFolderPlaceholder.pixels, nullptr);
        EXPECT_EQ(list.denseTypeBadges.Count(), 0);
        EXPECT_EQ(props.denseEditMark.pixels, nullptr);
    }
}

}  // namespace denseviewstest
