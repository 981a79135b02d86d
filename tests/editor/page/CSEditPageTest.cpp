// The editor page's shell side: its history, the close question and the swap
// of a hidden page's document.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <atomic>
#include <cstring>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/document/DocArchive.h"
#include "core/document/ProjectFile.h"
#include "core/edition/Edition.h"
#include "editor/commands/DirectCommands.h"
#include "editor/page/CSEditPage.h"
#include "editor/EditRunWait.h"
#include "editor/page/EditorCommands.h"
#include "editor/tools/transform/CCanvasFrameTool.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/ControlHarness.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/CSTabFrame.h"
#include "ui/sprites/AnimationSwitch.h"

using namespace testsupport;

namespace {

// Allocations without exceptions (the pixel buffers' own) of at least
// this many bytes fail while a FailLargeAllocations lives; 0: none fail.
std::atomic<size_t> g_failAllocationsFrom{0};

struct FailLargeAllocations {
    explicit FailLargeAllocations(size_t bytes) { g_failAllocationsFrom = bytes; }
    ~FailLargeAllocations() { g_failAllocationsFrom = 0; }
};

}  // namespace

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    const size_t limit = g_failAllocationsFrom.load();
    if (limit != 0 && bytes >= limit) return nullptr;
    try {
        return ::operator new[](bytes);
    } catch (...) {
        return nullptr;
    }
}

// Pixel blocks are had in this form (64-byte aligned).
void* operator new(std::size_t bytes, std::align_val_t align, const std::nothrow_t&) noexcept
{
    const size_t limit = g_failAllocationsFrom.load();
    if (limit != 0 && bytes >= limit) return nullptr;
    try {
        return ::operator new(bytes, align);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// A working image whose every pixel differs from its neighbours.
PixelBuffer16 Pattern(int w, int h, uint16_t seed)
{
    PixelBuffer16 p;
    p.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* px = p.At(x, y);
            px[0] = uint16_t(seed + 7 * x + 13 * y);
            px[1] = uint16_t(seed * 3 + 11 * x);
            px[2] = uint16_t(seed * 5 + 17 * y);
            px[3] = uint16_t(65535 - x);
        }
    return p;
}

// History services whose step writes wait at their start until released;
// with readOnlySwap the swap file is opened for reading only, so every step
// write fails.
class HeldWrites : public HistoryServices {
public:
    ~HeldWrites() override { Release(); }
    bool readOnlySwap = false;
    void StepWriteBegins() override
    {
        std::unique_lock<std::mutex> hold(mutex_);
        released_.wait(hold, [this] { return free_; });
    }
    std::string CreateSwapFile(int* fd) override
    {
        std::string path = HistoryServices::CreateSwapFile(fd);
        if (readOnlySwap && *fd >= 0) {
            close(*fd);
            *fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        }
        return path;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            free_ = true;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
};

// The document in the exact internal form, for comparing two documents.
std::vector<uint8_t> Bytes(CBVDoc& doc)
{
    ByteWriter out;
    DocArchive archive(out, DocForm::Internal);
    EXPECT_EQ(doc.Serialize(archive, 1), 1);
    return out.Data();
}

// Layers with a layer mask, a saved mask and a selection.
void FillDocument(CBVDoc& doc)
{
    const PixelBuffer16 background = Pattern(64, 48, 100), top = Pattern(20, 10, 9000);
    ASSERT_NE(doc.AddLayerFromImage(background, u"Background"), nullptr);
    CBVLayer* layer = doc.AddLayerFromImage(top, u"Top");
    ASSERT_NE(layer, nullptr);
    layer->opacity = 140;
    layer->blendMode = 6;
    ASSERT_EQ(layer->mask.Create(20, 10), 1);
    for (size_t i = 0; i < layer->mask.size; ++i) layer->mask.pixels[i] = uint8_t(i * 5);
    ASSERT_EQ(doc.selection.Create(64, 48), 1);
    for (size_t i = 0; i < doc.selection.size; ++i) doc.selection.pixels[i] = uint8_t(i % 251);
    auto* saved = new SavedMask;
    ASSERT_EQ(saved->mask.Create(8, 6), 1);
    for (size_t i = 0; i < saved->mask.size; ++i) saved->mask.pixels[i] = uint8_t(255 - i);
    saved->x = 3;
    saved->y = 4;
    saved->canvasWidth = 64;
    saved->canvasHeight = 48;
    CopyStringTruncated(saved->name, 32, u"sky");
    doc.savedMasks.push_back(saved);
    doc.SetActiveLayer(0);
}

struct CSEditPageTest : ::testing::Test {
    void SetUp() override
    {
        h.MakeParent(0, 0, 1000, 700);
        ASSERT_EQ(frame.Create(&h.parent, &h.window, 20, 0, 0, 1000, 700, 1), 1);
        h.parent.AddChild(&frame);
        ASSERT_GE(frame.AddPage(&album), 0);
        services.makeSwapFile = [this] {
            const std::string path = dir.File("pagemem" + std::to_string(++swapFiles) + ".bvtmp");
            return fsys::WriteFileBytes(path, std::vector<uint8_t>{}) ? FromUtf8(path) : std::u16string();
        };
        services.ask = [this](std::u16string_view key) {
            questions.emplace_back(key);
            return answer;
        };
        services.tell = [this](std::u16string_view key) { told.emplace_back(key); };
    }
    void TearDown() override
    {
        frame.Release(0);
        h.parent.children.clear();
    }
    // A page made and shown as the main window makes it: the document first,
    // then the strip, then the first step.
    CSEditPage* Open(bool fill = true)
    {
        auto* page = new CSEditPage(u"photo.jpg", services);
        owned.emplace_back(page);
        if (fill) FillDocument(page->document);
        EXPECT_GE(frame.AddPage(page), 0);
        EXPECT_EQ(frame.SelectPage(page, 1), 1);
        EXPECT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        return page;
    }
    // A 1600 x 400 photo's page, shown and with its opening step, for the
    // checks of the view's fit.
    CSEditPage* OpenWide()
    {
        RegisterStepReplays();
        auto* page = new CSEditPage(u"wide.jpg", services);
        owned.emplace_back(page);
        EXPECT_NE(page->document.AddLayerFromImage(Pattern(1600, 400, 7), u"Background"), nullptr);
        EXPECT_GE(frame.AddPage(page), 0);
        EXPECT_EQ(frame.SelectPage(page, 1), 1);
        EXPECT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        return page;
    }
    // The zoom at which the view fits a w x h picture.
    static double FitOf(const CSEditView& view, int w, int h)
    {
        return CSEditView::FitZoom(w, h, view.canvasArea.Width(), view.canvasArea.Height(), view.Density(),
                                   CurrentEdition().EditViewFitMargin());
    }
    // The view sees the changed document when it draws, as the render
    // thread has it do, and composes on the message that follows.
    void SettleView()
    {
        for (int i = 0; i < 3; ++i) {
            h.tick += 50;
            h.window.RenderFrame(h.tick);
            h.Pump();
        }
    }
    // A page hidden and shown again as a large photo's is: its document is
    // read on the page's runner, whatever its size.  With `pageFile` it has
    // a selection, a saved mask and an edit (it goes to its page file);
    // otherwise it is its opening step (it comes back from the step).
    CSEditPage* OpenToRead(bool pageFile)
    {
        auto* page = new CSEditPage(u"photo.jpg", services);
        owned.emplace_back(page);
        page->readHereBelowBytes = 0;
        page->services.log = [this](const std::string& line) { logged.push_back(line); };
        if (pageFile) {
            FillDocument(page->document);
        } else {
            EXPECT_NE(page->document.AddLayerFromImage(Pattern(64, 48, 100), u"Background"), nullptr);
            EXPECT_NE(page->document.AddLayerFromImage(Pattern(20, 10, 9000), u"Top"), nullptr);
        }
        EXPECT_GE(frame.AddPage(page), 0);
        EXPECT_EQ(frame.SelectPage(page, 1), 1);
        EXPECT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        if (pageFile) Edit(*page);
        page->document.changed = 1;
        return page;
    }
    // Delivers the window's messages queued now, without waiting for a run.
    void DeliverQueued()
    {
        WindowMessage m;
        while (h.window.queue.Peek(&m)) h.window.DispatchWindowMessage(m);
    }
    bool Logged(const std::string& line) const
    {
        return std::find(logged.begin(), logged.end(), line) != logged.end();
    }
    void Edit(CSEditPage& page)
    {
        page.document.GetLayer(0)->image.At(1, 1)[0] ^= 0x5555;
        ASSERT_EQ(page.history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    }

    AnimationOff animation{0};
    ScopedTempDir dir;
    HeldWrites heldWrites[2];
    ControlHarness h{1000, 700};
    // The pages outlive the strip that holds them.
    CSTabPage album{u"Album"};
    std::vector<std::unique_ptr<CSEditPage>> owned;
    CSTabFrame frame;
    EditPageServices services;
    std::vector<std::u16string> questions, told;
    std::vector<std::string> logged;
    int answer = kEditAnswerNo, swapFiles = 0;
};

}  // namespace

TEST_F(CSEditPageTest, PageIsAnEditorPageShowingItsDocument)
{
    CSEditPage* page = Open();
    EXPECT_TRUE(page->kind & kEditorPageKind);
    EXPECT_EQ(page->view.rect, Rect::FromSize(180, 0, page->Width() - 380, page->Height()));
    ASSERT_NE(page->view.composed.pixels, nullptr);
    EXPECT_EQ(page->view.composed.width, 64) << "a small photo is shown at its own size";
    EXPECT_EQ(page->view.zoom, 1.0);
    const PixelBuffer8* tip = page->ThumbnailImage();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->width, 200);
    EXPECT_EQ(tip->height, 150);
    EXPECT_EQ(tip->At(0, 0)[3], 255);
    EXPECT_LT(tip->At(0, 149)[3], 20) << "the tip fades out toward the bottom";
    EXPECT_FALSE(page->history.SwapPath().empty()) << "the history is open";
}

TEST_F(CSEditPageTest, CloseQuestionFollowsTheStepLastSaved)
{
    struct Case {
        const char* what;
        std::vector<std::string> steps;  // "edit", "save", "undo", "redo"
        int answer;
        int saves;  // 1: the save dialog saves
        bool asks;
        int result;
    };
    const Case cases[] = {
        {"just opened", {}, kEditAnswerYes, 0, false, 1},
        {"edited, No", {"edit"}, kEditAnswerNo, 0, true, 1},
        {"edited, Yes, save cancelled", {"edit"}, kEditAnswerYes, 0, true, 0},
        {"edited, Yes, saved", {"edit"}, kEditAnswerYes, 1, true, 1},
        {"edited, no box", {"edit"}, 0, 0, true, 0},
        {"saved", {"edit", "edit", "save"}, kEditAnswerNo, 0, false, 1},
        {"saved at 5, undo to 3", {"edit", "edit", "edit", "edit", "save", "undo", "undo"}, kEditAnswerNo, 0, true, 1},
        {"saved at 5, undo to 3, new edit",
         {"edit", "edit", "edit", "edit", "save", "undo", "undo", "edit"}, kEditAnswerNo, 0, true, 1},
        {"saved at 5, undo and redo", {"edit", "edit", "edit", "edit", "save", "undo", "redo"}, kEditAnswerNo, 0, false, 1},
        {"undo to the opening", {"edit", "undo"}, kEditAnswerNo, 0, false, 1},
    };
    for (const Case& c : cases) {
        CSEditPage* page = Open();
        for (const std::string& s : c.steps) {
            if (s == "edit") Edit(*page);
            if (s == "save") page->MarkSaved();
            if (s == "undo") { ASSERT_EQ(page->history.Undo(), 1); }
            if (s == "redo") { ASSERT_EQ(page->history.Redo(), 1); }
        }
        questions.clear();
        answer = c.answer;
        int saveCalls = 0;
        page->services.save = [&](CSEditPage& p) {
            ++saveCalls;
            if (c.saves) p.MarkSaved();
            return c.saves;
        };
        EXPECT_EQ(page->QueryClose(), c.result) << c.what;
        EXPECT_EQ(questions, c.asks ? std::vector<std::u16string>{u"onclosesave"} : std::vector<std::u16string>{})
            << c.what;
        EXPECT_EQ(saveCalls, c.asks && c.answer == kEditAnswerYes ? 1 : 0) << c.what;
    }
}

TEST_F(CSEditPageTest, HiddenPageIsBroughtForwardBeforeTheQuestion)
{
    CSEditPage* page = Open();
    Edit(*page);
    ASSERT_EQ(frame.SelectPage(&album, 1), 1);
    ASSERT_TRUE(page->SwappedOut());
    bool shownWhenAsked = false;
    page->services.ask = [&](std::u16string_view) {
        shownWhenAsked = frame.GetSelectedPage() == page && page->document.LayerCount() == 2;
        return kEditAnswerNo;
    };
    EXPECT_EQ(page->QueryClose(), 1);
    EXPECT_TRUE(shownWhenAsked);
}

TEST_F(CSEditPageTest, PluginPageOffersTheImageBackInstead)
{
    for (const int reply : {kEditAnswerYes, kEditAnswerNo, 0}) {
        CSEditPage* page = Open();
        page->pluginMode = 1;
        int returned = 0;
        page->services.writePluginImage = [&](const PixelBuffer16&) { return ++returned; };
        questions.clear();
        answer = reply;
        EXPECT_EQ(page->QueryClose(), 1) << "nothing unsaved: nothing asked";
        EXPECT_TRUE(questions.empty());
        Edit(*page);
        EXPECT_EQ(page->QueryClose(), reply == 0 ? 0 : 1) << "a question nobody answered keeps the page";
        EXPECT_EQ(questions, std::vector<std::u16string>{u"pluginapplyask"});
        EXPECT_EQ(returned, reply == kEditAnswerYes ? 1 : 0);
    }
}

TEST_F(CSEditPageTest, PluginPageHandsBackEveryLayerFlattenedOverOpaqueBlack)
{
    CSEditPage* page = Open();
    page->pluginMode = 1;
    Edit(*page);
    answer = kEditAnswerYes;
    PixelBuffer16 handed;
    page->services.writePluginImage = [&](const PixelBuffer16& image) { return handed.CopyFrom(&image); };
    ASSERT_EQ(page->QueryClose(), 1);
    ASSERT_EQ(handed.width, 64);
    ASSERT_EQ(handed.height, 48);
    PixelBuffer16 expected;
    const uint16_t black[4] = {0, 0, 0, 65535};
    ASSERT_EQ(page->document.Flatten(&expected, black), 1);
    ASSERT_EQ(std::memcmp(handed.pixels, expected.pixels, expected.size), 0);
    // The pasted layer is in it, and the bottom layer's own alpha is not.
    const CBVLayer& top = *page->document.GetLayer(1);
    const uint16_t* bottom = page->document.GetLayer(0)->image.At(top.x + 5, top.y + 5);
    const uint16_t* inTop = handed.At(top.x + 5, top.y + 5);
    EXPECT_NE(std::vector<uint16_t>(inTop, inTop + 3), std::vector<uint16_t>(bottom, bottom + 3));
    for (int x = 0; x < 64; ++x) EXPECT_EQ(handed.At(x, 40)[3], 65535) << x;

    // The host's file could not be written: the page stays.
    page->services.writePluginImage = [](const PixelBuffer16&) { return 0; };
    EXPECT_EQ(page->QueryClose(), 0);
}

TEST_F(CSEditPageTest, PluginPageWhoseFlattenFailsSaysSoAndStays)
{
    CSEditPage* page = Open();
    page->pluginMode = 1;
    Edit(*page);
    answer = kEditAnswerYes;
    int returned = 0;
    page->services.writePluginImage = [&](const PixelBuffer16&) { return ++returned; };
    told.clear();
    {
        // No canvas-sized picture can be had.
        FailLargeAllocations fail(64 * 48 * 8);
        EXPECT_EQ(page->QueryClose(), 0);
    }
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(told, std::vector<std::u16string>{u"unexpect"});
    EXPECT_EQ(page->document.LayerCount(), 2) << "the document is untouched";
    EXPECT_EQ(page->QueryClose(), 1) << "with memory again the image goes back";
    EXPECT_EQ(returned, 1);
}

TEST_F(CSEditPageTest, SwitchingAwayAndBackRestoresTheDocumentExactly)
{
    CSEditPage* page = Open();
    Edit(*page);
    const std::vector<uint8_t> before = Bytes(page->document);
    ASSERT_EQ(frame.SelectPage(&album, 1), 1);
    ASSERT_TRUE(page->SwappedOut());
    EXPECT_EQ(page->document.LayerCount(), 0) << "the pixels are freed while hidden";
    EXPECT_EQ(page->view.composed.pixels, nullptr);
    EXPECT_NE(page->ThumbnailImage(), nullptr) << "the tab tip stays";
    const std::u16string swap = page->swapFilePath;
    ASSERT_FALSE(swap.empty());
    EXPECT_TRUE(fsys::IsRegularFile(ToUtf8(swap)));

    ASSERT_EQ(frame.SelectPage(page, 1), 1);
    EXPECT_FALSE(page->SwappedOut());
    EXPECT_EQ(Bytes(page->document), before);
    ASSERT_NE(page->view.composed.pixels, nullptr);
    // The steps recorded before the switch still undo.
    ASSERT_EQ(page->history.Undo(), 1);
    EXPECT_NE(Bytes(page->document), before);
    ASSERT_EQ(page->history.Redo(), 1);
    EXPECT_EQ(Bytes(page->document), before);

    // The second switch reuses the swap file.
    ASSERT_EQ(frame.SelectPage(&album, 1), 1);
    EXPECT_EQ(page->swapFilePath, swap);
    EXPECT_EQ(swapFiles, 1);
    ASSERT_EQ(frame.SelectPage(page, 1), 1);
    EXPECT_EQ(Bytes(page->document), before);

    // A closed page leaves no swap file behind.
    frame.RemovePage(page);
    page->Release(1);
    EXPECT_FALSE(fsys::IsRegularFile(ToUtf8(swap)));
}

// A page whose document is its history's current whole step (the photo as
// opened, or undone back to it) writes no page file when it is hidden and
// comes back from the step; one changed since, or with a selection or saved
// mask (which a step does not keep), goes to the page file.  Either way it
// comes back byte for byte, its changed mark too.
TEST_F(CSEditPageTest, ADocumentThatIsItsHistoryStepComesBackFromItWithoutAPageFile)
{
    struct Case {
        const char* what;
        std::function<void(CSEditPage&)> after;  // what happens after the opening step
        int pageFiles;
    };
    const Case cases[] = {
        {"as opened", [](CSEditPage&) {}, 0},
        {"undone back to the opening",
         [this](CSEditPage& p) {
             Edit(p);
             ASSERT_EQ(p.history.Undo(), 1);
         },
         0},
        {"a layer hidden without a step", [](CSEditPage& p) { p.document.GetLayer(1)->visible = 0; }, 1},
        {"a pixel changed without a step", [](CSEditPage& p) { p.document.GetLayer(0)->image.At(3, 2)[1] ^= 1; }, 1},
        {"a selection",
         [](CSEditPage& p) {
             ASSERT_EQ(p.document.selection.CreateZeroed(64, 48), 1);
             p.document.selection.pixels[70] = 200;
         },
         1},
        {"a saved mask",
         [](CSEditPage& p) {
             auto* saved = new SavedMask;
             ASSERT_EQ(saved->mask.CreateZeroed(4, 4), 1);
             saved->canvasWidth = 64;
             saved->canvasHeight = 48;
             CopyStringTruncated(saved->name, 32, u"sky");
             p.document.savedMasks.push_back(saved);
         },
         1},
    };
    for (const Case& c : cases) {
        swapFiles = 0;
        auto* page = new CSEditPage(u"photo.jpg", services);
        owned.emplace_back(page);
        ASSERT_NE(page->document.AddLayerFromImage(Pattern(64, 48, 100), u"Background"), nullptr);
        ASSERT_NE(page->document.AddLayerFromImage(Pattern(20, 10, 9000), u"Top"), nullptr);
        ASSERT_GE(frame.AddPage(page), 0);
        ASSERT_EQ(frame.SelectPage(page, 1), 1);
        ASSERT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        c.after(*page);
        page->document.changed = 1;
        const std::vector<uint8_t> before = Bytes(page->document);
        ASSERT_EQ(frame.SelectPage(&album, 1), 1);
        ASSERT_TRUE(page->SwappedOut()) << c.what;
        EXPECT_EQ(page->document.LayerCount(), 0) << c.what << ": the pixels are freed while hidden";
        EXPECT_EQ(swapFiles, c.pageFiles) << c.what;
        ASSERT_EQ(frame.SelectPage(page, 1), 1) << c.what;
        EXPECT_FALSE(page->SwappedOut()) << c.what;
        EXPECT_EQ(Bytes(page->document), before) << c.what;
        EXPECT_EQ(page->document.changed, 1) << c.what;
        frame.RemovePage(page);
        page->Release(1);
    }
}

// A page hidden while its opening step is still being written keeps its
// document until the write has ended (the switch never waits for it), then
// frees it without a page file; shown again, it is the same document.  The
// step is the document copied, or the 8-bit picture a photo was made from.
TEST_F(CSEditPageTest, APageHiddenWhileItsOpeningStepIsWrittenFreesItsDocumentOnceWritten)
{
    for (const bool fromPicture : {false, true}) {
        swapFiles = 0;
        auto* page = new CSEditPage(u"photo.jpg", services);
        owned.emplace_back(page);
        OpenedPicture opened;
        if (fromPicture) {
            ASSERT_TRUE(opened.picture.Create(64, 48));
            for (size_t k = 0; k < opened.picture.size; ++k)
                opened.picture.Bytes()[k] = k % 4 == 3 ? 255 : static_cast<uint8_t>(k * 7);
            PixelBuffer16 image;
            ASSERT_TRUE(image.FromImage8(&opened.picture, 1));
            ASSERT_NE(page->document.AddLayerFromImage(image, u"Background"), nullptr);
        } else {
            ASSERT_NE(page->document.AddLayerFromImage(Pattern(64, 48, 100), u"Background"), nullptr);
        }
        ASSERT_GE(frame.AddPage(page), 0);
        ASSERT_EQ(frame.SelectPage(page, 1), 1);
        ASSERT_EQ(page->history.AddOpeningStep(u"hisopen", fromPicture ? &opened : nullptr), 1);
        EXPECT_EQ(page->history.steps.front().kind, fromPicture ? kStepPicture : kStepDocument);
        const std::vector<uint8_t> before = Bytes(page->document);
        ASSERT_EQ(frame.SelectPage(&album, 1), 1);
        // Written by now or not, the step's end is what frees the document.
        ASSERT_EQ(page->history.FinishPendingStep(), 1);
        page->OnStepWritten();
        EXPECT_TRUE(page->SwappedOut()) << fromPicture;
        EXPECT_EQ(page->document.LayerCount(), 0) << fromPicture;
        EXPECT_EQ(swapFiles, 0) << fromPicture;
        ASSERT_EQ(frame.SelectPage(page, 1), 1);
        EXPECT_EQ(Bytes(page->document), before) << fromPicture;
        page->OnStepWritten();
        EXPECT_FALSE(page->SwappedOut()) << "a shown page keeps its document";
        frame.RemovePage(page);
        page->Release(1);
    }
}

// Before the next photo is decoded, a hidden page that waits for its
// opening step to free its document waits for the write itself and lets the
// document go: kept by the step, or, when the write failed and the step was
// taken out, by its page file.  The notice of the write that comes later
// changes nothing, and shown again the page has the same document.  A page
// shown, or one that waits for nothing, is left as it is.
TEST_F(CSEditPageTest, APageWaitingForItsStepLetsItsDocumentGoBeforeTheNextPhoto)
{
    CSEditPage* other = Open();
    ASSERT_EQ(other->history.FinishPendingStep(), 1);
    for (const bool writeFails : {false, true}) {
        SCOPED_TRACE(writeFails ? "the write fails" : "the step is written");
        HeldWrites& held = heldWrites[writeFails ? 1 : 0];
        held.readOnlySwap = writeFails;
        services.history = &held;
        auto* page = new CSEditPage(u"photo.jpg", services);
        owned.emplace_back(page);
        OpenedPicture opened;
        ASSERT_TRUE(opened.picture.Create(64, 48));
        for (size_t k = 0; k < opened.picture.size; ++k)
            opened.picture.Bytes()[k] = k % 4 == 3 ? 255 : static_cast<uint8_t>(k * 7);
        PixelBuffer16 image;
        ASSERT_TRUE(image.FromImage8(&opened.picture, 1));
        ASSERT_NE(page->document.AddLayerFromImage(image, u"Background"), nullptr);
        ASSERT_GE(frame.AddPage(page), 0);
        ASSERT_EQ(frame.SelectPage(page, 1), 1);
        EXPECT_TRUE(other->SwappedOut());
        ASSERT_EQ(page->history.AddOpeningStep(u"hisopen", &opened), 1);
        const std::vector<uint8_t> before = Bytes(page->document);
        page->EndAwaitedSwapOut();
        EXPECT_FALSE(page->SwappedOut()) << "the shown page keeps its document";

        ASSERT_EQ(frame.SelectPage(&album, 1), 1);
        EXPECT_TRUE(page->history.StepPending());
        EXPECT_FALSE(page->SwappedOut()) << "hiding the page does not wait for the write";
        EXPECT_EQ(page->document.LayerCount(), 1);
        const int filesBefore = swapFiles;
        held.Release();
        page->EndAwaitedSwapOut();
        other->EndAwaitedSwapOut();
        EXPECT_FALSE(page->history.StepPending());
        EXPECT_EQ(page->history.steps.size(), writeFails ? 0u : 1u);
        EXPECT_TRUE(page->SwappedOut());
        EXPECT_EQ(page->document.LayerCount(), 0);
        EXPECT_EQ(swapFiles, filesBefore + (writeFails ? 1 : 0));
        page->OnStepWritten();
        EXPECT_TRUE(page->SwappedOut());
        ASSERT_EQ(frame.SelectPage(page, 1), 1);
        EXPECT_FALSE(page->SwappedOut());
        EXPECT_EQ(Bytes(page->document), before);
        ASSERT_EQ(frame.SelectPage(&album, 1), 1);
    }
    EXPECT_TRUE(other->SwappedOut());
    ASSERT_EQ(frame.SelectPage(other, 1), 1);
    EXPECT_EQ(other->document.LayerCount(), 2);
}

TEST_F(CSEditPageTest, TwoPagesSwapEachOtherOut)
{
    CSEditPage* a = Open();
    const std::vector<uint8_t> aBytes = Bytes(a->document);
    CSEditPage* b = Open();
    Edit(*b);
    const std::vector<uint8_t> bBytes = Bytes(b->document);
    EXPECT_TRUE(a->SwappedOut());
    ASSERT_EQ(frame.SelectPage(a, 1), 1);
    EXPECT_TRUE(b->SwappedOut());
    EXPECT_EQ(Bytes(a->document), aBytes);
    ASSERT_EQ(frame.SelectPage(b, 1), 1);
    EXPECT_EQ(Bytes(b->document), bBytes);
    EXPECT_NE(a->swapFilePath, b->swapFilePath);
}

TEST_F(CSEditPageTest, SwapFileThatCannotBeWrittenKeepsTheDocument)
{
    services.makeSwapFile = [this] { return FromUtf8(dir.File("no-such-folder/pagemem1.bvtmp")); };
    CSEditPage* page = Open();
    const std::vector<uint8_t> before = Bytes(page->document);
    ASSERT_EQ(frame.SelectPage(&album, 1), 1);
    EXPECT_FALSE(page->SwappedOut());
    EXPECT_TRUE(page->swapFilePath.empty());
    EXPECT_EQ(Bytes(page->document), before);
    ASSERT_EQ(frame.SelectPage(page, 1), 1);
    EXPECT_EQ(Bytes(page->document), before);

    // No swap file at all: the same.
    services.makeSwapFile = [] { return std::u16string(); };
    CSEditPage* other = Open();
    ASSERT_EQ(frame.SelectPage(&album, 1), 1);
    EXPECT_FALSE(other->SwappedOut());
    EXPECT_EQ(other->document.LayerCount(), 2);
}

TEST_F(CSEditPageTest, SwapFileThatCannotBeReadKeepsThePreviousTab)
{
    CSEditPage* page = Open();
    ASSERT_EQ(frame.SelectPage(&album, 1), 1);
    ASSERT_TRUE(page->SwappedOut());
    // Cut the swap file short.
    const std::string swap = ToUtf8(page->swapFilePath);
    auto bytes = fsys::ReadFileBytes(swap);
    ASSERT_TRUE(bytes);
    bytes->resize(bytes->size() / 2);
    ASSERT_TRUE(fsys::WriteFileBytes(swap, *bytes));
    EXPECT_EQ(frame.SelectPage(page, 1), 0);
    EXPECT_EQ(frame.GetSelectedPage(), &album);
    EXPECT_EQ(told, std::vector<std::u16string>{u"unexpect"});
}

// A page shown again reads its document on its runner's thread, from its
// page file or its history step: the tab shows at once with the busy cursor
// and an empty view, and the page holds no half-read document; a click is
// refused and a redo queued, each said in the log.  Then the document is
// back byte for byte with its changed mark, composed, its layers listed.
TEST_F(CSEditPageTest, APageShownAgainIsReadOnItsRunnerAndComesBackWhole)
{
    for (const bool pageFile : {false, true}) {
        SCOPED_TRACE(pageFile ? "page file" : "history step");
        swapFiles = 0;
        logged.clear();
        CSEditPage* page = OpenToRead(pageFile);
        const std::vector<uint8_t> before = Bytes(page->document);
        ASSERT_EQ(frame.SelectPage(&album, 1), 1);
        ASSERT_TRUE(page->SwappedOut());
        EXPECT_EQ(swapFiles, pageFile ? 1 : 0);
        {
            HeldRuns held;
            ASSERT_EQ(frame.SelectPage(page, 1), 1);
            EXPECT_EQ(frame.GetSelectedPage(), page);
            EXPECT_TRUE(page->ReadingDocument());
            EXPECT_TRUE(page->Busy());
            EXPECT_EQ(h.backend.Cursor(), CursorKind::Wait);
            EXPECT_EQ(page->document.LayerCount(), 0) << "nothing is read on the UI thread";
            page->view.Draw(0);
            DeliverQueued();
            EXPECT_EQ(page->view.composed.pixels, nullptr) << "the view shows nothing meanwhile";
            EXPECT_EQ(page->OnLButtonDown(page->Width() / 2, page->Height() / 2, 0), 1);
            page->PostSpriteMessage(SPM_MENU_COMMAND, CMD_REDO, 0, nullptr);
            DeliverQueued();
            EXPECT_EQ(page->document.LayerCount(), 0);
            held.Open();
            PumpUntilTheEditRunIsDone(h.window, *page);
        }
        EXPECT_TRUE(Logged("editor busy: click refused while page read runs"));
        EXPECT_TRUE(Logged("editor busy: command " + std::to_string(CMD_REDO) + " queued behind page read"));
        EXPECT_TRUE(Logged("editor busy: command " + std::to_string(CMD_REDO) + " runs now"));
        EXPECT_FALSE(page->SwappedOut());
        EXPECT_FALSE(page->ReadingDocument());
        EXPECT_EQ(h.backend.Cursor(), CursorKind::Arrow);
        ASSERT_NE(page->view.composed.pixels, nullptr);
        EXPECT_EQ(page->layerPage.list.RowCount(), 2);
        // The queued redo ran on the whole document (at its last step: nothing to redo).
        EXPECT_EQ(page->history.current, pageFile ? 1 : 0);
        EXPECT_EQ(Bytes(page->document), before);
        EXPECT_EQ(page->document.changed, 1) << "the changed mark as it was";
        frame.RemovePage(page);
        page->Release(1);
    }
}

// Hidden again before its read ends, a page drops the read and the input
// queued behind it (said in the log) and stays as it was hidden, its page
// file untouched; shown once more it comes back whole.
TEST_F(CSEditPageTest, APageHiddenAgainDuringItsReadDropsItAndKeepsItsPageFile)
{
    for (const bool pageFile : {false, true}) {
        SCOPED_TRACE(pageFile ? "page file" : "history step");
        logged.clear();
        CSEditPage* page = OpenToRead(pageFile);
        const std::vector<uint8_t> before = Bytes(page->document);
        ASSERT_EQ(frame.SelectPage(&album, 1), 1);
        const std::string swap = ToUtf8(page->swapFilePath);
        const auto stored = pageFile ? fsys::ReadFileBytes(swap) : std::nullopt;
        {
            HeldRuns held;
            ASSERT_EQ(frame.SelectPage(page, 1), 1);
            ASSERT_TRUE(page->ReadingDocument());
            page->PostSpriteMessage(SPM_MENU_COMMAND, CMD_UNDO, 0, nullptr);
            DeliverQueued();
            // The read may end now; its wake is not delivered before the page hides.
            held.Open();
            ASSERT_EQ(frame.SelectPage(&album, 1), 1);
        }
        EXPECT_TRUE(page->SwappedOut());
        EXPECT_FALSE(page->ReadingDocument());
        EXPECT_FALSE(page->Busy());
        EXPECT_EQ(page->document.LayerCount(), 0);
        EXPECT_TRUE(Logged("page read: dropped, the page was hidden again"));
        EXPECT_TRUE(Logged("editor busy: command " + std::to_string(CMD_UNDO) +
                           " dropped: the page was hidden before its document was read"));
        if (pageFile) {
            const auto now = fsys::ReadFileBytes(swap);
            ASSERT_TRUE(stored && now);
            EXPECT_EQ(*now, *stored) << "the page file is kept as it was";
        }
        DeliverQueued();  // the dropped read's wake changes nothing
        EXPECT_TRUE(page->SwappedOut());
        EXPECT_EQ(page->document.LayerCount(), 0);
        EXPECT_EQ(page->history.current, pageFile ? 1 : 0) << "the dropped undo never ran";

        ASSERT_EQ(frame.SelectPage(page, 1), 1);
        PumpUntilTheEditRunIsDone(h.window, *page);
        EXPECT_FALSE(page->SwappedOut());
        EXPECT_EQ(Bytes(page->document), before);
        frame.RemovePage(page);
        page->Release(1);
    }
}

// A page file that cannot be read on the runner: "unexpect", the input
// queued behind the read dropped, the tab shown before comes back and the
// page stays swapped out with its page file; once the file reads again the
// page comes back whole.
TEST_F(CSEditPageTest, APageFileThatCannotBeReadOnTheRunnerGoesBackToThePreviousTab)
{
    CSEditPage* page = OpenToRead(true);
    const std::vector<uint8_t> before = Bytes(page->document);
    ASSERT_EQ(frame.SelectPage(&album, 1), 1);
    const std::string swap = ToUtf8(page->swapFilePath);
    const auto stored = fsys::ReadFileBytes(swap);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(fsys::WriteFileBytes(swap, std::vector<uint8_t>(stored->begin(), stored->begin() + stored->size() / 2)));
    {
        HeldRuns held;
        ASSERT_EQ(frame.SelectPage(page, 1), 1);
        page->PostSpriteMessage(SPM_MENU_COMMAND, CMD_UNDO, 0, nullptr);
        DeliverQueued();
        held.Open();
        PumpUntilTheEditRunIsDone(h.window, *page);
    }
    EXPECT_EQ(told, std::vector<std::u16string>{u"unexpect"});
    EXPECT_EQ(frame.GetSelectedPage(), &album);
    EXPECT_TRUE(page->SwappedOut());
    EXPECT_EQ(page->document.LayerCount(), 0);
    EXPECT_EQ(page->history.current, 1) << "the queued undo was dropped";
    EXPECT_TRUE(Logged("editor busy: command " + std::to_string(CMD_UNDO) +
                       " dropped: the page's document could not be read"));
    EXPECT_TRUE(fsys::IsRegularFile(swap)) << "the page file stays";

    ASSERT_TRUE(fsys::WriteFileBytes(swap, *stored));
    ASSERT_EQ(frame.SelectPage(page, 1), 1);
    PumpUntilTheEditRunIsDone(h.window, *page);
    EXPECT_EQ(frame.GetSelectedPage(), page);
    EXPECT_FALSE(page->SwappedOut());
    EXPECT_EQ(Bytes(page->document), before);
}

// The close question and the save see the whole document of a page being
// read (they wait for the read) or hidden (they read it first), never an
// empty one.
TEST_F(CSEditPageTest, TheCloseQuestionAndTheSaveHaveTheWholeDocument)
{
    for (const bool pageFile : {false, true}) {
        SCOPED_TRACE(pageFile ? "page file" : "history step");
        CSEditPage* page = OpenToRead(pageFile);
        if (!pageFile) Edit(*page);  // unsaved, so that the question comes
        const std::vector<uint8_t> before = Bytes(page->document);
        std::vector<std::vector<uint8_t>> seen;
        page->services.save = [&](CSEditPage& p) {
            seen.push_back(Bytes(p.document));
            return 0;
        };
        page->services.ask = [&](std::u16string_view) {
            seen.push_back(Bytes(page->document));
            return kEditAnswerYes;
        };
        ASSERT_EQ(frame.SelectPage(&album, 1), 1);
        ASSERT_TRUE(page->SwappedOut());
        // Hidden: the save reads the document first.
        EXPECT_EQ(page->RunSave(), 0);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.back(), before);
        ASSERT_EQ(frame.SelectPage(page, 1), 1);
        ASSERT_EQ(frame.SelectPage(&album, 1), 1);
        ASSERT_TRUE(page->SwappedOut());
        {
            HeldRuns held;
            ASSERT_EQ(frame.SelectPage(page, 1), 1);
            ASSERT_TRUE(page->ReadingDocument());
            held.Open();
            // Being read: the question and the save wait for it.
            EXPECT_EQ(page->QueryClose(), 0) << "the save said no";
        }
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[1], before);
        EXPECT_EQ(seen[2], before);
        PumpUntilTheEditRunIsDone(h.window, *page);
        EXPECT_FALSE(page->SwappedOut());
        frame.RemovePage(page);
        page->Release(1);
    }
}

TEST_F(CSEditPageTest, PageLaysOutTheViewBetweenItsPanels)
{
    for (const int plugin : {0, 1}) {
        auto* page = new CSEditPage(u"photo.jpg", services);
        owned.emplace_back(page);
        page->pluginMode = plugin;
        FillDocument(page->document);
        ASSERT_GE(frame.AddPage(page), 0);
        const int w = page->Width(), hgt = page->Height();
        EXPECT_EQ(page->adjustPage.rect, Rect::FromSize(0, 0, 180, hgt));
        EXPECT_EQ(page->view.rect, Rect::FromSize(180, 0, w - 380, hgt));
        EXPECT_EQ(page->rightColumn.rect, Rect::FromSize(w - 200, 0, 200, hgt));
        std::vector<std::pair<std::u16string, int>> panes;
        for (const VerticalPane& p : page->rightColumn.panes) panes.emplace_back(p.page->caption, p.priority);
        std::vector<std::pair<std::u16string, int>> expected = {{u"Tools", 3}, {u"Layers", 5}, {u"Masks", 4},
                                                                {u"History", 2}};
        if (plugin) expected.erase(expected.begin() + 1);  // no layer pane for a host's image
        // The text table may not be loaded in this test: a caption is its
        // text or, without one, its key.
        ASSERT_EQ(panes.size(), expected.size()) << plugin;
        for (size_t i = 0; i < panes.size(); ++i) {
            std::u16string lower = panes[i].first;
            for (char16_t& c : lower) c = char16_t(std::tolower(int(c)));
            std::u16string key = expected[i].first;
            for (char16_t& c : key) c = char16_t(std::tolower(int(c)));
            EXPECT_EQ(lower, key) << plugin << " pane " << i;
            EXPECT_EQ(panes[i].second, expected[i].second) << plugin << " pane " << i;
        }
        // The plug-in page's tool bar offers "pluginapply" in place of save.
        EXPECT_EQ(page->view.toolbar.FindItem(CSEditView::kItemPluginApply) != nullptr, plugin == 1);
        EXPECT_EQ(page->view.toolbar.FindItem(CSEditView::kItemSave) != nullptr, plugin == 0);
        frame.RemovePage(page);
        page->Release(1);
    }
}

TEST_F(CSEditPageTest, ShortcutsUndoAndRedoAndOutliveACancelledClose)
{
    CSEditPage* page = Open();
    Edit(*page);
    Edit(*page);
    ASSERT_EQ(page->history.current, 2);
    h.backend.SetKeyDown(VK_CONTROL, true);
    EXPECT_EQ(h.window.DispatchHotKey('Z'), 1);
    EXPECT_EQ(page->history.current, 1);
    EXPECT_EQ(h.window.DispatchHotKey('Y'), 1);
    EXPECT_EQ(page->history.current, 2);
    // At the last step Ctrl+Y changes nothing.
    EXPECT_EQ(h.window.DispatchHotKey('Y'), 1);
    EXPECT_EQ(page->history.current, 2);

    // The close is cancelled (the question gets no answer): the page stays
    // and its shortcuts still work.
    answer = 0;
    EXPECT_EQ(page->QueryClose(), 0);
    EXPECT_EQ(h.window.DispatchHotKey('Z'), 1);
    EXPECT_EQ(page->history.current, 1);
    // Without Ctrl the keys are not the page's.
    h.backend.SetKeyDown(VK_CONTROL, false);
    EXPECT_EQ(h.window.DispatchHotKey('Z'), 0);
    EXPECT_EQ(page->history.current, 1);
    h.backend.SetKeyDown(VK_CONTROL, true);
    EXPECT_EQ(page->OnKeyDown('Z', 1, 0), 1);
    EXPECT_EQ(page->history.current, 0);
    EXPECT_EQ(page->OnKeyDown('Z', 1, 0), 1);
    EXPECT_EQ(page->history.current, 0) << "nothing before the first step";
    h.backend.SetKeyDown(VK_CONTROL, false);
}

TEST_F(CSEditPageTest, ManyLayersFarOffTheCanvasSurviveATabSwitch)
{
    CSEditPage* page = Open();
    // 300 layers, some far outside the canvas.
    for (int i = 0; i < 298; ++i) {
        CBVLayer* layer = page->document.AddLayerFromImage(Pattern(3, 2, uint16_t(i)), u"part");
        ASSERT_NE(layer, nullptr);
        layer->x = i % 3 == 0 ? 40000 + i : i % 3 == 1 ? -40000 - i : i % 60;
        layer->y = i % 2 ? -33000 - i : 33000 + i;
        if (i % 7 == 0) layer->y = i % 40;
    }
    ASSERT_EQ(page->document.LayerCount(), 300);
    Edit(*page);
    page->RefreshView();
    const std::vector<uint8_t> before = Bytes(page->document);
    const PixelBuffer8 shown = [&] {
        PixelBuffer8 copy;
        copy.CopyFrom(page->view.composed);
        return copy;
    }();
    ASSERT_NE(shown.pixels, nullptr);
    ASSERT_EQ(frame.SelectPage(&album, 1), 1);
    ASSERT_TRUE(page->SwappedOut());
    EXPECT_EQ(page->view.composed.pixels, nullptr);
    ASSERT_EQ(frame.SelectPage(page, 1), 1);
    EXPECT_EQ(page->document.LayerCount(), 300);
    EXPECT_EQ(Bytes(page->document), before);
    ASSERT_NE(page->view.composed.pixels, nullptr) << "the view shows the page again";
    ASSERT_EQ(page->view.composed.size, shown.size);
    EXPECT_EQ(std::memcmp(page->view.composed.pixels, shown.pixels, shown.size), 0);
}

// Whatever made the page (a photo, a project, a merge, a page rebuilt after
// a crash), its panes list what the document holds as soon as it stands,
// with no refresh or tab switch first.
TEST_F(CSEditPageTest, PanesListTheDocumentAsSoonAsThePageIsMade)
{
    auto* page = new CSEditPage(u"merged.jpg", services);
    owned.emplace_back(page);
    FillDocument(page->document);
    ASSERT_GE(frame.AddPage(page), 0);
    EXPECT_EQ(page->layerPage.list.RowCount(), 2);
    EXPECT_EQ(page->maskPage.maskList.RowCount(), 1);
}

// A page shown again lists its layers, whichever way its document was kept
// while hidden (its history's step or the page file), even when the panes
// were refreshed while it held no document (a late history write does that).
TEST_F(CSEditPageTest, APageShownAgainListsItsLayers)
{
    for (const bool withSelection : {false, true}) {
        auto* page = new CSEditPage(u"photo.jpg", services);
        owned.emplace_back(page);
        ASSERT_NE(page->document.AddLayerFromImage(Pattern(64, 48, 100), u"Background"), nullptr);
        ASSERT_NE(page->document.AddLayerFromImage(Pattern(20, 10, 9000), u"Top"), nullptr);
        if (withSelection) {
            ASSERT_EQ(page->document.selection.CreateZeroed(64, 48), 1);
            page->document.selection.pixels[70] = 200;
        }
        ASSERT_GE(frame.AddPage(page), 0);
        ASSERT_EQ(frame.SelectPage(page, 1), 1);
        ASSERT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        ASSERT_EQ(page->layerPage.list.RowCount(), 2) << withSelection;
        ASSERT_EQ(frame.SelectPage(&album, 1), 1);
        ASSERT_TRUE(page->SwappedOut()) << withSelection;
        page->RefreshLayerPane();
        ASSERT_EQ(frame.SelectPage(page, 1), 1);
        ASSERT_EQ(page->document.LayerCount(), 2) << withSelection;
        EXPECT_EQ(page->layerPage.list.RowCount(), 2) << withSelection;
        frame.RemovePage(page);
        page->Release(1);
    }
}

// A quarter turn of the whole photo fits the turned photo to the view again,
// and so do its undo and redo; a flip keeps the zoom.
TEST_F(CSEditPageTest, AQuarterTurnFitsTheTurnedPhotoToTheView)
{
    CSEditPage* page = OpenWide();
    CSEditView& view = page->view;
    const auto fit = [&view](int w, int h) { return FitOf(view, w, h); };
    const double wide = fit(1600, 400), tall = fit(400, 1600);
    ASSERT_NE(wide, tall) << "the fixture must tell the two fits apart";
    ASSERT_DOUBLE_EQ(view.zoom, wide);
    const auto settled = [this] { SettleView(); };
    struct Step {
        const char* what;
        std::function<void()> run;
        double zoom;
        int width;
    };
    const Step steps[] = {
        {"turn right", [&] { commands::RotateOrFlip(page->Edits(), CMD_ROTATE_RIGHT); }, tall, 400},
        {"flip", [&] { commands::RotateOrFlip(page->Edits(), CMD_FLIP_HORIZONTAL); }, tall, 400},
        {"undo the flip", [&] { page->history.Undo(); }, tall, 400},
        {"undo the turn", [&] { page->history.Undo(); }, wide, 1600},
        {"redo the turn", [&] { page->history.Redo(); }, tall, 400},
        {"turn left", [&] { commands::RotateOrFlip(page->Edits(), CMD_ROTATE_LEFT); }, wide, 1600},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.run();
        PumpUntilTheEditRunIsDone(h.window, *page);
        settled();
        ASSERT_EQ(page->document.width, s.width);
        EXPECT_DOUBLE_EQ(view.zoom, s.zoom);
        EXPECT_EQ(view.sourceRect, Rect(0, 0, page->document.width, page->document.height)) << "the whole photo shows";
    }
}

// Undoing or redoing a step that changed the canvas size (here a crop)
// fits the photo to the view again, whatever zoom and scroll the user had.
TEST_F(CSEditPageTest, UndoingACropFitsTheWholePhotoToTheViewAgain)
{
    CSEditPage* page = OpenWide();
    CSEditView& view = page->view;
    const auto fit = [&view](int w, int h) { return FitOf(view, w, h); };
    const auto settled = [this] { SettleView(); };
    const SPoint corners[4] = {{0, 0}, {399, 0}, {0, 299}, {399, 299}};
    MadeCrop made;
    ASSERT_TRUE(MakeCrop(page->document, corners, 0.0, made));
    ASSERT_TRUE(PlaceCropAndRecord(page->document, &page->history, made, u"hiscrop"));
    view.BestFit();
    settled();
    ASSERT_EQ(page->document.width, 400);
    const auto zoomIn = [&] {
        view.SetZoom(3.0);
        settled();
        ASSERT_DOUBLE_EQ(view.zoom, 3.0);
    };
    struct Step {
        const char* what;
        std::function<int()> run;
        int width, height;
    };
    const Step steps[] = {
        {"undo the crop", [&] { return page->history.Undo(); }, 1600, 400},
        {"redo the crop", [&] { return page->history.Redo(); }, 400, 300},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        zoomIn();
        ASSERT_EQ(s.run(), 1);
        settled();
        ASSERT_EQ(page->document.width, s.width);
        ASSERT_EQ(page->document.height, s.height);
        EXPECT_DOUBLE_EQ(view.zoom, fit(s.width, s.height));
        EXPECT_EQ(view.sourceRect, Rect(0, 0, s.width, s.height)) << "the whole photo shows";
    }
}

// An upper layer too small for a histogram of its own (a text layer's few
// opaque pixels) leaves the tool bar's histogram showing the background's,
// not a black item; a layer of its own size shows its own.
TEST_F(CSEditPageTest, TheHistogramShowsTheBackgroundWhileASmallUpperLayerIsActive)
{
    CSEditPage* page = Open();
    CSEditView& view = page->view;
    const auto shown = [&view] {
        const PanelItem* item = view.toolbar.FindItem(CSEditView::kItemHistogram);
        return item ? std::vector<uint8_t>(item->icon.pixels, item->icon.pixels + item->icon.size)
                    : std::vector<uint8_t>();
    };
    const auto lit = [](const std::vector<uint8_t>& p) {
        size_t n = 0;
        for (size_t i = 0; i + 3 < p.size(); i += 4) n += p[i] || p[i + 1] || p[i + 2];
        return n;
    };
    page->RefreshView();
    const std::vector<uint8_t> background = shown();
    ASSERT_GT(lit(background), 0u);
    // The top layer: 20 x 10 pixels, fewer than a histogram needs.
    page->document.SetActiveLayer(1);
    page->RefreshView();
    EXPECT_EQ(shown(), background);
    // A large upper layer shows its own.
    ASSERT_NE(page->document.AddLayerFromImage(Pattern(64, 48, 40000), u"Large"), nullptr);
    page->document.SetActiveLayer(2);
    page->RefreshView();
    EXPECT_GT(lit(shown()), 0u);
    EXPECT_NE(shown(), background);
}

// A tool's options panel (the text tool's: items up to 340 units) ends where
// the tool bar's histogram begins, so the histogram stays in sight; a view
// too narrow for both keeps the panel's items, a wide one caps it at 400.
TEST_F(CSEditPageTest, AToolPanelEndsBeforeTheHistogram)
{
    CSEditPage* page = Open();
    CPanelSprite panel;
    ASSERT_EQ(panel.AddItem(1, 1, nullptr, nullptr, nullptr, 0, 4, 90, 36), 1);
    ASSERT_EQ(panel.AddItem(2, 1, nullptr, nullptr, nullptr, 310, 4, 340, 36), 1);
    struct Case {
        int pageWidth;
        int width;
    };
    const Case cases[] = {{1254, 364}, {1800, 400}, {1000, 340}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageWidth);
        page->SetPosition(0, 0, c.pageWidth, 700);
        CSEditView& view = page->view;
        const PanelItem* histogram = view.toolbar.FindItem(CSEditView::kItemHistogram);
        ASSERT_NE(histogram, nullptr);
        const int width = view.ToolPanelWidth(&panel);
        EXPECT_EQ(width, c.width);
        if (histogram->rect.left - CSEditView::kToolPanelLeft >= 340) {
            EXPECT_LE(CSEditView::kToolPanelLeft + width, histogram->rect.left);
        }
    }
}

// A page hidden with a large document (as a 24 MP photo's) writes its page
// file on its runner's thread: the tab switch returns before the file is
// written and the album answers meanwhile; once written, the document goes.
// Shown again before the write ends, the page keeps its document whole and
// its input waits for the write; hidden once more, it goes to its page file.
TEST_F(CSEditPageTest, ALargePageGoesToItsPageFileWithoutHoldingUpTheTabSwitch)
{
    for (const bool shownAgain : {false, true}) {
        SCOPED_TRACE(shownAgain ? "shown again during the write" : "left hidden");
        logged.clear();
        CSEditPage* page = OpenToRead(true);
        page->writeHereBelowBytes = 0;  // this small document counts as large
        const std::vector<uint8_t> before = Bytes(page->document);
        {
            HeldRuns held;
            ASSERT_EQ(frame.SelectPage(&album, 1), 1);
            EXPECT_EQ(frame.GetSelectedPage(), &album) << "the switch did not wait for the write";
            const auto written = fsys::ReadFileBytes(ToUtf8(page->swapFilePath));
            ASSERT_TRUE(written);
            EXPECT_TRUE(written->empty()) << "nothing is written on the UI thread";
            EXPECT_TRUE(page->WritingPageFile());
            EXPECT_TRUE(page->DocumentAway());
            EXPECT_FALSE(page->SwappedOut());
            EXPECT_EQ(Bytes(page->document), before) << "the document stays whole while it is written";
            if (shownAgain) {
                ASSERT_EQ(frame.SelectPage(page, 1), 1);
                EXPECT_FALSE(page->SwappedOut());
                EXPECT_TRUE(page->Busy()) << "its input waits for the write";
                page->PostSpriteMessage(SPM_MENU_COMMAND, CMD_UNDO, 0, nullptr);
                DeliverQueued();
                EXPECT_EQ(page->history.current, 1) << "the undo waits";
            }
            held.Open();
            PumpUntilTheEditRunIsDone(h.window, *page);
        }
        EXPECT_FALSE(page->WritingPageFile());
        if (!shownAgain) {
            EXPECT_TRUE(page->SwappedOut());
            EXPECT_EQ(page->document.LayerCount(), 0) << "freed once written";
            EXPECT_TRUE(Logged("page swap: out, kept in the page file"));
            ASSERT_EQ(frame.SelectPage(page, 1), 1);
            PumpUntilTheEditRunIsDone(h.window, *page);
            EXPECT_EQ(Bytes(page->document), before);
        } else {
            EXPECT_FALSE(page->SwappedOut());
            EXPECT_EQ(page->history.current, 0) << "the queued undo ran after the write";
            EXPECT_TRUE(Logged("page swap: written, the page was shown again and keeps its document"));
            ASSERT_EQ(page->history.Redo(), 1);
            EXPECT_EQ(Bytes(page->document), before);
            // Hidden again: the page file is written once more and the document goes.
            ASSERT_EQ(frame.SelectPage(&album, 1), 1);
            PumpUntilTheEditRunIsDone(h.window, *page);
            EXPECT_TRUE(page->SwappedOut());
            ASSERT_EQ(frame.SelectPage(page, 1), 1);
            PumpUntilTheEditRunIsDone(h.window, *page);
            EXPECT_EQ(Bytes(page->document), before);
        }
        frame.RemovePage(page);
        page->Release(1);
    }
}
