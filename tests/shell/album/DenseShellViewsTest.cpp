// The album's lists and trees at display scale 2 draw at device pixels: the
// camera corner, the check marks and the badge digits are the 2x skins' own
// pixels on screen, and a row icon whose strip has a 2x twin shows the twin.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/album/CSAlbumPhotoList.h"
#include "shell/album/CSFolderTree.h"
#include "ui/DenseTestSupport.h"
#include "ui/views/CHelpLoaderThread.h"

using dense::DenseWindow;
using dense::RgbDifferences;
using dense::SameImage;

namespace {

constexpr uint32_t kGround = 0xFF000000u;

CTreeNode* Add(CTreeNode& parent, std::u16string_view text)
{
    CTreeNode* node = parent.AddChild(new CTreeNode);
    node->SetText(text);
    return node;
}

PixelBuffer8 Solid(int w, int h, uint8_t grey)
{
    PixelBuffer8 p;
    EXPECT_TRUE(p.Create(w, h));
    std::memset(p.pixels, grey, p.size);
    for (size_t i = 0; i < p.count; ++i) p.pixels[4 * i + 3] = 255;
    return p;
}

}  // namespace

TEST(DenseShellViews, TheAlbumListsCameraCornerIsThe2xSkinOnScreen)
{
    DenseWindow w(2, 1000, 800, kGround);
    CSAlbumPhotoList list;
    ASSERT_EQ(w.Add(&list, Rect::FromSize(20, 10, 400, 300)), 1);
    w.Frame();
    PixelBuffer8 two;
    ASSERT_TRUE(two.LoadFile(UIResource().Painter().GetSkinPath(u"camera.png", 2)));
    ASSERT_EQ(two.width, 2 * list.cameraImage.width);
    ASSERT_TRUE(SameImage(list.denseCameraImage, two));
    // A see-through mark blended over the list's black: each channel is the
    // file's weighted by its alpha, pixel for pixel.
    PixelBuffer8 expected;
    ASSERT_TRUE(expected.CopyFrom(two));
    int marked = 0;
    for (size_t i = 0; i < expected.count; ++i) {
        uint8_t* p = expected.pixels + 4 * i;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[3] * p[c] + 127) / 255);
        marked += p[3] > 0 && (p[0] | p[1] | p[2]) != 0;
        p[3] = 255;
    }
    EXPECT_GT(marked, 100);
    EXPECT_EQ(RgbDifferences(w.SpriteOnScreen(list), expected, 800 - two.width, 600 - two.height), 0);
    w.Remove(&list);
    FirstThumbnailLoader().Stop();
    SecondThumbnailLoader().Stop();
}

TEST(DenseShellViews, TheCheckFolderTreesMarksAreThe2xCells)
{
    DenseWindow w(2, 1000, 800, kGround);
    CTreeNode root;
    Add(root, u"one");
    Add(root, u"two");
    CSCheckFolderTree tree;
    ASSERT_EQ(w.Add(&tree, Rect::FromSize(30, 40, 200, 100)), 1);
    tree.hovered = 1;
    tree.opacity = 255;
    tree.SetRoot(&root);
    {
        CriticalLock g(tree.lock);
        tree.checks.assign(tree.rows.size(), 0);
    }
    w.Frame();
    // Unchecked rows show cell 0 after the indent (12 units) and the empty
    // button area (16 units), at the top of the 20-unit row.
    const ImageList cells = dense::LoadSkinStrip2x(u"checkbox.png", 20);
    const PixelBuffer8* off = cells.Get(0);
    ASSERT_NE(off, nullptr);
    const PixelBuffer8 shown = w.SpriteOnScreen(tree);
    int counted = 0;
    EXPECT_EQ(RgbDifferences(shown, *off, 2 * 28, 2 * (20 + (20 - 20) / 2), 255, &counted), 0);
    EXPECT_GT(counted, 100);
    EXPECT_EQ(tree.RowAt(1).textX, 28 + tree.checkIcons.Get(0)->width + 1 + 4) << "rows stay in units";
}

TEST(DenseShellViews, FolderTreeIconsTakeTheirTwinsAndBadgeDigitsThe2xStrip)
{
    DenseWindow w(2, 1000, 800, kGround);
    // Row 0's icon comes from a strip with a registered twin; row 1's has
    // none and is enlarged, with a badge of 5 photos over it.
    ImageList unit, twin;
    ASSERT_EQ(unit.AppendCopy(Solid(16, 16, 200)), 1);
    PixelBuffer8 pattern = Solid(32, 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) pattern.At(x, y)[1] = uint8_t((x + y) % 2 ? 250 : 10);
    ASSERT_EQ(twin.AppendCopy(pattern), 1);
    PixelBuffer8 white = Solid(16, 16, 255);
    CTreeNode root;
    Add(root, u"shared")->icon = unit.Get(0);
    Add(root, u"plain")->icon = &white;
    CSFolderTree tree;
    ASSERT_EQ(w.Add(&tree, Rect::FromSize(0, 0, 200, 100)), 1);
    tree.AddDenseIconStrip(&unit, &twin);
    tree.hovered = 1;
    tree.opacity = 255;
    tree.SetRoot(&root);
    {
        CriticalLock g(tree.lock);
        tree.badges = {0, 5};
    }
    w.Frame();
    const PixelBuffer8 shown = w.SpriteOnScreen(tree);
    // Icons at 28 units (indent and button area), centred in the row.
    EXPECT_EQ(RgbDifferences(shown, pattern, 2 * 28, 2 * 2), 0);
    // The badge: black through the 2x digit's coverage, at (28 + 6, 20 + 7) units.
    const ImageList digits = dense::LoadSkinStrip2x(u"smalldigi.png", 5);
    const PixelBuffer8* five = digits.Get(5);
    ASSERT_NE(five, nullptr);
    ASSERT_TRUE(SameImage(*UIResource().Painter().Shared(2).smallDigitStrip.Get(5), *five));
    int inked = 0, wrong = 0;
    for (int y = 0; y < five->height; ++y)
        for (int x = 0; x < five->width; ++x) {
            const int cov = five->At(x, y)[2];
            if (cov != 0 && cov != 255) continue;
            inked += cov == 255;
            wrong += shown.At(2 * 34 + x, 2 * 27 + y)[1] != (cov ? 0 : 255);
        }
    EXPECT_GT(inked, 5);
    EXPECT_EQ(wrong, 0);
}
