/*
 * Turns the values shown in a slider dialog into the parameter block its algorithm stores, and
 * ties each dialog's controls to that algorithm. SliderFilterRowOf hands out a constant row; its
 * fill function packs a SliderFilterSettings into bytes, make creates the algorithm, and bind
 * passes it those bytes. The functions keep no state of their own. Fill functions read sliders and
 * checks by slot, so the control order in a row and the indexes in its fill function must change
 * together.
 */
#include "dialogs/enhance/SliderFilterTable.h"

#include <algorithm>

#include "algorithms/frequency/CAntiShakeBlur.h"
#include "algorithms/tone/CDefog.h"
#include "algorithms/frequency/CDescreen.h"
#include "algorithms/filters/CDiffuseFilter.h"
#include "algorithms/tone/CEnhanceDynamic.h"
#include "algorithms/base/CGaussBlur.h"
#include "algorithms/repair/CNoiseReduction.h"
#include "algorithms/colour/CPurpleFringe.h"
#include "algorithms/colour/CSkinClean.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"

namespace {

template <class A> std::unique_ptr<CAlgorithm> Make() { return std::make_unique<A>(); }
// The cast is unchecked, so a row must name the same class in Make and Bind; a mismatch compiles
// but is undefined behaviour when the row is used.
template <class A> void Bind(CAlgorithm& algorithm, const std::vector<uint8_t>& block)
{
    static_cast<A&>(algorithm).SetParameterBlock(block.data(), block.size());
}
// Pairs with FillNothing: the empty block is ignored and the algorithm gets a null parameter
// pointer.
void BindNothing(CAlgorithm& algorithm, const std::vector<uint8_t>&) { algorithm.SetParameters(nullptr); }

double ShorterSide(const SliderFilterSettings& s)
{
    return static_cast<double>(std::min(s.layerWidth, s.layerHeight));
}
// Truncates toward zero. The sliders read through it have divisor 1, so no shown fraction is lost;
// with divisor 10 a shown 2.9 would become 2.
int32_t Whole(double shown) { return static_cast<int32_t>(shown); }

std::vector<uint8_t> FillBlur(const SliderFilterSettings& s)
{
    GaussBlurParams p;
    // The percent value is a share of a third of the shorter side: 2 percent on a 3000 x 4500
    // layer gives 2 * 3000 / 300 = 20 pixels.
    p.sigma = s.percentUnit ? s.sliders[0] * ShorterSide(s) / 300.0 : s.sliders[0];
    // Zero is replaced before the preview shrink, so a half-size preview of it uses 0.05 and stays
    // in proportion to the full-size result.
    if (p.sigma == 0) p.sigma = 0.1;
    p.sigma *= s.previewScale;
    return WriteParamBlock(p);
}

std::vector<uint8_t> FillDiffuse(const SliderFilterSettings& s)
{
    DiffuseParams p;
    p.highlightMode = static_cast<uint8_t>(s.mode);
    p.radius = s.sliders[0] * ShorterSide(s) / 300.0;
    p.amount = Whole(s.sliders[1]);
    p.highlight = Whole(s.sliders[2]);
    p.shadow = Whole(s.sliders[3]);  // written in every mode, enabled only in mode 0
    return WriteParamBlock(p);
}

std::vector<uint8_t> FillNoiseReduction(const SliderFilterSettings& s)
{
    NoiseReductionParams p;
    p.strength = Whole(s.sliders[0]);
    // Mode 2 forces chroma on and skips luma whatever the check boxes hold, because they are
    // enabled only in mode 1 and may keep an old tick.
    p.chroma = s.mode == 2 ? 1 : static_cast<int32_t>(s.checks[0] != 0);
    p.skipLuma = s.mode == 2 ? 1 : 0;
    p.style = s.checks[1] != 0 ? 2 : 1;
    return WriteParamBlock(p);
}

std::vector<uint8_t> FillDefog(const SliderFilterSettings& s)
{
    DefogParams p;
    p.window = 40;
    p.amount = Whole(s.sliders[0]);
    return WriteParamBlock(p);
}

std::vector<uint8_t> FillEnhanceDynamic(const SliderFilterSettings& s)
{
    EnhanceDynamicParams p;
    p.method = s.mode;
    p.shadows = Whole(s.sliders[0]);
    p.highlights = Whole(s.sliders[1]);
    return WriteParamBlock(p);
}

std::vector<uint8_t> FillDescreen(const SliderFilterSettings& s)
{
    DescreenParams p;
    p.screen = s.mode;
    p.strength = 50;
    p.luminance = s.checks[0] != 0 ? 1 : 0;
    return WriteParamBlock(p);
}

std::vector<uint8_t> FillPurpleFringe(const SliderFilterSettings& s)
{
    PurpleFringeParams p;
    p.lensMode = s.mode;
    // The scales and the picked colour are written in both modes, though the sliders are enabled
    // only in mode 1 and the pick button only in mode 0.
    p.redScale = Whole(s.sliders[0]);
    p.blueScale = Whole(s.sliders[1]);
    p.fringeColour = s.colour;
    return WriteParamBlock(p);
}

std::vector<uint8_t> FillSkinClean(const SliderFilterSettings& s)
{
    SkinCleanParams p;
    p.whiten = Whole(s.sliders[0]);
    p.brightness = Whole(s.sliders[1]);
    p.radius = Whole(s.sliders[2]);
    p.strength = Whole(s.sliders[3]);
    p.useNoiseReduction = s.checks[0] != 0 ? 1 : 0;
    p.texture = s.checks[1] != 0 ? 1 : 0;
    p.skinColour = s.colour;
    return WriteParamBlock(p);
}

std::vector<uint8_t> FillNothing(const SliderFilterSettings&) { return {}; }

// Initialisers are positional and follow the field order of SliderFilterRow. The counts say how
// many entries of the fixed-size arrays are in use, so a new control needs its count raised too.
// Rows without a pick button leave out the last two fields and get radius 0.
const std::array kRows = {
    SliderFilterRow{SliderFilterKind::kBlur, 169, u"hisAdvBlur", STEP_BLUR, 1, {kBlurPixelSlider}, 0, {}, 0, {}, 0,
                    true, FillBlur, Make<CGaussBlur>, Bind<CGaussBlur>},
    SliderFilterRow{SliderFilterKind::kDiffuse, 170, u"hisDiffuse", STEP_DIFFUSE, 4,
                    {SliderFilterSlider{1130, 0, 250, 30, 10, u"%", -1}, SliderFilterSlider{1118, 0, 100, 35, 1, nullptr, -1},
                     SliderFilterSlider{1140, 0, 100, 0, 1, nullptr, -1}, SliderFilterSlider{1141, 0, 100, 0, 1, nullptr, 0}},
                    0, {}, 2, {SliderFilterRadio{1137, 0}, SliderFilterRadio{1041, 1}}, 0, true, FillDiffuse,
                    Make<CDiffuseFilter>, Bind<CDiffuseFilter>},
    SliderFilterRow{SliderFilterKind::kNoiseReduction, 173, u"hisNR", STEP_NOISE_REDUCTION, 1,
                    {SliderFilterSlider{1118, 1, 100, 50, 1, nullptr, 1}}, 2,
                    {SliderFilterCheck{1154, 1, 1}, SliderFilterCheck{1217, 0, 1}}, 2,
                    {SliderFilterRadio{1150, 1}, SliderFilterRadio{1155, 2}}, 1, false, FillNoiseReduction,
                    Make<CNoiseReduction>, Bind<CNoiseReduction>},
    SliderFilterRow{SliderFilterKind::kDefog, 175, u"hisDefog", STEP_DEFOG, 1,
                    {SliderFilterSlider{1163, 0, 100, 50, 1, nullptr, -1}}, 0, {}, 0, {}, 0, false, FillDefog,
                    Make<CDefog>, Bind<CDefog>},
    SliderFilterRow{SliderFilterKind::kEnhanceDynamic, 179, u"hisEnhanceDynamic", STEP_ENHANCE_DYNAMIC, 2,
                    {SliderFilterSlider{1141, 0, 100, 50, 1, nullptr, -1}, SliderFilterSlider{1140, 0, 100, 0, 1, nullptr, -1}},
                    0, {}, 2, {SliderFilterRadio{1150, 0}, SliderFilterRadio{1151, 1}}, 1, false, FillEnhanceDynamic,
                    Make<CEnhanceDynamic>, Bind<CEnhanceDynamic>},
    SliderFilterRow{SliderFilterKind::kAntiShake, 189, u"hisAntiShake", 0, 0, {}, 0, {}, 0, {}, 0, false, FillNothing,
                    Make<CAntiShakeBlur>, BindNothing},
    SliderFilterRow{SliderFilterKind::kDescreen, 177, u"hisDescreen", STEP_DESCREEN, 0, {}, 1,
                    {SliderFilterCheck{1169, 1, -1}}, 0, {}, 1, false, FillDescreen, Make<CDescreen>, Bind<CDescreen>},
    SliderFilterRow{SliderFilterKind::kPurpleFringe, 178, u"hisPurpleFringe", STEP_PURPLE_FRINGE, 2,
                    {SliderFilterSlider{1170, -100, 100, 0, 1, nullptr, 1}, SliderFilterSlider{1171, -100, 100, 0, 1, nullptr, 1}},
                    0, {}, 2, {SliderFilterRadio{1150, 0}, SliderFilterRadio{1151, 1}}, 0, false, FillPurpleFringe,
                    Make<CPurpleFringe>, Bind<CPurpleFringe>, 1, {40000, 0, 20000, 65535}},
    SliderFilterRow{SliderFilterKind::kSkinClean, 174, u"hisSkin", STEP_SKIN_CLEAN, 4,
                    {SliderFilterSlider{1157, 0, 100, 0, 1, nullptr, -1}, SliderFilterSlider{1158, -3, 7, 0, 1, nullptr, -1},
                     SliderFilterSlider{1130, 1, 16, 4, 1, nullptr, -1, true},
                     SliderFilterSlider{1118, 0, 100, 50, 1, nullptr, -1}},
                    2, {SliderFilterCheck{1161, 0, -1}, SliderFilterCheck{1162, 0, -1}}, 0, {}, 0, true, FillSkinClean,
                    Make<CSkinClean>, Bind<CSkinClean>, 5, {12000, 18000, 30000, 65535}},
};

}  // namespace

// Linear search; a kind without a row gets the blur row instead of an error. The reference points
// into the constant table and stays valid.
const SliderFilterRow& SliderFilterRowOf(SliderFilterKind kind)
{
    for (const SliderFilterRow& row : kRows)
        if (row.kind == kind) return row;
    return kRows[0];
}
