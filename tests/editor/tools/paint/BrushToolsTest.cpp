// The brush tools on a real edit page: the stroke model (dabs, the opacity
// ceiling, the two stamping schemes), the size keys and bounds, the fold of
// an activation's strokes into one step, free paint's colour and settings,
// the clone stamp's source and offset, and the partial recompose.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "editor/EditorPageStrip.h"
#include "editor/EditorTestImages.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorDialogs.h"
#include "editor/tools/paint/CCameraTool.h"
#include "editor/tools/paint/CFreePaintTool.h"
#include "platform/files/Registry.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace brushtoolstest {

namespace {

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

struct BrushToolsTest : ::testing::Test {
    void SetUp() override
    {
        EnsureTools();
        registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
        services.tell = [this](std::u16string_view key) { told.emplace_back(key); };
        services.log = [this](const std::string& line) { logged.push_back(line); };
    }
    void TearDown() override
    {
        if (page) page->toolPage.SelectTool(nullptr);
        // The brush tools' panels know this test's window: they go with it.
        ReleaseToolPanels();
    }
    // A page with one layer of the picture, shown at 100 %.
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
    template <class T>
    T& Select(int id)
    {
        T* tool = static_cast<T*>(ToolById(id));
        EXPECT_EQ(page->toolPage.SelectTool(tool), 0);
        EXPECT_EQ(page->view.CurrentTool(), tool);
        return *tool;
    }
    // A canvas point in the tool's canvas-area coordinates.
    SPoint At(CTool& tool, int x, int y)
    {
        SPoint v;
        tool.ImageToView(v, x, y);
        return v;
    }
    // A press at one canvas point, moves to the others, the release.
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
    }
    const uint16_t* Pixel(int x, int y) { return page->document.GetLayer(0)->image.At(x, y); }

    testsupport::ScopedTempDir dir;
    EditorPageStrip strip;
    EditPageServices services;
    CSEditPage* page = nullptr;
    std::vector<std::u16string> told;
    std::vector<std::string> logged;
};

// ------------------------------------------------------------ stroke model

TEST_F(BrushToolsTest, OneClickPaintsOneDabAndOpacityCapsTheStroke)
{
    Open(Solid16(200, 150, 0, 0, 0));
    auto& tool = Select<CFreePaintTool>(kToolFreePaint);
    tool.brush.size = 20;
    tool.brush.softness = 0;
    tool.brush.opacity = 50;
    tool.brush.BuildMask();
    ASSERT_EQ(tool.BeginStroke(), 1);
    tool.StampSegment(100, 75, 100, 75);
    // One dab: a disc about the point, nothing far away.
    EXPECT_EQ(tool.strokeMask.Row(75)[100], 255 * 50 / 100);
    EXPECT_EQ(tool.strokeMask.Row(75)[100 + 15], 0);
    EXPECT_GT(tool.strokeMask.Row(75)[100 + 8], 0);
    // Crossing the same pixels again and again never passes half.
    for (int i = 0; i < 5; ++i) tool.StampSegment(60, 75, 140, 75);
    tool.StampSegment(100, 40, 100, 110);
    int largest = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) largest = std::max<int>(largest, tool.strokeMask.Row(y)[x]);
    EXPECT_EQ(largest, 127);
    tool.strokeActive = 0;
    tool.EndStroke();
}

TEST_F(BrushToolsTest, TheTwoStampingSchemesAgreeWithinOneLevel)
{
    Open(Solid16(700, 600, 0, 0, 0));
    auto& tool = Select<CFreePaintTool>(kToolFreePaint);
    tool.brush.size = 300;
    tool.brush.softness = 40;
    tool.brush.opacity = 100;
    tool.brush.BuildMask();
    auto stroke = [&](int limit) {
        tool.profileLimit = limit;
        EXPECT_EQ(tool.BeginStroke(), 1);
        tool.StampSegment(350, 300, 350, 300);
        MaskBuffer8 copy;
        copy.CopyFrom(tool.strokeMask);
        tool.strokeActive = 0;
        return copy;
    };
    const MaskBuffer8 a = stroke(CPaintTool::kProfileLimit), b = stroke(1);
    tool.profileLimit = CPaintTool::kProfileLimit;
    // Along the centre row to the right the profile is the mask itself;
    // elsewhere the profile is interpolated between shaped values (and the
    // blurred mask is not exactly symmetric), so only the flat inside is
    // compared there.
    int worst = 0, wx = 0, wy = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 700; ++x) {
            if (!(y == 300 && x >= 350) && b.Row(y)[x] != 255) continue;
            const int d = std::abs(int(a.Row(y)[x]) - int(b.Row(y)[x]));
            if (d > worst) {
                worst = d;
                wx = x;
                wy = y;
            }
        }
    EXPECT_LE(worst, 1) << wx << "," << wy << " " << int(a.Row(wy)[wx]) << " " << int(b.Row(wy)[wx]);
}

TEST_F(BrushToolsTest, SizeKeysKeepToTheCanvasBound)
{
    struct Case {
        int w, h, from, direction;
        uint32_t key;
        int isDown, expected;
    } cases[] = {
        {100, 100, 11, 1, '+', 0, 12},  // the bound is 12
        {100, 100, 12, 1, 'a', 0, 12},
        {100, 100, 1, -1, '-', 0, 1},
        {100, 100, 9, -1, 'z', 0, 6},
        {100, 100, 9, -1, VK_INSERT, 1, 9},  // Insert is no '-'
        {6000, 4000, 480, 1, 'A', 0, 500},
        {6000, 4000, 1, 1, '=', 0, 2},
    };
    EXPECT_EQ(CPaintTool::SizeBound(100, 100), 12);
    EXPECT_EQ(CPaintTool::SizeBound(6000, 4000), 500);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " " + std::to_string(c.from) + " " + std::to_string(c.key));
        Open(Solid16(c.w, c.h, 0, 0, 0));
        auto& tool = Select<CFreePaintTool>(kToolFreePaint);
        tool.brush.size = c.from;
        EXPECT_EQ(tool.OnKey(c.key, c.isDown), 0);
        EXPECT_EQ(tool.brush.size, c.expected);
        page->toolPage.SelectTool(nullptr);
    }
}

TEST_F(BrushToolsTest, SmallSoftBrushesGiveAFiniteMaskPeakedInTheMiddle)
{
    for (const int size : {1, 5}) {
        SCOPED_TRACE(size);
        BrushShape b;
        b.size = size;
        b.softness = 50;
        b.BuildMask();
        ASSERT_NE(b.brushMask.pixels, nullptr);
        const int n = b.brushMask.width, c = n / 2;
        int largest = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) largest = std::max<int>(largest, b.brushMask.Row(y)[x]);
        EXPECT_GT(largest, 0);
        EXPECT_EQ(b.brushMask.Row(c)[c], largest);
    }
}

// ------------------------------------------------------------ history

TEST_F(BrushToolsTest, LeavingFoldsTheStrokesIntoOneLayerStep)
{
    for (const int kind : {kToolFreePaint, kToolCamera}) {
        SCOPED_TRACE(kind);
        Open(Solid16(120, 90, 0, 0, 0));
        CPaintTool& tool = Select<CPaintTool>(kind);
        if (kind == kToolCamera) tool.OnButtonDown(1, At(tool, 5, 5).x, At(tool, 5, 5).y, 0);  // the source
        for (int y : {20, 40, 60}) Drag(tool, {{30, y}, {60, y}, {90, y}});
        EXPECT_EQ(page->history.steps.size(), 4u);
        const uint16_t painted = Pixel(60, 40)[2];
        page->toolPage.SelectTool(nullptr);
        ASSERT_EQ(page->history.steps.size(), 2u);
        EXPECT_EQ(page->history.current, 1);
        // A single layer's step is kept as the whole document.
        EXPECT_TRUE(page->history.steps[1].kind == kStepLayer || page->history.steps[1].kind == kStepDocument);
        EXPECT_EQ(ToUtf8(page->history.steps[1].nameKey), kind == kToolCamera ? "hisCamera" : "hisFreePaint");
        EXPECT_EQ(Pixel(60, 40)[2], painted);
        // Undo brings the photo back.
        ASSERT_EQ(page->history.Undo(), 1);
        EXPECT_EQ(page->document.GetLayer(0)->image.At(60, 40)[2], 0);
    }
}

// The brush tools hold the pointer while it is over the canvas (so the move
// that leaves it takes the brush cursor away); they give it back off the
// canvas and when they are left, or every later click in the window, the
// palette's included, would still go to the view.
TEST_F(BrushToolsTest, ThePointerHeldOverTheCanvasIsGivenBackOffItAndOnLeaving)
{
    for (const int kind : {kToolFreePaint, kToolCamera}) {
        SCOPED_TRACE(kind);
        Open(Solid16(120, 90, 0, 0, 0));
        CRenderWindow* window = page->view.window;
        ASSERT_NE(window, nullptr);
        CPaintTool& tool = Select<CPaintTool>(kind);
        const SPoint in = At(tool, 60, 45), out = At(tool, 300, 45);
        tool.OnMouseMove(0, in.x, in.y, in.x, in.y);
        EXPECT_TRUE(window->Captures().Has(&page->view));
        tool.OnMouseMove(0, in.x, in.y, out.x, out.y);
        EXPECT_FALSE(window->Captures().Has(&page->view));
        // A stroke dragged off the canvas keeps it until the release there.
        if (kind == kToolCamera) tool.OnButtonDown(1, At(tool, 5, 5).x, At(tool, 5, 5).y, 0);  // the source
        tool.OnMouseMove(0, out.x, out.y, in.x, in.y);
        tool.OnButtonDown(1, in.x, in.y, 0);
        tool.OnMouseMove(1, in.x, in.y, out.x, out.y);
        EXPECT_TRUE(window->Captures().Has(&page->view));
        tool.OnButtonUp(1, out.x, out.y, 0);
        EXPECT_FALSE(window->Captures().Has(&page->view));
        EXPECT_EQ(tool.strokeActive, 0);
        // Over the canvas when the tool is left: given back all the same.
        tool.OnMouseMove(0, out.x, out.y, in.x, in.y);
        ASSERT_TRUE(window->Captures().Has(&page->view));
        page->toolPage.SelectTool(nullptr);
        EXPECT_FALSE(window->Captures().Has(&page->view));
        EXPECT_EQ(tool.captured, 0);
        // Undone, then chosen again: the tool paints again.
        ASSERT_EQ(page->history.Undo(), 1);
        Select<CPaintTool>(kind);
        if (kind == kToolCamera) tool.OnButtonDown(1, At(tool, 5, 5).x, At(tool, 5, 5).y, 0);
        EXPECT_EQ(Pixel(60, 70)[2], 0);
        if (kind == kToolFreePaint) {
            Drag(tool, {{30, 70}, {90, 70}});
            EXPECT_GT(Pixel(60, 70)[2], 60000);
        }
        page->toolPage.SelectTool(nullptr);
    }
}

TEST_F(BrushToolsTest, LeavingWithoutPaintingRecordsNothingAndForeignStepsStay)
{
    Open(Solid16(120, 90, 0, 0, 0));
    auto& tool = Select<CFreePaintTool>(kToolFreePaint);
    page->toolPage.SelectTool(nullptr);
    EXPECT_EQ(page->history.steps.size(), 1u);
    Select<CFreePaintTool>(kToolFreePaint);
    Drag(tool, {{30, 20}, {90, 20}});
    ASSERT_EQ(page->history.AddStep(kStepLayer, 0, u"other", 0, 0, nullptr, 0), 1);
    Drag(tool, {{30, 60}, {90, 60}});
    Drag(tool, {{30, 70}, {90, 70}});
    page->toolPage.SelectTool(nullptr);
    // The strokes after the foreign step are folded into one step that
    // follows it; no step repeats the picture of the one before it, so the
    // first undo after leaving takes both strokes away.
    ASSERT_EQ(page->history.steps.size(), 4u);
    EXPECT_EQ(ToUtf8(page->history.steps[2].nameKey), "other");
    EXPECT_EQ(ToUtf8(page->history.steps[3].nameKey), "hisFreePaint");
    EXPECT_NE(page->history.steps[3].kind, kStepRect);
    EXPECT_GT(Pixel(60, 60)[2], 60000);
    ASSERT_EQ(page->history.Undo(), 1);
    EXPECT_EQ(Pixel(60, 60)[2], 0);
    EXPECT_EQ(Pixel(60, 70)[2], 0);
    EXPECT_GT(Pixel(60, 20)[2], 60000) << "the stroke before the foreign step stays";
}

// Strokes undone inside the tool (a row of the history chosen) are no
// picture any more: leaving records nothing, and the first undo after
// leaving steps back over a stroke that still shows.
TEST_F(BrushToolsTest, LeavingAfterUndoingStrokesInsideTheToolAddsNoStepOfTheSamePicture)
{
    Open(Solid16(120, 90, 0, 0, 0));
    auto& tool = Select<CFreePaintTool>(kToolFreePaint);
    for (int y : {20, 40, 60}) Drag(tool, {{30, y}, {90, y}});
    ASSERT_EQ(page->history.steps.size(), 4u);
    // Back to the second stroke with the tool still chosen.
    ASSERT_EQ(page->history.GoToStep(2, 1), 1);
    EXPECT_EQ(Pixel(60, 60)[2], 0);
    page->toolPage.SelectTool(nullptr);
    EXPECT_EQ(page->history.current, int(page->history.steps.size()) - 1);
    EXPECT_GT(Pixel(60, 40)[2], 60000);
    ASSERT_EQ(page->history.Undo(), 1);
    EXPECT_EQ(Pixel(60, 40)[2], 0) << "the first undo after leaving takes the strokes away";
    EXPECT_EQ(Pixel(60, 20)[2], 0);

    // All strokes undone inside the tool: leaving records nothing at all.
    ASSERT_EQ(page->history.steps.size(), 2u);
    Select<CFreePaintTool>(kToolFreePaint);
    Drag(tool, {{30, 80}, {90, 80}});
    ASSERT_EQ(page->history.Undo(), 1);
    const size_t steps = page->history.steps.size();
    page->toolPage.SelectTool(nullptr);
    EXPECT_EQ(page->history.steps.size(), steps);
    EXPECT_EQ(Pixel(60, 80)[2], 0);
}

TEST_F(BrushToolsTest, AHiddenLayerRefusesTheTool)
{
    Open(Solid16(60, 40, 0, 0, 0));
    page->document.GetLayer(0)->visible = 0;
    EXPECT_EQ(page->toolPage.SelectTool(ToolById(kToolFreePaint)), 0);
    EXPECT_EQ(page->view.CurrentTool(), nullptr);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(ToUtf8(told[0]), "paintinvisible");
}

// ------------------------------------------------------------ free paint

TEST_F(BrushToolsTest, FreePaintIsWhiteByDefaultAndWritesItsSettingsBack)
{
    Open(Solid16(60, 40, 0, 0, 0));
    auto& tool = Select<CFreePaintTool>(kToolFreePaint);
    EXPECT_EQ(tool.paintColour[0], 65535);
    EXPECT_EQ(tool.paintColour[1], 65535);
    EXPECT_EQ(tool.paintColour[2], 65535);
    EXPECT_EQ(tool.brush.size, 8);
    tool.brush.size = 17;
    tool.paintColour = {100, 200, 300, 0};
    page->toolPage.SelectTool(nullptr);
    EXPECT_EQ(ReadRegistryDword(u"PaintSettings", u"PaintSize_FreePaintTool", 0, 1), 17u);
    EXPECT_EQ(ReadRegistryDword(u"FreePaintTool", u"R", 0, 1), 300u);
    Select<CFreePaintTool>(kToolFreePaint);
    EXPECT_EQ(tool.brush.size, 17);
    EXPECT_EQ(tool.paintColour[0], 100);
}

TEST_F(BrushToolsTest, FreePaintColourPickerAndItsCancel)
{
    Open(Solid16(60, 40, 0, 0, 0));
    auto& tool = Select<CFreePaintTool>(kToolFreePaint);
    // None registered: said in the log, nothing changes.
    {
        ScopedEditorDialogs scoped;
        tool.PickColour();
        EXPECT_FALSE(logged.empty());
        std::array<uint16_t, 4> give{1, 2, 3, 65535};
        scoped->colorPicker = [&](std::array<uint16_t, 4>& c) { c = give; };
        tool.PickColour();
        EXPECT_EQ(tool.paintColour[2], 3);
        give = {9, 9, 9, 0};  // a cancel
        tool.PickColour();
        EXPECT_EQ(tool.paintColour[2], 3);
    }
}

TEST_F(BrushToolsTest, FreePaintPixelMixing)
{
    const uint16_t white[4] = {65535, 65535, 65535, 0};
    struct Case {
        uint16_t backup[4];
        int t;
        uint16_t out[4];
    } cases[] = {
        {{0, 0, 0, 65535}, 255, {65535, 65535, 65535, 65535}},
        {{0, 0, 0, 65535}, 100, {25700, 25700, 25700, 65535}},   // the plain mix over opaque
        {{0, 0, 0, 0}, 100, {65535, 65535, 65535, 25700}},       // transparent: the pure colour
        {{0, 0, 0, 0}, 255, {65535, 65535, 65535, 65535}},       // full coverage is opaque
        {{0, 0, 0, 40000}, 10, {1, 1, 1, 40000}},                // alpha never drops
    };
    for (const Case& c : cases) {
        uint16_t out[4];
        CFreePaintTool::PaintPixel(c.backup, white, c.t, out);
        if (c.t == 10) {
            EXPECT_GT(out[0], 0);
            EXPECT_EQ(out[3], 40000);
            continue;
        }
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], c.out[k]) << c.t << " " << k;
    }
}

TEST_F(BrushToolsTest, FreePaintOnATransparentLayerGivesThePureColour)
{
    Open(Solid16(80, 60, 0, 0, 0, 0));
    auto& tool = Select<CFreePaintTool>(kToolFreePaint);
    tool.paintColour = {1000, 30000, 60000, 0};
    tool.brush.size = 16;
    tool.brush.softness = 0;
    tool.brush.BuildMask();
    Drag(tool, {{20, 30}, {60, 30}});
    int rose = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            const uint16_t* p = Pixel(x, y);
            if (!p[3]) continue;
            ++rose;
            EXPECT_EQ(p[0], 1000);
            EXPECT_EQ(p[1], 30000);
            EXPECT_EQ(p[2], 60000);
        }
    EXPECT_GT(rose, 300);
    EXPECT_EQ(Pixel(40, 30)[3], 65535);
}

// ------------------------------------------------------------ clone stamp

TEST_F(BrushToolsTest, CloneStampMarksThenCopiesWithAFixedOffset)
{
    PixelBuffer16 picture = Solid16(120, 80, 0, 0, 0);
    // A white block at (10..29, 10..29), a half-transparent grey one at
    // (70..89, 10..29).
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) {
            uint16_t* p = picture.At(x, y);
            p[0] = p[1] = p[2] = 65535;
            uint16_t* q = picture.At(x + 60, y);
            q[0] = q[1] = q[2] = 65535;
            q[3] = 32768;
        }
    Open(std::move(picture));
    auto& tool = Select<CCameraTool>(kToolCamera);
    tool.brush.size = 6;
    tool.brush.softness = 0;
    tool.brush.BuildMask();
    const SPoint s = At(tool, 20, 20);
    tool.OnButtonDown(1, s.x, s.y, 0);  // only marks
    tool.OnButtonUp(1, s.x, s.y, 0);
    EXPECT_EQ(page->history.steps.size(), 1u);
    EXPECT_EQ(tool.sourcePoint.x, 20);
    Drag(tool, {{20, 60}, {21, 60}});
    EXPECT_EQ(tool.cloneOffset.y, -40);
    EXPECT_EQ(Pixel(20, 60)[0], 65535);
    EXPECT_EQ(Pixel(20, 60)[3], 65535);
    // The offset stays: a stroke elsewhere copies from 40 px above it.
    Drag(tool, {{80, 60}, {81, 60}});
    EXPECT_GT(Pixel(80, 60)[0], 30000);
    EXPECT_LT(Pixel(80, 60)[0], 35000);  // half-transparent source: half mixed
    // A source outside the layer changes nothing.
    Drag(tool, {{50, 30}, {51, 30}});
    EXPECT_EQ(Pixel(50, 30)[0], 0);
    // A right click clears the offset: the next press only marks.
    tool.OnButtonDown(0, 0, 0, 0);
    const size_t steps = page->history.steps.size();
    Drag(tool, {{100, 70}, {101, 70}});
    EXPECT_EQ(page->history.steps.size(), steps);
    EXPECT_EQ(Pixel(100, 70)[0], 0);
}

TEST_F(BrushToolsTest, CloneStrokesOverTheirSourceCopyThePreStrokePixels)
{
    PixelBuffer16 picture = Solid16(200, 40, 0, 0, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 10; ++x) picture.At(x, y)[2] = 65535;
    Open(std::move(picture));
    auto& tool = Select<CCameraTool>(kToolCamera);
    tool.brush.size = 4;
    tool.brush.softness = 0;
    tool.brush.BuildMask();
    const SPoint s = At(tool, 5, 20);
    tool.OnButtonDown(1, s.x, s.y, 0);
    // Offset -10: a stroke to the right would copy its own paint onward if
    // it read the painted pixels.
    Drag(tool, {{15, 20}, {25, 20}, {35, 20}, {45, 20}});
    EXPECT_EQ(Pixel(15, 20)[2], 65535);
    EXPECT_EQ(Pixel(35, 20)[2], 0);
}

// ------------------------------------------------------------ recompose

TEST_F(BrushToolsTest, PartialAndWholeRecomposesGiveTheSameBytes)
{
    for (const double zoom : {0.25, 1.0, 3.0}) {
        SCOPED_TRACE(zoom);
        Open(Solid16(400, 300, 5000, 20000, 40000));
        page->view.zoom = zoom;
        page->view.SetScrollOrigin(0, 0);
        auto& tool = Select<CFreePaintTool>(kToolFreePaint);
        tool.brush.size = 12;
        tool.BuildBrushCursor(false);
        tool.brush.BuildMask();
        ASSERT_EQ(tool.BeginStroke(), 1);
        tool.StampSegment(60, 40, 120, 70);
        page->view.RecomposeRect(tool.segmentBox);
        PixelBuffer8 partial;
        partial.CopyFrom(page->view.composed);
        page->view.Recompose();
        ASSERT_EQ(partial.size, page->view.composed.size);
        EXPECT_EQ(std::memcmp(partial.pixels, page->view.composed.pixels, partial.size), 0);
        tool.strokeActive = 0;
        page->toolPage.SelectTool(nullptr);
    }
}

}  // namespace

}  // namespace brushtoolstest
