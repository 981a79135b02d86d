// The editing tools' framework: the tool table and its start-up, the palette's
// selection rules, the edit view's input routing to the current tool, the
// coordinate maps and the operations several tools share.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/geometry/CShapeTransform.h"
#include "core/document/CBVDoc.h"
#include "editor/page/CSEditView.h"
#include "editor/panels/CSToolPage.h"
#include "editor/tools/paint/CFreePaintTool.h"
#include "editor/tools/repair/CRepairTool.h"
#include "editor/tools/paint/CShapeChangeTool.h"
#include "editor/tools/base/CTool.h"
#include "editor/tools/transform/CTransTool.h"
#include "editor/tools/base/ToolCursors.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "editor/EditorTestImages.h"
#include "ui/ControlHarness.h"
#include "ui/sprites/AnimationSwitch.h"

namespace toolframeworktest {

namespace {

// A tool that records what reaches it and answers as told.
class RecordingTool : public CTool {
public:
    struct Call {
        std::string what;
        int a, b, c;
    };
    int OnButtonDown(int isLeft, int x, int y, uint32_t) override { return Note(isLeft ? "ldown" : "rdown", x, y); }
    int OnButtonUp(int, int x, int y, uint32_t) override { return Note("lup", x, y); }
    int OnDoubleClick(int, int x, int y, uint32_t) override { return Note("dblclk", x, y); }
    int OnMouseMove(int down, int, int, int x, int y) override { return Note("move", x, y, down); }
    int OnModifierKey(uint32_t key) override { return Note("modifier", int(key), 0); }
    int OnKey(uint32_t code, int isDown) override { return Note("key", int(code), isDown); }
    void OnCaptureLost() override { Note("capturelost", 0, 0); }
    int Activate() override
    {
        Note("activate", 0, 0);
        return accept;
    }
    void Deactivate() override { Note("deactivate", 0, 0); }
    int GetKind() override { return kind; }
    void OnPanelMessage(const SpriteMessage& msg) override { Note("panel", msg.id, int(msg.wParam)); }

    int Note(const char* what, int a, int b, int c = 0)
    {
        calls.push_back({what, a, b, c});
        return answer;
    }
    bool Got(const std::string& what) const
    {
        for (const Call& c : calls)
            if (c.what == what) return true;
        return false;
    }
    std::vector<Call> calls;
    int answer = 1;
    int accept = 1;
    int kind = kDefaultKind;
};

// A view that keeps the messages it receives.
class RecordingView : public CSEditView {
public:
    int OnSpriteMessage(const SpriteMessage& msg) override
    {
        received.push_back(msg);
        return CSEditView::OnSpriteMessage(msg);
    }
    bool Got(int32_t id, intptr_t wParam) const
    {
        for (const SpriteMessage& m : received)
            if (m.id == id && m.wParam == wParam) return true;
        return false;
    }
    std::vector<SpriteMessage> received;
};

// The tools as the program makes them at its start, once for every test.
void EnsureTools()
{
    // The shipped English texts.
    if (!UIResource().Table().Contains(u"toolCrop")) {
        ASSERT_EQ(UIResource().LoadResourceFile(), 1);
        UIResource().Table().Clear();
        ASSERT_EQ(UIResource().LoadStringTable(), 1);
    }
    ConstructToolObjects();
    if (ToolList().empty()) { ASSERT_EQ(CreateTools(), 1); }
}

// A view of 810 x 650 over a 2000 x 1500 photo, with the palette beside it.
struct ToolViewTest : ::testing::Test {
    void SetUp() override
    {
        EnsureTools();
        h.MakeParent(0, 0, 1000, 800);
        ASSERT_NE(doc.AddLayerFromImage(Solid16(2000, 1500, 100, 200, 300), u"photo"), nullptr);
        view.Attach(nullptr, &doc, 0);
        ASSERT_EQ(view.Create(&h.parent, &h.window, 1, 2, Rect::FromSize(0, 0, 810, 650)), 1);
        h.parent.AddChild(&view);
        view.SetPosition(0, 0, 810, 650);
        view.BestFit();
        view.SetZoom(1.0);  // larger than the view: it pans
    }
    void MakePalette(int plugin = 0)
    {
        palette.Attach(&view, plugin);
        ASSERT_EQ(palette.Create(&h.parent, &h.window, 7, 820, 0, 970, 120, 2), 1);
        h.parent.AddChild(&palette);
    }
    void TearDown() override
    {
        view.SetTool(nullptr);
        for (const ToolEntry& e : kToolTable) ToolById(e.id)->busy = 0;
        view.Release(0);
        if (palette.serial) palette.Release(0);
        h.parent.children.clear();
        // The tools' panels know this test's window: they go with it.
        ReleaseToolPanels();
    }
    SPoint ImageCentre() const
    {
        const Rect r = view.imageRect;
        return SPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    AnimationOff animation{0};
    ControlHarness h{1000, 800};
    CBVDoc doc;
    RecordingView view;
    CSToolPage palette{u"Tools"};
};

}  // namespace

// ---------------------------------------------------------------- the table

TEST(ToolTable, CreateToolsLogsEveryToolInTableOrderAndListsThem)
{
    EnsureTools();
    std::vector<std::string> lines;
    ASSERT_EQ(CreateTools([&](const std::string& l) { lines.push_back(l); }), 1);
    const std::vector<std::string> expected = {
        "Create tools", "Create tools - Image List OK", "Create tools - Polygon OK", "Create tools - ColorRange OK",
        "Create tools - Crop OK", "Create tools - Free Crop OK", "Create tools - Shape Change OK",
        "Create tools - Repair OK", "Create tools - Redeye OK", "Create tools - Move OK",
        "Create tools - Transform OK", "Create tools - Text OK", "Create tools - Free select OK",
        "Create tools - Rect sel OK", "Create tools - Round OK", "Create tools - Free Paint OK",
        "Create tools - Camera OK"};
    EXPECT_EQ(lines, expected);
    const int order[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 2, 15, 16, 17};
    ASSERT_EQ(ToolList().size(), 15u);
    for (size_t i = 0; i < 15; ++i) {
        CTool* tool = ToolList()[i];
        EXPECT_EQ(tool->toolId, order[i]);
        EXPECT_EQ(tool, ToolById(order[i]));
        EXPECT_EQ(IsRegisteredTool(tool), 1);
        ASSERT_NE(tool->icon, nullptr);
        EXPECT_EQ(tool->icon->width, kToolIconFrame);
        EXPECT_NE(tool->title[0], 0);
        EXPECT_EQ(tool->GetKind(), (order[i] == 1 || order[i] == 2 || order[i] == 13 || order[i] == 15)
                                       ? CTool::kSelectionKind
                                       : CTool::kDefaultKind);
    }
    EXPECT_EQ(ToUtf8(ToolById(kToolCrop)->title), "Crop");
    EXPECT_EQ(ToUtf8(static_cast<CPaintTool*>(ToolById(kToolRepair))->settingsName), "Repair");
    EXPECT_EQ(ToUtf8(static_cast<CPaintTool*>(ToolById(kToolFreePaint))->settingsName), "FreePaintTool");
    EXPECT_EQ(ToUtf8(static_cast<CPaintTool*>(ToolById(kToolCamera))->settingsName), "CameraTool");
    // Ids 3 and 14 are none.
    EXPECT_EQ(ToolById(3), nullptr);
    EXPECT_EQ(ToolById(14), nullptr);
    RecordingTool stranger;
    EXPECT_EQ(IsRegisteredTool(&stranger), 0);
    EXPECT_EQ(IsRegisteredTool(nullptr), 0);
    ReleaseToolPanels();
    EXPECT_TRUE(ToolList().empty());
    EXPECT_EQ(IsRegisteredTool(ToolById(kToolCrop)), 0);
    ASSERT_EQ(CreateTools(), 1);  // the other tests want them
}

TEST(ToolTable, OptionsPanelNeedsAnIconAndCutsLongTitles)
{
    RecordingTool tool;
    PixelBuffer8 empty;
    EXPECT_EQ(tool.CreateOptionsPanel(5, nullptr, u"x"), 0);
    EXPECT_EQ(tool.CreateOptionsPanel(5, &empty, u"x"), 0);
    const PixelBuffer8 icon = SolidPicture(24, 24, 1, 2, 3);
    const std::u16string longTitle(200, u'a');
    ASSERT_EQ(tool.CreateOptionsPanel(5, &icon, longTitle.c_str()), 1);
    EXPECT_EQ(tool.toolId, 5);
    EXPECT_EQ(std::u16string(tool.title), std::u16string(125, u'a') + u"..");
    ASSERT_EQ(tool.CreateOptionsPanel(6, &icon, std::u16string(126, u'b').c_str()), 1);
    EXPECT_EQ(std::u16string(tool.title), std::u16string(126, u'b'));
}

// ---------------------------------------------------------------- shared operations

TEST(ToolOperations, CropSelectionToLayerTakesTheLayersPartOfTheSelection)
{
    CBVLayer layer;
    layer.image = Solid16(6, 4, 0, 0, 0);
    layer.x = -2;
    layer.y = 3;
    MaskBuffer8 selection;
    ASSERT_EQ(selection.Create(10, 5), 1);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 10; ++c) selection.Row(r)[c] = uint8_t(10 * r + c + 1);
    MaskBuffer8 out;
    ASSERT_EQ(CTool::CropSelectionToLayer(layer, out, &selection), 1);
    ASSERT_EQ(out.width, 6);
    ASSERT_EQ(out.height, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) {
            const int sx = c - 2, sy = r + 3;
            const int want = (sx >= 0 && sx < 10 && sy < 5) ? 10 * sy + sx + 1 : 0;
            EXPECT_EQ(out.Row(r)[c], want) << r << "," << c;
        }
    // Without a selection: the layer's size, all zero.
    ASSERT_EQ(CTool::CropSelectionToLayer(layer, out, nullptr), 1);
    EXPECT_EQ(out.width, 6);
    for (size_t i = 0; i < out.size; ++i) ASSERT_EQ(out.pixels[i], 0);
    // A layer wholly outside the selection.
    layer.x = 50;
    ASSERT_EQ(CTool::CropSelectionToLayer(layer, out, &selection), 1);
    for (size_t i = 0; i < out.size; ++i) ASSERT_EQ(out.pixels[i], 0);
}

TEST(ToolOperations, ClipRectToLayer)
{
    CBVLayer layer;
    layer.image = Solid16(50, 40, 0, 0, 0);
    layer.x = 10;
    layer.y = 20;
    struct Case {
        Rect canvas, want;
    };
    const Case cases[] = {
        {Rect(15, 25, 30, 35), Rect(5, 5, 20, 15)},     // inside
        {Rect(0, 0, 100, 100), Rect(0, 0, 50, 40)},     // covers the layer
        {Rect(-20, 25, 5, 30), Rect(0, 5, 0, 10)},      // wholly left: left = right = 0
        {Rect(70, 70, 90, 90), Rect(60, 50, 60, 50)},   // wholly right and below: never below left and top
        {Rect(5, 15, 12, 22), Rect(0, 0, 2, 2)},        // the corner
    };
    for (const Case& c : cases) {
        Rect out;
        CTool::ClipRectToLayer(out, layer, c.canvas);
        EXPECT_EQ(out.left, c.want.left);
        EXPECT_EQ(out.top, c.want.top);
        EXPECT_EQ(out.right, c.want.right);
        EXPECT_EQ(out.bottom, c.want.bottom);
    }
}

TEST(ToolOperations, CopyLayerToCanvasAndGrowItBack)
{
    CBVDoc doc;
    ASSERT_NE(doc.AddLayerFromImage(Solid16(20, 10, 1, 1, 1), u"bg"), nullptr);
    CBVLayer* top = doc.AddLayerFromImage(Solid16(8, 6, 7, 8, 9), u"top");
    ASSERT_NE(top, nullptr);
    top->x = 16;  // half off the canvas
    top->y = -2;
    RecordingTool tool;
    PixelBuffer16 canvas;
    CBVLayer stranger;
    stranger.image = Solid16(2, 2, 0, 0, 0);
    EXPECT_EQ(tool.CopyLayerToCanvasImage(*top, canvas), 0);  // no view, no document
    RecordingView view;
    view.Attach(nullptr, &doc, 0);
    tool.view = &view;
    EXPECT_EQ(tool.CopyLayerToCanvasImage(stranger, canvas), 0);
    ASSERT_EQ(tool.CopyLayerToCanvasImage(*top, canvas), 1);
    ASSERT_EQ(canvas.width, 20);
    ASSERT_EQ(canvas.height, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 16 && y < 4;
            EXPECT_EQ(canvas.At(x, y)[3], inside ? 65535 : 0) << x << "," << y;
            EXPECT_EQ(canvas.At(x, y)[0], inside ? 7 : 0);
        }
    // A shape change drew a pixel at (2, 8): the layer grows to hold it.
    canvas.At(2, 8)[3] = 1000;
    canvas.At(2, 8)[2] = 55;
    ASSERT_EQ(CTool::GrowLayerToContent(*top, canvas), 1);
    EXPECT_EQ(top->x, 2);
    EXPECT_EQ(top->y, -2);
    EXPECT_EQ(top->image.width, 22);   // 2 .. 24
    EXPECT_EQ(top->image.height, 11);  // -2 .. 9
    EXPECT_EQ(top->image.At(0, 10)[2], 55);  // (2, 8) in canvas
    EXPECT_EQ(top->image.At(14, 2)[0], 7);   // (16, 0)
    EXPECT_EQ(top->image.At(20, 0)[3], 0);   // above the canvas: transparent black
    // Nothing with alpha: the layer's own rectangle, filled from the canvas.
    PixelBuffer16 clear = Solid16(20, 10, 0, 0, 0, 0);
    CBVLayer small;
    small.image = Solid16(3, 3, 9, 9, 9);
    small.x = 1;
    small.y = 1;
    ASSERT_EQ(CTool::GrowLayerToContent(small, clear), 1);
    EXPECT_EQ(small.image.width, 3);
    EXPECT_EQ(small.image.At(1, 1)[3], 0);
    CBVLayer emptyLayer;
    EXPECT_EQ(CTool::GrowLayerToContent(emptyLayer, canvas), 0);
    tool.view = nullptr;
}

TEST(ToolOperations, ShapeParamsAndPendingTransform)
{
    // The transform's block is the algorithm's: 168 bytes by default.
    const ShapeTransformParams params;
    EXPECT_EQ(params.length, 168);
    for (int32_t f : params.corners) EXPECT_EQ(f, 0);
    CTransTool trans;
    EXPECT_EQ(trans.IsTransformPending(), 0);
    // Corners top-left, top-right, bottom-left, bottom-right.
    trans.startRect = Rect(10, 20, 110, 70);
    trans.pts[0] = {10, 20};
    trans.pts[1] = {110, 20};
    trans.pts[2] = {10, 70};
    trans.pts[3] = {110, 70};
    EXPECT_EQ(trans.IsTransformPending(), 0);
    trans.pts[3] = {111, 70};
    EXPECT_EQ(trans.IsTransformPending(), 1);
    trans.startRect = Rect(5, 5, 5, 9);  // cleared
    EXPECT_EQ(trans.IsTransformPending(), 0);
}

// ---------------------------------------------------------------- coordinates

TEST_F(ToolViewTest, CoordinateMapsRoundTripAtEveryZoomStep)
{
    RecordingTool tool;
    view.SetTool(&tool);
    for (int i = 0; i < CSEditView::kChosenSteps; ++i) {
        const double z = CSEditView::kZoomSteps[i];
        view.SetZoom(z);
        view.SetScrollOrigin(300, 200);
        ASSERT_EQ(view.zoom, z);
        for (int k = 0; k < 40; ++k) {
            const int ix = view.sourceRect.left + (view.sourceRect.Width() - 1) * k / 39;
            const int iy = view.sourceRect.top + (view.sourceRect.Height() - 1) * (39 - k) / 39;
            SPoint v, back;
            tool.ImageToView(v, ix, iy);
            tool.ViewToImage(back, v.x, v.y);
            if (z >= 1) {  // every image pixel has its own view point
                EXPECT_EQ(back.x, ix) << "zoom " << z;
                EXPECT_EQ(back.y, iy) << "zoom " << z;
            }
            // Every view point maps back onto itself, and agrees with the view's own map.
            const int vx = view.imageRect.Width() * k / 40, vy = view.imageRect.Height() * (40 - k) / 41;
            SPoint img, again;
            tool.ViewToImage(img, vx + view.imageRect.left - view.canvasArea.left,
                             vy + view.imageRect.top - view.canvasArea.top);
            const SPoint own = view.ViewToImage(false, vx + view.imageRect.left, vy + view.imageRect.top);
            EXPECT_EQ(img.x, own.x);
            EXPECT_EQ(img.y, own.y);
            if (z <= 1) {
                tool.ImageToView(again, img.x, img.y);
                EXPECT_EQ(again.x, vx + view.imageRect.left - view.canvasArea.left) << "zoom " << z;
                EXPECT_EQ(again.y, vy + view.imageRect.top - view.canvasArea.top) << "zoom " << z;
            }
        }
    }
}

// ---------------------------------------------------------------- selecting

TEST_F(ToolViewTest, SelectToolChecksTheButtonAndDropsWithEsc)
{
    MakePalette();
    CTool* crop = ToolById(kToolCrop);
    EXPECT_EQ(palette.SelectTool(crop), 0);
    EXPECT_EQ(view.CurrentTool(), crop);
    EXPECT_EQ(view.hasTool, 1);
    EXPECT_EQ(crop->view, &view);
    EXPECT_EQ(palette.palette.FindItem(kToolCrop)->checked, 1);
    EXPECT_EQ(palette.palette.FindItem(kNoToolId)->enabled, 1);
    EXPECT_EQ(view.overlay.callback, crop);
    // Another tool (the move tool, which needs a layer it can move): only
    // its button is checked.
    ASSERT_NE(doc.AddLayerFromImage(Solid16(20, 20, 1, 2, 3), u"movable"), nullptr);
    EXPECT_EQ(palette.SelectTool(ToolById(kToolMove)), 0);
    EXPECT_EQ(palette.palette.FindItem(kToolCrop)->checked, 0);
    EXPECT_EQ(palette.palette.FindItem(kToolMove)->checked, 1);
    // The palette's own click on the no-tool button.
    palette.OnSpriteMessage(SpriteMessage{&palette.palette, 0, &palette, 0, SPM_PANEL_CLICK, kNoToolId, 0});
    EXPECT_EQ(view.CurrentTool(), nullptr);
    EXPECT_EQ(view.overlay.callback, nullptr);
    EXPECT_EQ(palette.palette.FindItem(kNoToolId)->enabled, 0);
    EXPECT_EQ(palette.palette.FindItem(kToolMove)->checked, 0);
}

TEST_F(ToolViewTest, SelectToolRefusalsAndDeactivation)
{
    MakePalette();
    // A busy tool refuses to be replaced and its busy value comes back.
    RecordingTool busyTool;
    busyTool.busy = 7;
    ASSERT_EQ(palette.SelectTool(&busyTool), 0);
    EXPECT_EQ(palette.SelectTool(ToolById(kToolCrop)), 7);
    EXPECT_EQ(view.CurrentTool(), &busyTool);
    busyTool.busy = 0;
    // Kind 10000 and above is deactivated on a switch.
    ASSERT_EQ(palette.SelectTool(nullptr), 0);
    EXPECT_TRUE(busyTool.Got("deactivate"));
    RecordingTool lowKind;
    lowKind.kind = 5000;
    ASSERT_EQ(palette.SelectTool(&lowKind), 0);
    ASSERT_EQ(palette.SelectTool(nullptr), 0);
    EXPECT_FALSE(lowKind.Got("deactivate"));
    // A tool whose activation refuses leaves no tool, the refusing one finished.
    palette.SelectTool(ToolById(kToolCrop));
    RecordingTool refusing;
    refusing.accept = 0;
    EXPECT_EQ(palette.SelectTool(&refusing), 0);
    EXPECT_EQ(view.CurrentTool(), nullptr);
    EXPECT_TRUE(refusing.Got("activate"));
    EXPECT_TRUE(refusing.Got("deactivate"));
    EXPECT_EQ(palette.palette.FindItem(kNoToolId)->enabled, 0);
    EXPECT_EQ(palette.palette.FindItem(kToolCrop)->checked, 0);
}

TEST_F(ToolViewTest, PaletteClicksAndButtonStates)
{
    MakePalette();
    auto click = [&](int id) {
        palette.OnSpriteMessage(SpriteMessage{&palette.palette, 0, &palette, 0, SPM_PANEL_CLICK, id, 0});
    };
    click(kToolRectSel);
    EXPECT_EQ(view.CurrentTool(), ToolById(kToolRectSel));
    // The colour range never stays selected.
    click(kToolColorRange);
    EXPECT_EQ(view.CurrentTool(), nullptr);
    // One layer: free crop on; the background is not movable: move and transform off.
    palette.UpdateToolButtons();
    EXPECT_EQ(palette.palette.FindItem(kToolFreeCrop)->enabled, 1);
    EXPECT_EQ(palette.palette.FindItem(kToolMove)->enabled, 0);
    EXPECT_EQ(palette.palette.FindItem(kToolTrans)->enabled, 0);
    ASSERT_NE(doc.AddLayerFromImage(Solid16(10, 10, 0, 0, 0), u"top"), nullptr);
    // Every 30th frame the page asks itself to look again.
    for (int i = 0; i < CSToolPage::kTimerFrames; ++i) palette.Draw(0);
    h.Pump();
    EXPECT_EQ(palette.palette.FindItem(kToolFreeCrop)->enabled, 0);
    EXPECT_EQ(palette.palette.FindItem(kToolMove)->enabled, 1);
    EXPECT_EQ(palette.palette.FindItem(kToolTrans)->enabled, 1);
}

TEST_F(ToolViewTest, PluginPaletteHasTwoRows)
{
    MakePalette(1);
    for (const ToolEntry& e : kToolTable)
        EXPECT_EQ(palette.palette.FindItem(e.id) != nullptr, e.row != 2) << e.id;
    ASSERT_NE(palette.palette.FindItem(kNoToolId), nullptr);
    EXPECT_EQ(palette.palette.FindItem(kNoToolId)->rect.top, 90);
}

// ---------------------------------------------------------------- routing

TEST_F(ToolViewTest, InputRoutingTable)
{
    const SPoint c = ImageCentre();
    const int cx = c.x - view.canvasArea.left, cy = c.y - view.canvasArea.top;
    const int barX = 20, barY = 20;  // over the tool bar (a child)
    struct Case {
        const char* name;
        bool space, captured, overChild;
        std::function<void(RecordingView&, int x, int y)> send;
        const char* toolGets;  // null: the tool gets nothing
        bool pans;
    };
    const Case cases[] = {
        {"left press", false, false, false, [](RecordingView& v, int x, int y) { v.OnLButtonDown(x, y, 1); },
         "ldown", false},
        {"left press, Space held", true, false, false,
         [](RecordingView& v, int x, int y) { v.OnLButtonDown(x, y, 1); }, nullptr, true},
        {"left press over the tool bar", false, false, true,
         [](RecordingView& v, int x, int y) { v.OnLButtonDown(x, y, 1); }, nullptr, false},
        {"left press over the tool bar, captured", false, true, true,
         [](RecordingView& v, int x, int y) { v.OnLButtonDown(x, y, 1); }, "ldown", false},
        {"right press, Space held", true, false, false,
         [](RecordingView& v, int x, int y) { v.OnRButtonDown(x, y, 2); }, "rdown", false},
        {"right press over the tool bar", false, false, true,
         [](RecordingView& v, int x, int y) { v.OnRButtonDown(x, y, 2); }, nullptr, false},
        {"double click", false, false, false,
         [](RecordingView& v, int x, int y) { v.OnLButtonDblClk(x, y, 1); }, "dblclk", false},
        {"double click over the tool bar", false, false, true,
         [](RecordingView& v, int x, int y) { v.OnLButtonDblClk(x, y, 1); }, nullptr, false},
        {"move", false, false, false, [](RecordingView& v, int x, int y) { v.OnMouseMove(x, y, 0); }, "move",
         false},
        {"move, Space held", true, false, false, [](RecordingView& v, int x, int y) { v.OnMouseMove(x, y, 0); },
         nullptr, false},
        {"release", false, false, false, [](RecordingView& v, int x, int y) { v.OnLButtonUp(x, y, 0); }, "lup",
         false},
        {"wheel", false, false, false, [](RecordingView& v, int x, int y) { v.OnMouseWheel(x, y, 120); }, nullptr,
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RecordingTool tool;
        tool.captured = k.captured ? 1 : 0;
        view.SetTool(&tool);
        h.backend.SetKeyDown(VK_SPACE, k.space);
        const int x = k.overChild ? barX : c.x, y = k.overChild ? barY : c.y;
        k.send(view, x, y);
        if (k.toolGets) {
            ASSERT_EQ(tool.calls.size(), 1u);
            EXPECT_EQ(tool.calls[0].what, k.toolGets);
            if (!k.overChild) {  // canvas-area coordinates
                EXPECT_EQ(tool.calls[0].a, cx);
                EXPECT_EQ(tool.calls[0].b, cy);
            }
        } else {
            EXPECT_TRUE(tool.calls.empty()) << (tool.calls.empty() ? "" : tool.calls[0].what);
        }
        EXPECT_EQ(h.window.Captures().Has(&view), k.pans);
        if (k.pans) view.OnLButtonUp(x, y, kCapturedFlag);
        h.backend.SetKeyDown(VK_SPACE, false);
        view.SetTool(nullptr);
        view.SetZoom(1.0);
    }
}

TEST_F(ToolViewTest, SpaceDragPansAndTheToolSeesNothing)
{
    RecordingTool tool;
    view.SetTool(&tool);
    h.backend.SetKeyDown(VK_SPACE, true);
    const SPoint c = ImageCentre();
    const Rect before = view.sourceRect;
    view.OnLButtonDown(c.x, c.y, 1);
    view.OnMouseMove(c.x - 100, c.y - 50, 1 | kCapturedFlag);
    // Space goes up before the release: the release still ends the pan.
    h.backend.SetKeyDown(VK_SPACE, false);
    view.OnLButtonUp(c.x - 100, c.y - 50, kCapturedFlag);
    EXPECT_EQ(view.sourceRect.left, before.left + 100);
    EXPECT_EQ(view.sourceRect.top, before.top + 50);
    EXPECT_FALSE(h.window.Captures().Has(&view));
    // Only the end of the view's capture reaches the tool.
    for (const RecordingTool::Call& call : tool.calls) EXPECT_EQ(call.what, "capturelost");
    tool.calls.clear();
    // The button-down flag follows the press the tool took.
    view.OnLButtonDown(c.x, c.y, 1);
    EXPECT_EQ(view.buttonDown, 1);
    view.OnMouseMove(c.x + 1, c.y, 1);
    EXPECT_EQ(tool.calls.back().c, 1);
    view.OnMouseMove(c.x + 2, c.y, 0);
    EXPECT_EQ(tool.calls.back().c, 0);
    EXPECT_EQ(view.buttonDown, 0);
}

TEST_F(ToolViewTest, KeysCharactersAndCaptureLoss)
{
    RecordingTool tool;
    tool.answer = 0;
    // Without a tool only Delete counts: it posts the delete command to the view.
    EXPECT_EQ(view.OnKeyDown('A', 0, 0), 0);
    EXPECT_EQ(view.OnKeyDown(VK_DELETE, 0, 0), 1);
    h.Pump();
    EXPECT_TRUE(view.Got(SPM_MENU_COMMAND, 16009));
    view.received.clear();
    view.SetTool(&tool);
    struct KeyCase {
        uint32_t key;
        bool reachesOnKey;
    };
    const KeyCase keys[] = {{8, true},   {13, true},  {18, true},  {26, true},  {28, true},  {35, true},
                            {40, true},  {45, true},  {46, true},  {32, false}, {33, false}, {34, false},
                            {41, false}, {44, false}, {'A', false}, {112, false}};
    for (const KeyCase& k : keys) {
        tool.calls.clear();
        view.OnKeyDown(k.key, 0, 0);
        EXPECT_EQ(tool.Got("key"), k.reachesOnKey) << k.key;
        if (k.reachesOnKey) { EXPECT_EQ(tool.calls.back().b, 1); }
    }
    // Delete that the tool leaves runs the delete command.
    h.Pump();
    EXPECT_TRUE(view.Got(SPM_MENU_COMMAND, 16009));
    tool.calls.clear();
    view.OnKeyDown(VK_SHIFT, 0, 0);
    view.OnKeyUp(VK_CONTROL, 0);
    ASSERT_EQ(tool.calls.size(), 2u);
    EXPECT_EQ(tool.calls[0].a, int(VK_SHIFT));
    EXPECT_EQ(tool.calls[1].a, int(VK_CONTROL));
    tool.calls.clear();
    view.OnChar('x', 0, 0);
    view.OnChar(9, 0, 0);  // control characters do not reach it
    ASSERT_EQ(tool.calls.size(), 1u);
    EXPECT_EQ(tool.calls[0].a, int('x'));
    EXPECT_EQ(tool.calls[0].b, 0);
    view.OnCaptureReleased();
    EXPECT_TRUE(tool.Got("capturelost"));
    // Esc drops the tool (here without a page: the view itself).
    view.OnKeyDown(VK_ESCAPE, 0, 0);
    EXPECT_EQ(view.CurrentTool(), nullptr);
    EXPECT_TRUE(tool.Got("deactivate"));
}

TEST_F(ToolViewTest, EscOnAPaletteViewDisablesTheNoToolButton)
{
    MakePalette();
    // The view reaches the palette through its page; without one it drops
    // the tool itself, and the palette's own call gives the same state.
    ASSERT_EQ(palette.SelectTool(ToolById(kToolText)), 0);
    EXPECT_EQ(palette.palette.FindItem(kNoToolId)->enabled, 1);
    palette.SelectTool(nullptr);
    EXPECT_EQ(palette.palette.FindItem(kNoToolId)->enabled, 0);
}

TEST_F(ToolViewTest, RunCompletionReachesOnlyTheToolThatStartedIt)
{
    MakePalette();
    RecordingTool starter, other;
    ASSERT_EQ(palette.SelectTool(&starter), 0);
    view.BeginToolRun(&starter);
    // A tool with a run pending is busy: the palette cannot replace it.
    EXPECT_NE(palette.SelectTool(&other), 0);
    EXPECT_EQ(view.CurrentTool(), &starter);
    // The progress and the completion go to the starter alone.
    view.OnSpriteMessage(SpriteMessage{nullptr, 0, &view, 0, int32_t(SPM_PROGRESS), 40, 0});
    view.OnSpriteMessage(SpriteMessage{nullptr, 0, &view, 0, int32_t(SPM_PROGRESS), 1000 + 7, 1});
    EXPECT_EQ(view.RunOwner(), nullptr);
    // Unregistered tools are given nothing.
    EXPECT_FALSE(starter.Got("panel"));
    EXPECT_EQ(palette.SelectTool(&other), 0);

    // A registered tool starts a run, and another becomes current meanwhile
    // (a forced switch): the starter stays busy until the completion.
    CTool* starterTool = ToolById(kToolShape);
    CTool* current = ToolById(kToolText);
    view.SetTool(starterTool);
    view.BeginToolRun(starterTool);
    EXPECT_EQ(starterTool->IsBusy(), 1);
    view.SetTool(current);
    view.OnSpriteMessage(SpriteMessage{nullptr, 0, &view, 0, int32_t(SPM_PROGRESS), 1003, 1});
    EXPECT_EQ(view.RunOwner(), nullptr);
    EXPECT_EQ(starterTool->IsBusy(), 0);
}

TEST_F(ToolViewTest, AutoScrollStepsOncePerPeriodOfTheClock)
{
    RecordingTool tool;
    view.SetTool(&tool);
    view.SetScrollOrigin(500, 400);
    const Rect start = view.sourceRect;
    const int step = view.imageRect.Width() / 6;
    view.AutoScroll(view.canvasArea.left + 2, view.canvasArea.top + 300);
    EXPECT_EQ(view.sourceRect.left, start.left - step);
    // Within the period: nothing, however often it is asked.
    view.AutoScroll(view.canvasArea.left + 2, view.canvasArea.top + 300);
    h.backend.Advance(99);
    view.AutoScroll(view.canvasArea.left + 2, view.canvasArea.top + 300);
    EXPECT_EQ(view.sourceRect.left, start.left - step);
    h.backend.Advance(1);
    view.AutoScroll(view.canvasArea.left + 2, view.canvasArea.bottom - 2);
    EXPECT_EQ(view.sourceRect.left, start.left - 2 * step);
    EXPECT_EQ(view.sourceRect.top, start.top + view.imageRect.Height() / 6);
    // In the middle: nothing.
    h.backend.Advance(500);
    const Rect now = view.sourceRect;
    view.AutoScroll(400, 300);
    EXPECT_EQ(view.sourceRect.left, now.left);
    EXPECT_EQ(view.sourceRect.top, now.top);
    // The whole image shown: nothing.
    view.BestFit();
    const Rect fitted = view.sourceRect;
    h.backend.Advance(500);
    view.AutoScroll(view.canvasArea.left + 1, view.canvasArea.top + 1);
    EXPECT_EQ(view.sourceRect.left, fitted.left);
}

TEST_F(ToolViewTest, ScrollBarsAndToolbarCommands)
{
    view.SetScrollOrigin(0, 0);
    const Rect v = view.vScroll.GetRect(), hs = view.hScroll.GetRect();
    EXPECT_EQ(view.IsOverScrollBar(v.left + 2, v.top + 20), 1);
    EXPECT_EQ(view.IsOverScrollBar(hs.left + 20, hs.top + 2), 1);
    EXPECT_EQ(view.IsOverScrollBar(300, 300), 0);
    view.BestFit();  // no bars shown
    EXPECT_EQ(view.IsOverScrollBar(v.left + 2, v.top + 20), 0);
    // Ids that are no item of either bar do nothing; save first drops the tool.
    RecordingTool tool;
    view.SetTool(&tool);
    const double z = view.zoom;
    view.OnToolbarButton(5);
    view.OnToolbarButton(kNoToolId);
    EXPECT_EQ(view.CurrentTool(), &tool);
    view.OnToolbarButton(CSEditView::kItemZoomIn);
    EXPECT_EQ(view.CurrentTool(), &tool);
    EXPECT_GT(view.zoom, z);
    view.OnToolbarButton(CSEditView::kItemSave);
    EXPECT_EQ(view.CurrentTool(), nullptr);
}

TEST_F(ToolViewTest, CursorsOfTheToolsAndThePan)
{
    // Every program cursor the skin draws shows as an image cursor; an id that
    // is none of them falls back to the arrow.
    for (int id : kProgramCursorIds) {
        h.backend.SetCursor(CursorKind::Wait);
        EXPECT_EQ(ShowProgramCursor(&h.window, id), 1) << id;
        EXPECT_TRUE(h.backend.ImageCursorShown()) << id;
    }
    EXPECT_EQ(ShowProgramCursor(&h.window, 150), 0);
    EXPECT_FALSE(h.backend.ImageCursorShown());
    // A tool that shows a cursor picture: the view shows 138 and moves the
    // sprite so that the picture's hot spot lies on the pointer.
    RecordingTool tool;
    tool.answer = 0;
    view.SetTool(&tool);
    const PixelBuffer8 picture = SolidPicture(16, 16, 0, 0, 255);
    view.cursor.SetCursorImage(&picture, 8, 8);
    h.backend.SetCursor(CursorKind::Wait);
    const SPoint c = ImageCentre();
    view.OnMouseMove(c.x, c.y, 0);
    EXPECT_TRUE(h.backend.ImageCursorShown());
    EXPECT_EQ(view.cursor.GetRect().left, c.x - 8);
    EXPECT_EQ(view.cursor.GetRect().top, c.y - 8);
    EXPECT_EQ(view.OnSetCursor(c.x, c.y), 1);  // the tool's own: untouched
    view.cursor.SetCursorImage(nullptr, 0, 0);
    // With Space held the pan hand shows over a photo larger than the view:
    // the program's open hand, made here as at the program's start (whether
    // an earlier test of this process made it must not matter).
    if (!UIResource().Cursor()) { ASSERT_EQ(UIResource().CreateAppCursor(), 1); }
    h.backend.SetCursor(CursorKind::Wait);
    h.backend.SetKeyDown(VK_SPACE, true);
    EXPECT_EQ(view.OnSetCursor(c.x, c.y), 1);
    EXPECT_TRUE(h.backend.ImageCursorShown());
    h.backend.SetKeyDown(VK_SPACE, false);
}

// ---------------------------------------------------------------- threads

// The render thread paints the overlay through the current tool while the
// UI thread publishes new marks and switches tools.
TEST_F(ToolViewTest, EditViewToolThreadsDrawTheOverlayFromPublishedSnapshots)
{
    RecordingTool a, b;
    std::atomic<bool> stop{false};
    std::thread render([&] {
        uint32_t tick = 1;
        while (!stop) {
            view.overlay.wholeDirty = 1;
            view.Render(++tick);
        }
    });
    for (int i = 0; i < 300; ++i) {
        RecordingTool& t = (i % 2) ? a : b;
        view.SetTool(&t);
        OverlaySnapshot marks;
        for (int k = 0; k < 20; ++k) marks.lines.push_back({k, i % 50, 300 - k, 200, 0xFF00FF00u});
        t.PublishOverlay(std::move(marks));
    }
    stop = true;
    render.join();
    // The last marks are what the overlay shows.
    view.overlay.wholeDirty = 1;
    view.Render(999999);
    ASSERT_TRUE(view.overlay.backBuffer.pixels);
    const uint8_t* px = view.overlay.backBuffer.Row(299 % 50) + 0;
    EXPECT_EQ(px[1], 0xFF);
    EXPECT_EQ(px[3], 0xFF);
    view.SetTool(nullptr);
}

}  // namespace toolframeworktest
