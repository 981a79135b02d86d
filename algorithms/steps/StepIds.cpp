/*
 * Keeps one table of facts per step id and turns its weights into progress percentages for a
 * scheme run. FindStep is the lookup the rest builds on: StepWeight reads the weight from the row
 * it finds, and SchemeProgress adds those weights up once when it is built, so that UpperEnd needs
 * just one division per step.
 */
#include "algorithms/steps/StepIds.h"

namespace {

using F = StepBlockForm;

// One row per id that names an operation, in id order.
constexpr StepInfo kSteps[] = {
    {STEP_FILM_ADJUST, "STEP_FILM_ADJUST", u"hisFilmAdjust", F::LengthPrefixed, 28, 8, false},
    {STEP_ROTATE_RIGHT, "STEP_ROTATE_RIGHT", u"hisRR", F::None, 0, 2, false},
    {STEP_ROTATE_LEFT, "STEP_ROTATE_LEFT", u"hisRL", F::None, 0, 2, false},
    {STEP_FLIP_HORIZONTAL, "STEP_FLIP_HORIZONTAL", u"hisFH", F::None, 0, 2, false},
    {STEP_FLIP_VERTICAL, "STEP_FLIP_VERTICAL", u"hisFV", F::None, 0, 2, false},
    {STEP_ROTATE, "STEP_ROTATE", u"hisRotate", F::LengthPrefixed, 24, 15, false},
    {STEP_BARREL, "STEP_BARREL", u"hisBarrel", F::LengthPrefixed, 24, 15, true},
    {STEP_IMAGE_SIZE, "STEP_IMAGE_SIZE", u"hisIS", F::LengthPrefixed, 40, 15, true},
    {STEP_AUTO_LEVEL, "STEP_AUTO_LEVEL", u"hisAutoLevel", F::Fixed, 1, 5, false},
    {STEP_AUTO_CONTRAST, "STEP_AUTO_CONTRAST", u"hisAutoContrast", F::Fixed, 1, 5, false},
    {STEP_WHITE_BALANCE, "STEP_WHITE_BALANCE", u"menuColorAuto", F::None, 0, 15, false},
    {STEP_BRIGHTNESS_CONTRAST, "STEP_BRIGHTNESS_CONTRAST", u"hisBricon", F::LengthPrefixed, 12, 5, false},
    {STEP_COLOR_MIX, "STEP_COLOR_MIX", u"hisColorMix", F::LengthPrefixed, 72, 8, false},
    {STEP_ADJUST_COLOR, "STEP_ADJUST_COLOR", u"hisAdjColor", F::LengthPrefixed, 56, 15, false},
    {STEP_TONE_MAKER, "STEP_TONE_MAKER", u"hisToneMaker", F::LengthPrefixed, 48, 15, false},
    {STEP_CURVE, "STEP_CURVE", u"hisCurve", F::Curves, 0, 5, false},
    {STEP_HSB_CURVE, "STEP_HSB_CURVE", u"hisHSBCurve", F::Curves, 792, 5, false},
    {STEP_THRESHOLD, "STEP_THRESHOLD", u"hisThreshold", F::LengthPrefixed, 20, 25, false},
    {STEP_SHARPEN, "STEP_SHARPEN", u"hisSharpen", F::Curves, 296, 35, false},
    {STEP_EDGE_SHRINK, "STEP_EDGE_SHRINK", u"hisEdgeShrink", F::Fixed, 8, 35, false},
    {STEP_BLUR, "STEP_BLUR", u"menuBlur", F::Fixed, 8, 35, false},
    {STEP_DIFFUSE, "STEP_DIFFUSE", u"hisDiffuse", F::LengthPrefixed, 32, 40, false},
    {STEP_NOISE_REDUCTION, "STEP_NOISE_REDUCTION", u"hisNR", F::LengthPrefixed, 20, 80, false},
    {STEP_DEFOG, "STEP_DEFOG", u"hisDefog", F::LengthPrefixed, 12, 40, false},
    {STEP_GRADIENT, "STEP_GRADIENT", u"hisGradient", F::LengthPrefixed, 48, 15, false},
    {STEP_DESCREEN, "STEP_DESCREEN", u"hisDescreen", F::LengthPrefixed, 16, 120, false},
    {STEP_PURPLE_FRINGE, "STEP_PURPLE_FRINGE", u"hisPurpleFringe", F::LengthPrefixed, 24, 25, false},
    {STEP_ENHANCE_DYNAMIC, "STEP_ENHANCE_DYNAMIC", u"hisEnhanceDynamic", F::LengthPrefixed, 16, 40, false},
    {STEP_SCHEME, "STEP_SCHEME", nullptr, F::WidePath, 0, 0, false},
    {STEP_SKIN_CLEAN, "STEP_SKIN_CLEAN", u"hisSkin", F::LengthPrefixed, 40, 0, false},
    {STEP_CHROMAKEY, "STEP_CHROMAKEY", nullptr, F::LengthPrefixed, 360, 0, false},
};

}  // namespace

// The returned row lives in a constant table, so the pointer stays valid for the whole run of the
// program.
const StepInfo* FindStep(uint16_t id)
{
    for (const StepInfo& s : kSteps)
        if (s.id == id) return &s;
    return nullptr;
}

// Zero is also the weight of some known steps, such as STEP_SCHEME, so it does not tell that an id
// is unknown.
int StepWeight(uint16_t id)
{
    const StepInfo* s = FindStep(id);
    return s ? s->weight : 0;
}

// The added 1 keeps the total above zero when the list is empty or all weights are 0, so UpperEnd
// never divides by zero. It also keeps the last step's end below 100.
SchemeProgress::SchemeProgress(std::span<const uint16_t> stepIds)
{
    int sum = 0;
    cumulative_.reserve(stepIds.size());
    for (uint16_t id : stepIds) {
        sum += StepWeight(id);
        cumulative_.push_back(sum);
    }
    total_ = 1 + sum;
}

// For STEP_IMAGE_SIZE (15) and then STEP_AUTO_LEVEL (5) the sums are 15 and 20 and the total is
// 21, so the ends are 1500 / 21 = 71 and 2000 / 21 = 95. The ends never fall from one step to the
// next, and a step of weight 0 ends where it began. At 65,536 steps of the largest weight, 120,
// the product is 786,432,000 and still fits a 32-bit int.
int SchemeProgress::UpperEnd(size_t k) const
{
    if (k >= cumulative_.size()) return 100;
    return cumulative_[k] * 100 / total_;
}
