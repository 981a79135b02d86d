// Previews at the view's scale: on a layer the after view shows at a small
// zoom, brightness and contrast, the Gaussian blur, the lens blur, colour
// adjustment, the channel mixer and toning run on the before image shrunk
// to that scale (shrunk as the dialog opens, before any change) and the
// view shows that result in the layer's place, while the layer keeps its
// pixels; OK and Apply still give the layer exactly the full-size result,
// the preview shows that result at its scale (within a few levels), a
// closer look runs at full size again and Cancel leaves the layer as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/colour/CColorAdjust.h"
#include "algorithms/filters/CLensBlur.h"
#include "algorithms/colour/CColorMixer.h"
#include "algorithms/tone/CToneMaker.h"
#include "algorithms/tone/CBrightnessContrast.h"
#include "core/kernels/BoxShrink.h"
#include "dialogs/colour/CColorAdjDlg.h"
#include "dialogs/colour/CColorMixerDlg.h"
#include "dialogs/colour/CToneMakerDlg.h"
#include "dialogs/enhance/CLensBlurDlg.h"
#include "dialogs/enhance/CSliderFilterDlg.h"
#include "dialogs/enhance/SliderFilterTable.h"
#include "dialogs/enhance/LensBlurRun.h"
#include "dialogs/exposure/CBrightnessContrastDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSSlider.h"

namespace {

// At 3000 by 2000 the layer is much larger than the dialog's view, so the view's factor reaches
// the 2 or more that the tests at scale assert. A layer that fits the view at more than half size
// would leave nothing to shrink.
constexpr int kLayerWidth = 3000;
constexpr int kLayerHeight = 2000;

// The active layer made large (gradients with texture), with no selection:
// the dialog's views show it at a fraction of its size.
void MakeLargeLayer(AlgorithmDialogHarness& h)
{
    h.doc.selection.Free();
    PixelBuffer16* image = h.doc.GetActiveLayerImage();
    // An ASSERT in a helper returns from the helper alone, so after a failure here the calling
    // test still runs on, with a layer that is not the large one.
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->Create(kLayerWidth, kLayerHeight), 1);
    // The fixed seed makes the same texture on every run, so the numeric bounds in the tests meet
    // the same pixels each time.
    uint32_t noise = 99;
    for (int y = 0; y < kLayerHeight; ++y) {
        uint16_t* p = image->Row(y);
        for (int x = 0; x < kLayerWidth; ++x, p += 4) {
            noise = noise * 1664525u + 1013904223u;
            const uint32_t n = noise >> 21;  // 0..2047
            // The ramps are sized to stay inside 16 bits with the noise on top: the last column
            // gives 2999 * 20 + 2047 = 62027, the last row 1999 * 30 + 2047 = 62017, and the far
            // corner 4998 * 12 + 2047 = 62023. A wider or taller layer needs smaller factors, or
            // the cast wraps and cuts hard edges into the gradient.
            p[0] = static_cast<uint16_t>(x * 20 + n);
            p[1] = static_cast<uint16_t>(y * 30 + n);
            p[2] = static_cast<uint16_t>((x + y) * 12 + n);
            p[3] = 65535;
        }
    }
}

// Returns a step for the script instead of acting at once, so the control is looked up when the
// step runs. The dialog is held by reference and has to outlive the script; the id and the value
// are copied.
DialogHarness::Step MoveSlider(CDialogSprite& d, int id, double shown)
{
    return [&d, id, shown] {
        // The cast gives null both for an id the dialog lacks and for a control that is not a
        // slider, and the assertion then names the id.
        auto* s = dynamic_cast<CSSlider*>(d.GetDlgItem(id));
        ASSERT_NE(s, nullptr) << id;
        s->SetValue(shown, 1);
    };
}

// Waits until a preview at scale has been handled: only its completion
// leaves the layer behind the latest settings.
DialogHarness::Step PreviewShown(AlgorithmDialogHarness& h, CFilterDialog& d)
{
    return WaitFor(h, [&d] { return !GetAlgorithmThread().IsBusy() && !d.LayerCurrent(); });
}

// The after view's stand-in as it is now.
PixelBuffer16 StandInOf(CFilterDialog& d)
{
    PixelBuffer16 copy;
    CriticalLock g(d.afterView.lock);
    if (d.afterView.standIn) copy.CopyFrom(*d.afterView.standIn);
    return copy;
}

// The algorithm run on its own, as the full-size result must be.
template <class Algorithm>
PixelBuffer16 RunOn(Algorithm& algorithm, const PixelBuffer16& source, const std::vector<uint8_t>& block)
{
    // The source is copied to both sides: the caller's image stays as it was, and the output
    // starts with the right size and the opening pixels. The algorithm is handed the addresses of
    // these locals, so give each call a fresh algorithm, as the callers do.
    PixelBuffer16 in, out;
    // These are EXPECT and not ASSERT because a fatal assertion needs a function that returns
    // void.
    EXPECT_EQ(in.CopyFrom(source), 1);
    EXPECT_EQ(out.CopyFrom(source), 1);
    algorithm.SetImages(&in, &out, nullptr);
    algorithm.SetParameterBlock(block.data(), block.size());
    EXPECT_EQ(algorithm.Run(), 1);
    return out;
}

bool SamePixels(const PixelBuffer16& a, const PixelBuffer16& b)
{
    // The sizes are compared first, since std::equal reads as many samples from b as a has. The
    // match is exact and includes the fourth sample of each pixel.
    return a.width == b.width && a.height == b.height && std::equal(a.pixels, a.pixels + a.count * 4, b.pixels);
}

// The mean difference of the colour samples of two images of one size.
double MeanDifference(const PixelBuffer16& a, const PixelBuffer16& b)
{
    // Both images must have the same size, because the loop is bounded by a alone. The fourth
    // sample is skipped, as it is constant in the test layer and would only dilute the mean. With
    // two pixels and one colour sample off by 600 the result is 600 / 6 = 100. An empty image
    // gives 0 / 0, a NaN that fails the bounds.
    double sum = 0;
    for (size_t i = 0; i < a.count * 4; ++i)
        if (i % 4 != 3) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / (3.0 * static_cast<double>(a.count));
}

// What a filter dialog shows and holds once its preview has settled.
struct PreviewState {
    // The first three defaults are the opposite of what a preview at scale should show, so a
    // script that ends before its Look step fails those checks instead of passing them by chance.
    bool layerUntouched = false;
    bool layerCurrent = true;
    int factor = 1;
    PixelBuffer16 shown;  // the after view's stand-in
};

// The returned step keeps references to the dialog, the original and the state, so they must live
// until DoModal returns. Place it after a wait for an idle thread, because the layer is compared
// without a lock.
DialogHarness::Step Look(CFilterDialog& d, const PixelBuffer16& original, PreviewState& state)
{
    return [&d, &original, &state] {
        state.layerUntouched = SamePixels(*d.layerImage, original);
        state.layerCurrent = d.LayerCurrent();
        CriticalLock g(d.afterView.lock);
        state.factor = d.afterView.standInFactor;
        if (d.afterView.standIn) state.shown.CopyFrom(*d.afterView.standIn);
    };
}

TEST(PreviewAtScale, BrightnessAndContrastPreviewsShrunkAndOKGivesTheFullResult)
{
    // Declared before the harness and the dialog, so it is destroyed after them and the thread
    // outlasts whatever may still use it.
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    MakeLargeLayer(h);
    PixelBuffer16 original;
    // The copy is taken before the dialog exists, as OK overwrites the layer and the reference
    // result has to start from the opening pixels.
    ASSERT_EQ(original.CopyFrom(*h.doc.GetActiveLayerImage()), 1);
    CBrightnessContrastDlg d;
    ASSERT_EQ(d.Create(CBrightnessContrastDlg::kTemplateId), 1);
    PreviewState preview;
    // The script is set before DoModal, which does not return until the dialog closes. The wait on
    // the result comes last because OK has a full-size run to finish before the dialog can end.
    h.Script({MoveSlider(d, CBrightnessContrastDlg::kContrastSlider, 30), PreviewShown(h, d), Look(d, original, preview),
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    // DoModal returns 1 when Return accepts the dialog; the tests that press Escape expect 2.
    ASSERT_EQ(d.DoModal(), 1);

    EXPECT_TRUE(preview.layerUntouched) << "a preview at scale leaves the layer as it was";
    EXPECT_FALSE(preview.layerCurrent);
    ASSERT_GE(preview.factor, 2);
    BrightnessContrastParams p;
    p.contrast = 30;
    const std::vector<uint8_t> block = WriteParamBlock(p);
    CBrightnessContrast full;
    const PixelBuffer16 expected = RunOn(full, original, block);
    // The full result is shrunk by the factor the view really used, so the test does not depend on
    // the view's size. At factor 4, for example, 3000 by 2000 becomes 750 by 500.
    const PixelBuffer16 expectedShrunk = Shrunk(expected, preview.factor);
    ASSERT_EQ(preview.shown.width, expectedShrunk.width);
    ASSERT_EQ(preview.shown.height, expectedShrunk.height);
    // The tone curve of a block's mean is near the mean of its pixels' curve
    // (apart from where the curve clips); the opening pixels are far off.
    EXPECT_LT(MeanDifference(preview.shown, expectedShrunk), 300) << "the preview is the result at its scale";
    EXPECT_GT(MeanDifference(Shrunk(original, preview.factor), expectedShrunk), 1500);
    EXPECT_TRUE(SamePixels(*h.doc.GetActiveLayerImage(), expected)) << "OK gives the full-size result exactly";
    EXPECT_EQ(h.history.steps.back().hasParameters, 1) << "still a replayable step";
}

TEST(PreviewAtScale, ApplyAfterAPreviewAtScaleKeepsTheFullResult)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    MakeLargeLayer(h);
    PixelBuffer16 original;
    ASSERT_EQ(original.CopyFrom(*h.doc.GetActiveLayerImage()), 1);
    CBrightnessContrastDlg d;
    ASSERT_EQ(d.Create(CBrightnessContrastDlg::kTemplateId), 1);
    // Both values are taken inside the script, between Apply and Escape, because Escape then
    // undoes what Apply did.
    PixelBuffer16 appliedBefore;
    bool currentAfterApply = false;
    h.Script({MoveSlider(d, CBrightnessContrastDlg::kBrightnessSlider, -35), PreviewShown(h, d),
              [&] { d.OnCommand(CFilterDialog::kApplyId); },
              // Apply's full-size run is waited for in a loop of its own;
              // once `applied` is set, nothing of it is left to come.
              WaitFor(h, [&] { return d.applied != 0; }),
              [&] {
                  // After Apply the before image should hold the applied pixels. It is compared
                  // below with a full-size run on the original, which a result made from the
                  // shrunk image would not match.
                  appliedBefore.CopyFrom(d.beforeImage);
                  currentAfterApply = d.LayerCurrent();
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 2);
    BrightnessContrastParams p;
    p.brightness = -35;
    CBrightnessContrast full;
    EXPECT_TRUE(SamePixels(appliedBefore, RunOn(full, original, WriteParamBlock(p))))
        << "Apply keeps the full-size result, not the preview's";
    EXPECT_TRUE(currentAfterApply);
    // Escape goes back past the applied result to the pixels the dialog opened with, not just to
    // the state after Apply.
    EXPECT_TRUE(SamePixels(*h.doc.GetActiveLayerImage(), original)) << "Cancel brings the opening state back";
}

TEST(PreviewAtScale, GaussianBlurPreviewsWithItsRadiusShrunkAndOKBlursAtFullSize)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    MakeLargeLayer(h);
    PixelBuffer16 original;
    ASSERT_EQ(original.CopyFrom(*h.doc.GetActiveLayerImage()), 1);
    CSliderFilterDlg d(SliderFilterKind::kBlur);
    ASSERT_EQ(d.Create(SliderFilterRowOf(SliderFilterKind::kBlur).templateId), 1);
    PreviewState preview;
    PixelBuffer16 opening;
    h.Script({PreviewShown(h, d), [&] { opening = StandInOf(d); }, MoveSlider(d, kBlurPixelSlider.id, 24),
              WaitFor(h, [&] { return !GetAlgorithmThread().IsBusy() && !SamePixels(StandInOf(d), opening); }),
              Look(d, original, preview),
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);

    EXPECT_TRUE(preview.layerUntouched);
    ASSERT_GE(preview.factor, 2);
    CGaussBlur blur;
    // The reference blurs the full image with the slider's own 24. The preview reaches the same
    // look with a smaller radius on the shrunk image: at factor 4 that is 24 / 4 = 6.
    const PixelBuffer16 expected = RunOn(blur, original, WriteParamBlock(GaussBlurParams{24}));
    const PixelBuffer16 expectedShrunk = Shrunk(expected, preview.factor);
    ASSERT_EQ(preview.shown.width, expectedShrunk.width);
    // The blur of the shrunk image with the radius shrunk is the blur shrunk.
    EXPECT_LT(MeanDifference(preview.shown, expectedShrunk), 100);
    EXPECT_TRUE(SamePixels(*h.doc.GetActiveLayerImage(), expected)) << "OK blurs the layer at full size";
}

TEST(PreviewAtScale, LensBlurPreviewsWithItsSizesShrunkAndOKBlursAtFullSize)
{
    // Plain, and the tunnel model, whose depth map is made at the preview's size.
    for (const int depthMode : {0, 1}) {
        SCOPED_TRACE(depthMode ? "tunnel" : "plain");
        RunningAlgorithmThread thread;
        AlgorithmDialogHarness h;
        MakeLargeLayer(h);
        PixelBuffer16 original;
        ASSERT_EQ(original.CopyFrom(*h.doc.GetActiveLayerImage()), 1);
        CLensBlurDlg d;
        ASSERT_EQ(d.Create(CLensBlurDlg::kTemplateId), 1);
        PreviewState preview;
        PixelBuffer16 opening;
        // The aperture and the model are copied while the dialog is still open, with the settings
        // behind the preview, and later feed the reference blurs.
        MaskBuffer8 aperture;
        LensDepthModel model;
        h.Script({PreviewShown(h, d), [&] { opening = StandInOf(d); }, [&] { d.SetDepthMode(depthMode); },
                  MoveSlider(d, CLensBlurDlg::kRadiusSlider, 17),
                  WaitFor(h, [&] {
                      return !GetAlgorithmThread().IsBusy() && !d.LayerCurrent() && !SamePixels(StandInOf(d), opening);
                  }),
                  Look(d, original, preview),
                  [&] {
                      aperture.CopyFrom(d.apertureMask);
                      model = d.Model();
                  },
                  h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
        ASSERT_EQ(d.DoModal(), 1);

        EXPECT_TRUE(preview.layerUntouched) << "a preview at scale leaves the layer as it was";
        ASSERT_GE(preview.factor, 2);
        // The reference blurs below use a literal 17, so this first makes sure that the slider's
        // value reached the dialog's model.
        ASSERT_EQ(model.radius, 17);
        const int k = preview.factor;
        MaskBuffer8 fullDepth, smallDepth;
        const PixelBuffer16 small = Shrunk(original, k);
        if (depthMode) {
            // The same model serves both maps. The full map is built without a factor, while the
            // small one gets k so that the model's sizes shrink along with the image.
            ASSERT_EQ(CLensBlurDlg::BuildDepthMap(fullDepth, original.width, original.height, model), 1);
            ASSERT_EQ(CLensBlurDlg::BuildDepthMap(smallDepth, small.width, small.height, model, k), 1);
        }
        // The dialog's runs with its sliders as they open: the rotation slider at
        // 0 turns the aperture half a turn, no highlights.
        constexpr double kHalfTurn = 3.1415926536;
        const PixelBuffer16 expected = LensBlurOf(original, aperture, 17, depthMode ? &fullDepth : nullptr, kHalfTurn, 0);
        // Equality can be exact here because both sides blur the same shrunk pixels with the same
        // aperture, and the radius and depth map come from the dialog's own functions. A change to
        // how the dialog scales either one is followed by this check, not caught by it.
        EXPECT_TRUE(SamePixels(preview.shown, LensBlurOf(small, aperture, CLensBlurDlg::RadiusAtFactor(17, k),
                                                         depthMode ? &smallDepth : nullptr, kHalfTurn, 0)))
            << "the preview is the blur of the shrunk layer with the sizes shrunk " << k << " times";
        // Shrinking before or after the blur does not give identical pixels, so this comparison
        // asks for closeness, at least 30 dB. It is the check that would notice a wrongly scaled
        // radius.
        EXPECT_GE(Psnr(preview.shown, Shrunk(expected, k)), 30.0) << "and near the full blur shrunk";
        EXPECT_TRUE(SamePixels(*h.doc.GetActiveLayerImage(), expected)) << "OK blurs the layer at full size";
        EXPECT_EQ(h.history.steps.back().nameKey, u"hisLensBlur");
    }
}

TEST(PreviewAtScale, ACloserLookThanThePreviewHoldsRunsAtFullSize)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    MakeLargeLayer(h);
    PixelBuffer16 original;
    ASSERT_EQ(original.CopyFrom(*h.doc.GetActiveLayerImage()), 1);
    CBrightnessContrastDlg d;
    ASSERT_EQ(d.Create(CBrightnessContrastDlg::kTemplateId), 1);
    PreviewState atFit, atFullZoom;
    // The second wait is the reverse of PreviewShown: at full zoom the run writes to the layer
    // itself, so it is done when the thread is idle and the layer is current again.
    h.Script({MoveSlider(d, CBrightnessContrastDlg::kBrightnessSlider, 50), PreviewShown(h, d), Look(d, original, atFit),
              [&] { d.afterView.SetZoom(1.0); },
              WaitFor(h, [&] { return !GetAlgorithmThread().IsBusy() && d.LayerCurrent(); }),
              Look(d, original, atFullZoom), h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 2);
    EXPECT_GE(atFit.factor, 2);
    EXPECT_FALSE(atFit.layerCurrent);
    EXPECT_TRUE(atFullZoom.layerCurrent) << "at 100 % the layer holds the result";
    EXPECT_EQ(atFullZoom.factor, 1) << "and the view draws it, not a stand-in";
    EXPECT_FALSE(atFullZoom.layerUntouched);
    // Here the layer really was changed before Escape, so it has to be restored, whereas after a
    // preview at scale it was never written.
    EXPECT_TRUE(SamePixels(*h.doc.GetActiveLayerImage(), original)) << "Esc brings the opening state back";
}

TEST(PreviewAtScale, TheDialogShrinksTheLayerAsItOpensBeforeAnyChange)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    MakeLargeLayer(h);
    PixelBuffer16 original;
    ASSERT_EQ(original.CopyFrom(*h.doc.GetActiveLayerImage()), 1);
    CBrightnessContrastDlg d;
    ASSERT_EQ(d.Create(CBrightnessContrastDlg::kTemplateId), 1);
    // Both start at -1, so if the step did not run they would still be equal; the check that the
    // wanted factor is at least 2 rules that out.
    int shrunkAtOpening = -1, wanted = -1;
    bool layerUntouched = false;
    // A factor of 0 means that no shrunk image exists yet. No slider is moved in this script, so
    // whatever appears was made by opening the dialog.
    h.Script({WaitFor(h, [&] { return d.ShrunkFactor() != 0 && !GetAlgorithmThread().IsBusy(); }),
              [&] {
                  shrunkAtOpening = d.ShrunkFactor();
                  wanted = d.NextRunFactor();
                  layerUntouched = SamePixels(*d.layerImage, original);
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 2);
    EXPECT_GE(wanted, 2);
    EXPECT_EQ(shrunkAtOpening, wanted) << "the shrunk image is made at the view's scale before the first change";
    EXPECT_TRUE(layerUntouched);
    EXPECT_TRUE(SamePixels(*h.doc.GetActiveLayerImage(), original));
}

// A colour dialog: how it is made and its slider moved, and
// the algorithm its full-size result comes from.
struct ColourCase {
    const char* name;
    // Gives null when the dialog cannot be created, which the test asserts before using it.
    std::function<std::unique_ptr<CFilterDialog>()> make;
    int slider;
    double value;
    std::function<PixelBuffer16(const PixelBuffer16&, const std::vector<uint8_t>&)> full;
    // Reads the parameter block from the concrete dialog with a static_cast, so it must name the
    // same class that make builds; nothing checks this at run time.
    std::function<std::vector<uint8_t>(CFilterDialog&)> block;
};

// Makes a fresh algorithm for each call and gives the algorithm types one common signature, so
// that an instance can be stored in a case's full member.
template <class Algorithm> PixelBuffer16 FullOf(const PixelBuffer16& source, const std::vector<uint8_t>& block)
{
    Algorithm algorithm;
    return RunOn(algorithm, source, block);
}

TEST(PreviewAtScale, ColourAdjustmentTheMixerAndToningPreviewShrunkAndOKGiveTheFullResult)
{
    const ColourCase cases[] = {
        {"colour adjustment (saturation)",
         [] {
             auto d = std::make_unique<CColorAdjDlg>();
             // The dialog is handed over only if Create succeeds; otherwise the local pointer
             // destroys it and the caller gets null.
             return d->Create(CColorAdjDlg::kTemplateId) ? std::unique_ptr<CFilterDialog>(std::move(d)) : nullptr;
         },
         CColorAdjDlg::kSaturationSlider, 70, FullOf<CColorAdjust>,
         [](CFilterDialog& d) { return static_cast<CColorAdjDlg&>(d).block; }},
        {"colour adjustment (hue)",
         [] {
             auto d = std::make_unique<CColorAdjDlg>();
             return d->Create(CColorAdjDlg::kTemplateId) ? std::unique_ptr<CFilterDialog>(std::move(d)) : nullptr;
         },
         CColorAdjDlg::kHueSlider, -60, FullOf<CColorAdjust>,
         [](CFilterDialog& d) { return static_cast<CColorAdjDlg&>(d).block; }},
        {"channel mixer (green into red)",
         [] {
             auto d = std::make_unique<CColorMixerDlg>();
             return d->Create(CColorMixerDlg::kTemplateId) ? std::unique_ptr<CFilterDialog>(std::move(d)) : nullptr;
         },
         CColorMixerDlg::kGreenSlider, 80, FullOf<CColorMixer>,
         [](CFilterDialog& d) { return static_cast<CColorMixerDlg&>(d).block; }},
        {"toning (amount)",
         [] {
             auto d = std::make_unique<CToneMakerDlg>();
             return d->Create(CToneMakerDlg::kTemplateId) ? std::unique_ptr<CFilterDialog>(std::move(d)) : nullptr;
         },
         CToneMakerDlg::kAmountSlider, 90, FullOf<CToneMaker>,
         [](CFilterDialog& d) { return static_cast<CToneMakerDlg&>(d).block; }},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunningAlgorithmThread thread;
        AlgorithmDialogHarness h;
        MakeLargeLayer(h);
        PixelBuffer16 original;
        ASSERT_EQ(original.CopyFrom(*h.doc.GetActiveLayerImage()), 1);
        // Owned inside the loop and declared after the harness, so each case's dialog is gone
        // before its harness and thread are.
        std::unique_ptr<CFilterDialog> d = c.make();
        ASSERT_NE(d, nullptr);
        PreviewState preview;
        h.Script({MoveSlider(*d, c.slider, c.value), PreviewShown(h, *d), Look(*d, original, preview), h.Key(VK_RETURN),
                  WaitFor(h, [&] { return d->result != 0; })});
        ASSERT_EQ(d->DoModal(), 1);

        EXPECT_TRUE(preview.layerUntouched) << "a preview at scale leaves the layer as it was";
        ASSERT_GE(preview.factor, 2);
        // Taken from the dialog after it closed with OK, so the cases need no knowledge of how
        // each algorithm lays out its parameters.
        const std::vector<uint8_t> block = c.block(*d);
        const PixelBuffer16 expected = c.full(original, block);
        const PixelBuffer16 expectedShrunk = Shrunk(expected, preview.factor);
        ASSERT_EQ(preview.shown.width, expectedShrunk.width);
        ASSERT_EQ(preview.shown.height, expectedShrunk.height);
        const double off = MeanDifference(preview.shown, expectedShrunk);
        const double change = MeanDifference(Shrunk(original, preview.factor), expectedShrunk);
        // The bound is relative because the cases change the image by different amounts: with a
        // change of 1600 the preview may be off by less than 200. A slider without effect gives 0
        // < 0 and fails too.
        EXPECT_LT(off * 8, change) << "the preview is the result at its scale: " << off << " against " << change;
        EXPECT_TRUE(SamePixels(*h.doc.GetActiveLayerImage(), expected)) << "OK gives the full-size result exactly";
        EXPECT_EQ(h.history.steps.back().hasParameters, 1) << "still a replayable step";
    }
}

TEST(PreviewAtScale, CancelAfterAMixerPreviewLeavesTheLayerAsItWas)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    MakeLargeLayer(h);
    PixelBuffer16 original;
    ASSERT_EQ(original.CopyFrom(*h.doc.GetActiveLayerImage()), 1);
    CColorMixerDlg d;
    ASSERT_EQ(d.Create(CColorMixerDlg::kTemplateId), 1);
    PreviewState preview;
    h.Script({MoveSlider(d, CColorMixerDlg::kBlueSlider, -90), PreviewShown(h, d), Look(d, original, preview),
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 2);
    EXPECT_GE(preview.factor, 2);
    // This was recorded before Escape, so together with the next check it shows that the layer
    // kept its pixels during the preview as well as after the dialog closed.
    EXPECT_TRUE(preview.layerUntouched);
    EXPECT_TRUE(SamePixels(*h.doc.GetActiveLayerImage(), original)) << "Esc leaves the layer as it was";
}

}  // namespace
