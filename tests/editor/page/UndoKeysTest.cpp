// The editor page's keys under a tool, on a real page with the real tools:
// the selection keys end the tool first; Ctrl+Z drops a tool's unfinished
// frame first, else ends the tool and steps back as the history pane's
// button does; and a long run of tool steps, tool changes, undos and redos
// never has an undo that does nothing or a redo that brings back something
// else than what was undone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "editor/EditorPageStrip.h"
#include "editor/EditorTestImages.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorCommands.h"
#include "editor/tools/transform/CCropTool.h"
#include "editor/tools/paint/CFreePaintTool.h"
#include "editor/tools/base/CTool.h"
#include "platform/files/Registry.h"
#include "platform/window/VirtualKeys.h"
#include "support/TestSupport.h"
#include "ui/skin/CUIResource.h"

namespace {

// A picture whose every pixel differs from its neighbours: a clone with
// any offset changes it.
PixelBuffer16 Gradient(int w, int h)
{
    PixelBuffer16 p;
    EXPECT_EQ(p.Create(w, h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* px = p.At(x, y);
            px[0] = uint16_t(300 * x + 7 * y);
            px[1] = uint16_t(500 * y + 3 * x);
            px[2] = uint16_t(200 * (x + y));
            px[3] = 65535;
        }
    return p;
}

void EnsureTools()
{
    if (!UIResource().Table().Contains(u"toolCrop")) {
        ASSERT_EQ(UIResource().LoadResourceFile(), 1);
        UIResource().Table().Clear();
        ASSERT_EQ(UIResource().LoadStringTable(), 1);
    }
    ConstructToolObjects();
    if (ToolList().empty()) {
        ASSERT_EQ(CreateTools(), 1);
    }
}

struct UndoKeysTest : ::testing::Test {
    void SetUp() override
    {
        EnsureTools();
        registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
        services.tell = [this](std::u16string_view key) { told.emplace_back(key); };
        services.ask = [](std::u16string_view) { return kEditAnswerNo; };
    }
    void TearDown() override
    {
        strip.h.backend.SetKeyDown(VK_CONTROL, false);
        if (page) page->toolPage.SelectTool(nullptr);
        ReleaseToolPanels();
    }
    CSEditPage& Open(PixelBuffer16 picture)
    {
        page = new CSEditPage(u"photo.jpg", services);
        strip.pages.emplace_back(page);
        EXPECT_NE(page->document.AddLayerFromImage(std::move(picture), u"Background"), nullptr);
        EXPECT_GE(strip.frame.AddPage(page), 0);
        EXPECT_EQ(strip.frame.SelectPage(page, 1), 1);
        EXPECT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        page->view.zoom = 1.0;
        page->view.SetScrollOrigin(0, 0);
        return *page;
    }
    CTool& Select(int id)
    {
        CTool* tool = ToolById(id);
        EXPECT_EQ(page->toolPage.SelectTool(tool), 0);
        EXPECT_EQ(page->view.CurrentTool(), tool);
        return *tool;
    }
    SPoint At(CTool& tool, int x, int y)
    {
        SPoint v;
        tool.ImageToView(v, x, y);
        return v;
    }
    void Drag(CTool& tool, std::initializer_list<SPoint> points)
    {
        bool first = true;
        SPoint last{};
        for (const SPoint& p : points) {
            const SPoint v = At(tool, p.x, p.y);
            if (first) {
                tool.OnMouseMove(0, v.x, v.y, v.x, v.y);
                tool.OnButtonDown(1, v.x, v.y, 0);
            } else {
                tool.OnMouseMove(1, last.x, last.y, v.x, v.y);
            }
            last = v;
            first = false;
        }
        tool.OnButtonUp(1, last.x, last.y, 0);
        strip.h.window.PumpMessages();
    }
    // Ctrl with a key, as the window hands the page its hot key.
    void CtrlKey(uint32_t key)
    {
        strip.h.backend.SetKeyDown(VK_CONTROL, true);
        EXPECT_EQ(strip.h.window.DispatchHotKey(key), 1);
        strip.h.backend.SetKeyDown(VK_CONTROL, false);
        strip.h.window.PumpMessages();
    }
    void Button(int id)
    {
        page->historyPage.PostSpriteMessage(SPM_PANEL_CLICK, id, 0, &page->historyPage.buttonPanel);
        strip.h.window.PumpMessages();
    }
    // The picture: the bottom layer's pixels and the canvas.
    uint64_t Picture() const
    {
        const PixelBuffer16& image = page->document.GetLayer(0)->image;
        uint64_t h = 1469598103934665603ull ^ (uint64_t(image.width) << 32 | uint32_t(image.height));
        const auto* bytes = reinterpret_cast<const uint8_t*>(image.pixels);
        for (size_t i = 0; i < image.count * 8; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
        return h;
    }

    testsupport::ScopedTempDir dir;
    EditorPageStrip strip;
    EditPageServices services;
    CSEditPage* page = nullptr;
    std::vector<std::u16string> told;
};

}  // namespace

TEST_F(UndoKeysTest, SelectionKeysEndTheToolBeforeTheyChangeTheSelection)
{
    struct Case {
        uint32_t key;
        bool selectedAfter;
    } cases[] = {{'A', true}, {'D', false}, {'I', true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, char(c.key)));
        Open(Solid16(80, 60, 0, 0, 0));
        // Half the photo selected, the rectangle tool chosen.
        ASSERT_EQ(page->document.selection.CreateZeroed(80, 60), 1);
        for (int y = 0; y < 60; ++y) std::memset(page->document.selection.Row(y), 255, 40);
        Select(kToolRectSel);
        CtrlKey(c.key);
        EXPECT_FALSE(page->HasTool()) << "the tool ends first";
        EXPECT_EQ(page->view.CurrentTool(), nullptr);
        const MaskBuffer8* selection = page->document.GetSelectionMask();
        EXPECT_EQ(selection != nullptr, c.selectedAfter);
        if (selection && c.key == 'I') {
            EXPECT_EQ(selection->Row(10)[60], 255);
        }
        if (selection && c.key == 'A') {
            EXPECT_EQ(selection->Row(10)[60], 255);
        }
    }
}

TEST_F(UndoKeysTest, CtrlZUnderAToolUndoesAndCtrlYRedoes)
{
    Open(Solid16(120, 90, 0, 0, 0));
    const uint64_t blank = Picture();
    CTool& tool = Select(kToolFreePaint);
    Drag(tool, {{30, 40}, {90, 40}});
    Drag(tool, {{30, 60}, {90, 60}});
    const uint64_t painted = Picture();
    ASSERT_NE(painted, blank);
    CtrlKey('Z');
    EXPECT_EQ(Picture(), blank) << "the tool's strokes are undone";
    EXPECT_FALSE(page->HasTool());
    CtrlKey('Y');
    EXPECT_EQ(Picture(), painted) << "and redone";
    CtrlKey('Y');
    EXPECT_EQ(Picture(), painted) << "nothing after the last step";
}

TEST_F(UndoKeysTest, CtrlZDropsACropFrameFirstThenUndoes)
{
    Open(Solid16(120, 90, 0, 0, 0));
    // A step to undo: a change of the photo.
    page->document.GetLayer(0)->image.At(5, 5)[2] = 40000;
    ASSERT_EQ(page->history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    auto& crop = static_cast<CCropTool&>(Select(kToolCrop));
    Drag(crop, {{20, 20}, {60, 50}, {90, 70}});
    ASSERT_TRUE(crop.frameExists);
    const size_t steps = page->history.steps.size();
    CtrlKey('Z');
    EXPECT_FALSE(crop.frameExists) << "the frame goes first";
    EXPECT_EQ(page->view.CurrentTool(), &crop) << "the tool stays";
    EXPECT_EQ(page->history.steps.size(), steps);
    EXPECT_EQ(page->history.current, 1);
    EXPECT_EQ(page->document.GetLayer(0)->image.At(5, 5)[2], 40000);
    CtrlKey('Z');
    EXPECT_EQ(page->history.current, 0) << "then the step before it";
    EXPECT_EQ(page->document.GetLayer(0)->image.At(5, 5)[2], 0);
    EXPECT_EQ(page->document.width, 120) << "nothing was cropped";
}

// A quick Ctrl+Z whose four events come in one burst while the program is
// busy: by the time Z is handled, Ctrl is up again.  Each key counts with
// the modifiers of its own event, so the burst still undoes (and a plain Z
// in the same state does not).
TEST_F(UndoKeysTest, ACtrlZWhoseEventsCameInOneBurstStillUndoes)
{
    Open(Solid16(120, 90, 0, 0, 0));
    page->document.GetLayer(0)->image.At(5, 5)[2] = 40000;
    ASSERT_EQ(page->history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    ASSERT_EQ(page->history.current, 1);
    strip.h.backend.SetKeyDown(VK_CONTROL, false);  // released at the end of the burst
    MessageQueue& queue = strip.h.window.queue;
    auto burst = [&](int32_t held) {
        queue.Post(WM_KEYDOWN, VK_CONTROL, 1, held);
        queue.Post(WM_KEYDOWN, 'Z', 1, held);
        queue.Post(WM_KEYUP, 'Z', 1, held);
        queue.Post(WM_KEYUP, VK_CONTROL, 1, 0);
        strip.h.window.PumpMessages();
        strip.h.backend.Advance(1000);  // the next press is no key repeat
    };
    burst(0);
    EXPECT_EQ(page->history.current, 1) << "a plain Z undoes nothing";
    burst(kModifierCtrl);
    EXPECT_EQ(page->history.current, 0) << "Ctrl+Z undoes";
    EXPECT_EQ(page->document.GetLayer(0)->image.At(5, 5)[2], 0);
    EXPECT_FALSE(strip.h.backend.IsKeyDown(VK_CONTROL)) << "outside a message, the keys as they are now";
}

// Many tool steps, tool changes, undos and redos in a fixed random order.
// The user's model: each tool activation that painted is one state; an undo
// goes to the state before, a redo to the one after; a stroke after an undo
// drops the states after it.  Every undo and redo must show exactly the
// model's state.
TEST_F(UndoKeysTest, AlternatingToolStepsAndUndosNeverMissAPress)
{
    Open(Gradient(160, 120));
    std::mt19937 random(108);
    std::vector<uint64_t> states{Picture()};
    size_t at = 0;
    bool painting = false;  // this activation has a state of its own
    int tool = 0;
    const int tools[] = {kToolFreePaint, kToolCamera};
    for (int turn = 0; turn < 400; ++turn) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        const unsigned action = random() % 8;
        if (action <= 2) {
            // A stroke, choosing a tool first when none is chosen.
            if (!page->HasTool()) {
                tool = tools[random() % 2];
                CTool& chosen = Select(tool);
                painting = false;
                if (tool == kToolCamera) {
                    // A new clone source (a right click forgets the old
                    // one), above every stroke: the offset is never zero.
                    const SPoint s = At(chosen, 5 + int(random() % 20), int(random() % 5));
                    chosen.OnMouseMove(0, s.x, s.y, s.x, s.y);
                    chosen.OnButtonDown(0, s.x, s.y, 0);
                    chosen.OnButtonDown(1, s.x, s.y, 0);
                    chosen.OnButtonUp(1, s.x, s.y, 0);
                }
                if (tool == kToolFreePaint) {
                    auto& paint = static_cast<CFreePaintTool&>(chosen);
                    paint.paintColour = {uint16_t(random()), uint16_t(random()), uint16_t(random()), 0};
                }
            }
            const int y = 10 + int(random() % 100), x = 10 + int(random() % 60);
            CTool& current = *page->view.CurrentTool();
            const uint64_t before = Picture();
            Drag(current, {{x, y}, {x + 40, y + 3}, {x + 80, y}});
            if (Picture() == before) continue;  // a clone of like pixels: no change to see
            if (!painting) {
                states.resize(at + 1);
                states.push_back(Picture());
                ++at;
                painting = true;
            } else {
                states[at] = Picture();
            }
        } else if (action == 3) {
            // The tool ends (the palette's no-tool button, another command).
            page->DeselectTool();
            painting = false;
            EXPECT_EQ(Picture(), states[at]) << "leaving changes nothing seen";
        } else if (action <= 5) {
            // Undo: Ctrl+Z or the pane's button.
            if (action == 4) CtrlKey('Z');
            else Button(CSHistoryPage::kUndoButton);
            painting = false;
            if (at > 0) --at;
            ASSERT_EQ(Picture(), states[at]) << (action == 4 ? "Ctrl+Z" : "the undo button") << " at " << at;
        } else {
            // Redo: Ctrl+Y or the pane's button.
            if (action == 6) CtrlKey('Y');
            else Button(CSHistoryPage::kRedoButton);
            painting = false;
            if (at + 1 < states.size()) ++at;
            ASSERT_EQ(Picture(), states[at]) << (action == 6 ? "Ctrl+Y" : "the redo button") << " at " << at;
        }
    }
}
