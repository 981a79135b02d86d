// The shared skin images of both densities, and a control's own images at
// the density it draws at: the 2x file, else the 1x image enlarged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "ui/DenseTestSupport.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/skin/DrawPrimitives.h"

namespace {

namespace fs = std::filesystem;
using dense::SameImage;

// Ends in a slash so that relative names can be appended directly.
const std::string kAppData = std::string(BV_APP_DATA_DIR) + "/";

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed load is
// reported with its path and the test goes on with the image as it is.
PixelBuffer8 Load(const std::string& path)
{
    PixelBuffer8 img;
    EXPECT_EQ(img.LoadFile(FromUtf8(path)), 1) << path;
    return img;
}

// The factor is fixed at 2, so the result can be compared only with images of density 2.
PixelBuffer8 Enlarged(const PixelBuffer8& src)
{
    PixelBuffer8 out;
    EXPECT_TRUE(EnlargeImage(src, 2, out));
    return out;
}

// The frame width is in pixels of the file, not in units: callers multiply it by the density for a
// 2x file.
ImageList Strip(const std::string& path, int frameWidth)
{
    ImageList list;
    EXPECT_EQ(list.LoadStrip(FromUtf8(path), frameWidth), 1) << path;
    return list;
}

// The whole images of a set, by file name.
struct Whole {
    const char* name;
    // A pointer to member lets one table serve the sets of both densities; it is read as
    // set.*(member).
    PixelBuffer8 CUIPainter::SkinSet::*member;
};
constexpr Whole kWhole[] = {
    {"frame.png", &CUIPainter::SkinSet::frameImage},
    {"btn.png", &CUIPainter::SkinSet::buttonImage},
    {"roundframe.png", &CUIPainter::SkinSet::roundFrameImage},
    {"tabtitlebk.png", &CUIPainter::SkinSet::tabTitleImage},
    {"scrollbar.png", &CUIPainter::SkinSet::scrollBarImage},
};

// Every image and cell of `set` is that of the files in `folder` cut at
// `density` times the frame widths in units; `enlargedFrom` names files
// (whole or strip) expected as the 1x image enlarged instead.
void ExpectSetOfFiles(const CUIPainter::SkinSet& set, const std::string& folder, int density,
                      const std::vector<std::string>& enlargedFrom = {})
{
    auto enlarged = [&](const std::string& name) {
        return std::find(enlargedFrom.begin(), enlargedFrom.end(), name) != enlargedFrom.end();
    };
    for (const Whole& w : kWhole) {
        // An image expected as enlarged is built from the 1x file in the basic folder, whatever
        // folder is being compared.
        const PixelBuffer8 want =
            enlarged(w.name) ? Enlarged(Load(kAppData + "basic/" + w.name)) : Load(folder + w.name);
        EXPECT_TRUE(SameImage(set.*(w.member), want)) << w.name;
    }
    // Compares the cells of one file with a run of cells in the list that starts at `first`, since
    // the control strip holds the cells of several files one after another. An enlarged strip is
    // cut at the 1x width first and then enlarged cell by cell.
    auto strip = [&](const ImageList& list, int first, const std::string& name, int frameWidth) {
        const ImageList want = enlarged(name) ? Strip(kAppData + "basic/" + name, frameWidth)
                                              : Strip(folder + name, frameWidth * density);
        for (int i = 0; i < want.Count(); ++i) {
            ASSERT_NE(list.Get(first + i), nullptr) << name;
            const PixelBuffer8& cell = *list.Get(first + i);
            EXPECT_TRUE(enlarged(name) ? SameImage(cell, Enlarged(*want.Get(i))) : SameImage(cell, *want.Get(i)))
                << name << " " << i;
            // For digi.png, 20 units wide, this is 20 pixels at density 1 and 40 at density 2.
            EXPECT_EQ(cell.width, frameWidth * density) << name;
        }
    };
    strip(set.digitStrip, 0, "digi.png", 20);
    strip(set.smallDigitStrip, 0, "smalldigi.png", 5);
    EXPECT_EQ(set.digitStrip.Count(), 11);
    int cells = 0;
    // Adding up the frames of the parts and comparing the sum with the list's count shows cells
    // that belong to no part.
    for (const auto& part : CUIPainter::kControlStrip) {
        strip(set.controlStrip, part.firstCell, ToUtf8(part.name), part.frameWidth);
        cells += part.frames;
    }
    EXPECT_EQ(set.controlStrip.Count(), cells);
}

TEST(DenseSkinSet, BothDensitiesAreLoadedBesideEachOtherFromTheirFiles)
{
    CUIResource res;
    res.SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
    CUIPainter& p = res.Painter();
    ASSERT_EQ(p.LoadSkinImages(), 1);
    // The painter's own members are the set of one pixel a unit.
    EXPECT_EQ(&p.Shared(1), static_cast<const CUIPainter::SkinSet*>(&p));
    // Densities outside 1 and 2 get the nearer set. The addresses are compared, so it must be the
    // same object and not an equal copy.
    EXPECT_EQ(&p.Shared(0), &p.Shared(1));
    EXPECT_EQ(&p.Shared(3), &p.Shared(2));
    EXPECT_EQ(p.frameImage.width, 100);
    ExpectSetOfFiles(p.Shared(1), kAppData + "basic/", 1);
    ExpectSetOfFiles(p.Shared(2), kAppData + "basic/2x/", 2);

    // With the high-density set selected its images are the members, and
    // the set of one pixel a unit is still at hand.
    ASSERT_EQ(res.SelectSkinSet(2.0), 2);
    // The painter itself was the set of density 1 until now and is the set of density 2 from here
    // on. A reference kept from Shared before SelectSkinSet may therefore show the other density
    // afterwards; ask again after a switch.
    EXPECT_EQ(&p.Shared(2), static_cast<const CUIPainter::SkinSet*>(&p));
    ExpectSetOfFiles(p.Shared(1), kAppData + "basic/", 1);
    ExpectSetOfFiles(p.Shared(2), kAppData + "basic/2x/", 2);
    ASSERT_EQ(res.SelectSkinSet(1.0), 1);
    // Switching back must return the 2x images to their own set undamaged.
    ExpectSetOfFiles(p.Shared(2), kAppData + "basic/2x/", 2);
    p.FreeSkinImages();
    // Freeing has to reach the set that is not selected as well.
    EXPECT_FALSE(p.Shared(2).frameImage.HasPixels());
    EXPECT_EQ(p.Shared(2).controlStrip.Count(), 0);
}

TEST(DenseSkinSet, AMissing2xFileIsTheImageOfOnePixelAUnitEnlarged)
{
    testsupport::ScopedTempDir dir;
    fs::create_directories(dir.Path() + "/basic/2x");
    for (const auto& entry : fs::directory_iterator(kAppData + "basic")) {
        // This also skips the 2x folder, which is an entry of the basic folder and no image.
        if (entry.path().extension() != ".png") continue;
        const std::string name = entry.path().filename().string();
        fs::copy_file(entry.path(), dir.Path() + "/basic/" + name);
        // Three 2x files are left out, among them a whole image and a digit strip, so both ways of
        // enlarging are covered while the other files still load from 2x.
        if (name != "btn.png" && name != "checkbox.png" && name != "digi.png")
            fs::copy_file(kAppData + "basic/2x/" + name, dir.Path() + "/basic/2x/" + name);
    }
    CUIResource res;
    res.SetProgramFolder(FromUtf8(dir.Path()));
    ASSERT_EQ(res.Painter().LoadSkinImages(), 1);
    ExpectSetOfFiles(res.Painter().Shared(2), kAppData + "basic/2x/", 2, {"btn.png", "checkbox.png", "digi.png"});
    // Filling the gaps in the 2x set must leave the 1x set as it is.
    ExpectSetOfFiles(res.Painter().Shared(1), kAppData + "basic/", 1);
}

TEST(DenseSkinSet, AControlImageComesFromTheSetOfItsDensity)
{
    testsupport::ScopedTempDir dir;
    const std::string root = dir.Path() + "/";
    for (const char* sub : {"basic", "basic/2x", "skin", "skin/2x"}) fs::create_directories(root + sub);
    // "a.png": a user's 2x skin beside the shipped one; "b.png": only the
    // shipped 2x image; "c.png": no 2x image anywhere; "d.png": a user's 1x
    // skin only.
    fs::copy_file(kAppData + "basic/checkbox.png", root + "basic/a.png");
    fs::copy_file(kAppData + "basic/2x/checkbox.png", root + "basic/2x/a.png");
    // The user's 2x a.png holds another picture than the shipped one, so the comparison tells
    // which folder was used. There is no user's 1x file, so density 1 still has to give the
    // shipped image: the choice is made for each density.
    fs::copy_file(kAppData + "basic/2x/ratio.png", root + "skin/2x/a.png");
    fs::copy_file(kAppData + "basic/expand.png", root + "basic/b.png");
    fs::copy_file(kAppData + "basic/2x/expand.png", root + "basic/2x/b.png");
    fs::copy_file(kAppData + "basic/indicator.png", root + "basic/c.png");
    // Has no shipped counterpart, so density 2 must enlarge the user's own 1x image.
    fs::copy_file(kAppData + "basic/menuicon.png", root + "skin/d.png");
    CUIResource res;
    res.SetProgramFolder(FromUtf8(dir.Path()));
    // LoadSkinImages is not called here: an image can be loaded by name without the shared sets.
    const CUIPainter& p = res.Painter();
    const struct {
        const char16_t* name;
        std::string file1x;   // what density 1 gives
        std::string file2x;   // what density 2 gives, or
        bool enlarged;        // file1x enlarged
        int frameWidthUnits;  // the cells
    } cases[] = {
        {u"a.png", "basic/checkbox.png", "basic/2x/ratio.png", false, 20},
        {u"b.png", "basic/expand.png", "basic/2x/expand.png", false, 16},
        {u"c.png", "basic/indicator.png", "", true, 12},
        {u"d.png", "basic/menuicon.png", "", true, 16},
    };
    for (const auto& c : cases) {
        const std::string n = ToUtf8(c.name);
        PixelBuffer8 one, two;
        ASSERT_EQ(p.LoadSkinImage(one, c.name, 1), 1) << n;
        ASSERT_EQ(p.LoadSkinImage(two, c.name, 2), 1) << n;
        const PixelBuffer8 unit = Load(kAppData + c.file1x);
        EXPECT_TRUE(SameImage(one, unit)) << n;
        EXPECT_TRUE(SameImage(two, c.enlarged ? Enlarged(unit) : Load(kAppData + c.file2x))) << n;
        // The same as strips, cells in units.
        ImageList cells1, cells2;
        ASSERT_EQ(p.LoadSkinStrip(cells1, c.name, c.frameWidthUnits, 1), 1) << n;
        // The width is passed in units for both densities, and the painter scales it: 20 units
        // give cells of 40 pixels here.
        ASSERT_EQ(p.LoadSkinStrip(cells2, c.name, c.frameWidthUnits, 2), 1) << n;
        ASSERT_EQ(cells1.Count(), unit.width / c.frameWidthUnits) << n;
        ASSERT_EQ(cells2.Count(), cells1.Count()) << n;
        // An enlarged case has no 2x file to cut, so the list stays empty and is not read below.
        const ImageList want2 = c.enlarged ? ImageList() : Strip(kAppData + c.file2x, 2 * c.frameWidthUnits);
        for (int i = 0; i < cells1.Count(); ++i) {
            EXPECT_EQ(cells2.Get(i)->width, 2 * c.frameWidthUnits) << n;
            if (c.enlarged) {
                EXPECT_TRUE(SameImage(*cells2.Get(i), Enlarged(*cells1.Get(i)))) << n << i;
            } else {
                EXPECT_TRUE(SameImage(*cells2.Get(i), *want2.Get(i))) << n << i;
            }
        }
    }
    // The program's own images only: a user's skin is passed over.
    PixelBuffer8 own1, own2;
    ASSERT_EQ(p.LoadBasicImage(own1, u"a.png", 1), 1);
    // LoadSkinImage gave the user's picture for this same name and density; here the shipped one
    // is expected.
    ASSERT_EQ(p.LoadBasicImage(own2, u"a.png", 2), 1);
    EXPECT_TRUE(SameImage(own1, Load(kAppData + "basic/checkbox.png")));
    EXPECT_TRUE(SameImage(own2, Load(kAppData + "basic/2x/checkbox.png")));
    ASSERT_EQ(p.LoadBasicImage(own2, u"c.png", 2), 1);
    EXPECT_TRUE(SameImage(own2, Enlarged(Load(kAppData + "basic/indicator.png"))));
    // d.png exists in the skin folder alone, so both densities must fail and not fall back to it.
    EXPECT_EQ(p.LoadBasicImage(own1, u"d.png", 1), 0);
    EXPECT_EQ(p.LoadBasicImage(own2, u"d.png", 2), 0);
    PixelBuffer8 none;
    EXPECT_EQ(p.LoadSkinImage(none, u"none.png", 2), 0);
    ImageList noCells;
    // A missing file is reported by 0 and leaves the new list without cells.
    EXPECT_EQ(p.LoadSkinStrip(noCells, u"none.png", 16, 2), 0);
    EXPECT_EQ(noCells.Count(), 0);
}

TEST(DenseSkinSet, EnlargingMakesEveryPixelASquareOfTheDensity)
{
    PixelBuffer8 src;
    ASSERT_TRUE(src.Create(3, 2));
    // Steps of 7 repeat a byte value only after 256 bytes, so a pixel taken from the wrong place
    // does not compare equal.
    for (size_t i = 0; i < src.size; ++i) src.pixels[i] = static_cast<uint8_t>(i * 7 + 1);
    for (int d : {1, 2, 3}) {
        PixelBuffer8 out;
        ASSERT_TRUE(EnlargeImage(src, d, out));
        ASSERT_EQ(out.width, 3 * d);
        ASSERT_EQ(out.height, 2 * d);
        // Each output pixel is traced back by integer division: at density 2, pixel (5, 3) must
        // equal source pixel (2, 1).
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) EXPECT_EQ(std::memcmp(out.At(x, y), src.At(x / d, y / d), 4), 0);
    }
    PixelBuffer8 out, empty;
    // An image without pixels and a density of 0 are refused.
    EXPECT_FALSE(EnlargeImage(empty, 2, out));
    EXPECT_FALSE(EnlargeImage(src, 0, out));
}

}  // namespace
