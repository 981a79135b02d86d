// The slider filter dialogs: the table's stored blocks byte for byte, each
// replayed through the step table, and the dialog on the editor's document
// with its real algorithm (OK writes one step, Cancel restores the layer).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "algorithms/filters/CDiffuseFilter.h"
#include "algorithms/base/CGaussBlur.h"
#include "algorithms/steps/StepIds.h"
#include "dialogs/FilterDialogSteps.h"
#include "dialogs/enhance/CSliderFilterDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/views/CSPicView.h"

namespace sliderfilterdialogtest {

namespace {

// Checks the slider filter dialogs at two levels. The table tests pass hand-made settings to a
// row's fill function and compare the block it returns with expected bytes. The dialog tests queue
// a script, let DoModal run it against the real algorithm, and then look at the last history step,
// the layer's pixels or both. Expected blocks mostly come from Le, which zero-fills the block,
// puts its size in the first byte and copies each 32-bit value to its byte offset; the size must
// therefore fit in one byte and each offset must leave room for four.
std::vector<uint8_t> Le(std::initializer_list<std::pair<size_t, int32_t>> ints, size_t size)
{
    std::vector<uint8_t> out(size, 0);
    out[0] = static_cast<uint8_t>(size);
    for (auto [offset, v] : ints) std::memcpy(out.data() + offset, &v, 4);
    return out;
}

// The blur block is a bare 8-byte double without a leading size byte, so it is decoded here and
// not compared with a block from Le.
double SigmaOf(const std::vector<uint8_t>& block)
{
    double sigma = 0;
    EXPECT_EQ(block.size(), 8u);
    std::memcpy(&sigma, block.data(), 8);
    return sigma;
}

// One set of control values and the exact block it has to produce; the name labels a failure.
struct BlockCase {
    const char* name;
    SliderFilterKind kind;
    SliderFilterSettings settings;
    std::vector<uint8_t> expected;
};

TEST(SliderFilterTable, ControlsBecomeTheBlocksBytes)
{
    SliderFilterSettings nrMode2;
    nrMode2.sliders[0] = 37;
    nrMode2.checks = {0, 0};
    nrMode2.mode = 2;
    // The copy keeps slider value 37, so the two noise reduction cases differ only in mode and
    // checks. Mode 1 with both checks ticked expects 0 at offset 12 and 2 at offset 16, where mode
    // 2 expects 1 and 1.
    SliderFilterSettings nrMode1 = nrMode2;
    nrMode1.mode = 1;
    nrMode1.checks = {1, 1};
    // Only the first slider is set and its 73 lands at offset 8; the 40 expected at offset 4 does
    // not come from a value given here.
    SliderFilterSettings defog;
    defog.sliders[0] = 73;
    SliderFilterSettings dynamic;
    dynamic.mode = 1;
    dynamic.sliders = {50, 12, 0, 0};
    // Mode 2 lands at offset 4. The sliders keep their defaults, so the 50 expected at offset 8 is
    // not set by this case.
    SliderFilterSettings descreen;
    descreen.mode = 2;
    descreen.checks = {1, 0};
    const BlockCase cases[] = {
        // Mode 2 writes chroma 1 and skip-luminance 1 whatever the disabled checks show.
        {"nr mode 2", SliderFilterKind::kNoiseReduction, nrMode2, Le({{4, 37}, {8, 1}, {12, 1}, {16, 1}}, 20)},
        {"nr mode 1 smooth", SliderFilterKind::kNoiseReduction, nrMode1, Le({{4, 37}, {8, 1}, {12, 0}, {16, 2}}, 20)},
        {"defog", SliderFilterKind::kDefog, defog, Le({{4, 40}, {8, 73}}, 12)},
        {"shadows and highlights", SliderFilterKind::kEnhanceDynamic, dynamic, Le({{4, 1}, {8, 50}, {12, 12}}, 16)},
        {"descreen big, fast", SliderFilterKind::kDescreen, descreen, Le({{4, 2}, {8, 50}, {12, 1}}, 16)},
    };
    for (const BlockCase& c : cases) {
        const SliderFilterRow& row = SliderFilterRowOf(c.kind);
        const std::vector<uint8_t> block = row.fill(c.settings);
        EXPECT_EQ(block, c.expected) << c.name;
        // The step table declares a fixed block size for each step id, and a filled block of
        // another length would not fit the step it is stored under.
        const StepInfo* info = FindStep(row.stepId);
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_EQ(block.size(), info->blockSize) << c.name;
    }
}

TEST(SliderFilterTable, BlurSigmaInPixelsAndPercent)
{
    const SliderFilterRow& row = SliderFilterRowOf(SliderFilterKind::kBlur);
    SliderFilterSettings s;
    // The sides differ so that the test can tell which one is used: 30 % of 2000 is 600, and a
    // third of that is 200, while the longer side would give 300.
    s.layerWidth = 3000;
    s.layerHeight = 2000;
    s.percentUnit = 1;
    s.sliders[0] = 30;
    EXPECT_DOUBLE_EQ(SigmaOf(row.fill(s)), 200.0) << "30 % of the shorter side / 3";
    // In pixel mode the slider value is the sigma itself and the layer size plays no part: 0.5
    // stays 0.5.
    s.percentUnit = 0;
    s.sliders[0] = 0.5;
    EXPECT_DOUBLE_EQ(SigmaOf(row.fill(s)), 0.5);
    s.sliders[0] = 0;
    EXPECT_DOUBLE_EQ(SigmaOf(row.fill(s)), 0.1) << "a sigma of 0 becomes 0.1";
    EXPECT_EQ(FindStep(STEP_BLUR)->blockSize, 8u);
}

TEST(SliderFilterTable, DiffuseRadiusFollowsThePhotoAndKeepsTheDisabledShadow)
{
    const SliderFilterRow& row = SliderFilterRowOf(SliderFilterKind::kDiffuse);
    SliderFilterSettings s;
    // The expected radius of 9 agrees with 3.0 x 900 / 300, taken from the shorter side; the
    // longer side would give 12.
    s.layerWidth = 1200;
    s.layerHeight = 900;
    s.mode = 1;
    s.sliders = {3.0, 35, 10, 22};
    const std::vector<uint8_t> block = row.fill(s);
    ASSERT_EQ(block.size(), 32u);
    EXPECT_EQ(block[0], 32);
    EXPECT_EQ(block[2], 1) << "the mode byte";
    // The radius is a double at offset 8, followed by three 32-bit values at 16, 20 and 24. They
    // are copied out with memcpy because a byte vector can't be read directly as other types.
    double radius = 0;
    std::memcpy(&radius, block.data() + 8, 8);
    EXPECT_DOUBLE_EQ(radius, 9.0);
    int32_t v[3];
    std::memcpy(v, block.data() + 16, 12);
    EXPECT_EQ(v[0], 35);
    EXPECT_EQ(v[1], 10);
    EXPECT_EQ(v[2], 22) << "the shadow is written though mode 1 disables its slider";
}

// Every channel value of the harness document's active layer.
std::vector<uint16_t> LayerValues(AlgorithmDialogHarness& h)
{
    // Returns a copy, so that later edits of the layer don't change it. Without a layer the result
    // is empty, and two empty results would compare equal; tests that compare before and after
    // therefore assert first that a layer exists.
    const PixelBuffer16* layer = h.doc.GetActiveLayerImage();
    return layer ? std::vector<uint16_t>(layer->pixels, layer->pixels + layer->count * 4) : std::vector<uint16_t>();
}

TEST(SliderFilterDialogs, DefogOkWritesItsReplayableStep)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CSliderFilterDlg d(SliderFilterKind::kDefog);
    ASSERT_EQ(d.Create(175), 1);
    // The first wait lets the opening run end before the slider moves, and the second lets the run
    // with 80 end before Return presses OK.
    h.Script({Settled(h, d), Move(d, 1163, 80), Settled(h, d), h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, STEP_DEFOG);
    EXPECT_EQ(step.hasParameters, 1);
    // The 80 at offset 8 is the moved slider's value, which shows that OK stores the controls as
    // they stand.
    EXPECT_EQ(StoredBlock(step), Le({{4, 40}, {8, 80}}, 12));
    EXPECT_EQ(std::u16string(step.name), u"hisDefog");
}

// Shake reduction on a photo without a shake: OK tells the user so, the
// layer stays as it was and no step is recorded.
TEST(SliderFilterDialogs, ShakeReductionThatFindsNoShakeSaysSoAndRecordsNoStep)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    ASSERT_NE(h.doc.GetActiveLayerImage(), nullptr);
    const std::vector<uint16_t> opening = LayerValues(h);
    const size_t stepsBefore = h.history.steps.size();
    CSliderFilterDlg d(SliderFilterKind::kAntiShake);
    ASSERT_EQ(d.Create(189), 1);
    std::u16string box;
    // The cast gives null when another dialog is on top, so the same test serves to wait for the
    // box and to wait until it has gone.
    const auto boxShown = [&] { return dynamic_cast<CSMessageDlg*>(h.window.Modals().Top()) != nullptr; };
    // The first Return presses OK in the dialog and the second closes the message box. The text is
    // copied in between, while the box still exists, and the last wait needs both a result and no
    // box left.
    h.Script({Settled(h, d), h.Key(VK_RETURN), WaitFor(h, boxShown),
              [&] { box = dynamic_cast<CSMessageDlg*>(h.window.Modals().Top())->text; }, h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0 && !boxShown(); })});
    // The dialog still ends as accepted although nothing is recorded.
    EXPECT_EQ(d.DoModal(), 1);
    EXPECT_EQ(box, std::u16string(UIText(u"noshake")));
    EXPECT_EQ(LayerValues(h), opening);
    EXPECT_EQ(h.history.steps.size(), stepsBefore);
}

TEST(SliderFilterDialogs, CancelBringsTheLayerBackExactly)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    ASSERT_NE(h.doc.GetActiveLayerImage(), nullptr);
    const std::vector<uint16_t> opening = LayerValues(h);
    const size_t stepsBefore = h.history.steps.size();
    CSliderFilterDlg d(SliderFilterKind::kEnhanceDynamic);
    ASSERT_EQ(d.Create(179), 1);
    // Captured during the script, before Escape. Without it the test would also pass if the
    // preview had never touched the layer, since an untouched layer equals its opening copy.
    bool changed = false;
    h.Script({Settled(h, d), Move(d, 1141, 100), Settled(h, d), [&] { changed = d.layerChanged; },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
    EXPECT_TRUE(changed) << "the preview reached the layer";
    EXPECT_EQ(LayerValues(h), opening);
    EXPECT_EQ(h.history.steps.size(), stepsBefore);
}

TEST(SliderFilterDialogs, BlurUnitToggledTwiceReturnsToHalfAPixel)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CSliderFilterDlg d(SliderFilterKind::kBlur);
    ASSERT_EQ(d.Create(169), 1);
    // No real outcome is -1, so a script step that never ran shows up as a failure.
    int afterOnce = -1, unitOnce = -1;
    // The slider first goes to 12.5, away from its pixel start value, so that a toggle which kept
    // or converted the old value would be noticed: percent mode must show 1 and the way back must
    // give 0.5, not 12.5.
    h.Script({Move(d, 1130, 12.5), Settled(h, d), [&] { d.OnCommand(kBlurUnitButton); },
              [&] {
                  afterOnce = SliderOf(d, 1130)->value;
                  unitOnce = d.settings.percentUnit;
              },
              Settled(h, d), [&] { d.OnCommand(kBlurUnitButton); }, Settled(h, d), h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(unitOnce, 1);
    EXPECT_EQ(afterOnce, 1) << "percent mode starts at 1 %";
    EXPECT_EQ(d.settings.percentUnit, 0);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, STEP_BLUR);
    EXPECT_DOUBLE_EQ(SigmaOf(StoredBlock(step)), 0.5);
}

TEST(SliderFilterDialogs, DescreenPatternClickRunsWithThatSize)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CSliderFilterDlg d(SliderFilterKind::kDescreen);
    ASSERT_EQ(d.Create(177), 1);
    // Each flag starts as the opposite of what is expected, so a skipped step can't pass.
    bool openedMedium = false, smallTicked = false, mediumTicked = true;
    h.Script({Settled(h, d),
              [&] {
                  // Panel items follow the mode number: the first item is mode 0, the small
                  // pattern, and the next is mode 1, the medium one.
                  const PanelItem* medium = d.patternPanel.FindItem(kPatternFirstItem + 1);
                  openedMedium = d.settings.mode == 1 && medium && medium->checked;
              },
              [&] {
                  SpriteMessage m{};
                  m.id = SPM_PANEL_CLICK;
                  m.wParam = kPatternFirstItem;
                  // The sender's serial marks the message as coming from the pattern panel; the
                  // item id travels in wParam.
                  m.senderSerial = d.patternPanel.serial;
                  d.OnSpriteMessage(m);
                  // Read straight after the message: the handler has to move the tick at once,
                  // without waiting for the run.
                  smallTicked = d.patternPanel.FindItem(kPatternFirstItem)->checked;
                  mediumTicked = d.patternPanel.FindItem(kPatternFirstItem + 1)->checked;
              },
              Settled(h, d), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_TRUE(openedMedium) << "the medium pattern at opening";
    EXPECT_TRUE(smallTicked);
    EXPECT_FALSE(mediumTicked);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, STEP_DESCREEN);
    // The clicked small pattern is the 0 at offset 4; the opening medium pattern has mode 1.
    EXPECT_EQ(StoredBlock(step), Le({{4, 0}, {8, 50}, {12, 1}}, 16));
}

// Builds the click for direct delivery to the dialog, so no mouse position or panel layout is
// involved.
SpriteMessage PanelClick(const CPanelSprite& panel, int item)
{
    SpriteMessage m{};
    m.id = SPM_PANEL_CLICK;
    m.wParam = item;
    m.senderSerial = panel.serial;
    return m;
}

// The point is packed into lParam. Negative coordinates are allowed and stand for a pick outside
// the photo.
SpriteMessage PickAt(const CSPicView& view, int32_t x, int32_t y)
{
    SpriteMessage m{};
    m.id = SPM_VIEW_NOTIFY;
    m.wParam = kViewPicked;
    m.lParam = PackPickPoint(x, y);
    m.senderSerial = view.serial;
    return m;
}

TEST(SliderFilterDialogs, PurpleFringePickTakesThePixelAndRestoresTheViewMode)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CSliderFilterDlg d(SliderFilterKind::kPurpleFringe);
    ASSERT_EQ(d.Create(178), 1);
    int modeBefore = -1, modePicking = -1, modeAfter = -1, cursorPicking = 0;
    // The outside colour starts as ones because the expected result is all zeros; an untouched
    // variable would otherwise look like a correct pick.
    std::array<uint16_t, 4> inside{}, outside{1, 1, 1, 1};
    h.Script({Settled(h, d),
              [&] {
                  modeBefore = d.viewMode;
                  // The click on the item starts pick mode, which shows the before view and the
                  // eyedropper cursor. A pick ends the mode, so each pick below is preceded by its
                  // own click.
                  d.OnSpriteMessage(PanelClick(d.pickPanel, kPickItem));
                  modePicking = d.viewMode;
                  cursorPicking = d.beforeView.programCursor;
                  d.OnSpriteMessage(PickAt(d.beforeView, 3, 2));
                  modeAfter = d.viewMode;
                  inside = d.settings.colour;
              },
              Settled(h, d),
              [&] {
                  d.OnSpriteMessage(PanelClick(d.pickPanel, kPickItem));
                  d.OnSpriteMessage(PickAt(d.beforeView, -50, -50));
                  outside = d.settings.colour;
                  // Picks inside the photo once more, so that OK stores the grey and not the zero
                  // colour left by the pick outside.
                  d.OnSpriteMessage(PanelClick(d.pickPanel, kPickItem));
                  d.OnSpriteMessage(PickAt(d.beforeView, 3, 2));
              },
              Settled(h, d), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(modePicking, CFilterDialog::kViewBefore);
    EXPECT_EQ(cursorPicking, kEyedropperCursor);
    EXPECT_EQ(modeAfter, modeBefore) << "leaving pick mode restores the view mode";
    EXPECT_EQ(inside, (std::array<uint16_t, 4>{40000, 40000, 40000, 65535})) << "the layer's grey pixel";
    EXPECT_EQ(outside, (std::array<uint16_t, 4>{})) << "outside the photo: a zero colour";
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, STEP_PURPLE_FRINGE);
    // Le writes only 32-bit values, so the four 16-bit channels are copied in afterwards; they
    // fill the last 8 of the 24 bytes, from offset 16.
    std::vector<uint8_t> expected = Le({{4, 0}, {8, 0}, {12, 0}}, 24);
    const uint16_t colour[4] = {40000, 40000, 40000, 65535};
    std::memcpy(expected.data() + 16, colour, 8);
    EXPECT_EQ(StoredBlock(step), expected);
}

TEST(SliderFilterDialogs, SkinSmoothingPicksADiscAndApplyKeepsTheRadius)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CSliderFilterDlg d(SliderFilterKind::kSkinClean);
    ASSERT_EQ(d.Create(174), 1);
    std::array<uint16_t, 4> opening{}, picked{};
    int radiusAfterApply = -1, amountAfterApply = -1, pinkAfterApply = -1;
    // Apply comes in the middle of the script: the sliders are moved away from their start values,
    // Apply is pressed, and they are read only once the dialog reports it as applied. Two sliders
    // are then moved again for the final OK.
    h.Script({Settled(h, d),
              [&] {
                  opening = d.settings.colour;
                  d.OnSpriteMessage(PanelClick(d.pickPanel, kPickItem));
                  d.OnSpriteMessage(PickAt(d.beforeView, 10, 5));
                  picked = d.settings.colour;
              },
              Move(d, 1157, 30), Move(d, 1130, 9), Move(d, 1118, 80), Settled(h, d),
              [&] { d.OnCommand(CFilterDialog::kApplyId); }, WaitFor(h, [&] { return d.applied != 0; }),
              [&] {
                  // Of the three sliders moved before Apply, the radius keeps its 9, while the
                  // amount goes from 80 back to 50 and the pink value from 30 back to 0.
                  radiusAfterApply = SliderOf(d, 1130)->value;
                  amountAfterApply = SliderOf(d, 1118)->value;
                  pinkAfterApply = SliderOf(d, 1157)->value;
              },
              Move(d, 1158, 2), Move(d, 1118, 60), Settled(h, d), h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(opening, (std::array<uint16_t, 4>{12000, 18000, 30000, 65535}));
    EXPECT_EQ(picked, (std::array<uint16_t, 4>{40000, 40000, 40000, 65535})) << "the disc inside the grey layer";
    EXPECT_EQ(radiusAfterApply, 9);
    EXPECT_EQ(amountAfterApply, 50);
    EXPECT_EQ(pinkAfterApply, 0);
    // Radius 9, amount 60 and the 2 from control 1158 come first; the picked colour takes the last
    // 8 of the 40 bytes.
    std::vector<uint8_t> expected = Le({{4, 9}, {8, 60}, {12, 2}, {16, 0}, {20, 0}, {24, 0}}, 40);
    const uint16_t colour[4] = {40000, 40000, 40000, 65535};
    std::memcpy(expected.data() + 32, colour, 8);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, 0) << "after Apply the step is not replayable";
    // The recorded step has no id to replay by, so the block is checked by calling fill directly.
    // The sliders are set in settings order, which is not block order: index 2 goes to offset 4,
    // index 3 to offset 8 and index 1 to offset 12. The colour is still the one picked in the
    // dialog.
    d.settings.sliders = {0, 2, 9, 60};
    EXPECT_EQ(d.row.fill(d.settings), expected);
    EXPECT_EQ(expected.size(), FindStep(STEP_SKIN_CLEAN)->blockSize);
}

}  // namespace

}  // namespace sliderfilterdialogtest
