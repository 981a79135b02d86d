#include "algorithms/StepTable.h"

#include "algorithms/AutoLevels.h"
#include "algorithms/CAFilmAdjust.h"
#include "algorithms/CBrightnessContrast.h"
#include "algorithms/CColorAdjust.h"
#include "algorithms/CColorMixer.h"
#include "algorithms/CToneMaker.h"
#include "algorithms/CWhiteBalance.h"
#include "algorithms/CCurve.h"
#include "algorithms/CGaussBlur.h"
#include "algorithms/CHSBCurve.h"
#include "algorithms/CResEnhance.h"
#include "algorithms/CSharpen.h"
#include "algorithms/ParamBlock.h"
#include "algorithms/StepIds.h"
#include "core/CAlgorithm.h"
#include "core/PixelBuffer16.h"

#include <vector>

namespace {

// Automatic levels: the first byte picks the variant (0 the display
// variant, anything else the linear one); 2.0 per mille clipped.
int RunAutoLevelStep(const StepInput& in)
{
    const bool linear = !in.block.empty() && in.block[0] != 0;
    return linear ? AutoLevelLinear(2.0, in.source, in.destination) : AutoLevelGamma(2.0, in.source, in.destination);
}

// Automatic contrast: the same variant byte; 2 per mille clipped.
int RunAutoContrastStep(const StepInput& in)
{
    const bool linear = !in.block.empty() && in.block[0] != 0;
    return linear ? AutoContrastLinear(in.source, in.destination, 2) : AutoContrastGamma(in.source, in.destination, 2);
}

// Automatic white balance: the step stores no block (the dialog's picked
// colour lives only in memory); it replays the automatic estimate.
int RunWhiteBalanceStep(const StepInput& in)
{
    static const std::vector<uint8_t> automatic = WriteParamBlock(WhiteBalanceParams{});
    CWhiteBalance wb;
    wb.SetParameterBlock(automatic.data(), automatic.size());
    return RunStepAlgorithm(wb, in);
}

// Tone curves: mode byte and packed curves; an empty block is the neutral
// curve (an exact copy), a block too short for its mode fails.
int RunCurveStep(const StepInput& in)
{
    CCurve curve;
    if (!in.block.empty() && !curve.LoadStep(in.block)) return 0;
    return RunStepAlgorithm(curve, in);
}

// Hue-indexed curves: three packed curves; empty is neutral (a copy).
int RunHSBCurveStep(const StepInput& in)
{
    if (in.block.empty()) return in.destination->CopyFrom(in.source);
    CHSBCurve curves;
    if (!curves.LoadStep(in.block)) return 0;
    return RunStepAlgorithm(curves, in);
}

// Sharpen: the block, then the response curve packed behind the block's
// own length; a record too short for its curve fails, an empty one runs
// the defaults (radius 0.8, amount 30, a plain unsharp response).
int RunSharpenStep(const StepInput& in)
{
    CSharpen sharpen;
    if (!sharpen.LoadRecord(in.block)) return 0;
    return RunStepAlgorithm(sharpen, in);
}

// One row per registered id, in id order.
constexpr StepRunner kRunners[] = {
    {STEP_FILM_ADJUST, RunAlgorithmStep<CAFilmAdjust>},
    {STEP_AUTO_LEVEL, RunAutoLevelStep},
    {STEP_AUTO_CONTRAST, RunAutoContrastStep},
    {STEP_WHITE_BALANCE, RunWhiteBalanceStep},
    {STEP_BRIGHTNESS_CONTRAST, RunAlgorithmStep<CBrightnessContrast>},
    {STEP_COLOR_MIX, RunAlgorithmStep<CColorMixer>},
    {STEP_ADJUST_COLOR, RunAlgorithmStep<CColorAdjust>},
    {STEP_TONE_MAKER, RunAlgorithmStep<CToneMaker>},
    {STEP_CURVE, RunCurveStep},
    {STEP_HSB_CURVE, RunHSBCurveStep},
    {STEP_SHARPEN, RunSharpenStep},
    {STEP_EDGE_SHRINK, RunAlgorithmStep<CResEnhance>},
    {STEP_BLUR, RunAlgorithmStep<CGaussBlur>},
};

}  // namespace

const StepRunner* StepTable::Find(uint16_t id)
{
    if (!FindStep(id)) return nullptr;
    for (const StepRunner& r : kRunners)
        if (r.id == id) return &r;
    return nullptr;
}

std::span<const StepRunner> StepTable::Rows() { return kRunners; }

int StepTable::Run(uint16_t id, const StepInput& input)
{
    const StepRunner* runner = Find(id);
    if (!runner || !runner->run) return 0;
    if (!input.source || !input.destination || !input.source->HasPixels()) return 0;
    return runner->run(input) ? 1 : 0;
}

int RunStepAlgorithm(CAlgorithm& algorithm, const StepInput& input)
{
    algorithm.SetParent(input.parent, input.low, input.high);
    algorithm.SetImages(input.source, input.destination, algorithm.Parameters());
    const int ok = algorithm.Run();
    return ok && !algorithm.WasCancelled() ? 1 : 0;
}
