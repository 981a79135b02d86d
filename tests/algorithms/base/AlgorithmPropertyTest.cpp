// The property table: what every image algorithm owes, checked row by row.
// - neutral settings copy the source exactly;
// - a flat image stays flat;
// - alpha is untouched (where the algorithm keeps it);
// - the result is the same with 1 and 8 help threads;
// - a cancel raised part way makes the run give 0 and leaves no unwritten
//   row: every row of the destination is the source's or the result's (a
//   destination of another size is left as it was).
//
// A later algorithm issue adds its rows to PropertyRows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "../TestImages.h"
#include "algorithms/tone/AutoLevels.h"
#include "algorithms/tone/CAFilmAdjust.h"
#include "algorithms/frequency/CAntiShakeBlur.h"
#include "algorithms/geometry/CBarrelDistort.h"
#include "algorithms/tone/CBrightnessContrast.h"
#include "algorithms/merge/CChromakey.h"
#include "algorithms/colour/CColorAdjust.h"
#include "algorithms/colour/CColorMixer.h"
#include "algorithms/tone/CSpotMetering.h"
#include "algorithms/tone/CToneMaker.h"
#include "algorithms/colour/CVisual.h"
#include "algorithms/colour/CWhiteBalance.h"
#include "algorithms/tone/CCurve.h"
#include "algorithms/frequency/CDescreen.h"
#include "algorithms/filters/CDiffuseFilter.h"
#include "algorithms/filters/CLensBlur.h"
#include "algorithms/geometry/CMeshTransform.h"
#include "algorithms/geometry/CShapeTransform.h"
#include "algorithms/filters/CStarlight.h"
#include "algorithms/base/CGaussBlur.h"
#include "algorithms/colour/CColorContrast.h"
#include "algorithms/geometry/CContentAwareScale.h"
#include "algorithms/merge/CHDRMerge.h"
#include "algorithms/tone/CHSBCurve.h"
#include "algorithms/merge/CLaplasianMattingOptimize.h"
#include "algorithms/filters/CResEnhance.h"
#include "algorithms/geometry/CRotate.h"
#include "algorithms/filters/CSharpen.h"
#include "algorithms/tone/CThreshold.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/repair/CImageInpainting.h"
#include "algorithms/repair/CNoiseReduction.h"
#include "algorithms/repair/CRedEye.h"
#include "algorithms/enlarge/CIterAntiBlur.h"
#include "algorithms/enlarge/CX3Enlarge.h"
#include "algorithms/colour/CSkinClean.h"
#include "algorithms/filters/CGradientFilter.h"
#include "algorithms/colour/CPurpleFringe.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/tone/CDefog.h"
#include "algorithms/tone/CEnhanceDynamic.h"
#include "core/AlgorithmTestSupport.h"

namespace {

using Factory = std::function<std::unique_ptr<CAlgorithm>()>;

struct PropertyRow {
    std::string name;
    Factory working;          // settings that change the image visibly
    Factory neutral;          // settings that change nothing (null: none)
    bool keepsAlpha = true;   // alpha untouched
    bool flatStaysFlat = true;
    bool cancellable = true;  // checks cancel part way (passes or serial checks)
};

// Parameter blocks and tables the factories point at; they live as long as
// the test program.
template <class T> const T& Keep(T value)
{
    static std::vector<std::unique_ptr<T>> kept;
    kept.push_back(std::make_unique<T>(std::move(value)));
    return *kept.back();
}

Factory Blur(double sigma)
{
    const std::vector<uint8_t>& block = Keep(WriteParamBlock(GaussBlurParams{sigma}));
    return [&block] {
        auto g = std::make_unique<CGaussBlur>();
        g->SetParameterBlock(block.data(), block.size());
        return std::unique_ptr<CAlgorithm>(std::move(g));
    };
}

Factory Curve(int32_t mode, const ToneTableBlock& tables)
{
    return [mode, &tables] {
        auto c = std::make_unique<CCurve>();
        c->SetCurves(mode, tables.data());
        return std::unique_ptr<CAlgorithm>(std::move(c));
    };
}

Factory HSBCurve(const ToneTableBlock& tables)
{
    return [&tables] {
        auto c = std::make_unique<CHSBCurve>();
        c->SetCurves(tables.data());
        return std::unique_ptr<CAlgorithm>(std::move(c));
    };
}

// An algorithm that reads its settings through SetParameterBlock.
template <class A, class P> Factory Block(const P& p)
{
    const std::vector<uint8_t>& block = Keep(WriteParamBlock(p));
    return [&block] {
        auto a = std::make_unique<A>();
        a->SetParameterBlock(block.data(), block.size());
        a->SetRandomSeed(99);
        return std::unique_ptr<CAlgorithm>(std::move(a));
    };
}

// Runs one of the free image functions (those without an algorithm object
// of their own) as an algorithm, as the step table and the dialogs do.
class FunctionAlgorithm : public CAlgorithm {
public:
    using Function = int (*)(const PixelBuffer16* src, PixelBuffer16* dst);
    explicit FunctionAlgorithm(Function f) : f_(f) {}
    int Run() override
    {
        const int ok = f_(Source(), Destination());
        if (!ok) CheckCancel();  // record why
        return ok;
    }

private:
    Function f_;
};

Factory Function(FunctionAlgorithm::Function f)
{
    return [f] { return std::unique_ptr<CAlgorithm>(std::make_unique<FunctionAlgorithm>(f)); };
}

// The resize step to a fixed size (a new image of that size).
Factory ImageSize(int32_t w, int32_t h, int32_t method, int32_t sharpen = 0)
{
    ImageSizeParams p;
    p.width = w;
    p.height = h;
    p.method = method;
    p.sharpen = sharpen;
    const std::vector<uint8_t>& block = Keep(WriteParamBlock(p));
    return [&block] {
        auto a = std::make_unique<CImageSize>();
        a->SetParameterBlock(block.data(), block.size());
        return std::unique_ptr<CAlgorithm>(std::move(a));
    };
}

ToneTableBlock Identity(int n)
{
    ToneTableBlock t(static_cast<size_t>(n));
    for (ToneTable& x : t) BuildToneTable(x, TONE_IDENTITY, 0, 0, 0);
    return t;
}

ToneTableBlock Gain(int n)
{
    ToneTableBlock t(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) BuildToneTable(t[static_cast<size_t>(i)], TONE_IDENTITY | TONE_GAIN, 0, 1.2 + 0.1 * i, 0);
    return t;
}

ToneTableBlock HSBTables(uint16_t hue, uint16_t sat, uint16_t light)
{
    ToneTableBlock t(3);
    t[0].fill(hue);
    t[1].fill(sat);
    t[2].fill(light);
    return t;
}

std::vector<PropertyRow> ToneColorPropertyRows()
{
    FilmAdjustParams film;
    film.exposure = 3;
    film.colorTemperature = 500;
    film.colorBoost = 15;
    film.sharpness = 9;
    FilmAdjustParams grain = film;
    grain.grain = 250;
    ToneMakerParams tone;
    tone.monoShare = 50;
    tone.toneStrength = 70;
    tone.midtone = {20000, 24000, 30000};
    ColorMixerParams mix;
    mix.green = {20, 70, 10, 3};
    ColorMixerParams luma;
    luma.mode = 1;
    luma.luma = {40, 40, 20, 2};
    ColorAdjustParams hsl;
    hsl.hue = 15;
    hsl.lightness = -10;
    ColorAdjustParams range = hsl;
    range.hueRange = 1;
    range.limits = {0, 9000, 30000, 42000};
    ColorAdjustParams shift;
    shift.shiftMode = 1;
    shift.redShift = -20;
    ColorAdjustParams shiftNeutral;
    shiftNeutral.shiftMode = 1;
    const WhiteBalanceParams given{26000, 30000, 36000, WhiteBalanceParams::kGiven};
    const WhiteBalanceParams grey{30000, 30000, 30000, WhiteBalanceParams::kGiven};
    VisualParams variation;
    variation.contrast = -1;
    variation.brightness = 2;
    variation.red = 1;
    variation.blue = -2;
    variation.strength = 80;
    VisualParams noVariation;
    noVariation.strength = 100;
    return {
        {"film adjust", Block<CAFilmAdjust>(film), Block<CAFilmAdjust>(FilmAdjustParams{})},
        // Grain is random by nature: a flat image gets a grainy one.
        {"film adjust with grain", Block<CAFilmAdjust>(grain), nullptr, true, false},
        {"tone maker", Block<CToneMaker>(tone), Block<CToneMaker>(ToneMakerParams{})},
        {"brightness and contrast", Block<CBrightnessContrast>(BrightnessContrastParams{12, 25, -15}),
         Block<CBrightnessContrast>(BrightnessContrastParams{})},
        {"colour mixer", Block<CColorMixer>(mix), Block<CColorMixer>(ColorMixerParams{})},
        {"colour mixer luma", Block<CColorMixer>(luma), nullptr},
        {"colour adjust hsl", Block<CColorAdjust>(hsl), Block<CColorAdjust>(ColorAdjustParams{})},
        {"colour adjust hue range", Block<CColorAdjust>(range), nullptr},
        {"colour adjust shift", Block<CColorAdjust>(shift), Block<CColorAdjust>(shiftNeutral)},
        {"white balance given", Block<CWhiteBalance>(given), Block<CWhiteBalance>(grey)},
        {"white balance automatic", Block<CWhiteBalance>(WhiteBalanceParams{}), nullptr},
        {"spot metering", Block<CSpotMetering>(SpotMeteringParams{20000, 21000, 19000, 1}), nullptr},
        {"variations", Block<CVisual>(variation), Block<CVisual>(noVariation)},
    };
}

Factory Sharpen(double radius, int32_t amount)
{
    return [radius, amount] {
        auto s = std::make_unique<CSharpen>();
        s->params.radius = radius;
        s->params.amount = amount;
        return std::unique_ptr<CAlgorithm>(std::move(s));
    };
}

Factory EdgeShrink(double strength)
{
    return [strength] {
        auto e = std::make_unique<CResEnhance>();
        e->SetStrength(strength);
        return std::unique_ptr<CAlgorithm>(std::move(e));
    };
}

std::vector<PropertyRow> SharpenEdgePropertyRows()
{
    return {
        {"sharpen radius 1.2", Sharpen(1.2, 40), Sharpen(1.2, 0)},
        // A large radius: one band at the size of these images.
        {"sharpen radius 10", Sharpen(10.0, 30), Sharpen(10.0, 0)},
        {"edge shrink", EdgeShrink(1.6), nullptr},
        // Thresholds whiten a flat grey, which stays flat; method 7 copies.
        {"threshold soft", Block<CThreshold>(ThresholdParams{20, 0, 45, 20, 0}), Block<CThreshold>(ThresholdParams{20, 7})},
        {"threshold adaptive", Block<CThreshold>(ThresholdParams{20, 1, 50, 5, 40}), nullptr},
        {"threshold halftone", Block<CThreshold>(ThresholdParams{20, 3}), nullptr, true, false},
        {"threshold diffusion", Block<CThreshold>(ThresholdParams{20, 2}), nullptr, true, false},
        {"colour contrast", Block<CColorContrast>(ColorContrastParams{8, 70}),
         Block<CColorContrast>(ColorContrastParams{8, 0})},
    };
}

// Anti-shake's band pass with a known kernel (a short diagonal shake
// path): the spot search needs point lights, which the table's random and
// flat pictures lack; it has its own tests.
class AntiShakeWithKernel : public CAntiShakeBlur {
public:
    int Run() override
    {
        std::vector<double> kernel(static_cast<size_t>(kKernel) * kKernel, 0.0);
        for (int i = 0; i < 7; ++i) kernel[static_cast<size_t>(20 + i) * kKernel + 20 + i] = 1.0 / 7;
        const PixelBuffer16* src = Source();
        PixelBuffer16* dst = Destination();
        if (!src || !dst || !src->HasPixels() || !SetKernel(kernel) || !dst->CopyFrom(*src)) return 0;
        if (!PrepareBands(kOverlap, kWindow)) return 0;
        return RunBands(this) && !WasCancelled() ? 1 : 0;
    }
};

std::vector<PropertyRow> FrequencyPropertyRows()
{
    DescreenParams colour;
    colour.screen = 2;
    colour.strength = 100;
    colour.luminance = 0;
    // Values pass through 8 bits, so no setting copies exactly.
    return {
        {"descreen luminance", Block<CDescreen>(DescreenParams{}), nullptr},
        {"descreen colour, big screen", Block<CDescreen>(colour), nullptr},
        {"anti-shake, known kernel", [] { return std::unique_ptr<CAlgorithm>(std::make_unique<AntiShakeWithKernel>()); },
         nullptr},
    };
}

const MaskBuffer8& DiscShape()
{
    static MaskBuffer8* m = [] {
        auto* d = new MaskBuffer8;
        d->Create(128, 128);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) d->Row(y)[x] = (x - 64) * (x - 64) + (y - 64) * (y - 64) < 60 * 60 ? 255 : 0;
        return d;
    }();
    return *m;
}

Factory LensBlur(double radius, int32_t highlight)
{
    return [radius, highlight] {
        auto l = std::make_unique<CLensBlur>();
        l->params.aperture = &DiscShape();
        l->params.radius = radius;
        l->params.highlight = highlight;
        return std::unique_ptr<CAlgorithm>(std::move(l));
    };
}

Factory Starlight(int32_t amount)
{
    return [amount] {
        auto s = std::make_unique<CStarlight>();
        s->params.shape = &DiscShape();
        s->params.amount = amount;
        s->params.radius = 6;
        s->SetRandomSeed(3);
        return std::unique_ptr<CAlgorithm>(std::move(s));
    };
}

std::vector<PropertyRow> GlowPropertyRows()
{
    return {
        {"diffuse blend", Block<CDiffuseFilter>(DiffuseParams{32, 0, 2.5, 40, 10, 10}),
         Block<CDiffuseFilter>(DiffuseParams{32, 0, 2.5, 0, 10, 10})},
        {"diffuse highlight", Block<CDiffuseFilter>(DiffuseParams{32, 1, 3.0, 60, 20, 0}),
         Block<CDiffuseFilter>(DiffuseParams{32, 1, 3.0, 0, 20, 0})},
        // Alpha is blurred with the colours.
        {"lens blur", LensBlur(5.0, 30), LensBlur(0.5, 30), false},
        {"starlight", Starlight(10), Starlight(0)},
    };
}

// --- edge-directed enlargement and deconvolution ---
Factory X3Enlarge(int32_t grain, int32_t deconvolution)
{
    return [grain, deconvolution] {
        auto x = std::make_unique<CX3Enlarge>();
        x->params.grain = grain;
        x->params.deconvolution = deconvolution;
        x->SetRandomSeed(5);
        return std::unique_ptr<CAlgorithm>(std::move(x));
    };
}

Factory Deconvolution(int32_t banding)
{
    return [banding] {
        auto d = std::make_unique<CIterAntiBlur>();
        d->params.kernel = {0, 1, 2, 1, 0, 1, 4, 6, 4, 1, 2, 6, 9, 6, 2, 1, 4, 6, 4, 1, 0, 1, 2, 1, 0};
        d->params.width = d->params.height = 5;
        d->params.anchorX = d->params.anchorY = 2;
        d->params.divisor = 65;
        d->params.iterations = 3;
        d->params.mode = 2;
        d->params.banding = banding;
        return std::unique_ptr<CAlgorithm>(std::move(d));
    };
}

std::vector<PropertyRow> EnlargePropertyRows()
{
    // Enlargements make a new image and fill alpha bilinearly; grain makes
    // a flat image grainy.  The 2x enlargement runs every finishing step of
    // the 3x enlarger in its bands.
    return {
        {"3x enlargement", X3Enlarge(0, 0), nullptr, false},
        {"size double (2x)", ImageSize(0, 0, RESIZE_DOUBLE), nullptr, false, false},
        {"size best, enlarging", ImageSize(1300, 1000, RESIZE_BEST), nullptr, false},
        {"deconvolution, one band", Deconvolution(0), nullptr},
        {"deconvolution, bands", Deconvolution(1), nullptr},
    };
}

// A shape transform into a fixed 60 x 50 trapezoid (another size than any
// source here).
Factory ShapeTransform()
{
    ShapeTransformParams p;
    p.corners = {12, 2, 50, 0, 0, 49, 59, 45};
    p.outputWidth = 60;
    p.outputHeight = 50;
    return Block<CShapeTransform>(p);
}

// A mesh warp of 8-pixel cells over the top left 40 x 32 pixels; only
// interior points move, so nothing points outside.
Factory Mesh(bool moved)
{
    return [moved] {
        auto m = std::make_unique<CMeshTransform>();
        std::vector<CMeshTransform::Displacement> grid(30);
        if (moved) {
            grid[1 * 6 + 2] = {2.5, -1.25};
            grid[2 * 6 + 3] = {-3, 2};
            grid[3 * 6 + 1] = {0.4, 1.7};
        }
        m->SetGrid(std::move(grid), 8, 6, 5);
        return std::unique_ptr<CAlgorithm>(std::move(m));
    };
}

// Noise reduction, inpainting and red eye.  The masked ones take a mask
// of whatever image they get: a hole (or a painted area) in the middle.
template <class A> class MiddleArea : public A {
public:
    MiddleArea(int32_t divisor, uint8_t value, int32_t patchSize) : divisor_(divisor), value_(value), patch_(patchSize) {}
    int Run() override
    {
        const PixelBuffer16* s = this->Source() ? this->Source() : this->Destination();
        if (!s || !mask_.Create(s->width, s->height)) return 0;
        std::memset(mask_.pixels, 0, mask_.size);
        const int32_t w = std::max(6, s->width / divisor_), h = std::max(6, s->height / divisor_);
        for (int32_t y = (s->height - h) / 2; y < (s->height + h) / 2; ++y)
            std::memset(mask_.Row(y) + (s->width - w) / 2, value_, static_cast<size_t>(w));
        if constexpr (std::is_same_v<A, CImageInpainting>) this->params.patchSize = patch_;
        this->params.mask = &mask_;
        return A::Run();
    }

private:
    int32_t divisor_;
    uint8_t value_;
    int32_t patch_;
    MaskBuffer8 mask_;
};

template <class A> Factory Middle(int32_t divisor, uint8_t value, int32_t patchSize = 0)
{
    return [divisor, value, patchSize] {
        return std::unique_ptr<CAlgorithm>(std::make_unique<MiddleArea<A>>(divisor, value, patchSize));
    };
}

std::vector<PropertyRow> NoiseRepairPropertyRows()
{
    // Images below 256 pixels both ways are copied, which the neutral and
    // flat rows see; the help-thread and cancel rows run on a banded size.
    // Luma and chroma round trips round: nothing is neutral.
    return {
        {"noise reduction normal, chroma", Block<CNoiseReduction>(NoiseReductionParams{20, 50, 1, 0, 1}), nullptr},
        {"noise reduction smooth, chroma", Block<CNoiseReduction>(NoiseReductionParams{20, 30, 1, 0, 2}), nullptr},
        {"noise reduction chroma only", Block<CNoiseReduction>(NoiseReductionParams{20, 40, 1, 1, 1}), nullptr},
        // An empty mask fills nothing.
        {"inpainting", Middle<CImageInpainting>(16, 255, 8), Middle<CImageInpainting>(16, 0, 8)},
        {"inpainting, large tiles", Middle<CImageInpainting>(12, 255, 14), nullptr},
        {"red eye", Middle<CRedEye>(4, 255), nullptr},
    };
}

// The matting optimiser on the source's alpha, as the chroma key runs it:
// alpha bytes below 16 or above 240 are fixed; a byte the sweeps moved
// becomes the pixel's alpha (byte x 257).
class MattingOnAlpha : public CAlgorithm {
public:
    explicit MattingOnAlpha(int32_t sweeps) : sweeps_(sweeps) {}
    int Run() override
    {
        const PixelBuffer16* s = Source();
        PixelBuffer16* d = Destination();
        if (!s || !d || !d->CopyFrom(*s)) return 0;
        MaskBuffer8 alpha, fixed;
        if (!alpha.Create(s->width, s->height) || !fixed.Create(s->width, s->height)) return 0;
        for (size_t i = 0; i < s->count; ++i) {
            alpha.pixels[i] = static_cast<uint8_t>(s->pixels[4 * i + 3] >> 8);
            fixed.pixels[i] = alpha.pixels[i] < 16 || alpha.pixels[i] > 240 ? 255 : 0;
        }
        CLaplasianMattingOptimize m;
        m.SetParent(this, 0, 100);
        m.params.image = s;
        m.params.alpha = &alpha;
        m.params.fixed = &fixed;
        m.params.sweeps = sweeps_;
        if (!m.Run()) {
            d->CopyFrom(*s);
            return 0;
        }
        for (size_t i = 0; i < s->count; ++i)
            if (alpha.pixels[i] != s->pixels[4 * i + 3] >> 8) d->pixels[4 * i + 3] = static_cast<uint16_t>(alpha.pixels[i] * 257);
        return 1;
    }

private:
    int32_t sweeps_;
};

// Three exposures made of the source, slot 2 moved by a pixel and a half
// to the right and three quarters up; the source is the guide.
class HDRFromSource : public CHDRMerge {
public:
    int Run() override
    {
        for (int j = 0; j < 3; ++j) SetSlotImage(j, Source());
        SetGuide(Source());
        params.contrast = 4000;
        params.offsetA = 70;
        params.offsetB = 90;
        params.guideSigma = 3;
        params.transforms[2].t[2] = 1.5;
        params.transforms[2].t[5] = -0.75;
        return CHDRMerge::Run();
    }
};

Factory Matting(int32_t sweeps)
{
    return [sweeps] { return std::unique_ptr<CAlgorithm>(std::make_unique<MattingOnAlpha>(sweeps)); };
}

std::vector<PropertyRow> MergeKeyPropertyRows()
{
    ChromakeyParams green;
    green.samples[0] = {9000, 40000, 8000, 0};
    green.samples[1] = {12000, 36000, 15000, 0};
    green.sampleCount = 2;
    green.toleranceBelow = 6000;
    green.toleranceAbove = 9000;
    green.lightnessWeight = 30;
    green.neutralise = 60;
    ChromakeyParams feathered = green;
    feathered.edgeRadius = 4;
    feathered.featherSigma = 2;
    ChromakeyParams grey;
    grey.samples[0] = {30000, 30000, 30000, 0};
    grey.sampleCount = 1;
    return {
        // The key writes alpha; a flat image keys to one value everywhere.
        {"chroma key", Block<CChromakey>(green), nullptr, false},
        {"chroma key, feathered", Block<CChromakey>(feathered), nullptr, false},
        {"chroma key, grey backdrop", Block<CChromakey>(grey), nullptr, false},
        {"matting", Matting(5), Matting(0), false},
        {"hdr merge", std::function([] { return std::unique_ptr<CAlgorithm>(std::make_unique<HDRFromSource>()); }),
         nullptr},
    };
}

// Shadows and highlights, and haze removal.  The haze map's softening
// and the stretch through sRGB round: haze removal has no neutral setting.
std::vector<PropertyRow> ShadowsHazePropertyRows()
{
    return {
        {"shadows and highlights, curve", Block<CEnhanceDynamic>(EnhanceDynamicParams{16, 0, 60, 30}),
         Block<CEnhanceDynamic>(EnhanceDynamicParams{16, 0, 0, 0})},
        {"shadows and highlights, local", Block<CEnhanceDynamic>(EnhanceDynamicParams{16, 1, 60, 30}),
         Block<CEnhanceDynamic>(EnhanceDynamicParams{16, 1, 0, 0})},
        {"shadows and highlights, unknown method", Block<CEnhanceDynamic>(EnhanceDynamicParams{16, 2, 60, 30}),
         Block<CEnhanceDynamic>(EnhanceDynamicParams{16, 2, 60, 30}), true, true, false},
        {"haze removal", Block<CDefog>(DefogParams{12, 40, 70}), nullptr},
        {"haze removal, small window", Block<CDefog>(DefogParams{12, 6, 100}), nullptr},
    };
}

// Skin smoothing, the graduated filter and purple fringe removal.
std::vector<PropertyRow> SkinFringePropertyRows()
{
    const auto skin = [](int32_t radius, int32_t strength, int32_t brightness, int32_t whiten, int32_t nr, int32_t texture) {
        SkinCleanParams p;
        p.radius = radius;
        p.strength = strength;
        p.brightness = brightness;
        p.whiten = whiten;
        p.useNoiseReduction = nr;
        p.texture = texture;
        p.skinColour = {17200, 27000, 48800, 0};
        return p;
    };
    const auto gradient = [](int32_t exposureMode, double v, int32_t mix, int32_t angle, int32_t s, int32_t e) {
        GradientParams p;
        p.exposureMode = exposureMode;
        p.exposure = v;
        p.startColour = {30000, 12000, 6000, 0};
        p.endColour = {5000, 22000, 40000, 0};
        p.mix = mix;
        p.angle = angle;
        p.transitionStart = s;
        p.transitionEnd = e;
        return p;
    };
    PurpleFringeParams fringe;
    fringe.fringeColour = {40000, 6000, 38000, 0};
    PurpleFringeParams lens;
    lens.lensMode = 1;
    lens.redScale = 80;
    lens.blueScale = -60;
    return {
        // Without settings that change the skin, the working image is the source.
        {"skin smoothing gaussian", Block<CSkinClean>(skin(3, 70, 4, 200, 0, 0)), Block<CSkinClean>(skin(3, 0, 0, 0, 0, 0))},
        {"skin smoothing noise reduction, grain", Block<CSkinClean>(skin(2, 90, 0, -100, 1, 1)), nullptr},
        // The ramp makes a flat image a graduated one; mix 0 is the source.
        {"graduated exposure", Block<CGradientFilter>(gradient(1, 0.6, 70, 30, 10, 90)),
         Block<CGradientFilter>(gradient(1, 0.6, 0, 30, 10, 90)), true, false},
        {"graduated colours", Block<CGradientFilter>(gradient(0, 0, 100, 90, 40, 60)), nullptr, true, false},
        {"purple fringe", Block<CPurpleFringe>(fringe), nullptr},
        {"purple fringe lens", Block<CPurpleFringe>(lens), nullptr},
    };
}

std::vector<PropertyRow> PropertyRows()
{
    const ToneTableBlock& id3 = Keep(Identity(3));
    const ToneTableBlock& gain3 = Keep(Gain(3));
    const ToneTableBlock& hsb = Keep(HSBTables(36000, 40000, 30000));
    std::vector<PropertyRow> rows = {
        // The blur spreads alpha like the colours and leaves a flat image flat.
        {"blur sigma 1.7", Blur(1.7), Blur(0.0), false},
        {"blur sigma 6 (reduced by 3)", Blur(6.0), Blur(0.05), false},
        {"curve all channels", Curve(0, gain3), Curve(0, id3)},
        {"curve red green blue", Curve(2, gain3), Curve(2, id3)},
        {"curve luma", Curve(4, gain3), nullptr},
        // Neutral hue curves still convert to HSL and back, which rounds.
        {"hsb curve", HSBCurve(hsb), nullptr},
        {"auto level display", Function([](const PixelBuffer16* s, PixelBuffer16* d) { return AutoLevelGamma(2.0, s, d); }), nullptr},
        {"auto level linear", Function([](const PixelBuffer16* s, PixelBuffer16* d) { return AutoLevelLinear(2.0, s, d); }), nullptr},
        {"auto contrast display", Function([](const PixelBuffer16* s, PixelBuffer16* d) { return AutoContrastGamma(s, d, 2); }), nullptr},
        {"auto contrast linear", Function([](const PixelBuffer16* s, PixelBuffer16* d) { return AutoContrastLinear(s, d, 2); }), nullptr},
        // Resizes make a new image and resample alpha like the colours; the
        // neutral block asks for the source's own size (67 x 45).
        {"size nearest", ImageSize(700, 1300, RESIZE_NEAREST), ImageSize(67, 45, RESIZE_NEAREST), false},
        {"size bilinear enlarging", ImageSize(1500, 1000, RESIZE_BILINEAR), nullptr, false},
        {"size bilinear (smooth) reducing", ImageSize(600, 900, RESIZE_BILINEAR), nullptr, false},
        {"size BC-spline", ImageSize(333, 1200, RESIZE_BCSPLINE), nullptr, false},
        {"size best, filtered", ImageSize(800, 700, RESIZE_BEST, 40), ImageSize(67, 45, RESIZE_BEST), false},
        {"size best, area average", ImageSize(300, 200, RESIZE_BEST, 100), nullptr, false},
        // Turns and lens corrections sample alpha with the colours and leave
        // transparent corners on a flat image.
        {"free rotation", Block<CRotate>(RotateParams{24, 0.3, 0}), Block<CRotate>(RotateParams{24, 0.0, 1}), false, false},
        {"free rotation, cropped", Block<CRotate>(RotateParams{24, -0.05, 1}), nullptr, false, false},
        {"barrel", Block<CBarrelDistort>(BarrelParams{24, 0.2, 0}), Block<CBarrelDistort>(BarrelParams{24, 0.0, 1}), false, false},
        {"barrel, cropped", Block<CBarrelDistort>(BarrelParams{24, -0.3, 1}), nullptr, false, false},
        {"shape transform", ShapeTransform(), nullptr, false, false},
        // Warps sample alpha with the colours.
        {"mesh warp", Mesh(true), Mesh(false), false},
        // Seam removal averages alpha with the colours; the neutral target
        // is the source's own size (67 x 45).
        {"content-aware width", Block<CContentAwareScale>(ContentScaleParams{24, 40, 2000}),
         Block<CContentAwareScale>(ContentScaleParams{24, 67, 45}), false},
    };
    for (PropertyRow& r : ToneColorPropertyRows()) rows.push_back(std::move(r));
    for (PropertyRow& r : SharpenEdgePropertyRows()) rows.push_back(std::move(r));
    for (PropertyRow& r : FrequencyPropertyRows()) rows.push_back(std::move(r));
    for (PropertyRow& r : GlowPropertyRows()) rows.push_back(std::move(r));
    for (PropertyRow& r : NoiseRepairPropertyRows()) rows.push_back(std::move(r));
    for (PropertyRow& r : MergeKeyPropertyRows()) rows.push_back(std::move(r));
    for (PropertyRow& r : EnlargePropertyRows()) rows.push_back(std::move(r));
    for (PropertyRow& r : ShadowsHazePropertyRows()) rows.push_back(std::move(r));
    for (PropertyRow& r : SkinFringePropertyRows()) rows.push_back(std::move(r));
    return rows;
}

// Runs an algorithm directly on the calling thread.
int RunDirect(CAlgorithm& alg, PixelBuffer16& src, PixelBuffer16& dst)
{
    alg.SetImages(&src, &dst, alg.Parameters());
    return alg.Run();
}

// Runs it on the algorithm thread; returns the posted result.
intptr_t RunOnThread(CAlgorithm& alg, PixelBuffer16& src, PixelBuffer16& dst)
{
    RecordingListener listener;
    ScopedListener scoped(&listener);
    EXPECT_EQ(StartAlgorithm(&alg, &src, &dst, alg.Parameters(), 9), 1);
    GetAlgorithmThread().WaitWhileBusy();
    for (const auto& m : listener.Messages())
        if (m.wParam == 1009) return m.lParam;
    return -1;
}

// Large enough for automatic bands (900,000 pixels) and many chunks.
constexpr int kBigW = 1024;
constexpr int kBigH = 900;

std::atomic<int> g_chunks{0};
void CancelAtFirstChunk(CAlgorithm*, int32_t, int32_t)
{
    if (g_chunks.fetch_add(1) == 0) GetAlgorithmThread().Cancel();
}

bool RowEquals(const PixelBuffer16& a, const PixelBuffer16& b, int32_t y)
{
    return std::memcmp(a.Row(y), b.Row(y), static_cast<size_t>(a.width) * PixelBuffer16::kBytesPerPixel) == 0;
}

// The random picture both banded tests run every row on.
const PixelBuffer16& BigSource()
{
    static const PixelBuffer16* src = [] {
        auto* s = new PixelBuffer16;
        FillRandom(*s, kBigW, kBigH, 3);
        return s;
    }();
    return *src;
}

// A whole run's result with one help thread, kept as its size and a hash of
// each row: the help-thread test makes it, the cancel test compares the
// rows of a cancelled run with it instead of making it again.
struct WholeRun {
    int32_t width = 0, height = 0;
    std::vector<size_t> rows;
};

size_t RowHash(const PixelBuffer16& img, int32_t y)
{
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(img.Row(y)),
                                                          static_cast<size_t>(img.width) * PixelBuffer16::kBytesPerPixel));
}

WholeRun Summary(const PixelBuffer16& img)
{
    WholeRun w{img.width, img.height, {}};
    for (int32_t y = 0; y < img.height; ++y) w.rows.push_back(RowHash(img, y));
    return w;
}

std::map<std::string, WholeRun>& WholeRuns()
{
    static std::map<std::string, WholeRun> runs;
    return runs;
}

}  // namespace

TEST(AlgorithmProperties, NeutralSettingsCopyExactly)
{
    PixelBuffer16 src;
    FillRandom(src, 67, 45, 1);
    for (const PropertyRow& row : PropertyRows()) {
        if (!row.neutral) continue;
        SCOPED_TRACE(row.name);
        PixelBuffer16 dst;
        auto alg = row.neutral();
        ASSERT_EQ(RunDirect(*alg, src, dst), 1);
        EXPECT_TRUE(Same(dst, src));
    }
}

TEST(AlgorithmProperties, AFlatImageStaysFlatAndAlphaIsKept)
{
    PixelBuffer16 flat, noisy;
    ASSERT_TRUE(flat.Create(53, 41));
    for (size_t i = 0; i < flat.count; ++i) {
        uint16_t* p = flat.pixels + i * 4;
        p[0] = 21000;
        p[1] = 34000;
        p[2] = 12000;
        p[3] = 50000;
    }
    FillRandom(noisy, 53, 41, 2);
    for (const PropertyRow& row : PropertyRows()) {
        SCOPED_TRACE(row.name);
        PixelBuffer16 out;
        auto alg = row.working();
        ASSERT_EQ(RunDirect(*alg, flat, out), 1);
        if (row.flatStaysFlat) {
            for (size_t i = 1; i < out.count; ++i)
                ASSERT_EQ(std::memcmp(out.pixels + i * 4, out.pixels, 8), 0) << "pixel " << i;
        }
        if (row.keepsAlpha) {
            PixelBuffer16 noisyOut;
            auto again = row.working();
            ASSERT_EQ(RunDirect(*again, noisy, noisyOut), 1);
            ASSERT_EQ(noisyOut.count, noisy.count);
            for (size_t i = 0; i < noisy.count; ++i) ASSERT_EQ(noisyOut.pixels[i * 4 + 3], noisy.pixels[i * 4 + 3]) << i;
        }
    }
}

TEST(AlgorithmProperties, OneAndEightHelpThreadsGiveTheSameResult)
{
    PixelBuffer16 src;
    ASSERT_TRUE(src.CopyFrom(BigSource()));
    for (const PropertyRow& row : PropertyRows()) {
        SCOPED_TRACE(row.name);
        PixelBuffer16 one, eight;
        {
            ScopedAlgorithmThread thread(1);
            auto alg = row.working();
            ASSERT_EQ(RunOnThread(*alg, src, one), 1);
        }
        ASSERT_TRUE(Same(src, BigSource())) << "the source is not written";
        WholeRuns()[row.name] = Summary(one);
        {
            ScopedAlgorithmThread thread(8);
            auto alg = row.working();
            ASSERT_EQ(RunOnThread(*alg, src, eight), 1);
        }
        EXPECT_TRUE(Same(one, eight));
    }
}

TEST(AlgorithmProperties, ACancelPartWayGivesZeroAndNoUnwrittenRow)
{
    PixelBuffer16 src;
    ASSERT_TRUE(src.CopyFrom(BigSource()));
    // One help thread: the algorithm thread and it hold at most two chunks
    // (one band) when the cancel comes, so work is always left to skip.
    ScopedAlgorithmThread thread(1);
    for (const PropertyRow& row : PropertyRows()) {
        if (!row.cancellable) continue;
        SCOPED_TRACE(row.name);
        // The whole run, as the help-thread test left it (run here when
        // that test did not run first).
        if (!WholeRuns().count(row.name)) {
            PixelBuffer16 full;
            auto whole = row.working();
            ASSERT_EQ(RunOnThread(*whole, src, full), 1);
            WholeRuns()[row.name] = Summary(full);
        }
        const WholeRun& full = WholeRuns().at(row.name);

        PixelBuffer16 dst;
        ASSERT_TRUE(dst.Create(kBigW, kBigH));
        for (size_t i = 0; i < dst.count * 4; ++i) dst.pixels[i] = 0xBEEF;
        g_chunks = 0;
        SetChunkObserver(CancelAtFirstChunk);
        auto alg = row.working();
        const intptr_t result = RunOnThread(*alg, src, dst);
        SetChunkObserver(nullptr);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(alg->WasCancelled(), 1);
        if (full.width != src.width || full.height != src.height) {
            // A result of another size: a cancelled run leaves the
            // destination as it was.
            ASSERT_EQ(dst.width, kBigW);
            for (size_t i = 0; i < dst.count * 4; ++i) ASSERT_EQ(dst.pixels[i], 0xBEEF) << i;
            continue;
        }
        if (dst.width != src.width || dst.height != src.height) continue;  // not handed on
        for (int32_t y = 0; y < kBigH; ++y)
            ASSERT_TRUE(RowEquals(dst, src, y) || RowHash(dst, y) == full.rows[size_t(y)]) << "row " << y;
    }
}
