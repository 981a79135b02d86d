/*
 * Checks how a list of images cuts a strip into frames, appends, copies and resizes, with 1 as
 * success and 0 as failure. Two of the tests first write a small PNG strip to a temporary
 * directory. Its red and green bytes hold each pixel's column and row, so a frame's pixels tell
 * where it was cut.
 */
#include "core/pixels/ImageList.h"

#include <gtest/gtest.h>

#include "platform/system/WideString.h"
#include "support/TestSupport.h"

using testsupport::ScopedTempDir;

namespace {

// A 100 x 3 strip whose pixel (x, y) is (x, y, 200, 255).
std::u16string MakeStrip(const ScopedTempDir& dir)
{
    PixelBuffer8 strip;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
    // return a path.
    EXPECT_EQ(strip.Create(100, 3), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 100; ++x) {
            uint8_t* p = strip.At(x, y);
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 200, p[3] = 255;
        }
    const std::u16string path = FromUtf8(dir.File("strip.png"));
    EXPECT_EQ(strip.SaveFile(path, true), 1);
    return path;
}

}  // namespace

TEST(ImageList, LoadStripCutsWholeFrames)
{
    ScopedTempDir dir;
    const std::u16string path = MakeStrip(dir);
    ImageList list;
    ASSERT_EQ(list.LoadStrip(path, 32), 1);
    ASSERT_EQ(list.Count(), 3);  // the last 4 columns are dropped
    // Frame k starts at column 32 * k, so the last one covers columns 64 to 95.
    for (int k = 0; k < 3; ++k) {
        const PixelBuffer8* f = list.Get(k);
        ASSERT_EQ(f->width, 32);
        ASSERT_EQ(f->height, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 32; ++x) {
                ASSERT_EQ(f->At(x, y)[0], 32 * k + x);
                ASSERT_EQ(f->At(x, y)[1], y);
            }
    }
    // A frame wider than the strip succeeds with no frames; a zero width or a missing file fails.
    ImageList none;
    EXPECT_EQ(none.LoadStrip(path, 120), 1);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(none.LoadStrip(path, 0), 0);
    EXPECT_EQ(none.LoadStrip(FromUtf8(dir.File("missing.png")), 32), 0);
    EXPECT_EQ(list.Get(3), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
}

TEST(ImageList, AppendingToAListThatHoldsImages)
{
    ScopedTempDir dir;
    const std::u16string path = MakeStrip(dir);
    ImageList list;
    PixelBuffer8 one;
    ASSERT_EQ(one.Create(2, 2), 1);
    std::fill(one.pixels, one.pixels + one.size, 9);
    ASSERT_EQ(list.AppendCopy(one), 1);
    ASSERT_EQ(list.AppendCopy(PixelBuffer8()), 1);  // kept as an empty image
    ASSERT_EQ(list.AppendStrip(path, 50), 1);
    ASSERT_EQ(list.LoadStrip(path, 50), 1);  // dealt to its own new frames
    // 1 + 1 + 2 + 2: LoadStrip adds to the images already held, so frames 3 and 5 both start at
    // column 50.
    ASSERT_EQ(list.Count(), 6);
    EXPECT_EQ(list.Get(0)->pixels[0], 9);
    EXPECT_FALSE(list.Get(1)->pixels);
    EXPECT_EQ(list.Get(3)->At(0, 0)[0], 50);
    EXPECT_EQ(list.Get(5)->At(0, 0)[0], 50);
    EXPECT_EQ(list.AppendFile(path), 1);
    EXPECT_EQ(list.Get(6)->width, 100);
    EXPECT_EQ(list.AppendFile(FromUtf8(dir.File("missing.png"))), 0);
    EXPECT_EQ(list.Count(), 7);

    ImageList copy;
    ASSERT_EQ(copy.AppendCopies(list), 1);
    // Appending a list to itself must stop at the 7 images it held at the start, giving 14.
    ASSERT_EQ(copy.AppendCopies(copy), 1);
    EXPECT_EQ(copy.Count(), 14);
    EXPECT_NE(copy.Get(0)->pixels, list.Get(0)->pixels);
    copy.Clear();
    EXPECT_EQ(copy.Count(), 0);
}

TEST(ImageList, ResizeRange)
{
    ImageList list;
    PixelBuffer8 img;
    ASSERT_EQ(img.Create(38, 40), 1);
    std::fill(img.pixels, img.pixels + img.size, 100);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(list.AppendCopy(img), 1);
    PixelBuffer8* first = list.Get(0);
    // Images 0 and 1 shrink in proportion: 38 x 40 at width 19 gives height 20.
    ASSERT_EQ(list.ResizeRange(19, 0, 2), 1);
    EXPECT_EQ(list.Get(0), first);  // the same image object
    EXPECT_EQ(list.Get(1)->width, 19);
    EXPECT_EQ(list.Get(1)->height, 20);
    EXPECT_EQ(list.Get(1)->pixels[0], 100);
    EXPECT_EQ(list.Get(2)->width, 38);  // outside the range
    ASSERT_EQ(list.AppendCopy(PixelBuffer8()), 1);
    // Image 2 is resized before the empty image 3 ends the call, and it keeps its new width
    // despite the failure.
    EXPECT_EQ(list.ResizeRange(10, 2, 99), 0);  // stops at the empty image
    EXPECT_EQ(list.Get(2)->width, 10);
}
