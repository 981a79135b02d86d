// The HDR merge dialog with the real merge: how the detail sliders share
// their rest, the weights and the settings they give, the exposures' roles
// and base, and whole runs on exposures written by ImageMagick.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/document/CBVLayer.h"
#include "core/codec/ImageFile.h"
#include "dialogs/FilterDialogSteps.h"
#include "dialogs/merge/CHDRDialog.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSSlider.h"

namespace hdrdialogtest {

namespace {

using Details = CHDRDialog::Details;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

// The shift doubles as a tag: a test gives each exposure its own dx and later reads `t[2]` back to
// tell which one landed in which slot. An untouched AffineTransform{} has 0 there and stands for
// the reference.
AffineTransform Shifted(double dx)
{
    AffineTransform t;
    t.t[2] = dx;
    return t;
}

// Grey exposures of one scene (a gradient scaled), `levels` in percent.
std::vector<std::string> WriteExposures(const ScopedTempDir& dir, const std::vector<int>& levels)
{
    // The paths come back in the order of `levels`, so paths[i] belongs to levels[i] whatever
    // order a test adds them in.
    std::vector<std::string> paths;
    for (size_t i = 0; i < levels.size(); ++i) {
        const std::string path = dir.File("shot" + std::to_string(i) + ".png");
        // The gradient is drawn 48 wide and 64 high, then turned by 90 degrees, so the files are
        // 64x48 with the ramp running across. The size checks on the merged document rest on this.
        const std::string cmd = "convert -size 48x64 gradient:gray10-gray90 -rotate 90 -evaluate multiply " +
                                std::to_string(levels[i] / 100.0) + " -depth 8 " + ShellQuote(path);
        // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function
        // returning void. After a failed convert the path is still returned, and the caller's
        // AddExposure check then stops the test.
        EXPECT_EQ(RunCommand(cmd), 0) << cmd;
        paths.push_back(path);
    }
    return paths;
}

TEST(HDRDialog, TheDetailSlidersShareTheirRest)
{
    // The untouched sliders split what is left of 100 in their old proportion: with highlight at
    // 60 the rest is 40, and 20:30 gives 16 and 24. Fractions must still add up: shadow at 40
    // leaves 60 for 30:50, exactly 22.5 and 37.5, expected as 22 and 38. With `three` false the
    // middle stays 0 and the other slider takes the whole rest.
    struct Case {
        const char* what;
        Details before;
        int moved;
        int v;
        bool three;
        Details after;
    } cases[] = {
        {"highlight 50 to 60", {20, 30, 50}, CHDRDialog::kHighlightSlider, 60, true, {16, 24, 60}},
        {"shadow 20 to 40", {20, 30, 50}, CHDRDialog::kShadowSlider, 40, true, {40, 22, 38}},
        {"middle 30 to 0", {20, 30, 50}, CHDRDialog::kMiddleSlider, 0, true, {29, 0, 71}},
        {"rest shared equally when both others are 0", {0, 0, 100}, CHDRDialog::kHighlightSlider, 0, true,
         {50, 50, 0}},
        {"an odd rest stays whole", {0, 0, 100}, CHDRDialog::kHighlightSlider, 1, true, {50, 49, 1}},
        {"two: shadow gives the highlight the rest", {30, 0, 70}, CHDRDialog::kShadowSlider, 45, false,
         {45, 0, 55}},
        {"two: highlight gives the shadow the rest", {30, 0, 70}, CHDRDialog::kHighlightSlider, 100, false,
         {0, 0, 100}},
    };
    for (const Case& c : cases) {
        const Details d = CHDRDialog::ShareDetails(c.before, c.moved, c.v, c.three);
        EXPECT_EQ(d.shadow, c.after.shadow) << c.what;
        EXPECT_EQ(d.middle, c.after.middle) << c.what;
        EXPECT_EQ(d.highlight, c.after.highlight) << c.what;
        // Also guards the table itself: a new row whose expected values don't add up to 100 fails
        // here even if the three checks above pass.
        EXPECT_EQ(d.shadow + d.middle + d.highlight, 100) << c.what;
    }
}

TEST(HDRDialog, RolesBaseAndSettingsFollowTheBrightness)
{
    ScopedTempDir dir;
    const auto paths = WriteExposures(dir, {100, 40, 70});
    CHDRDialog d;
    // Added as bright, dark, mid, so the order of adding matches no sorted order. The number after
    // the name is the rank that SortExposures goes by, and the shifts 2, -1 and 0 mark the three
    // for the slot checks below.
    ASSERT_EQ(d.AddExposure(FromUtf8(paths[0]), u"bright", 200, Shifted(2)), 1);
    ASSERT_EQ(d.AddExposure(FromUtf8(paths[1]), u"dark", 60, Shifted(-1)), 1);
    ASSERT_EQ(d.AddExposure(FromUtf8(paths[2]), u"mid", 120, AffineTransform{}), 1);
    ASSERT_TRUE(d.SortExposures());
    EXPECT_EQ(d.Darkest()->name, u"dark");
    EXPECT_EQ(d.Middle()->name, u"mid");
    EXPECT_EQ(d.Brightest()->name, u"bright");
    EXPECT_EQ(d.Base()->name, u"mid");

    d.FillParams(Details{20, 30, 50}, 25, 10);
    EXPECT_EQ(d.params.count, 3);
    // Percentages become weights out of 256 by integer division, multiplying first: 50 gives 128,
    // 30 gives 76 (from 76.8) and 20 gives 51 (from 51.2). The truncated weights add up to 255
    // here, not 256.
    EXPECT_EQ(d.params.offsetA, 50 * 256 / 100) << "highlight weight";
    EXPECT_EQ(d.params.middleShare, 30 * 256 / 100) << "middle weight";
    EXPECT_EQ(d.params.offsetB, 20 * 256 / 100) << "shadow weight";
    EXPECT_EQ(d.params.contrast, 25) << "enhance";
    EXPECT_EQ(d.params.guideSigma, 10) << "radius";
    EXPECT_EQ(d.params.transforms[0].t[2], -1.0) << "the darkest in slot 0";
    EXPECT_EQ(d.params.transforms[1].t[2], 0.0) << "the middle in slot 1";
    EXPECT_EQ(d.params.transforms[2].t[2], 2.0) << "the brightest in slot 2";
    // FillParams has to reach the merge object's own parameters too, not just the dialog's.
    EXPECT_EQ(d.merge.params.offsetA, d.params.offsetA);

    d.FillParams(Details{0, 0, 0}, 0, 0);
    // 85 is 256 / 3 rounded down.
    EXPECT_EQ(d.params.offsetA, 85) << "nothing weighed: equal shares, no division by zero";
    EXPECT_EQ(d.params.middleShare, 85);
    EXPECT_EQ(d.params.offsetB, 85);

    // A fresh dialog, since `d` already holds three exposures. The failed add below comes after
    // the sort check, so it can't influence it.
    CHDRDialog one;
    ASSERT_EQ(one.AddExposure(FromUtf8(paths[0]), u"only", 100, AffineTransform{}), 1);
    EXPECT_FALSE(one.SortExposures()) << "one exposure does not open";
    EXPECT_EQ(one.AddExposure(FromUtf8(dir.File("missing.png")), u"x", 100, AffineTransform{}), 0);
}

TEST(HDRDialog, AmongEqualRanksTheReferenceTakesTheBase)
{
    ScopedTempDir dir;
    // The pictures are all equally bright, so just the ranks and transforms passed in can decide
    // the base.
    const auto paths = WriteExposures(dir, {60, 60, 60});
    struct Case {
        const char* what;
        std::vector<int> ranks;
        int reference;  // the one with the identity transform
        const char16_t* base;
    } cases[] = {
        {"two equal, reference second", {100, 100}, 1, u"s1"},
        {"two equal, reference first", {100, 100}, 0, u"s0"},
        {"three equal, reference last", {90, 90, 90}, 2, u"s2"},
        {"three equal, reference first", {90, 90, 90}, 0, u"s0"},
        {"brighter two equal, reference among them", {50, 90, 90}, 2, u"s2"},
    };
    for (const Case& c : cases) {
        CHDRDialog d;
        for (size_t i = 0; i < c.ranks.size(); ++i) {
            // The name is "s" plus one digit, which works for up to ten exposures in a row of the
            // table.
            const std::u16string name = u"s" + std::u16string(1, static_cast<char16_t>(u'0' + i));
            // Everything but the reference is shifted by 1.5, so a zero shift on the base proves
            // that the reference was picked, independently of its name.
            ASSERT_EQ(d.AddExposure(FromUtf8(paths[i]), name, c.ranks[i],
                                    static_cast<int>(i) == c.reference ? AffineTransform{} : Shifted(1.5)),
                      1);
        }
        ASSERT_TRUE(d.SortExposures()) << c.what;
        EXPECT_EQ(d.Base()->name, c.base) << c.what;
        const double shift = d.Base()->transform.t[2];
        EXPECT_EQ(shift, 0.0) << c.what << ": the base is the exposure the others were aligned to";
    }
}

TEST(HDRDialog, ThreeExposuresMergeIntoItsOwnDocument)
{
    ScopedTempDir dir;
    const auto paths = WriteExposures(dir, {30, 60, 100});
    // Declared before the dialog, so it is destroyed after it.
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.editorShown = false;  // opened from the album
    CHDRDialog d;
    ASSERT_EQ(d.Create(CHDRDialog::kTemplateId), 1);
    ASSERT_EQ(d.AddExposure(FromUtf8(paths[2]), u"IMG_bright.png", 190, AffineTransform{}), 1);
    ASSERT_EQ(d.AddExposure(FromUtf8(paths[0]), u"IMG_dark.png", 50, AffineTransform{}), 1);
    ASSERT_EQ(d.AddExposure(FromUtf8(paths[1]), u"IMG_mid.png", 110, AffineTransform{}), 1);
    // The script's steps fill these in by reference during DoModal. A value still at -1 afterwards
    // means that its step never ran.
    int middle = -1, shadow = -1, middleEnabled = -1;
    // The sliders are read in a step of their own right after the highlight moves to 60, before
    // the later steps can change anything. The remaining 40 is shared 2:3 between shadow and
    // middle, hence 16 and 24 below.
    h.Script({Settled(h, d),
              [&] { middleEnabled = SliderOf(d, CHDRDialog::kMiddleSlider)->enabled; },
              Move(d, CHDRDialog::kHighlightSlider, 60),
              [&] {
                  middle = SliderOf(d, CHDRDialog::kMiddleSlider)->value;
                  shadow = SliderOf(d, CHDRDialog::kShadowSlider)->value;
              },
              Move(d, CHDRDialog::kEnhanceSlider, 40), Settled(h, d), h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(middleEnabled, 1);
    EXPECT_EQ(middle, 24);
    EXPECT_EQ(shadow, 16);
    EXPECT_EQ(d.params.offsetA, 60 * 256 / 100);
    EXPECT_EQ(d.params.contrast, 40);
    CBVDoc& doc = d.Document();
    ASSERT_EQ(doc.LayerCount(), 1);
    EXPECT_EQ(std::u16string(doc.GetLayer(0)->name), u"IMG_mid.png") << "named after the base exposure";
    EXPECT_EQ(doc.Path(), FromUtf8(paths[1]));
    EXPECT_EQ(doc.width, 64);
    EXPECT_EQ(doc.height, 48);
    EXPECT_EQ(h.history.steps.size(), 1u) << "the editor's history is not touched";
    EXPECT_EQ(h.modifiedMarks, 0) << "the editor's document is not marked";
    // The merged picture is not the base exposure.
    PixelBuffer16 base;
    ASSERT_EQ(LoadImageFile16(FromUtf8(paths[1]), &base), 1);
    const PixelBuffer16& merged = doc.GetLayer(0)->image;
    // Fatal, because the loop below indexes both buffers by the merged picture's count.
    ASSERT_EQ(merged.count, base.count);
    size_t differing = 0;
    for (size_t i = 0; i < merged.count * 4; ++i) differing += merged.pixels[i] != base.pixels[i];
    // There are four samples to a pixel, so 64x48 gives 3072 pixels and 12288 samples. Requiring
    // more than 3072 differences means that a change confined to one channel, such as alpha, can't
    // pass.
    EXPECT_GT(differing, merged.count);
}

TEST(HDRDialog, TwoExposuresKeepTheMiddleAtZeroAndCancelKeepsTheBase)
{
    ScopedTempDir dir;
    const auto paths = WriteExposures(dir, {40, 100});
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.editorShown = false;
    CHDRDialog d;
    ASSERT_EQ(d.Create(CHDRDialog::kTemplateId), 1);
    // The brighter one carries the shift and the darker one is the reference, so the dark exposure
    // is the base here and its file is what cancelling must restore.
    ASSERT_EQ(d.AddExposure(FromUtf8(paths[1]), u"bright", 180, Shifted(0.5)), 1);
    ASSERT_EQ(d.AddExposure(FromUtf8(paths[0]), u"dark", 70, AffineTransform{}), 1);
    int middle = -1, middleEnabled = -1, highlight = -1, radiusBefore = -1, shadowAfterRadius = -1;
    bool changedByRun = false;
    // `layerChanged` is read before any slider is moved, so a true value can come only from the
    // run made at opening.
    h.Script({Settled(h, d), [&] { changedByRun = d.layerChanged; },
              [&] {
                  middle = SliderOf(d, CHDRDialog::kMiddleSlider)->value;
                  middleEnabled = SliderOf(d, CHDRDialog::kMiddleSlider)->enabled;
                  radiusBefore = SliderOf(d, CHDRDialog::kRadiusSlider)->value;
              },
              Move(d, CHDRDialog::kShadowSlider, 45),
              [&] { highlight = SliderOf(d, CHDRDialog::kHighlightSlider)->value; },
              Move(d, CHDRDialog::kRadiusSlider, 30),
              [&] { shadowAfterRadius = SliderOf(d, CHDRDialog::kShadowSlider)->value; }, Settled(h, d),
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
    EXPECT_NE(d.result, 1);
    EXPECT_TRUE(changedByRun) << "the first preview runs at opening";
    EXPECT_EQ(middle, 0);
    EXPECT_EQ(middleEnabled, 0);
    EXPECT_EQ(radiusBefore, 10);
    // With two exposures the highlight takes all that the shadow leaves: 100 - 45 = 55.
    EXPECT_EQ(highlight, 55);
    EXPECT_EQ(shadowAfterRadius, 45) << "the radius leaves the detail sliders alone";
    EXPECT_EQ(d.params.count, 2);
    // The parameters of the last run stay readable after the dialog is cancelled.
    EXPECT_EQ(d.params.guideSigma, 30);
    // The brighter of two goes to slot 2, the same slot as the brightest of three, not to slot 1.
    EXPECT_EQ(d.params.transforms[2].t[2], 0.5) << "the brighter in slot 2";
    // Cancel brings the base exposure back.
    PixelBuffer16 base;
    ASSERT_EQ(LoadImageFile16(FromUtf8(paths[0]), &base), 1);
    const PixelBuffer16& layer = d.Document().GetLayer(0)->image;
    // Must stop the test on a mismatch: memcmp takes its length from `base` and would read past a
    // shorter layer.
    ASSERT_EQ(layer.count, base.count);
    // Byte for byte over all four 16-bit samples of each pixel, so a restore that is merely close
    // fails.
    EXPECT_EQ(0, std::memcmp(layer.pixels, base.pixels, base.count * 4 * sizeof(uint16_t)));
}

}  // namespace

}  // namespace hdrdialogtest
