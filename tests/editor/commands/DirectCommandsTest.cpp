// The direct commands of the edit page, headless with the real algorithm
// thread and progress box: the parameter bytes each records, replay of those
// bytes through the step table, rotation of the whole document and of one
// layer, the selection's limit on a layer off the canvas, a cancelled blur,
// and the smart erase.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/steps/StepIds.h"
#include "algorithms/steps/StepTable.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "editor/commands/DirectCommands.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorCommands.h"
#include "platform/system/WideString.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/dialogs/CProgDlg.h"

using namespace testsupport;

namespace {

std::vector<uint8_t> ReadFixture(const std::string& name)
{
    std::ifstream in(DataFile("commands/" + name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A picture with detail in every channel, so that every filter changes it.
PixelBuffer16 Textured(int w, int h, uint32_t seed = 1)
{
    PixelBuffer16 p;
    p.Create(w, h);
    uint32_t s = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* q = p.At(x, y);
            s = s * 1664525u + 1013904223u;
            q[0] = static_cast<uint16_t>(8000 + (x * 900) % 30000 + (s >> 22));
            q[1] = static_cast<uint16_t>(12000 + (y * 1300) % 25000 + ((s >> 12) & 1023));
            q[2] = static_cast<uint16_t>(((x / 4 + y / 3) % 2) ? 40000 : 9000);
            q[3] = 65535;
        }
    return p;
}

bool SameImage(const PixelBuffer16& a, const PixelBuffer16& b)
{
    return a.width == b.width && a.height == b.height && a.pixels && b.pixels &&
           std::memcmp(a.pixels, b.pixels, a.count * 8) == 0;
}

struct DirectCommandsTest : ::testing::Test {
    void SetUp() override
    {
        Current() = this;
        g_algorithmDialogHooks.activeDocument = [] { return &Current()->page->document; };
        g_algorithmDialogHooks.activeHistory = [] { return &Current()->page->history; };
        services.tell = [this](std::u16string_view key) { told.push_back(ToUtf8(key)); };
        page = std::make_unique<CSEditPage>(u"photo", services);
        page->view.Attach(page.get(), &page->document, 0);
    }
    void TearDown() override
    {
        g_algorithmDialogHooks = {};
        Current() = nullptr;
    }
    static DirectCommandsTest*& Current()
    {
        static DirectCommandsTest* current = nullptr;
        return current;
    }
    // Opens the page on a background (and optionally an upper layer).
    void Open(const PixelBuffer16& background)
    {
        ASSERT_NE(page->document.AddLayerFromImage(background, u"Background"), nullptr);
        ASSERT_EQ(page->history.Open(&page->document), 1);
        ASSERT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        page->document.changed = 0;
    }
    CBVLayer* AddUpper(const PixelBuffer16& image, int x, int y)
    {
        CBVLayer* layer = page->document.AddLayerFromImage(image, u"Layer 1");
        if (layer) {
            layer->x = x;
            layer->y = y;
        }
        return layer;
    }
    void Select(int left, int top, int right, int bottom)
    {
        CBVDoc& doc = page->document;
        ASSERT_EQ(doc.selection.CreateZeroed(doc.width, doc.height), 1);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) doc.selection.pixels[size_t(y) * doc.width + x] = 255;
    }
    // Runs a command; a progress box it opens runs until its run ends.
    void Run(int command)
    {
        h.Script({WaitFor(h, [] { return false; })});
        page->RunCommand(command);
    }
    const HistoryStep& Last() const { return page->history.steps.back(); }
    size_t Steps() const { return page->history.steps.size(); }

    DialogHarness h;
    RunningAlgorithmThread thread;
    EditPageServices services;
    std::unique_ptr<CSEditPage> page;
    std::vector<std::string> told;
};

}  // namespace

TEST(DirectCommandBytes, SharpenRecordsMatchTheirFixtures)
{
    // Written by tests/data/commands/make-sharpen-records.py with struct.
    for (const bool texture : {false, true}) {
        SCOPED_TRACE(texture ? "texture" : "sharpen");
        const std::vector<uint8_t> expected =
            ReadFixture(texture ? "texture-sharpen-record.bin" : "sharpen-record.bin");
        ASSERT_EQ(expected.size(), 296u);
        EXPECT_EQ(QuickSharpenRecord(texture), expected);
    }
}

TEST(DirectCommandBytes, BlocksOfTheOtherCommands)
{
    const std::vector<uint8_t> of16 = {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xF9, 0x3F};  // 1.6
    const std::vector<uint8_t> of08 = {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xE9, 0x3F};  // 0.8
    EXPECT_EQ(QuickEdgeShrinkBlock(), of16);
    EXPECT_EQ(QuickBlurBlock(), of08);
    struct Case {
        int command;
        uint16_t step;
        uint8_t byte;
        std::u16string name;
    };
    for (const Case& c : {Case{CMD_AUTO_LEVEL, STEP_AUTO_LEVEL, 0, u"hisAutoLevel"},
                          Case{CMD_AUTO_CONTRAST, STEP_AUTO_CONTRAST, 0, u"hisAutoContrast"},
                          Case{CMD_AUTO_LEVEL_LINEAR, STEP_AUTO_LEVEL, 1, u"hisAutoLevel"},
                          Case{CMD_AUTO_CONTRAST_LINEAR, STEP_AUTO_CONTRAST, 1, u"hisAutoContrast"}}) {
        const AutoLevelCommand* row = FindAutoLevelCommand(c.command);
        ASSERT_NE(row, nullptr) << c.command;
        EXPECT_EQ(row->stepId, c.step) << c.command;
        EXPECT_EQ(row->linear, c.byte) << c.command;
        EXPECT_EQ(std::u16string(row->nameKey), c.name) << c.command;
    }
    EXPECT_EQ(FindAutoLevelCommand(CMD_AUTO_WHITE_BALANCE), nullptr);
}

TEST_F(DirectCommandsTest, EachStepReplaysToTheCommandsOwnPixels)
{
    struct Case {
        int command;
        const char16_t* name;
        uint16_t step;
        size_t bytes;
    };
    const Case cases[] = {
        {CMD_ROTATE_RIGHT, u"hisRR", STEP_ROTATE_RIGHT, 0},
        {CMD_ROTATE_LEFT, u"hisRL", STEP_ROTATE_LEFT, 0},
        {CMD_FLIP_HORIZONTAL, u"hisFH", STEP_FLIP_HORIZONTAL, 0},
        {CMD_FLIP_VERTICAL, u"hisFV", STEP_FLIP_VERTICAL, 0},
        {CMD_AUTO_LEVEL, u"hisAutoLevel", STEP_AUTO_LEVEL, 1},
        {CMD_AUTO_CONTRAST, u"hisAutoContrast", STEP_AUTO_CONTRAST, 1},
        {CMD_AUTO_LEVEL_LINEAR, u"hisAutoLevel", STEP_AUTO_LEVEL, 1},
        {CMD_AUTO_CONTRAST_LINEAR, u"hisAutoContrast", STEP_AUTO_CONTRAST, 1},
        {CMD_AUTO_WHITE_BALANCE, u"menuColorAuto", STEP_WHITE_BALANCE, 0},
        {CMD_SHARPEN, u"hisSharpen", STEP_SHARPEN, 296},
        {CMD_SHARPEN_TEXTURE, u"hisSharpenTexture", STEP_SHARPEN, 296},
        {CMD_EDGE_SHRINK, u"hisEdgeShrink", STEP_EDGE_SHRINK, 8},
        {CMD_BLUR, u"menuBlur", STEP_BLUR, 8},
    };
    const PixelBuffer16 original = Textured(48, 36);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        page = std::make_unique<CSEditPage>(u"photo", services);
        page->view.Attach(page.get(), &page->document, 0);
        Open(original);
        Run(c.command);
        ASSERT_EQ(Steps(), 2u);
        const HistoryStep& step = Last();
        EXPECT_EQ(step.nameKey, c.name);
        EXPECT_EQ(step.hasParameters, 1);
        EXPECT_EQ(step.stepId, c.step);
        ASSERT_EQ(step.paramLength, c.bytes);
        EXPECT_EQ(page->document.changed, 1);
        const PixelBuffer16& result = page->document.GetLayer(0)->image;
        EXPECT_FALSE(SameImage(result, original)) << "the command changed the picture";

        PixelBuffer16 source, replayed;
        ASSERT_EQ(source.CopyFrom(original), 1);
        StepInput in;
        in.block = std::span<const uint8_t>(step.Parameters(), step.paramLength);
        in.source = &source;
        in.destination = &replayed;
        ASSERT_EQ(StepTable::Run(step.stepId, in), 1);
        EXPECT_TRUE(SameImage(replayed, result)) << "the replay gives the command's pixels";
    }
}

TEST_F(DirectCommandsTest, TheBackgroundTurnsTheDocumentAnUpperLayerOnlyItself)
{
    Open(Textured(40, 30));
    CBVLayer* upper = AddUpper(Textured(10, 6, 7), 5, 4);
    ASSERT_NE(upper, nullptr);
    Select(0, 0, 8, 30);

    // The upper layer active: only its picture turns, in place.
    const PixelBuffer16 before = Textured(10, 6, 7);
    page->document.changed = 0;
    Run(CMD_ROTATE_RIGHT);
    ASSERT_EQ(Steps(), 2u);
    EXPECT_EQ(Last().kind, kStepLayer);
    EXPECT_EQ(Last().layerIndex, 1);
    EXPECT_EQ(Last().hasParameters, 0) << "a batch would turn the whole photo";
    EXPECT_EQ(Last().stepId, 0);
    EXPECT_EQ(page->document.width, 40u);
    EXPECT_EQ(upper->image.width, 6);
    EXPECT_EQ(upper->image.height, 10);
    EXPECT_EQ(upper->x, 5);
    EXPECT_EQ(upper->y, 4);
    EXPECT_EQ(page->document.selection.width, 40);
    const uint16_t* corner = upper->image.At(0, 0);  // was the bottom-left corner
    EXPECT_EQ(std::memcmp(corner, before.At(0, 5), 8), 0);
    EXPECT_EQ(page->document.changed, 1);

    // The background active: canvas, selection and every layer turn.
    page->document.SetActiveLayer(0);
    Run(CMD_ROTATE_RIGHT);
    ASSERT_EQ(Steps(), 3u);
    EXPECT_EQ(Last().kind, kStepReplayed) << "a whole turn is done again from its id";
    EXPECT_EQ(Last().hasParameters, 1);
    EXPECT_EQ(Last().stepId, STEP_ROTATE_RIGHT);
    EXPECT_EQ(page->document.width, 30u);
    EXPECT_EQ(page->document.height, 40u);
    EXPECT_EQ(page->document.GetLayer(0)->image.width, 30);
    EXPECT_EQ(page->document.selection.width, 30);
    EXPECT_EQ(page->document.selection.height, 40);
    EXPECT_EQ(page->document.GetLayer(1)->image.width, 10) << "the upper layer turned back";

    // An id the command does not know does nothing.
    commands::RotateOrFlip(page->Edits(), CMD_ROTATE_FREE);
    EXPECT_EQ(Steps(), 3u);
}

TEST_F(DirectCommandsTest, WithASelectionOnlySelectedPixelsChangeAndTheStepIsNotReplayable)
{
    struct Case {
        int x, y;
    };
    for (const Case& at : {Case{37, 11}, Case{-40, -25}}) {
        SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
        page = std::make_unique<CSEditPage>(u"photo", services);
        page->view.Attach(page.get(), &page->document, 0);
        Open(Textured(80, 60));
        // A layer larger than the canvas at (-40, -25) reaches past it.
        const PixelBuffer16 before = at.x < 0 ? Textured(140, 100, 3) : Textured(30, 20, 3);
        CBVLayer* layer = AddUpper(before, at.x, at.y);
        ASSERT_NE(layer, nullptr);
        Select(40, 15, 60, 30);
        Run(CMD_SHARPEN);
        ASSERT_EQ(Steps(), 2u);
        EXPECT_EQ(Last().hasParameters, 0);
        EXPECT_EQ(Last().stepId, 0);
        int changed = 0;
        for (int y = 0; y < before.height; ++y)
            for (int x = 0; x < before.width; ++x) {
                const int cx = x + at.x, cy = y + at.y;
                const bool selected = cx >= 40 && cx < 60 && cy >= 15 && cy < 30;
                const bool same = std::memcmp(layer->image.At(x, y), before.At(x, y), 8) == 0;
                if (!selected) {
                    ASSERT_TRUE(same) << "unselected " << cx << "," << cy;
                }
                changed += !same;
            }
        EXPECT_GT(changed, 100) << "the selected pixels were sharpened";
    }
    // Without a selection the same command is replayable.
    page->document.selection.Free();
    Run(CMD_SHARPEN);
    EXPECT_EQ(Last().hasParameters, 1);
    EXPECT_EQ(Last().stepId, STEP_SHARPEN);
}

TEST_F(DirectCommandsTest, ACancelledBlurRecordsNothing)
{
    const PixelBuffer16 original = Textured(3000, 2000);
    Open(original);
    // The blur begins only once Esc has raised the cancel, however fast or
    // busy the machine: Esc surely comes while it runs.
    struct Hold {
        Hold()
        {
            CAlgorithmThread::HoldRunsForTesting([](const CAlgorithmThread& thread) {
                EXPECT_TRUE(testsupport::WaitUntil("Esc to cancel the blur",
                                                   [&] { return thread.IsCancelRaised() != 0; }));
            });
        }
        ~Hold() { CAlgorithmThread::HoldRunsForTesting(nullptr); }
    } hold;
    bool boxShown = false;
    h.Script({[&] { boxShown = dynamic_cast<CProgDlg*>(h.window.Modals().Top()) != nullptr; }, h.Key(VK_ESCAPE)});
    page->RunCommand(CMD_BLUR);
    EXPECT_TRUE(boxShown) << "Esc reached the blur's progress box while it ran";
    EXPECT_EQ(Steps(), 1u);
    EXPECT_TRUE(SameImage(page->document.GetLayer(0)->image, original));
}

TEST_F(DirectCommandsTest, SmartEraseNeedsASelectionAndKeepsItAsLastArea)
{
    // A grey picture with a dark spot.
    PixelBuffer16 photo;
    ASSERT_EQ(photo.Create(96, 72), 1);
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x) {
            uint16_t* p = photo.At(x, y);
            const bool spot = x >= 44 && x < 52 && y >= 32 && y < 40;
            p[0] = p[1] = p[2] = spot ? 2000 : static_cast<uint16_t>(30000 + (x % 3) * 200);
            p[3] = 65535;
        }
    Open(photo);
    Run(CMD_SMART_ERASE);
    EXPECT_EQ(told, std::vector<std::string>{"smartEraseNeedSelection"});
    EXPECT_EQ(Steps(), 1u);

    told.clear();
    Select(40, 28, 56, 44);
    Run(CMD_SMART_ERASE);
    EXPECT_TRUE(told.empty());
    ASSERT_EQ(Steps(), 2u);
    EXPECT_EQ(Last().nameKey, u"hismarterase");
    EXPECT_EQ(Last().hasParameters, 0);
    EXPECT_EQ(page->document.GetSelectionMask(), nullptr) << "the selection is dropped";
    ASSERT_EQ(page->document.savedMasks.size(), 1u);
    EXPECT_EQ(page->document.savedMasks[0]->x, 40);
    EXPECT_EQ(page->document.savedMasks[0]->mask.width, 16);
    for (int y = 32; y < 40; ++y)
        for (int x = 44; x < 52; ++x) EXPECT_GT(page->document.GetLayer(0)->image.At(x, y)[1], 25000) << x << "," << y;

    // The view's selection command and the bar's button take the same way.
    Select(40, 28, 56, 44);
    h.Script({WaitFor(h, [] { return false; })});
    EXPECT_EQ(page->view.SmartEraseSelection(page->document.GetSelectionMask()), 1);
    EXPECT_EQ(Steps(), 3u);
    EXPECT_EQ(page->view.SmartEraseSelection(nullptr), 1) << "nothing to erase";
    EXPECT_EQ(Steps(), 3u);
}

// Delete of the selection on a layer hanging over the canvas's edges, on
// the help threads: every selected pixel on the canvas changes by the
// mask's value, pixels off the canvas or unselected keep every bit, and a
// layer with no pixel on the canvas changes nothing.
TEST_F(DirectCommandsTest, DeleteOfTheSelectionReachesExactlyTheSelectedPixelsOnTheCanvas)
{
    struct Case {
        const char* what;
        int x, y;  // where the upper layer lies on the 96 x 64 canvas
    };
    const Case cases[] = {
        {"over the left and top edges", -30, -20},
        {"over the right and bottom edges", 60, 40},
        {"inside", 10, 8},
        {"wholly off the canvas to the left", -200, 0},
        {"wholly off the canvas to the right", 96, 0},
    };
    Open(Textured(96, 64));
    CBVDoc& doc = page->document;
    for (const Case& c : cases) {
        while (doc.LayerCount() > 1) doc.DeleteLayer(1);
        const PixelBuffer16 upper = Textured(70, 50, 7);
        CBVLayer* layer = AddUpper(upper, c.x, c.y);
        ASSERT_NE(layer, nullptr) << c.what;
        ASSERT_EQ(layer->movable, 1) << c.what;
        ASSERT_EQ(doc.selection.CreateZeroed(doc.width, doc.height), 1);
        for (int y = 0; y < doc.height; ++y)
            for (int x = 0; x < doc.width; ++x) doc.selection.pixels[size_t(y) * doc.width + x] = uint8_t((x * 7 + y * 3) % 256);
        const uint16_t fill[3] = {1, 2, 3};
        ASSERT_TRUE(DeleteSelectedAndRecord(doc, page->history, fill)) << c.what;
        EXPECT_EQ(Last().nameKey, u"hisdelsel") << c.what;
        for (int y = 0; y < upper.height; ++y)
            for (int x = 0; x < upper.width; ++x) {
                const int cx = c.x + x, cy = c.y + y;
                const bool onCanvas = cx >= 0 && cy >= 0 && cx < doc.width && cy < doc.height;
                const uint32_t m = onCanvas ? doc.selection.pixels[size_t(cy) * doc.width + cx] : 0;
                const uint16_t* was = upper.At(x, y);
                const uint16_t* now = layer->image.At(x, y);
                ASSERT_EQ(now[3], uint16_t((255 - m) * was[3] / 255)) << c.what << " at " << x << "," << y;
                for (int k = 0; k < 3; ++k) ASSERT_EQ(now[k], was[k]) << c.what << " at " << x << "," << y;
            }
    }
}

// Undo after each turn and flip of the whole photo (two layers, the upper
// one off-centre and hanging over the edge) gives back every layer's pixels
// and place byte for byte; redo gives the turned photo again.  Two edits in
// a row undo one at a time.  On a canvas that turns where its pixels lie
// and on one that turns into new pictures.
TEST_F(DirectCommandsTest, UndoAfterATurnOrFlipGivesBackTheExactPixelsAndLayerPlaces)
{
    struct Snapshot {
        int32_t width = 0, height = 0;
        std::vector<PixelBuffer16> images;
        std::vector<std::pair<int32_t, int32_t>> places;
    };
    const auto take = [this] {
        Snapshot s;
        s.width = page->document.width;
        s.height = page->document.height;
        for (const CBVLayer* l : page->document.layers) {
            s.images.emplace_back();
            s.images.back().CopyFrom(l->image);
            s.places.emplace_back(l->x, l->y);
        }
        return s;
    };
    const auto expectSame = [this](const Snapshot& s, const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(page->document.width, s.width);
        ASSERT_EQ(page->document.height, s.height);
        ASSERT_EQ(page->document.layers.size(), s.images.size());
        for (size_t i = 0; i < s.images.size(); ++i) {
            EXPECT_TRUE(SameImage(page->document.layers[i]->image, s.images[i])) << "layer " << i;
            EXPECT_EQ(page->document.layers[i]->x, s.places[i].first) << "layer " << i;
            EXPECT_EQ(page->document.layers[i]->y, s.places[i].second) << "layer " << i;
        }
    };
    const int commands[] = {CMD_ROTATE_RIGHT, CMD_ROTATE_LEFT, CMD_FLIP_HORIZONTAL, CMD_FLIP_VERTICAL};
    // 96 x 64 turns where its pixels lie (sides with a common divisor of 32),
    // 41 x 30 and the upper layer into new pictures.
    const std::pair<int, int> canvases[] = {{41, 30}, {96, 64}};
    for (const auto& [width, height] : canvases)
    for (const int command : commands)
        for (const int then : commands) {
            SCOPED_TRACE(testing::Message() << width << " x " << height << ", " << command << " then " << then);
            page = std::make_unique<CSEditPage>(u"photo", services);
            page->view.Attach(page.get(), &page->document, 0);
            Open(Textured(width, height));
            ASSERT_NE(AddUpper(Textured(11, 7, 5), 33, -2), nullptr);
            page->document.SetActiveLayer(0);
            // The two layers as one step, the state the turns start from.
            ASSERT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
            const Snapshot opened = take();
            Run(command);
            ASSERT_EQ(Last().kind, kStepReplayed);
            const Snapshot once = take();
            Run(then);
            const Snapshot twice = take();
            ASSERT_EQ(page->history.Undo(), 1);
            expectSame(once, "one undo");
            ASSERT_EQ(page->history.Undo(), 1);
            expectSame(opened, "two undos");
            ASSERT_EQ(page->history.Redo(), 1);
            expectSame(once, "one redo");
            ASSERT_EQ(page->history.Redo(), 1);
            expectSame(twice, "two redos");
        }
}

// A flip with an upper layer active flips that layer alone where it lies:
// its place, the background and the canvas stay, the step keeps no id (a
// batch would flip the whole photo), and undo gives the layer back.
TEST_F(DirectCommandsTest, AFlipOfAnUpperLayerFlipsOnlyItAndUndoGivesItBack)
{
    for (const int command : {CMD_FLIP_HORIZONTAL, CMD_FLIP_VERTICAL}) {
        SCOPED_TRACE(command);
        page = std::make_unique<CSEditPage>(u"photo", services);
        page->view.Attach(page.get(), &page->document, 0);
        const PixelBuffer16 background = Textured(40, 30);
        Open(background);
        const PixelBuffer16 layer = Textured(9, 6, 7);
        CBVLayer* upper = AddUpper(layer, 5, 4);
        ASSERT_NE(upper, nullptr);
        ASSERT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        Run(command);
        EXPECT_EQ(Last().kind, kStepLayer);
        EXPECT_EQ(Last().hasParameters, 0);
        EXPECT_EQ(upper->x, 5);
        EXPECT_EQ(upper->y, 4);
        EXPECT_TRUE(SameImage(page->document.GetLayer(0)->image, background));
        ASSERT_EQ(upper->image.width, 9);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x) {
                const uint16_t* mirror = command == CMD_FLIP_HORIZONTAL ? layer.At(8 - x, y) : layer.At(x, 5 - y);
                ASSERT_EQ(std::memcmp(upper->image.At(x, y), mirror, 8), 0) << x << ", " << y;
            }
        ASSERT_EQ(page->history.Undo(), 1);
        EXPECT_TRUE(SameImage(page->document.GetLayer(1)->image, layer));
        EXPECT_EQ(page->document.GetLayer(1)->x, 5);
    }
}
