// The replay table: every step id registered in the step table, run from
// its stored block, gives what the algorithm gives when run directly; empty,
// short and over-long blocks run without a byte read past their end.
//
// A later algorithm issue that registers an id adds its rows to ReplayRows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "../GuardedBlock.h"
#include "../TestImages.h"
#include "algorithms/tone/AutoLevels.h"
#include "algorithms/tone/CAFilmAdjust.h"
#include "algorithms/tone/CBrightnessContrast.h"
#include "algorithms/merge/CChromakey.h"
#include "algorithms/colour/CColorAdjust.h"
#include "algorithms/colour/CColorMixer.h"
#include "algorithms/tone/CToneMaker.h"
#include "algorithms/colour/CWhiteBalance.h"
#include "algorithms/tone/CCurve.h"
#include "algorithms/geometry/CBarrelDistort.h"
#include "algorithms/frequency/CDescreen.h"
#include "algorithms/filters/CDiffuseFilter.h"
#include "algorithms/geometry/CRotate.h"
#include "algorithms/base/CGaussBlur.h"
#include "algorithms/tone/CHSBCurve.h"
#include "algorithms/filters/CResEnhance.h"
#include "algorithms/filters/CSharpen.h"
#include "algorithms/tone/CThreshold.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/repair/CNoiseReduction.h"
#include "algorithms/colour/CSkinClean.h"
#include "algorithms/filters/CGradientFilter.h"
#include "algorithms/colour/CPurpleFringe.h"
#include "algorithms/geometry/DocumentGeometry.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/steps/StepTable.h"
#include "algorithms/tone/CDefog.h"
#include "algorithms/tone/CEnhanceDynamic.h"
#include "core/AlgorithmTestSupport.h"

namespace {

using DirectRun = std::function<int(PixelBuffer16& src, PixelBuffer16& dst)>;

// One case for both tests below: the step run from block must match direct, and the step run from
// 0 bytes must match defaults. Both runs own what they need by value, because they are called long
// after the function that built the row has returned.
struct ReplayRow {
    std::string name;
    uint16_t id;
    std::vector<uint8_t> block;  // as stored in a history step or scheme file
    DirectRun direct;            // the algorithm run directly with the block's settings
    DirectRun defaults;          // what a step with a 0-byte block runs (null: it fails)
};

// The expected result where a step has nothing to do, such as a curve step without tables: the
// destination equals the source and the run still counts as a success.
DirectRun CopyRun()
{
    return [](PixelBuffer16& s, PixelBuffer16& d) { return d.CopyFrom(s); };
}

DirectRun BlurRun(double sigma)
{
    return [sigma](PixelBuffer16& s, PixelBuffer16& d) {
        CGaussBlur g;
        return g.Blur(sigma, &s, &d);
    };
}

// Tables as they come back from their packed form.
ToneTableBlock Repacked(const ToneTableBlock& tables)
{
    // A stored curve step holds packed tables, so the direct run has to use tables that went
    // through the same packing. Any change that packing makes to a value is then on both sides of
    // the comparison.
    ToneTableBlock out(tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        PackedCurve p;
        PackCurve(tables[i], p);
        UnpackCurve(out[i], p);
    }
    return out;
}

// Builds n different tables, so that a mix-up between channels shows in the result. Entry v of
// table i is v * (5 + i) / 4 + 300 * i: for v = 1000, table 0 gives 1250 and table 1 gives 1800.
// The limit of 65535 matters at the bright end, where v = 60000 gives 75000 and the cast alone
// would wrap it to 9464.
ToneTableBlock CurveTables(int n)
{
    ToneTableBlock t(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        for (size_t v = 0; v < 65536; ++v)
            t[static_cast<size_t>(i)][v] = static_cast<uint16_t>(std::min<size_t>(65535, v * (5 + i) / 4 + 300 * i));
    return t;
}

// The mode decides how many tables are built, and StoreStep reads that many from the pointer it
// gets. The block is made from the raw tables and the direct run from the repacked ones. A 0-byte
// block is expected to copy the picture.
ReplayRow CurveRow(int32_t mode)
{
    const ToneTableBlock tables = CurveTables(CCurve::CurveCount(mode));
    const ToneTableBlock rebuilt = Repacked(tables);
    return {"curve mode " + std::to_string(mode), STEP_CURVE, CCurve::StoreStep(mode, tables.data()),
            [mode, rebuilt](PixelBuffer16& s, PixelBuffer16& d) {
                // SetCurves gets a pointer into the captured tables. They belong to the lambda, so
                // they are still there when Run reads them.
                CCurve c;
                c.SetImages(&s, &d, nullptr);
                c.SetCurves(mode, rebuilt.data());
                return c.Run();
            },
            CopyRun()};
}

ReplayRow HSBCurveRow()
{
    ToneTableBlock tables(3);
    // The first table is 36768 below v = 20000 and 32768 from there on, the second climbs from
    // 32768 to 32768 + 16383 = 49151, and the third is flat at 30000. The values fit in 16 bits,
    // so no limit is needed here.
    for (size_t v = 0; v < 65536; ++v) {
        tables[0][v] = static_cast<uint16_t>(32768 + (v < 20000 ? 4000 : 0));
        tables[1][v] = static_cast<uint16_t>(32768 + v / 4);
        tables[2][v] = static_cast<uint16_t>(30000);
    }
    const ToneTableBlock rebuilt = Repacked(tables);
    return {"hsb curve", STEP_HSB_CURVE, CHSBCurve::StoreStep(tables.data()),
            [rebuilt](PixelBuffer16& s, PixelBuffer16& d) {
                CHSBCurve c;
                c.SetImages(&s, &d, nullptr);
                c.SetCurves(rebuilt.data());
                return c.Run();
            },
            CopyRun()};
}

// The turn works in place, so it is applied to a copy: the same source picture serves every row
// and must stay as it is. If the copy fails, the turn is not tried and the run gives 0.
DirectRun TurnRun(bool (*turn)(PixelBuffer16&))
{
    return [turn](PixelBuffer16& s, PixelBuffer16& d) { return d.CopyFrom(s) && turn(d) ? 1 : 0; };
}

// A turn has no settings. Its stored block is empty, so the stored run and the 0-byte run are the
// same case and share one expected result.
ReplayRow TurnRow(const char* name, uint16_t id, bool (*turn)(PixelBuffer16&))
{
    return {name, id, {}, TurnRun(turn), TurnRun(turn)};
}

// A scheme's image size step: the block's rule fits the stored size to the
// 61 x 47 test image; a 0-byte block has no rule and fails.
ReplayRow ImageSizeRow(const char* name, int32_t rule, int32_t w, int32_t h, int32_t method, int32_t tw, int32_t th)
{
    ImageSizeParams p;
    p.batchRule = rule;
    p.width = w;
    p.height = h;
    p.method = method;
    p.detail = 70;
    p.sharpen = 30;
    return {name, STEP_IMAGE_SIZE, WriteParamBlock(p),
            [p, tw, th](PixelBuffer16& s, PixelBuffer16& d) {
                // The direct run is handed its target size ready-made, while the step has to work
                // it out from the rule and the stored size. That calculation is what the row
                // checks, so tw and th must be worked out apart from the code under test.
                CImageSize size;
                size.block = p;
                return size.Resize(&s, &d, tw, th);
            },
            nullptr};
}

// An algorithm that reads its block through SetParameterBlock, run
// directly with the same settings.
template <class A, class P> DirectRun BlockRun(const P& p)
{
    // The settings are turned into bytes once, here, and the lambda keeps its own copy of them.
    // Each call makes a fresh algorithm object, so nothing carries over from one run to the next.
    const std::vector<uint8_t> block = WriteParamBlock(p);
    return [block](PixelBuffer16& s, PixelBuffer16& d) {
        A a;
        a.SetImages(&s, &d, nullptr);
        a.SetParameterBlock(block.data(), block.size());
        return a.Run();
    };
}

// The 0-byte case is compared with a default-made P, so the defaults in the parameter struct are
// what an empty block must give. Changing one of those defaults changes what this row expects.
template <class A, class P> ReplayRow BlockRow(const char* name, uint16_t id, const P& p)
{
    return {name, id, WriteParamBlock(p), BlockRun<A>(p), BlockRun<A>(P{})};
}

// Fields not set here keep the defaults of their struct. The colour mixer and the colour
// adjustment have two rows each, one for either mode, since each mode reads different fields of
// the block.
std::vector<ReplayRow> ToneColorRows()
{
    FilmAdjustParams film;
    film.exposure = 4;
    film.dynamicRange = -30;
    film.colorTemperature = 600;
    film.colorBoost = -20;
    film.grain = 150;
    film.sharpness = 10;
    ToneMakerParams tone;
    tone.monoShare = 70;
    tone.toneStrength = 60;
    tone.shadow = {3000, 4000, 6000};
    tone.highlight = {60000, 58000, 50000};
    ColorMixerParams mix;
    mix.red = {90, 10, 0, 1};
    ColorMixerParams luma;
    luma.mode = 1;
    luma.luma = {20, 70, 10, 0};
    ColorAdjustParams hsl;
    hsl.hue = -20;
    hsl.saturation = 35;
    hsl.hueRange = 1;
    hsl.limits = {1000, 5000, 40000, 50000};
    ColorAdjustParams shift;
    shift.shiftMode = 1;
    shift.blueShift = 25;
    const DirectRun automaticBalance = BlockRun<CWhiteBalance>(WhiteBalanceParams{});
    return {
        BlockRow<CAFilmAdjust>("film adjust", STEP_FILM_ADJUST, film),
        // The block is never stored: any bytes replay the automatic mode.
        {"white balance", STEP_WHITE_BALANCE, {1, 2, 3, 4, 5, 6, 0xFF, 0xFF}, automaticBalance, automaticBalance},
        BlockRow<CBrightnessContrast>("brightness and contrast", STEP_BRIGHTNESS_CONTRAST,
                                      BrightnessContrastParams{12, -30, 45}),
        BlockRow<CColorMixer>("colour mixer", STEP_COLOR_MIX, mix),
        BlockRow<CColorMixer>("colour mixer luma", STEP_COLOR_MIX, luma),
        BlockRow<CColorAdjust>("colour adjust hsl", STEP_ADJUST_COLOR, hsl),
        BlockRow<CColorAdjust>("colour adjust shift", STEP_ADJUST_COLOR, shift),
        BlockRow<CToneMaker>("tone maker", STEP_TONE_MAKER, tone),
    };
}

std::vector<ReplayRow> SharpenEdgeRows()
{
    ToneTable response;
    // The response doubles each value and stops at 65535, so everything from 32768 up ends at the
    // maximum. Without the limit the cast would wrap 40000 * 2 = 80000 to 14464.
    for (size_t v = 0; v < response.size(); ++v) response[v] = static_cast<uint16_t>(std::min<size_t>(65535, v * 2));
    SharpenParams sharp;
    sharp.radius = 1.8;
    sharp.amount = 44;
    // Repacked takes a block of tables, so the single table is wrapped in a block of one and
    // copied out again. CSharpen gets a pointer to the copy held by the lambda, which lasts
    // through the run.
    const ToneTable rebuilt = Repacked(ToneTableBlock{response})[0];
    const DirectRun sharpen = [sharp, rebuilt](PixelBuffer16& s, PixelBuffer16& d) {
        CSharpen a;
        a.params = sharp;
        a.SetResponse(&rebuilt);
        a.SetImages(&s, &d, nullptr);
        return a.Run();
    };
    // No response table is set here, unlike in the run above: a sharpen step with 0 bytes must act
    // like an object with its own defaults and no SetResponse call.
    const DirectRun sharpenDefaults = [](PixelBuffer16& s, PixelBuffer16& d) {
        CSharpen a;
        a.SetImages(&s, &d, nullptr);
        return a.Run();
    };
    // Makes a run for a given strength, used twice: 1.7 for the stored block and 1.0 for what a
    // 0-byte block must fall back to.
    const auto shrink = [](double strength) {
        return DirectRun([strength](PixelBuffer16& s, PixelBuffer16& d) {
            CResEnhance e;
            e.SetStrength(strength);
            e.SetImages(&s, &d, nullptr);
            return e.Run();
        });
    };
    return {
        {"sharpen", STEP_SHARPEN, CSharpen::StoreRecord(sharp, response), sharpen, sharpenDefaults},
        BlockRow<CThreshold>("threshold soft", STEP_THRESHOLD, ThresholdParams{20, 0, 40, 30, 50}),
        BlockRow<CThreshold>("threshold adaptive", STEP_THRESHOLD, ThresholdParams{20, 1, 55, 10, 80}),
        BlockRow<CThreshold>("threshold diffusion", STEP_THRESHOLD, ThresholdParams{20, 2, 50, 0, 0}),
        BlockRow<CThreshold>("threshold halftone", STEP_THRESHOLD, ThresholdParams{20, 3, 50, 0, 0}),
        BlockRow<CDiffuseFilter>("diffuse blend", STEP_DIFFUSE, DiffuseParams{32, 0, 3.5, 60, 10, 20}),
        BlockRow<CDiffuseFilter>("diffuse highlight", STEP_DIFFUSE, DiffuseParams{32, 1, 2.0, 80, 30, 0}),
        {"edge shrink", STEP_EDGE_SHRINK, WriteParamBlock(EdgeShrinkParams{1.7}), shrink(1.7), shrink(1.0)},
    };
}

// The first row stores the default settings, so its stored block and its 0-byte block must both
// lead to the same picture. The second changes the screen, strength and luminance fields.
std::vector<ReplayRow> FrequencyRows()
{
    DescreenParams colour;
    colour.screen = 0;
    colour.strength = 80;
    colour.luminance = 0;
    return {
        BlockRow<CDescreen>("descreen luminance", STEP_DESCREEN, DescreenParams{}),
        BlockRow<CDescreen>("descreen colour, small screen", STEP_DESCREEN, colour),
    };
}

// Noise reduction (step 29); the replay image is below the filtered size,
// so these rows check the block's reading (NoiseReductionTest replays it
// on a filtered size).
std::vector<ReplayRow> NoiseReductionRows()
{
    return {
        BlockRow<CNoiseReduction>("noise reduction normal", STEP_NOISE_REDUCTION, NoiseReductionParams{20, 60, 1, 0, 1}),
        BlockRow<CNoiseReduction>("noise reduction smooth", STEP_NOISE_REDUCTION, NoiseReductionParams{20, 30, 0, 0, 2}),
    };
}

std::vector<ReplayRow> ChromakeyRows()
{
    ChromakeyParams green;
    green.samples[0] = {9000, 40000, 8000, 0};
    green.samples[1] = {12000, 36000, 15000, 0};
    green.sampleCount = 2;
    green.toleranceBelow = 7000;
    green.neutralise = 45;
    green.featherSigma = 1;
    ChromakeyParams curve = green;
    curve.curveSwitch = 1;
    // The curve falls by one every two entries: entries 0 and 1 hold 255, entries 2 and 3 hold
    // 254. This row differs from the green one only in the switch and the curve.
    for (size_t i = 0; i < curve.curve.size(); ++i) curve.curve[i] = static_cast<uint8_t>(255 - i / 2);
    ChromakeyParams grey;
    grey.samples[0] = {20000, 20000, 20000, 0};
    grey.sampleCount = 1;
    return {
        BlockRow<CChromakey>("chroma key", STEP_CHROMAKEY, green),
        BlockRow<CChromakey>("chroma key with its curve", STEP_CHROMAKEY, curve),
        BlockRow<CChromakey>("chroma key, grey backdrop", STEP_CHROMAKEY, grey),
    };
}

// Shadows and highlights (step 35) and haze removal (step 30).
std::vector<ReplayRow> ShadowsHazeRows()
{
    // In the two out-of-range rows the block and the direct run are given different numbers on
    // purpose. The amounts -400 and 1000 must act as 0 and 100, and for haze removal the window -7
    // must act as 2 and the amount 300 as 100.
    return {
        BlockRow<CEnhanceDynamic>("shadows and highlights, curve", STEP_ENHANCE_DYNAMIC, EnhanceDynamicParams{16, 0, 45, 20}),
        BlockRow<CEnhanceDynamic>("shadows and highlights, local", STEP_ENHANCE_DYNAMIC, EnhanceDynamicParams{16, 1, 70, 40}),
        // Stored values outside the dialogs' ranges replay as the nearer end.
        {"shadows and highlights, amounts out of range", STEP_ENHANCE_DYNAMIC,
         WriteParamBlock(EnhanceDynamicParams{16, 0, -400, 1000}), BlockRun<CEnhanceDynamic>(EnhanceDynamicParams{16, 0, 0, 100}),
         BlockRun<CEnhanceDynamic>(EnhanceDynamicParams{})},
        BlockRow<CDefog>("haze removal", STEP_DEFOG, DefogParams{12, 40, 60}),
        {"haze removal, window and amount out of range", STEP_DEFOG, WriteParamBlock(DefogParams{12, -7, 300}),
         BlockRun<CDefog>(DefogParams{12, 2, 100}), BlockRun<CDefog>(DefogParams{})},
    };
}

// Skin smoothing (37), the graduated filter (31) and purple fringe
// removal (34).  The replay image holds no skin tone, so the skin row
// checks the block's reading (SkinCleanTest runs it on portraits).
std::vector<ReplayRow> SkinFringeRows()
{
    SkinCleanParams skin;
    skin.radius = 2;
    skin.strength = 60;
    skin.brightness = 3;
    skin.whiten = 150;
    skin.texture = 1;
    skin.skinColour = {17200, 27000, 48800, 0};
    GradientParams exposure;
    exposure.exposureMode = 1;
    exposure.exposure = 0.8;
    exposure.mix = 75;
    exposure.angle = 20;
    exposure.transitionStart = 15;
    exposure.transitionEnd = 85;
    // Starts as a copy of the exposure settings, so the mix of 75 and the transition from 15 to 85
    // carry over. Only the mode, the two colours and the angle change.
    GradientParams colours = exposure;
    colours.exposureMode = 0;
    colours.startColour = {30000, 12000, 6000, 0};
    colours.endColour = {5000, 22000, 40000, 0};
    colours.angle = 90;
    PurpleFringeParams fringe;
    fringe.fringeColour = {40000, 6000, 38000, 0};
    PurpleFringeParams lens;
    lens.lensMode = 1;
    lens.redScale = 90;
    lens.blueScale = -70;
    return {
        BlockRow<CSkinClean>("skin smoothing", STEP_SKIN_CLEAN, skin),
        BlockRow<CGradientFilter>("graduated exposure", STEP_GRADIENT, exposure),
        BlockRow<CGradientFilter>("graduated colours", STEP_GRADIENT, colours),
        BlockRow<CPurpleFringe>("purple fringe", STEP_PURPLE_FRINGE, fringe),
        BlockRow<CPurpleFringe>("purple fringe lens", STEP_PURPLE_FRINGE, lens),
    };
}

// Gathers the rows for both replay tests. An id may have several rows, one for each mode or rule
// worth checking, but each id registered in StepTable needs at least one, or the coverage check at
// the end of the tests fails.
std::vector<ReplayRow> ReplayRows()
{
    // The one-byte blocks of the automatic steps pick between these pairs: 0 takes the gamma run
    // and 1 the linear one. The row with 200 shows that a larger byte counts as linear too. A
    // 0-byte block takes the gamma run.
    const DirectRun levelsGamma = [](PixelBuffer16& s, PixelBuffer16& d) { return AutoLevelGamma(2.0, &s, &d); };
    const DirectRun levelsLinear = [](PixelBuffer16& s, PixelBuffer16& d) { return AutoLevelLinear(2.0, &s, &d); };
    const DirectRun contrastGamma = [](PixelBuffer16& s, PixelBuffer16& d) { return AutoContrastGamma(&s, &d, 2); };
    const DirectRun contrastLinear = [](PixelBuffer16& s, PixelBuffer16& d) { return AutoContrastLinear(&s, &d, 2); };
    // The targets of the image size rows come from the 61 x 47 source with whole-number division:
    // width 30 gives height 1410 / 61 = 23, and height 90 gives width 5490 / 47 = 116. The area
    // row asks for 120 * 94 = 11280 pixels and gets 121 x 93 = 11253, which keeps the shape of the
    // source.
    std::vector<ReplayRow> rows = {
        TurnRow("rotate right", STEP_ROTATE_RIGHT, RotateImageRight),
        TurnRow("rotate left", STEP_ROTATE_LEFT, RotateImageLeft),
        TurnRow("flip horizontal", STEP_FLIP_HORIZONTAL, FlipImageHorizontal),
        TurnRow("flip vertical", STEP_FLIP_VERTICAL, FlipImageVertical),
        ImageSizeRow("size keep width, BC-spline", SIZE_RULE_WIDTH, 30, 0, RESIZE_BCSPLINE, 30, 47 * 30 / 61),
        ImageSizeRow("size keep height, nearest", SIZE_RULE_HEIGHT, 0, 90, RESIZE_NEAREST, 61 * 90 / 47, 90),
        ImageSizeRow("size longer side, best", SIZE_RULE_LONGER_SIDE, 40, 10, RESIZE_BEST, 40, 47 * 40 / 61),
        ImageSizeRow("size by area, bilinear", SIZE_RULE_AREA, 120, 94, RESIZE_BILINEAR, 121, 93),
        // The edge-directed enlargements: best quality above 1x, and doubling
        // (the stored size is then not used).
        ImageSizeRow("size longer side, best enlarging", SIZE_RULE_LONGER_SIDE, 150, 10, RESIZE_BEST, 150, 47 * 150 / 61),
        ImageSizeRow("size keep width, double", SIZE_RULE_WIDTH, 70, 0, RESIZE_DOUBLE, 122, 94),
        {"auto level display", STEP_AUTO_LEVEL, {0}, levelsGamma, levelsGamma},
        {"auto level linear", STEP_AUTO_LEVEL, {1}, levelsLinear, levelsGamma},
        {"auto level linear 200", STEP_AUTO_LEVEL, {200}, levelsLinear, levelsGamma},
        {"auto contrast display", STEP_AUTO_CONTRAST, {0}, contrastGamma, contrastGamma},
        {"auto contrast linear", STEP_AUTO_CONTRAST, {1}, contrastLinear, contrastGamma},
        CurveRow(0),
        CurveRow(2),
        CurveRow(4),
        {"curve mode 9 copies", STEP_CURVE, {9}, CopyRun(), CopyRun()},
        HSBCurveRow(),
        {"blur 1.4", STEP_BLUR, WriteParamBlock(GaussBlurParams{1.4}), BlurRun(1.4), BlurRun(0.8)},
        {"blur 6", STEP_BLUR, WriteParamBlock(GaussBlurParams{6.0}), BlurRun(6.0), BlurRun(0.8)},
        BlockRow<CRotate>("free rotation", STEP_ROTATE, RotateParams{24, 0.4, 0}),
        BlockRow<CRotate>("free rotation, cropped", STEP_ROTATE, RotateParams{24, -1.2, 1}),
        BlockRow<CBarrelDistort>("barrel", STEP_BARREL, BarrelParams{24, 0.25, 0}),
        BlockRow<CBarrelDistort>("barrel, cropped", STEP_BARREL, BarrelParams{24, -0.2, 1}),
    };
    // The vector a call returns lives until its loop ends, so its rows can be moved out instead of
    // copying their blocks and captured tables.
    for (ReplayRow& r : ToneColorRows()) rows.push_back(std::move(r));
    for (ReplayRow& r : SharpenEdgeRows()) rows.push_back(std::move(r));
    for (ReplayRow& r : FrequencyRows()) rows.push_back(std::move(r));
    for (ReplayRow& r : NoiseReductionRows()) rows.push_back(std::move(r));
    for (ReplayRow& r : ChromakeyRows()) rows.push_back(std::move(r));
    for (ReplayRow& r : ShadowsHazeRows()) rows.push_back(std::move(r));
    for (ReplayRow& r : SkinFringeRows()) rows.push_back(std::move(r));
    return rows;
}

// Runs a step from a block that ends at an unreadable page.
int RunGuarded(uint16_t id, std::span<const uint8_t> bytes, PixelBuffer16& src, PixelBuffer16& dst)
{
    // The step gets only a span into this object, so it must stay alive until Run has returned. A
    // read past the last byte then faults at once instead of quietly picking up stray memory.
    GuardedBlock guarded(bytes);
    // An EXPECT and not an ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns int.
    EXPECT_TRUE(guarded.Ok());
    StepInput in;
    in.block = guarded.Bytes();
    in.source = &src;
    in.destination = &dst;
    return StepTable::Run(id, in);
}

}  // namespace

TEST(StepReplay, EveryRegisteredIdReplaysItsStoredBlockToTheDirectResult)
{
    PixelBuffer16 src;
    // The image size rows work out their targets from 61 x 47, so this size and those rows have to
    // change together.
    FillRandom(src, 61, 47, 3);
    // Keep the levels away from the extremes so automatic levels have work.
    for (size_t i = 0; i < src.count * 4; ++i) src.pixels[i] = static_cast<uint16_t>(8000 + src.pixels[i] / 2);
    // Collects the ids that were replayed, for the check against the step table after the loop.
    std::vector<uint16_t> covered;
    for (const ReplayRow& row : ReplayRows()) {
        SCOPED_TRACE(row.name);
        covered.push_back(row.id);
        PixelBuffer16 viaStep, direct;
        // A failed run ends the whole test here, since there would be no picture to compare. The
        // trace above puts the row's name in the message.
        ASSERT_EQ(RunGuarded(row.id, row.block, src, viaStep), 1);
        ASSERT_EQ(row.direct(src, direct), 1);
        EXPECT_TRUE(Same(viaStep, direct));

        // A 0-byte block runs with the defaults (or fails, where the
        // defaults say nothing to do).
        PixelBuffer16 empty, defaults;
        if (row.defaults) {
            ASSERT_EQ(RunGuarded(row.id, {}, src, empty), 1);
            ASSERT_EQ(row.defaults(src, defaults), 1);
            EXPECT_TRUE(Same(empty, defaults));
        } else {
            EXPECT_EQ(RunGuarded(row.id, {}, src, empty), 0);
        }

        // Bytes past the block's own size mean nothing.
        std::vector<uint8_t> longer = row.block;
        // For rows with an empty block, such as the turns, these 300 bytes are the whole block,
        // and the result must still be the direct one.
        longer.insert(longer.end(), 300, 0xA5);
        PixelBuffer16 overLong;
        ASSERT_EQ(RunGuarded(row.id, longer, src, overLong), 1);
        EXPECT_TRUE(Same(overLong, direct));

        // Every shorter block either runs or fails, never reading past its end.
        for (size_t n = 0; n < row.block.size(); n += std::max<size_t>(1, row.block.size() / 7)) {
            // The lengths go up in sevenths of the block, or by one byte for small blocks: 50
            // bytes give 0, 7, 14 and so on to 49. The return value is dropped because both
            // outcomes are allowed. Each length gets a new destination.
            PixelBuffer16 shortOut;
            RunGuarded(row.id, std::span<const uint8_t>(row.block).first(n), src, shortOut);
        }
    }
    // Every row of the step table has a replay row.
    for (const StepRunner& r : StepTable::Rows())
        EXPECT_NE(std::find(covered.begin(), covered.end(), r.id), covered.end()) << "id " << r.id;
}

TEST(StepReplay, IdsWithoutAnAlgorithmFailTheirStep)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 8, 8, 1);
    // The block is not empty, so a failure below comes from the id and not from a lack of bytes.
    const std::vector<uint8_t> block(64, 0);
    // Ids that name no operation, and named ones nobody has registered yet.
    for (uint16_t id : {0, 6, 7, 16, 33, 39, 65535}) {
        EXPECT_EQ(StepTable::Find(id), nullptr) << id;
        EXPECT_EQ(RunGuarded(id, block, src, dst), 0) << id;
    }
    // Asks the table itself which ids are missing, so this loop needs no change when another id is
    // registered.
    for (uint16_t id = 1; id <= 38; ++id) {
        if (StepTable::Find(id)) continue;
        EXPECT_EQ(RunGuarded(id, block, src, dst), 0) << id;
    }
    // A registered step without its images fails.
    StepInput none;
    EXPECT_EQ(StepTable::Run(STEP_BLUR, none), 0);
    // Never filled, so it is a source that exists but holds no picture. The case before it has no
    // images at all.
    PixelBuffer16 empty;
    StepInput noPixels;
    noPixels.source = &empty;
    noPixels.destination = &dst;
    EXPECT_EQ(StepTable::Run(STEP_BLUR, noPixels), 0);
}

TEST(StepReplay, AStepReportsIntoItsShareOfTheParentsProgress)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 40, 30, 2);
    RecordingListener listener;
    // Declared after the listener, so it is destroyed first and the listener is still there when
    // it is taken out of use.
    ScopedListener scoped(&listener);
    // Never run itself: it only stands as the parent that the blur's progress is passed on to.
    CAlgorithm scheme;
    const std::vector<uint8_t> block = WriteParamBlock(GaussBlurParams{7.6});
    StepInput in;
    in.block = block;
    in.source = &src;
    in.destination = &dst;
    in.parent = &scheme;
    // The step's percentages are scaled into this range as low + p * (high - low) / 100. The
    // blur's 30 becomes 20 + 30 * 20 / 100 = 26, and its 100 becomes 40, the upper end.
    in.low = 20;
    in.high = 40;
    ASSERT_EQ(StepTable::Run(STEP_BLUR, in), 1);
    // The blur's own 30, 50, 70, 100 land in 20..40 of the scheme's scale.
    EXPECT_EQ(listener.Progress(), (std::vector<intptr_t>{26, 30, 34, 40}));
}

namespace {

// One step run as the algorithm thread's job, as the scheme runner runs it.
class StepJob : public CAlgorithm {
public:
    // Only the span is kept, so the bytes behind it must outlive the job.
    StepJob(uint16_t id, std::span<const uint8_t> block) : m_id(id), m_block(block) {}
    int Run() override
    {
        StepInput in;
        in.block = m_block;
        in.source = Source();
        in.destination = Destination();
        // The job hands itself over as the parent, and takes its images from what StartAlgorithm
        // was given. The low and high ends are left at the defaults of StepInput.
        in.parent = this;
        return StepTable::Run(m_id, in);
    }

private:
    uint16_t m_id;
    std::span<const uint8_t> m_block;
};

// Runs the step as a job on the algorithm thread and gives back the result that arrives in the
// lParam of the message with wParam 1009. If no such message came the answer is -1, which cannot
// be taken for the success value 1 or for the 0 of a failed step.
intptr_t RunStepOnThread(uint16_t id, std::span<const uint8_t> block, PixelBuffer16& src, PixelBuffer16& dst)
{
    RecordingListener listener;
    ScopedListener scoped(&listener);
    StepJob job(id, block);
    EXPECT_EQ(StartAlgorithm(&job, &src, &dst, nullptr, 9), 1);
    // The job and the listener live on this stack frame, so the function must not go on before the
    // thread has finished with them. Reading the messages earlier could also miss the result.
    GetAlgorithmThread().WaitWhileBusy();
    for (const auto& m : listener.Messages())
        if (m.wParam == 1009) return m.lParam;
    return -1;
}

}  // namespace

// Every registered step gives the same bytes with 1, 2 and 8 help threads,
// on a picture large enough for automatic bands (900,000 pixels) and many
// row-pass chunks.
TEST(StepReplay, EveryRegisteredStepGivesTheSameBytesWithOneTwoAndEightHelpThreads)
{
    PixelBuffer16 src;
    // 1024 * 900 is 921,600 pixels, just above the 900,000 needed for automatic bands. A smaller
    // picture would let this test pass without using them.
    FillRandom(src, 1024, 900, 5);
    // Halving and adding 8000 keeps the values between 8000 and 40767, as in the replay test
    // above, so the automatic levels have something to stretch.
    for (size_t i = 0; i < src.count * 4; ++i) src.pixels[i] = static_cast<uint16_t>(8000 + src.pixels[i] / 2);
    std::vector<uint16_t> covered;
    for (const ReplayRow& row : ReplayRows()) {
        SCOPED_TRACE(row.name);
        covered.push_back(row.id);
        PixelBuffer16 results[3];
        const int helpers[3] = {1, 2, 8};
        for (int k = 0; k < 3; ++k) {
            // Lives for one pass of the loop, so each run has a thread set up with its own number
            // of helpers.
            ScopedAlgorithmThread thread(helpers[k]);
            ASSERT_EQ(RunStepOnThread(row.id, row.block, src, results[k]), 1) << helpers[k] << " help threads";
            // Makes sure the wanted number of helpers was really there. Otherwise three runs with
            // the same count would agree and prove nothing.
            ASSERT_EQ(GetAlgorithmThread().HelpThreadCount(), helpers[k]);
        }
        // Both checks compare with the run on one help thread, so 2 and 8 are known to agree as
        // well. Whether the picture is the right one is left to the replay test, which compares
        // with the direct run.
        EXPECT_TRUE(Same(results[0], results[1])) << "1 and 2 help threads";
        EXPECT_TRUE(Same(results[0], results[2])) << "1 and 8 help threads";
    }
    // A newly registered id without a replay row fails here too, so no step goes without the
    // thread comparison.
    for (const StepRunner& r : StepTable::Rows())
        EXPECT_NE(std::find(covered.begin(), covered.end(), r.id), covered.end()) << "id " << r.id;
}
