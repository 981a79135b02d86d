// The red-eye and repair tools on an edit page with the real algorithm
// thread and progress box: their green previews, the correction and the fill
// at the end of a stroke, the failed fill, the lost capture, the steps they
// record and the fold into one layer step on leaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "editor/page/CSEditPage.h"
#include "editor/tools/repair/CRedeyeTool.h"
#include "editor/tools/repair/CRepairTool.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "support/WindowInWall.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/DialogHarness.h"

namespace areabrushtoolstest {

namespace {

using Pixel = std::array<uint16_t, 4>;

Pixel PixelOf(const uint16_t* p) { return {p[0], p[1], p[2], p[3]}; }

bool SameImage(const PixelBuffer16& a, const PixelBuffer16& b)
{
    return a.width == b.width && a.height == b.height && std::memcmp(a.pixels, b.pixels, a.count * 8) == 0;
}

// A grey photo (slightly textured) with a red disc of radius r at (cx, cy).
PixelBuffer16 RedDisc(int w, int h, int cx, int cy, int r)
{
    PixelBuffer16 img;
    EXPECT_EQ(img.Create(w, h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            const bool in = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
            if (in) {
                p[0] = 4000, p[1] = 4000, p[2] = 50000;
            } else {
                p[0] = p[1] = p[2] = uint16_t(20000 + ((x * 7 + y * 13) % 5) * 300);
            }
            p[3] = 65535;
        }
    return img;
}

// A textured grey photo with a dark square spot of side s at (x0, y0).
PixelBuffer16 Spotted(int w, int h, int x0, int y0, int s)
{
    PixelBuffer16 img;
    EXPECT_EQ(img.Create(w, h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            const bool spot = x >= x0 && x < x0 + s && y >= y0 && y < y0 + s;
            p[0] = p[1] = p[2] = spot ? 1500 : uint16_t(30000 + (x % 3) * 400 + (y % 2) * 300);
            p[3] = 65535;
        }
    return img;
}

struct AreaBrushToolsTest : ::testing::Test {
    void SetUp() override
    {
        Current() = this;
        registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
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
    static AreaBrushToolsTest*& Current()
    {
        static AreaBrushToolsTest* current = nullptr;
        return current;
    }
    void Open(const PixelBuffer16& background)
    {
        ASSERT_NE(page->document.AddLayerFromImage(background, u"Background"), nullptr);
        ASSERT_EQ(page->history.Open(&page->document), 1);
        ASSERT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        page->document.changed = 0;
    }
    // The tool attached to the page's view and activated with a hard brush.
    template <class T>
    void Start(T& tool, int id, int size, int opacity = 100)
    {
        tool.view = &page->view;
        tool.toolId = id;
        ASSERT_EQ(tool.Activate(), 1);
        tool.brush.size = size;
        tool.brush.softness = 0;
        tool.brush.opacity = opacity;
        tool.brush.BuildMask();
    }
    // One stroke through the given canvas points; the end of the stroke
    // runs its algorithm in the progress box until the run is over.
    void Stroke(CPaintTool& tool, std::initializer_list<SPoint> points)
    {
        ASSERT_EQ(tool.BeginStroke(), 1);
        SPoint last = *points.begin();
        for (const SPoint& p : points) {
            tool.StampSegment(last.x, last.y, p.x, p.y);
            last = p;
        }
        tool.strokeActive = 0;
        h.Script({WaitFor(h, [] { return false; })});
        tool.EndStroke();
    }
    PixelBuffer16& Layer(int i = 0) { return page->document.GetLayer(i)->image; }
    const HistoryStep& Last() const { return page->history.steps.back(); }
    size_t Steps() const { return page->history.steps.size(); }

    testsupport::ScopedTempDir dir;
    DialogHarness h;
    RunningAlgorithmThread thread;
    EditPageServices services;
    std::unique_ptr<CSEditPage> page;
    std::vector<std::string> told;
};

}  // namespace

TEST(AreaBrushPreview, TintsByTheStrokeValue)
{
    const uint16_t base[4] = {30000, 20000, 60000, 40000};
    struct Case {
        bool redeye;
        int value;
        Pixel expected;
    } cases[] = {
        {true, 0, {30000, 20000, 60000, 40000}},
        {true, 1, {30000, 20000, 60000, 40000}},
        // 2 tints by 1/255.
        {true, 2, {30000 * 254 / 255, (20000 * 254 + 65535) / 255, 60000 * 254 / 255, 40000}},
        // Full coverage: half green.
        {true, 255, {30000 * 128 / 255, (20000 * 128 + 127 * 65535) / 255, 60000 * 128 / 255, 40000}},
        {false, 0, {30000, 20000, 60000, 40000}},
        {false, 1, {30000 * 254 / 255, (65535 + 20000 * 254) / 255, 60000 * 254 / 255, 40000}},
        {false, 128, {30000 * 127 / 255, (128 * 65535 + 20000 * 127) / 255, 60000 * 127 / 255, 40000}},
        // Full coverage: all green.
        {false, 255, {0, 65535, 0, 40000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.redeye ? "red eye " : "repair ") + std::to_string(c.value));
        uint16_t out[4];
        std::memcpy(out, base, sizeof out);
        if (c.redeye) CRedeyeTool::TintPixel(base, c.value, out);
        else CRepairTool::TintPixel(base, c.value, out);
        EXPECT_EQ(PixelOf(out), c.expected);
    }
}

TEST_F(AreaBrushToolsTest, RedEyeStrokeTakesTheRedOutAndLeavingFoldsTheSteps)
{
    const PixelBuffer16 original = RedDisc(120, 90, 60, 45, 8);
    Open(original);
    CRedeyeTool tool;
    Start(tool, kToolRedeye, 24);

    // While painting, the brushed pixels show half green over the copy.
    ASSERT_EQ(tool.BeginStroke(), 1);
    tool.StampSegment(56, 45, 64, 45);
    const uint16_t* centre = Layer().At(60, 45);
    EXPECT_EQ(centre[1], (4000u * 128 + 127u * 65535) / 255);
    EXPECT_EQ(PixelOf(Layer().At(5, 5)), PixelOf(original.At(5, 5)));
    tool.strokeActive = 0;
    h.Script({WaitFor(h, [] { return false; })});
    tool.EndStroke();

    // The pupil is no longer red, the surroundings are untouched.
    const uint16_t* p = Layer().At(60, 45);
    EXPECT_LT(p[2], 20000) << "red " << p[2];
    EXPECT_EQ(PixelOf(Layer().At(5, 5)), PixelOf(original.At(5, 5)));
    EXPECT_EQ(PixelOf(Layer().At(100, 80)), PixelOf(original.At(100, 80)));
    ASSERT_EQ(Steps(), 2u);
    EXPECT_EQ(Last().nameKey, u"hisRedeye") << "each stroke is named after the tool";
    EXPECT_EQ(Last().kind, kStepRect);
    EXPECT_EQ(int(Last().stepId), kToolRedeye);

    // A second stroke elsewhere, then leaving: one layer step remains.
    Stroke(tool, {{60, 45}, {61, 45}});
    tool.Deactivate();
    ASSERT_EQ(Steps(), 2u);
    EXPECT_EQ(Last().nameKey, u"hisRedeye");
    EXPECT_LT(Layer().At(60, 45)[2], 20000);

    // Undo gives the photo back exactly.
    ASSERT_EQ(page->history.Undo(), 1);
    EXPECT_TRUE(SameImage(Layer(), original));
}

TEST_F(AreaBrushToolsTest, RepairStrokeFillsTheSpot)
{
    const PixelBuffer16 original = Spotted(96, 72, 44, 32, 6);
    Open(original);
    CRepairTool tool;
    Start(tool, kToolRepair, 14);

    ASSERT_EQ(tool.BeginStroke(), 1);
    tool.StampSegment(47, 35, 47, 35);
    EXPECT_EQ(PixelOf(Layer().At(47, 35)), (Pixel{0, 65535, 0, 65535})) << "full green under the centre";
    tool.strokeActive = 0;
    h.Script({WaitFor(h, [] { return false; })});
    tool.EndStroke();

    EXPECT_TRUE(told.empty());
    for (int y = 32; y < 38; ++y)
        for (int x = 44; x < 50; ++x) EXPECT_GT(Layer().At(x, y)[1], 25000) << x << "," << y;
    EXPECT_EQ(PixelOf(Layer().At(5, 5)), PixelOf(original.At(5, 5)));
    ASSERT_EQ(Steps(), 2u);
    EXPECT_EQ(Last().nameKey, u"hisRepair");
    EXPECT_EQ(int(Last().stepId), kToolRepair);
    tool.Deactivate();
    ASSERT_EQ(Steps(), 2u);
    EXPECT_EQ(Last().nameKey, u"hisRepair") << "the repair tool's step, not the smart erase's";
    ASSERT_EQ(page->history.Undo(), 1);
    EXPECT_TRUE(SameImage(Layer(), original));
}

// A dab of the default soft brush, 40 pixels, whose full-strength part ends
// 6 pixels inside a white window's dark frame: the spot comes out the
// window's white, with no frame or wall pasted in and no tinted speck; the
// tile side is far below the brush size.  (With tiles the brush's size the
// spot became a square of wall and frame.)
TEST_F(AreaBrushToolsTest, RepairBesideAWindowFrameFillsFromTheWindow)
{
    using namespace windowinwall;
    PixelBuffer16 original;
    ASSERT_TRUE(Make(original));
    // A dark blemish of radius 10 at (125, 80), well inside the brush's
    // full strength.
    for (int y = 70; y <= 90; ++y)
        for (int x = 115; x <= 135; ++x)
            if ((x - 125) * (x - 125) + (y - 80) * (y - 80) <= 100)
                original.At(x, y)[0] = original.At(x, y)[1] = original.At(x, y)[2] = 9000;
    Open(original);
    CRepairTool tool;
    Start(tool, kToolRepair, 40);
    tool.brush.softness = 50;
    tool.brush.BuildMask();
    Stroke(tool, {{125, 80}});
    EXPECT_TRUE(told.empty());

    MaskBuffer8 painted;
    ASSERT_TRUE(painted.CopyFrom(tool.strokeMask));
    int firm = 0;
    size_t dark = 0, tinted = 0;
    std::string first;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t t = painted.Row(y)[x];
            const uint16_t* p = Layer().At(x, y);
            if (!t) {
                ASSERT_EQ(PixelOf(p), PixelOf(original.At(x, y))) << x << "," << y;
                continue;
            }
            bool bad = false;
            if (t >= 128) {
                firm = std::max(firm, x);
                bad = std::min({p[0], p[1], p[2]}) <= 58000;
                dark += bad;
            }
            // Red against green as in the white: the wall brought to the
            // white's level shows as green and pink specks.
            if (Inside(x, y) && std::abs(p[2] - p[1]) >= 1500) {
                bad = true;
                ++tinted;
            }
            if (bad && first.empty()) first = std::to_string(x) + "," + std::to_string(y);
        }
    EXPECT_EQ(dark, 0u) << "pixels darker than the window's white, the first at " << first;
    EXPECT_EQ(tinted, 0u) << "tinted pixels, the first at " << first;
    EXPECT_EQ(firm, kRight - 7) << "the brush's full part ends 6 pixels inside the frame";
    EXPECT_LT(CRepairTool::PatchSizeFor(painted, 40), 20);
}

// Dabs of the default soft brush, 40 pixels, at the very edge and in the
// corners of a light photo: nothing beyond the photo's edge is pasted in,
// so no painted pixel comes out darker than the photo's darkest pixel less
// a margin.  (Beyond the edge lies black, which tiles at the edge used to
// take.)
TEST_F(AreaBrushToolsTest, RepairAtThePhotosEdgeTakesNothingFromBeyondIt)
{
    const int w = 200, h = 150;
    PixelBuffer16 original;
    ASSERT_TRUE(original.Create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = original.At(x, y);
            p[0] = p[1] = p[2] = uint16_t(56000 + (x % 3) * 400 + (y % 2) * 300);
            p[3] = 65535;
        }
    const int darkest = 56000;
    Open(original);
    CRepairTool tool;
    Start(tool, kToolRepair, 40);
    tool.brush.softness = 50;
    tool.brush.BuildMask();
    const SPoint places[] = {{0, 0}, {100, 0}, {w - 1, 0}, {0, 75}, {w - 1, 75}, {0, h - 1}, {100, h - 1}, {w - 1, h - 1}};
    for (const SPoint& at : places) {
        SCOPED_TRACE(testing::Message() << "dab at " << at.x << "," << at.y);
        const size_t stepsBefore = Steps();
        Stroke(tool, {at});
        EXPECT_EQ(Steps(), stepsBefore + 1) << "the repair ran and was recorded";
        EXPECT_TRUE(told.empty());
        int filledDarkest = 65535;
        std::string where;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (tool.strokeMask.Row(y)[x] && Layer().At(x, y)[1] < filledDarkest) {
                    filledDarkest = Layer().At(x, y)[1];
                    where = std::to_string(x) + "," + std::to_string(y);
                }
        EXPECT_GE(filledDarkest, darkest - 3000) << "the darkest painted pixel at " << where;
    }
}

TEST_F(AreaBrushToolsTest, FailedRepairRestoresTheExactImageAndSaysSo)
{
    const PixelBuffer16 original = Spotted(60, 40, 20, 15, 6);
    Open(original);
    CRepairTool tool;
    Start(tool, kToolRepair, 40);
    // More than a third of the photo: the fill refuses.
    Stroke(tool, {{10, 20}, {50, 20}});
    EXPECT_EQ(told, std::vector<std::string>{"smarterasefaild"});
    EXPECT_TRUE(SameImage(Layer(), original));
    EXPECT_EQ(Steps(), 1u);
    tool.Deactivate();
    EXPECT_TRUE(SameImage(Layer(), original));
}

TEST_F(AreaBrushToolsTest, LostCaptureRunsTheFillOnce)
{
    const PixelBuffer16 original = Spotted(96, 72, 44, 32, 6);
    Open(original);
    CRepairTool tool;
    Start(tool, kToolRepair, 14);
    ASSERT_EQ(tool.BeginStroke(), 1);
    tool.StampSegment(47, 35, 47, 35);
    h.Script({WaitFor(h, [] { return false; })});
    tool.OnCaptureLost();
    EXPECT_EQ(tool.strokeActive, 0);
    EXPECT_EQ(tool.pending, 1);
    EXPECT_EQ(Steps(), 2u);
    PixelBuffer16 filled;
    ASSERT_EQ(filled.CopyFrom(Layer()), 1);
    // The release that follows ends nothing more.
    tool.OnButtonUp(1, 0, 0, 0);
    EXPECT_EQ(Steps(), 2u);
    // A further end of stroke before the next dab only puts the result back.
    Layer().At(0, 0)[0] = 1;
    tool.EndStroke();
    EXPECT_EQ(tool.pending, 0);
    EXPECT_EQ(Steps(), 2u);
    EXPECT_TRUE(SameImage(Layer(), filled));
    tool.Deactivate();
}

TEST_F(AreaBrushToolsTest, StrokeOffTheLayerRecordsNoStep)
{
    Open(RedDisc(120, 90, 60, 45, 8));
    PixelBuffer16 upper = Spotted(30, 30, 10, 10, 4);
    CBVLayer* layer = page->document.AddLayerFromImage(upper, u"Layer 1");
    ASSERT_NE(layer, nullptr);
    layer->x = 80;
    layer->y = 50;
    page->document.activeLayer = 1;
    for (const bool redeye : {true, false}) {
        SCOPED_TRACE(redeye ? "red eye" : "repair");
        CRedeyeTool red;
        CRepairTool repair;
        CPaintTool& tool = redeye ? static_cast<CPaintTool&>(red) : repair;
        if (redeye) Start(red, kToolRedeye, 10);
        else Start(repair, kToolRepair, 10);
        Stroke(tool, {{20, 20}, {30, 20}});
        EXPECT_EQ(Steps(), 1u);
        EXPECT_TRUE(SameImage(Layer(1), upper));
        tool.Deactivate();
        EXPECT_EQ(Steps(), 1u);
    }
}

}  // namespace areabrushtoolstest
