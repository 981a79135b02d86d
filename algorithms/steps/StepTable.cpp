#include "algorithms/steps/StepTable.h"

#include "algorithms/tone/AutoLevels.h"
#include "algorithms/tone/CAFilmAdjust.h"
#include "algorithms/geometry/CBarrelDistort.h"
#include "algorithms/tone/CBrightnessContrast.h"
#include "algorithms/merge/CChromakey.h"
#include "algorithms/colour/CColorAdjust.h"
#include "algorithms/colour/CColorMixer.h"
#include "algorithms/tone/CToneMaker.h"
#include "algorithms/colour/CWhiteBalance.h"
#include "algorithms/tone/CCurve.h"
#include "algorithms/frequency/CDescreen.h"
#include "algorithms/filters/CDiffuseFilter.h"
#include "algorithms/base/CGaussBlur.h"
#include "algorithms/tone/CHSBCurve.h"
#include "algorithms/filters/CResEnhance.h"
#include "algorithms/geometry/CRotate.h"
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
#include "algorithms/tone/CDefog.h"
#include "algorithms/tone/CEnhanceDynamic.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/PixelBuffer16.h"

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

// Quarter turns and flips of the step's image: the source copied, then
// turned in place.
template <bool (*Turn)(PixelBuffer16&)> int RunTurnStep(const StepInput& in)
{
    return in.destination->CopyFrom(in.source) && Turn(*in.destination) ? 1 : 0;
}

// Image size: on a document the block's own size; on a scheme's image the
// size its batch rule fits to the image (rule 0 fails the step).
int RunImageSizeStep(const StepInput& in)
{
    ImageSizeParams p;
    ReadParamBlock(p, in.block);
    if (!in.document && !SchemeTargetSize(p, in.source->width, in.source->height, &p.width, &p.height)) return 0;
    const std::vector<uint8_t> block = WriteParamBlock(p);
    CImageSize size;
    size.SetParameterBlock(block.data(), block.size());
    size.SetDocument(in.document);
    return RunStepAlgorithm(size, in);
}

// One row per registered id (later registrations are added at the end).
constexpr StepRunner kRunners[] = {
    {STEP_FILM_ADJUST, RunAlgorithmStep<CAFilmAdjust>},
    {STEP_ROTATE_RIGHT, RunTurnStep<RotateImageRight>},
    {STEP_ROTATE_LEFT, RunTurnStep<RotateImageLeft>},
    {STEP_FLIP_HORIZONTAL, RunTurnStep<FlipImageHorizontal>},
    {STEP_FLIP_VERTICAL, RunTurnStep<FlipImageVertical>},
    {STEP_ROTATE, RunAlgorithmStep<CRotate>},
    {STEP_BARREL, RunAlgorithmStep<CBarrelDistort>},
    {STEP_IMAGE_SIZE, RunImageSizeStep},
    {STEP_AUTO_LEVEL, RunAutoLevelStep},
    {STEP_AUTO_CONTRAST, RunAutoContrastStep},
    {STEP_WHITE_BALANCE, RunWhiteBalanceStep},
    {STEP_BRIGHTNESS_CONTRAST, RunAlgorithmStep<CBrightnessContrast>},
    {STEP_COLOR_MIX, RunAlgorithmStep<CColorMixer>},
    {STEP_ADJUST_COLOR, RunAlgorithmStep<CColorAdjust>},
    {STEP_TONE_MAKER, RunAlgorithmStep<CToneMaker>},
    {STEP_CURVE, RunCurveStep},
    {STEP_HSB_CURVE, RunHSBCurveStep},
    {STEP_THRESHOLD, RunAlgorithmStep<CThreshold>},
    {STEP_SHARPEN, RunSharpenStep},
    {STEP_EDGE_SHRINK, RunAlgorithmStep<CResEnhance>},
    {STEP_BLUR, RunAlgorithmStep<CGaussBlur>},
    {STEP_DIFFUSE, RunAlgorithmStep<CDiffuseFilter>},
    {STEP_NOISE_REDUCTION, RunAlgorithmStep<CNoiseReduction>},
    {STEP_DESCREEN, RunAlgorithmStep<CDescreen>},
    {STEP_CHROMAKEY, RunAlgorithmStep<CChromakey>},
    {STEP_DEFOG, RunAlgorithmStep<CDefog>},
    {STEP_ENHANCE_DYNAMIC, RunAlgorithmStep<CEnhanceDynamic>},
    {STEP_SKIN_CLEAN, RunAlgorithmStep<CSkinClean>},
    {STEP_GRADIENT, RunAlgorithmStep<CGradientFilter>},
    {STEP_PURPLE_FRINGE, RunAlgorithmStep<CPurpleFringe>},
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
