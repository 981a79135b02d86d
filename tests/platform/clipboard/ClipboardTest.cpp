/*
 * Checks the in-memory clipboard, partly through the global Clipboard() access that a test can
 * redirect. The fixture installs its own MemoryClipboard before each test and takes it out
 * afterwards, so no test sees another's content. One test stores text, a picture and files in turn
 * to show that each replaces the last; the other shows that refused input stores nothing.
 */
#include <gtest/gtest.h>

#include "platform/clipboard/Clipboard.h"

namespace {

ClipboardImage MakeImage(uint32_t w, uint32_t h)
{
    ClipboardImage img;
    img.width = w;
    img.height = h;
    // Widened before multiplying, so the product isn't formed in 32 bits.
    img.bgra.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < img.bgra.size(); ++i) img.bgra[i] = static_cast<uint8_t>(i * 7);
    return img;
}

// Installs a fresh in-memory clipboard for one test.
class MemoryClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { SetClipboardForTesting(&clip_); }
    // Must come before clip_ is destroyed, or the global access would keep a dangling pointer.
    void TearDown() override { SetClipboardForTesting(nullptr); }
    MemoryClipboard clip_;
};

}  // namespace

TEST_F(MemoryClipboardTest, EachSetReplacesWhatWasThere)
{
    ClipboardBackend& c = Clipboard();
    // Stops the test before it could write to any other clipboard.
    ASSERT_EQ(&c, &clip_);
    ASSERT_TRUE(c.SetText(u"Grüße ✓"));
    std::u16string text;
    ASSERT_TRUE(c.GetText(text));
    EXPECT_EQ(text, u"Grüße ✓");

    ASSERT_TRUE(c.SetImage(MakeImage(3, 2)));
    EXPECT_FALSE(c.HasText());
    EXPECT_FALSE(c.GetText(text));
    // The text read earlier was still in here: a failed read clears it.
    EXPECT_TRUE(text.empty());
    ClipboardImage img;
    ASSERT_TRUE(c.GetImage(img));
    EXPECT_EQ(img.bgra, MakeImage(3, 2).bgra);

    ASSERT_TRUE(c.SetFiles({"/a/b c", "/x/é"}, true));
    EXPECT_FALSE(c.HasImage());
    std::vector<std::string> files;
    bool cut = false;
    ASSERT_TRUE(c.GetFiles(files, cut));
    EXPECT_TRUE(cut);
    EXPECT_EQ(files, (std::vector<std::string>{"/a/b c", "/x/é"}));

    ASSERT_TRUE(c.Clear());
    EXPECT_FALSE(c.HasFiles());
    EXPECT_FALSE(c.GetFiles(files, cut));
    EXPECT_TRUE(files.empty());
}

TEST_F(MemoryClipboardTest, RefusesMalformedImagesAndEmptyLists)
{
    ClipboardImage bad = MakeImage(3, 2);
    // Leaves 23 bytes where 3 x 2 x 4 = 24 are needed.
    bad.bgra.pop_back();
    EXPECT_FALSE(clip_.SetImage(bad));
    EXPECT_FALSE(clip_.SetImage(ClipboardImage{}));
    ClipboardImage huge;
    huge.width = 0xFFFFFFFFu;
    huge.height = 0xFFFFFFFFu;
    EXPECT_FALSE(huge.Valid());
    EXPECT_FALSE(clip_.SetFiles({}, false));
    EXPECT_FALSE(clip_.HasImage());
    EXPECT_FALSE(clip_.HasFiles());
}
