// Copy and paste of the edit page through an in-memory clipboard: what a
// selection cuts out of a layer, what a copy that selects nothing leaves on
// the clipboard, where a pasted picture or file goes and which step it
// records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "editor/EditPageFixture.h"
#include "editor/EditorTestImages.h"
#include "editor/commands/ClipboardCommands.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorCommands.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "support/Deadline.h"
#include "ui/controls/ClipboardHelpers.h"
#include "ui/skin/CUIResource.h"

using namespace testsupport;

namespace {

PixelBuffer8 Solid8(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    PixelBuffer8 p;
    p.Create(w, h);
    for (size_t i = 0; i < p.count; ++i) {
        p.pixels[4 * i] = b;
        p.pixels[4 * i + 1] = g;
        p.pixels[4 * i + 2] = r;
        p.pixels[4 * i + 3] = a;
    }
    return p;
}

struct ClipboardCommandsTest : EditPageFixture {
    void SetUp() override
    {
        SetClipboardForTesting(&clipboard);
        RecordMessages();
        ASSERT_NO_FATAL_FAILURE(OpenPhoto({u"pastelayer"}, Solid16(64, 48, 1000, 2000, 3000)));
        Pump();
    }
    void TearDown() override
    {
        EditPageFixture::TearDown();
        SetClipboardForTesting(nullptr);
    }
    // Delivers every queued message until the page's long edit (a paste
    // reads the clipboard on the runner's thread) is applied.
    void Pump()
    {
        for (;;) {
            WindowMessage m;
            while (h.window.queue.Peek(&m)) h.window.DispatchWindowMessage(m);
            if (!page || !page->Busy()) return;
            ASSERT_TRUE(testsupport::WaitUntil("the page's run", [&] { return h.window.queue.Size() > 0; }));
        }
    }
    void Command(int command)
    {
        page->PostSpriteMessage(SPM_MENU_COMMAND, command, 0, nullptr);
        Pump();
    }
    void Select(int left, int top, int right, int bottom, uint8_t value)
    {
        CBVDoc& doc = page->document;
        ASSERT_EQ(doc.selection.CreateZeroed(doc.width, doc.height), 1);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) doc.selection.pixels[size_t(y) * doc.width + x] = value;
    }

    MemoryClipboard clipboard;
};

}  // namespace

TEST(CutLayerToSelection, KeepsTheSelectedBoxWithAlphaScaledByTheMask)
{
    // A 10 x 8 layer at (5, 4) on a 30 x 20 canvas; alpha 200 everywhere.
    CBVLayer layer;
    layer.x = 5;
    layer.y = 4;
    const PixelBuffer8 converted = Solid8(10, 8, 10, 20, 30, 200);
    MaskBuffer8 selection;
    ASSERT_EQ(selection.CreateZeroed(30, 20), 1);
    auto select = [&](int l, int t, int r, int b, uint8_t v) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) selection.pixels[size_t(y) * 30 + x] = v;
    };
    // Selected: canvas 0..7 x 0..6 (value 128; only 5..7 x 4..6 lies on the
    // layer) and the single canvas pixel (9, 9) at 255.
    select(0, 0, 8, 7, 128);
    select(9, 9, 10, 10, 255);
    PixelBuffer8 out;
    ASSERT_EQ(CutLayerToSelection(converted, layer, selection, out), 1);
    ASSERT_EQ(out.width, 5) << "canvas columns 5..9";
    ASSERT_EQ(out.height, 6) << "canvas rows 4..9";
    struct Case {
        int x, y;
        uint8_t alpha;
    };
    for (const Case& c : {Case{0, 0, 200 * 128 / 255}, Case{2, 2, 100}, Case{3, 0, 0}, Case{4, 5, 200},
                          Case{0, 5, 0}, Case{4, 4, 0}}) {
        const uint8_t* p = out.At(c.x, c.y);
        EXPECT_EQ(p[3], c.alpha) << c.x << "," << c.y;
        if (c.alpha) {
            EXPECT_EQ(p[0], 10);
            EXPECT_EQ(p[2], 30);
        } else {
            EXPECT_EQ(p[0] | p[1] | p[2], 0) << "unselected pixels are transparent black";
        }
    }
    // A selection off the layer cuts nothing.
    std::fill_n(selection.pixels, selection.size, 0);
    select(20, 0, 30, 20, 255);
    PixelBuffer8 none;
    EXPECT_EQ(CutLayerToSelection(converted, layer, selection, none), 0);
    EXPECT_FALSE(none.HasPixels());
}

// Only a selection that takes every pixel of the layer at 255 keeps the
// layer whole in 16 bits; a single pixel below 255 anywhere (in a row's
// first 64 pixels, in its last ones past a multiple of 64, in the last row)
// makes it a cut in 8 bits.  The layer lies inside a larger canvas.
TEST(MakeCopiedPicture, OnlyASelectionTakingEveryPixelAtFullKeepsTheWholeLayer)
{
    CBVLayer layer;
    ASSERT_TRUE(layer.image.Create(131, 5));
    for (size_t i = 0; i < layer.image.count * 4; ++i) layer.image.pixels[i] = static_cast<uint16_t>(i * 977 + 5);
    layer.x = 3;
    layer.y = 2;
    struct Case { int x, y; uint8_t value; bool whole; };
    const Case cases[] = {
        {-1, 0, 255, true},   // nothing lowered
        {0, 0, 254, false},   // the first pixel
        {63, 2, 0, false},    // the end of a row's first 64
        {130, 1, 254, false}, // a row's last pixel, past 128
        {129, 4, 1, false},   // in the last row
    };
    for (const Case& c : cases) {
        MaskBuffer8 selection;
        ASSERT_TRUE(selection.Create(140, 9));
        std::memset(selection.pixels, 0, size_t(140) * 9);
        for (int y = 0; y < 5; ++y) std::memset(selection.Row(layer.y + y) + layer.x, 255, 131);
        if (c.x >= 0) selection.Row(layer.y + c.y)[layer.x + c.x] = c.value;
        const CopiedPicture made = MakeCopiedPicture(layer, &selection);
        ASSERT_EQ(made.kind, CopiedPicture::Kind::Cut) << c.x << "," << c.y;
        ASSERT_EQ(made.layer != nullptr, c.whole) << c.x << "," << c.y;
        if (c.whole)
            EXPECT_EQ(std::memcmp(made.layer->image.pixels, layer.image.pixels, layer.image.size), 0);
        else
            EXPECT_EQ(made.picture.width, 131) << c.x << "," << c.y;
    }
}

TEST(LayerNameOfFile, DropsFolderAndExtension)
{
    EXPECT_EQ(LayerNameOfFile(u"/home/a/leaf.png"), u"leaf");
    EXPECT_EQ(LayerNameOfFile(u"/home/a.b/photo.2024.jpg"), u"photo.2024");
    EXPECT_EQ(LayerNameOfFile(u"/x/.hidden"), u".hidden");
    EXPECT_EQ(LayerNameOfFile(u"plain"), u"plain");
    EXPECT_EQ(LayerNameOfFile(u"/x/" + std::u16string(40, u'n') + u".png").size(), size_t(kLayerNameUnits - 1));
}

TEST_F(ClipboardCommandsTest, CopyWithoutSelectionPutsTheWholeLayer)
{
    Command(CMD_COPY);
    ClipboardImage image;
    ASSERT_TRUE(clipboard.GetImage(image));
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 48u);
    EXPECT_EQ(image.bgra[3], 255);
}

TEST_F(ClipboardCommandsTest, CopyThroughAHalfSelectionHalvesTheAlpha)
{
    Select(10, 5, 30, 15, 128);
    Command(CMD_COPY);
    ClipboardImage image;
    ASSERT_TRUE(clipboard.GetImage(image));
    EXPECT_EQ(image.width, 20u);
    EXPECT_EQ(image.height, 10u);
    EXPECT_EQ(image.bgra[3], 255 * 128 / 255);
}

// The copy made on the page's runner puts, byte for byte, what the layer's
// dithered conversion and the cut through the selection give in one call
// on the same pixels (the way the copy ran on the UI thread).
TEST_F(ClipboardCommandsTest, CopyOnTheRunnerPutsTheOneCallPictureByteForByte)
{
    CBVLayer* layer = page->document.GetLayer(0);
    ASSERT_NE(layer, nullptr);
    for (int y = 0; y < layer->image.height; ++y)
        for (int x = 0; x < layer->image.width; ++x) {
            uint16_t* p = layer->image.At(x, y);
            p[0] = static_cast<uint16_t>(x * 997 + y * 31);
            p[1] = static_cast<uint16_t>(y * 1291 + x * 7);
            p[2] = static_cast<uint16_t>((x * y * 53) & 0xffff);
            p[3] = static_cast<uint16_t>(30000 + x * 500);
        }
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        page->document.selection.Free();
        if (selected) {
            Select(3, 2, 50, 40, 255);
            for (int x = 3; x < 50; ++x) page->document.selection.Row(10)[x] = static_cast<uint8_t>(x * 5);
        }
        PixelBuffer8 expected;
        ASSERT_TRUE(layer->image.ConvertTo8Dithered(&expected));
        if (selected) {
            PixelBuffer8 cut;
            ASSERT_EQ(CutLayerToSelection(expected, *layer, page->document.selection, cut), 1);
            expected = std::move(cut);
        }
        ASSERT_TRUE(clipboard.SetText(u"before"));
        Command(CMD_COPY);
        EXPECT_FALSE(page->Busy());
        ClipboardImage image;
        ASSERT_TRUE(clipboard.GetImage(image));
        ASSERT_EQ(image.width, uint32_t(expected.width));
        ASSERT_EQ(image.height, uint32_t(expected.height));
        EXPECT_TRUE(std::equal(image.bgra.begin(), image.bgra.end(), expected.pixels));
    }
}

// A copy of the whole layer keeps its 16-bit pixels as they were: the 8-bit
// picture is made only when asked for, both it and a paste here show the
// layer as copied (not as edited since), and the paste takes the 16 bits
// as they are; once something else is on the clipboard, the paste no
// longer sees the layer.
TEST_F(ClipboardCommandsTest, ACopiedLayerIsMadeInEightBitsOnlyWhenAskedAndPastesInSixteen)
{
    CBVLayer* layer = page->document.GetLayer(0);
    ASSERT_NE(layer, nullptr);
    for (int y = 0; y < layer->image.height; ++y)
        for (int x = 0; x < layer->image.width; ++x) {
            uint16_t* p = layer->image.At(x, y);
            p[0] = static_cast<uint16_t>(x * 997 + y * 31 + 1);  // values 8 bits cannot hold
            p[1] = static_cast<uint16_t>(y * 1291 + x * 7 + 3);
            p[2] = static_cast<uint16_t>((x * y * 53) | 1);
            p[3] = static_cast<uint16_t>(30001 + x * 500);
        }
    PixelBuffer16 copied;
    ASSERT_TRUE(copied.CopyFrom(layer->image));
    PixelBuffer8 expected;
    ASSERT_TRUE(layer->image.ConvertTo8Dithered(&expected));
    Command(CMD_COPY);
    const SharedClipboardImage own = clipboard.OwnImage();
    ASSERT_TRUE(own);
    ASSERT_NE(own.later, nullptr);
    EXPECT_EQ(own.later->made, nullptr);  // nobody asked yet
    // The layer edited after the copy.
    layer->image.At(5, 5)[0] = 7;
    layer->image.At(63, 47)[3] = 0;

    ClipboardImage image;
    ASSERT_TRUE(clipboard.GetImage(image));
    ASSERT_EQ(image.width, 64u);
    ASSERT_EQ(image.height, 48u);
    EXPECT_TRUE(std::equal(image.bgra.begin(), image.bgra.end(), expected.pixels));

    Command(CMD_PASTE);
    CBVDoc& doc = page->document;
    ASSERT_EQ(doc.LayerCount(), 2);
    const CBVLayer* pasted = doc.GetLayer(1);
    ASSERT_EQ(pasted->image.width, 64);
    ASSERT_EQ(pasted->image.height, 48);
    EXPECT_EQ(std::memcmp(pasted->image.pixels, copied.pixels, copied.size), 0);

    ASSERT_TRUE(clipboard.SetText(u"other"));
    Command(CMD_PASTE);
    EXPECT_EQ(doc.LayerCount(), 2);
}

TEST_F(ClipboardCommandsTest, CopyOfASelectionOffTheLayerLeavesTheClipboardAlone)
{
    CBVLayer* top = page->document.AddLayerFromImage(Solid16(10, 10, 1, 2, 3), u"Top");
    ASSERT_NE(top, nullptr);
    top->x = 0;
    top->y = 0;
    Select(40, 30, 64, 48, 255);
    ASSERT_TRUE(clipboard.SetText(u"kept"));
    Command(CMD_COPY);
    std::u16string text;
    EXPECT_TRUE(clipboard.GetText(text));
    EXPECT_EQ(text, u"kept");
    EXPECT_FALSE(clipboard.HasImage());
}

TEST_F(ClipboardCommandsTest, PastedPictureGoesDirectlyAboveTheActiveLayer)
{
    CBVDoc& doc = page->document;
    ASSERT_NE(doc.AddLayerFromImage(Solid16(8, 8, 1, 2, 3), u"A"), nullptr);
    ASSERT_NE(doc.AddLayerFromImage(Solid16(8, 8, 1, 2, 3), u"B"), nullptr);
    doc.SetActiveLayer(1);
    // The two layers recorded, so that an undo of the paste comes back to them.
    ASSERT_TRUE(page->history.AddStep(kStepDocument, -1, u"hisstep", 0, 0, nullptr, 0));
    ClipboardImage picture;
    picture.width = 6;
    picture.height = 4;
    picture.bgra.assign(6 * 4 * 4, 255);
    ASSERT_TRUE(clipboard.SetImage(picture));
    const size_t steps = Steps();
    Command(CMD_PASTE);
    ASSERT_EQ(doc.LayerCount(), 4);
    EXPECT_EQ(doc.activeLayer, 2);
    const CBVLayer* pasted = doc.GetLayer(2);
    EXPECT_EQ(std::u16string(pasted->name), UIText(u"pastelayer"));
    EXPECT_EQ(pasted->image.width, 6);
    EXPECT_EQ(pasted->image.At(0, 0)[3], 65535);
    EXPECT_EQ(std::u16string(doc.GetLayer(3)->name), u"B");
    ASSERT_EQ(Steps(), steps + 1);
    // The step keeps the new layer alone; undo takes it away, redo puts it back.
    EXPECT_EQ(page->history.steps.back().kind, kStepAddedLayer);
    EXPECT_EQ(page->history.steps.back().nameKey, u"hisPaste");
    EXPECT_TRUE(told.empty());
    ASSERT_TRUE(page->history.Undo());
    ASSERT_EQ(doc.LayerCount(), 3);
    EXPECT_EQ(std::u16string(doc.GetLayer(2)->name), u"B");
    ASSERT_TRUE(page->history.Redo());
    ASSERT_EQ(doc.LayerCount(), 4);
    EXPECT_EQ(doc.activeLayer, 2);
    EXPECT_EQ(doc.GetLayer(2)->image.width, 6);
    EXPECT_EQ(doc.GetLayer(2)->image.At(0, 0)[3], 65535);
}

TEST_F(ClipboardCommandsTest, FileListPastesTheFirstRegularFileThatLoads)
{
    const std::string folderNamedPng = dir.File("folder.png"), broken = dir.File("broken.png");
    const std::string leaf = dir.File("leaf.png");
    ASSERT_TRUE(fsys::MakeDirectories(folderNamedPng));
    ASSERT_TRUE(fsys::WriteFileBytes(broken, "not a png", 9));
    ASSERT_EQ(RunCommand("convert -size 7x5 xc:'rgb(40,90,210)' PNG24:" + ShellQuote(leaf)), 0);
    ASSERT_TRUE(clipboard.SetFiles({folderNamedPng, broken, leaf}, false));
    const size_t steps = Steps();
    Command(CMD_PASTE);
    ASSERT_EQ(page->document.LayerCount(), 2);
    EXPECT_EQ(std::u16string(page->document.GetLayer(1)->name), u"leaf");
    EXPECT_EQ(page->document.GetLayer(1)->image.width, 7);
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_TRUE(told.empty());
}

TEST_F(ClipboardCommandsTest, FileListWithoutAnImageSaysSoAndAddsNothing)
{
    const std::string broken = dir.File("broken.jpg");
    ASSERT_TRUE(fsys::WriteFileBytes(broken, "no", 2));
    ASSERT_TRUE(clipboard.SetFiles({broken, dir.File("missing.png")}, false));
    const size_t steps = Steps();
    Command(CMD_PASTE);
    EXPECT_EQ(page->document.LayerCount(), 1);
    EXPECT_EQ(Steps(), steps);
    EXPECT_EQ(told, std::vector<std::string>{"Cannotopenfile"});
}

TEST_F(ClipboardCommandsTest, EmptyClipboardPastesNothingSilently)
{
    const size_t steps = Steps();
    Command(CMD_PASTE);
    EXPECT_EQ(page->document.LayerCount(), 1);
    EXPECT_EQ(Steps(), steps);
    EXPECT_TRUE(told.empty());
}

TEST_F(ClipboardCommandsTest, APaletteBitmapFromAnotherProgramSaysItIsNotReadAndAddsNothing)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    const std::string path = dir.File("palette.bmp");
    ASSERT_EQ(RunCommand("convert -size 64x1 gradient:red-blue -type Palette -compress none BMP3:" + ShellQuote(path)),
              0);
    const auto file = fsys::ReadFileBytes(path);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(clipboard.SetForeignBmp(*file));
    const size_t steps = Steps();
    Command(CMD_PASTE);
    EXPECT_EQ(page->document.LayerCount(), 1);
    EXPECT_EQ(Steps(), steps);
    EXPECT_EQ(told, std::vector<std::string>{"unsupportunPatternpaste"});
}

// A layer large enough that its copy and its paste go into blocks touched
// in parts on threads of their own: the paste holds the layer's pixels as
// copied, byte for byte (not the zeros the touch wrote, not the layer as
// edited after the copy), and undo and redo of the paste give them back.
TEST_F(ClipboardCommandsTest, ALargeLayerCopiedInPartsPastesByteForByteThroughUndoAndRedo)
{
    CBVDoc& doc = page->document;
    PixelBuffer16 big;
    ASSERT_TRUE(big.Create(2048, 2112));  // 34.6 MB: copied in parts
    for (size_t i = 0; i < big.count * 4; ++i) big.pixels[i] = static_cast<uint16_t>(i * 2654435761u >> 7) | 1;
    CBVLayer* layer = doc.AddLayerFromImage(big, u"Big");
    ASSERT_NE(layer, nullptr);
    doc.SetActiveLayer(1);
    ASSERT_TRUE(page->history.AddStep(kStepDocument, -1, u"hisstep", 0, 0, nullptr, 0));
    Command(CMD_COPY);
    ASSERT_TRUE(clipboard.OwnImage());
    layer->image.pixels[0] = 0;  // edited after the copy
    layer->image.pixels[big.count * 4 - 1] = 0;
    const size_t steps = Steps();
    Command(CMD_PASTE);
    ASSERT_EQ(doc.LayerCount(), 3);
    ASSERT_EQ(Steps(), steps + 1);
    const auto pastedIsTheCopy = [&] {
        const CBVLayer* pasted = doc.GetLayer(2);
        return pasted && pasted->image.size == big.size &&
               std::memcmp(pasted->image.pixels, big.pixels, big.size) == 0;
    };
    EXPECT_TRUE(pastedIsTheCopy());
    ASSERT_TRUE(page->history.Undo());
    EXPECT_EQ(doc.LayerCount(), 2);
    ASSERT_TRUE(page->history.Redo());
    ASSERT_EQ(doc.LayerCount(), 3);
    EXPECT_TRUE(pastedIsTheCopy());
}
