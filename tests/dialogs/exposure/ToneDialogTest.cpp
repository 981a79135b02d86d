// The tone dialogs on the editor's document with their real algorithms:
// the stored blocks byte for byte, the threshold's methods and sliders,
// brightness and contrast's Apply, the film look's exposure in tenths.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "algorithms/steps/StepIds.h"
#include "dialogs/FilterDialogSteps.h"
#include "dialogs/exposure/CBrightnessContrastDlg.h"
#include "dialogs/exposure/CFilmFilter.h"
#include "dialogs/exposure/CThresholdDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/CUIResource.h"

namespace tonedialogtest {

namespace {

// The script goes in before DoModal because that call blocks until the dialog has a result. The
// queued steps move the sliders and press Return while it runs, and the checks afterwards read the
// history entry that OK left behind.
TEST(ToneDialogs, BrightnessAndContrastStoresItsTwelveBytes)
{
    // Declared first and so destroyed last, after the harness and the dialog whose adjustments run
    // on it.
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CBrightnessContrastDlg d;
    ASSERT_EQ(d.Create(CBrightnessContrastDlg::kTemplateId), 1);
    h.Script({Move(d, CBrightnessContrastDlg::kBrightnessSlider, 25), Settled(h, d),
              Move(d, CBrightnessContrastDlg::kContrastSlider, -10), Settled(h, d), h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    const HistoryStep& step = h.history.steps.back();
    const StepInfo* info = FindStep(STEP_BRIGHTNESS_CONTRAST);
    // An unknown step id has to end the test here, because info is dereferenced for the block size
    // below.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(step.stepId, 18);
    EXPECT_EQ(step.hasParameters, 1);
    EXPECT_EQ(step.paramLength, info->blockSize);
    // Three little-endian 32-bit values: the block's own size of 12, brightness 25, then contrast
    // -10, which is 0xFFFFFFF6 in two's complement and so begins with 0xF6.
    EXPECT_EQ(StoredBlock(step), (std::vector<uint8_t>{12, 0, 0, 0, 25, 0, 0, 0, 0xF6, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(std::u16string(step.name), u"hisBricon") << "the history shows the key's text";
    // Brighter than the layer's grey 40000.
    EXPECT_GT(h.doc.GetActiveLayerImage()->pixels[0], 40000);
}

// OK without touching a slider still has to store a full block, its size of 12 followed by two
// zeros, so that the history step can be run again like an adjusted one.
TEST(ToneDialogs, BrightnessAndContrastOKAtOnceWritesAReplayableNeutralStep)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CBrightnessContrastDlg d;
    ASSERT_EQ(d.Create(CBrightnessContrastDlg::kTemplateId), 1);
    h.Script({h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.hasParameters, 1);
    EXPECT_EQ(StoredBlock(step), (std::vector<uint8_t>{12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(d.layerChanged, false) << "no run at opening";
}

// Apply makes the current result the new starting image and puts the sliders back to 0. The script
// waits for d.applied before it looks, since the run triggered by Apply has to finish first.
TEST(ToneDialogs, BrightnessAndContrastApplyResetsTheSliders)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CBrightnessContrastDlg d;
    ASSERT_EQ(d.Create(CBrightnessContrastDlg::kTemplateId), 1);
    // These are filled inside the script because the sliders are gone once DoModal returns.
    // Starting at -1 keeps a step that never ran from passing as a slider reset to 0.
    int brightnessAfter = -1, contrastAfter = -1;
    uint16_t applied = 0;
    h.Script({Move(d, CBrightnessContrastDlg::kBrightnessSlider, 40), Move(d, CBrightnessContrastDlg::kContrastSlider, 20),
              Settled(h, d), [&] { d.OnCommand(CFilterDialog::kApplyId); }, WaitFor(h, [&] { return d.applied != 0; }),
              [&] {
                  brightnessAfter = SliderOf(d, CBrightnessContrastDlg::kBrightnessSlider)->value;
                  contrastAfter = SliderOf(d, CBrightnessContrastDlg::kContrastSlider)->value;
                  applied = d.beforeImage.pixels[0];
              },
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(brightnessAfter, 0);
    EXPECT_EQ(contrastAfter, 0);
    EXPECT_GT(applied, 40000) << "the next adjustment starts from the applied result";
    // After Apply the sliders describe only what came later, here 0 and 0. A block with those
    // values would not reproduce the 40 and 20 already applied, so the step carries no parameters.
    EXPECT_EQ(h.history.steps.back().hasParameters, 0) << "something was applied";
}

// Exposure is the one slider here with a fraction: 0.7 on the slider is stored as the integer 7,
// while the others are stored as they stand.
TEST(ToneDialogs, FilmStoresItsTwentyEightBytesAndTheExposureInTenths)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CFilmFilter d;
    ASSERT_EQ(d.Create(CFilmFilter::kTemplateId), 1);
    // Sampled before any slider moves, so only the run made on opening can set it; brightness and
    // contrast, by contrast, do nothing until a slider changes.
    int runsAtOpening = -1;
    h.Script({Settled(h, d), [&] { runsAtOpening = d.layerChanged ? 1 : 0; },
              Move(d, CFilmFilter::kExposureSlider, 0.7), Move(d, CFilmFilter::kDynamicRangeSlider, -70),
              Move(d, CFilmFilter::kTemperatureSlider, 1500), Move(d, CFilmFilter::kBoostSlider, 12),
              Move(d, CFilmFilter::kGrainSlider, 0), Move(d, CFilmFilter::kSharpnessSlider, -3), Settled(h, d),
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(runsAtOpening, 1) << "the film look runs at opening";
    EXPECT_EQ(SliderOf(d, CFilmFilter::kExposureSlider), nullptr) << "released with the dialog";
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, 1);
    EXPECT_EQ(step.paramLength, FindStep(STEP_FILM_ADJUST)->blockSize);
    // Seven little-endian 32-bit values: size 28, exposure 7, dynamic range -70 (0xFFFFFFBA),
    // temperature 1500 (0x05DC, so DC 05), boost 12, grain 0 and sharpness -3 (0xFFFFFFFD).
    EXPECT_EQ(StoredBlock(step), (std::vector<uint8_t>{28, 0, 0, 0, 7, 0, 0, 0, 0xBA, 0xFF, 0xFF, 0xFF, 0xDC, 0x05,
                                                       0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF}));
}

TEST(ToneDialogs, ThresholdStoresItsTwentyBytes)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CThresholdDlg d;
    ASSERT_EQ(d.Create(CThresholdDlg::kTemplateId), 1);
    // The method is chosen through the menu's command message before the area slider moves,
    // because that slider is enabled only for method 1.
    h.Script({Settled(h, d),
              [&] {
                  SpriteMessage m;
                  m.id = SPM_MENU_COMMAND;
                  m.wParam = 201;
                  d.OnSpriteMessage(m);
              },
              Settled(h, d), Move(d, CThresholdDlg::kAreaSlider, 64), Settled(h, d), h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, 24);
    EXPECT_EQ(step.paramLength, FindStep(STEP_THRESHOLD)->blockSize);
    // Size 20, method 1, level 30, transition 0, area 64. Level and transition were not touched,
    // so they show the dialog's starting values.
    EXPECT_EQ(StoredBlock(step),
              (std::vector<uint8_t>{20, 0, 0, 0, 1, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0}));
    EXPECT_EQ(std::u16string(step.name), u"hisThreshold");
}

TEST(ToneDialogs, ThresholdMethodsEnableTheirSliders)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    CThresholdDlg d;
    ASSERT_EQ(d.Create(CThresholdDlg::kTemplateId), 1);
    struct Case {
        int method;
        const char16_t* key;
        bool level, transition, area;
    };
    // The order makes the sliders switch both ways: off for 2, on for 1, off again for 3, and
    // finally level and transition back on for 0. A method that only disabled sliders, or only
    // enabled them, would fail.
    const Case cases[] = {
        {2, u"TM_Diffuse", false, false, false},
        {1, u"TM_adaptive", true, true, true},
        {3, u"TM_Halftone", false, false, false},
        {0, u"TM_fix", true, true, false},
    };
    struct Seen {
        int enabled[3];
        std::u16string caption;
        int method;
    };
    std::vector<Seen> seen;
    int firstMenuItems = 0;
    // The menu's items are counted while it is open, and it is closed again without a choice so
    // that the method messages below start from an undisturbed dialog.
    std::vector<DialogHarness::Step> steps{Settled(h, d), [&] {
                                               d.ShowMethodMenu();
                                               firstMenuItems = d.methodMenu.ItemCount();
                                               d.methodMenu.Close(false);
                                           }};
    for (const Case& c : cases) {
        // c is copied into the step because the step runs inside DoModal, long after this loop has
        // ended; d outlives it and is captured by reference.
        steps.push_back([&d, c] {
            SpriteMessage m;
            m.id = SPM_MENU_COMMAND;
            m.wParam = CThresholdDlg::kMethodFirst + c.method;
            d.OnSpriteMessage(m);
        });
        steps.push_back(Settled(h, d));
        steps.push_back([&] {
            Seen s;
            // The order of the ids fixes the meaning of enabled[0] to enabled[2]: level,
            // transition, area. The checks after DoModal rely on it.
            const int ids[3] = {CThresholdDlg::kThresholdSlider, CThresholdDlg::kTransitionSlider,
                                CThresholdDlg::kAreaSlider};
            for (int i = 0; i < 3; ++i) s.enabled[i] = SliderOf(d, ids[i])->enabled;
            s.caption = dynamic_cast<CSButton*>(d.GetDlgItem(CThresholdDlg::kMethodButton))->caption;
            s.method = d.params.method;
            seen.push_back(s);
        });
    }
    steps.push_back(h.Key(VK_ESCAPE));
    steps.push_back(WaitFor(h, [&] { return d.result != 0; }));
    h.Script(steps);
    d.DoModal();
    EXPECT_EQ(firstMenuItems, 4);
    // Guards the indexing below: if the script stopped early, seen would hold fewer entries than
    // cases.
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].method);
        EXPECT_EQ(seen[i].method, cases[i].method);
        EXPECT_EQ(seen[i].enabled[0], cases[i].level ? 1 : 0);
        EXPECT_EQ(seen[i].enabled[1], cases[i].transition ? 1 : 0);
        EXPECT_EQ(seen[i].enabled[2], cases[i].area ? 1 : 0);
        EXPECT_EQ(seen[i].caption, std::u16string(UIText(cases[i].key)));
    }
}

// The dialogs are initialised by a direct call to OnInitDialog and never run modally, so their
// sliders still exist when the table is checked.
TEST(ToneDialogs, TheSlidersStartWhereTheyShould)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    struct Case {
        int templateId, sliderId, min, max, value, divisor;
    };
    // Limits and start values are in stored units, before the divisor. Slider 1024 runs from -10
    // to 10 with divisor 10, which the user sees as -1.0 to 1.0 Ev.
    const Case cases[] = {
        {157, 1100, -100, 100, 0, 1}, {157, 1101, -100, 100, 0, 1},   {136, 1024, -10, 10, 0, 10},
        {136, 1025, -70, 30, 0, 1},   {136, 1026, -1500, 1500, 0, 1}, {136, 1033, -50, 50, 0, 1},
        {136, 1027, 0, 100, 0, 1},    {136, 1028, -50, 50, 0, 1},     {166, 1128, 0, 100, 30, 1},
        {166, 1129, 0, 100, 0, 1},    {166, 1130, 0, 100, 5, 1},
    };
    CBrightnessContrastDlg bc;
    CFilmFilter film;
    CThresholdDlg threshold;
    CFilterDialog* dialogs[] = {&bc, &film, &threshold};
    for (CFilterDialog* d : dialogs) {
        const int id = d == &bc ? 157 : d == &film ? 136 : 166;
        ASSERT_EQ(d->Create(id), 1);
        ASSERT_EQ(d->OnInitDialog(), 1);
    }
    // The film look starts a run as soon as it opens, so the thread has to be idle before the
    // dialogs are inspected.
    GetAlgorithmThread().WaitWhileBusy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sliderId);
        CFilterDialog* d = c.templateId == 157 ? static_cast<CFilterDialog*>(&bc)
                           : c.templateId == 136 ? static_cast<CFilterDialog*>(&film)
                                                 : static_cast<CFilterDialog*>(&threshold);
        CSSlider* s = SliderOf(*d, c.sliderId);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->minValue, c.min);
        EXPECT_EQ(s->maxValue, c.max);
        EXPECT_EQ(s->value, c.value);
        EXPECT_EQ(s->divisor, c.divisor);
    }
    EXPECT_EQ(std::u16string(SliderOf(film, 1024)->unit), u"Ev");
    EXPECT_EQ(std::u16string(SliderOf(film, 1026)->unit), u"K");
    EXPECT_EQ(threshold.GetDlgItem(CFilterDialog::kApplyId), nullptr) << "the threshold has no Apply";
}

}  // namespace

}  // namespace tonedialogtest
