#include "app/DialogTable.h"

#include <array>

#include "dialogs/colour/CColorAdjDlg.h"
#include "dialogs/colour/CColorEnhanceDlg.h"
#include "dialogs/colour/CColorMixerDlg.h"
#include "dialogs/colour/CHSBCurveDlg.h"
#include "dialogs/colour/CSpotMeteringDlg.h"
#include "dialogs/colour/CToneMakerDlg.h"
#include "dialogs/colour/CWBDlg.h"
#include "dialogs/enhance/CDeblurDlg.h"
#include "dialogs/enhance/CGradientDlg.h"
#include "dialogs/enhance/CInstantFilterDlg.h"
#include "dialogs/enhance/CLensBlurDlg.h"
#include "dialogs/enhance/CSharpenDlg.h"
#include "dialogs/enhance/CSliderFilterDlg.h"
#include "dialogs/enhance/CStarlightDlg.h"
#include "dialogs/exposure/CBrightnessContrastDlg.h"
#include "dialogs/exposure/CCurveDlg.h"
#include "dialogs/exposure/CFilmFilter.h"
#include "dialogs/exposure/CThresholdDlg.h"
#include "dialogs/exposure/CVisualDlg.h"
#include "dialogs/transform/CCavasSizeDlg.h"
#include "dialogs/transform/CContentResizeDlg.h"
#include "dialogs/transform/CFreeRotateDlg.h"
#include "dialogs/transform/CImageSizeDlg.h"
#include "editor/page/EditorCommands.h"

namespace {

constexpr std::array kRows = {
    DialogTableRow{CMD_BRIGHTNESS_CONTRAST, [](const DialogLaunch&) { return RunBrightnessContrastDialog(); }},
    DialogTableRow{CMD_THRESHOLD, [](const DialogLaunch&) { return RunThresholdDialog(); }},
    // The film look also opens by itself after a camera RAW photo
    // (CSEditPage::RunFilmDialog).
    DialogTableRow{CMD_FILM, [](const DialogLaunch&) { return RunFilmFilterDialog(); }},
    // The variations: the launcher's value is the lattice shown first.
    DialogTableRow{CMD_EXPOSURE_VARIATIONS, [](const DialogLaunch& l) { return RunVisualDialog(l.value); }},
    DialogTableRow{CMD_COLOR_VARIATIONS, [](const DialogLaunch& l) { return RunVisualDialog(l.value); }},
    DialogTableRow{CMD_TONE_MAKER, [](const DialogLaunch&) { return RunToneMakerDialog(); }},
    DialogTableRow{CMD_SPOT_METERING, [](const DialogLaunch&) { return RunSpotMeteringDialog(); }},
    DialogTableRow{CMD_WHITE_BALANCE, [](const DialogLaunch&) { return RunWhiteBalanceDialog(); }},
    DialogTableRow{CMD_COLOR_MIXER, [](const DialogLaunch&) { return RunColorMixerDialog(); }},
    DialogTableRow{CMD_COLOR_ADJUST, [](const DialogLaunch&) { return RunColorAdjustDialog(); }},
    DialogTableRow{CMD_COLOR_ENHANCE, [](const DialogLaunch&) { return RunColorEnhanceDialog(); }},
    DialogTableRow{CMD_IMAGE_SIZE, [](const DialogLaunch&) { return RunImageSizeDialog(); }},
    DialogTableRow{CMD_CONTENT_RESIZE, [](const DialogLaunch&) { return RunContentResizeDialog(); }},
    DialogTableRow{CMD_ROTATE_FREE, [](const DialogLaunch&) { return RunFreeRotateDialog(); }},
    DialogTableRow{CMD_BARREL, [](const DialogLaunch&) { return RunBarrelDistortDialog(); }},
    DialogTableRow{CMD_CANVAS_SIZE, [](const DialogLaunch& l) { return RunCanvasSizeDialog(l.document); }},
    DialogTableRow{CMD_ADVANCED_BLUR, [](const DialogLaunch&) { return RunSliderFilterDialog(SliderFilterKind::kBlur); }},
    DialogTableRow{CMD_DIFFUSE, [](const DialogLaunch&) { return RunSliderFilterDialog(SliderFilterKind::kDiffuse); }},
    DialogTableRow{CMD_NOISE_REDUCTION,
                   [](const DialogLaunch&) { return RunSliderFilterDialog(SliderFilterKind::kNoiseReduction); }},
    DialogTableRow{CMD_DEFOG, [](const DialogLaunch&) { return RunSliderFilterDialog(SliderFilterKind::kDefog); }},
    DialogTableRow{CMD_DYNAMIC_RANGE,
                   [](const DialogLaunch&) { return RunSliderFilterDialog(SliderFilterKind::kEnhanceDynamic); }},
    DialogTableRow{CMD_DESCREEN, [](const DialogLaunch&) { return RunSliderFilterDialog(SliderFilterKind::kDescreen); }},
    DialogTableRow{CMD_PURPLE_FRINGE,
                   [](const DialogLaunch&) { return RunSliderFilterDialog(SliderFilterKind::kPurpleFringe); }},
    DialogTableRow{CMD_SKIN_CLEAN, [](const DialogLaunch&) { return RunSliderFilterDialog(SliderFilterKind::kSkinClean); }},
    DialogTableRow{CMD_ANTI_SHAKE, [](const DialogLaunch&) { return RunSliderFilterDialog(SliderFilterKind::kAntiShake); }},
    DialogTableRow{CMD_CURVES, [](const DialogLaunch&) { return RunCurveDialog(); }},
    DialogTableRow{CMD_HSB_CURVES, [](const DialogLaunch&) { return RunHSBCurveDialog(); }},
    // The editing wizard opens it with value 1: the local-contrast preset.
    DialogTableRow{CMD_SHARPEN_DIALOG, [](const DialogLaunch& l) { return RunSharpenDialog(l.value); }},
    DialogTableRow{CMD_INSTANT_FILTER, [](const DialogLaunch&) { return RunInstantFilterDialog(); }},
    DialogTableRow{CMD_LENS_BLUR, [](const DialogLaunch&) { return RunLensBlurDialog(); }},
    DialogTableRow{CMD_DEBLUR, [](const DialogLaunch&) { return RunDeblurDialog(); }},
    DialogTableRow{CMD_STARLIGHT, [](const DialogLaunch&) { return RunStarlightDialog(); }},
    DialogTableRow{CMD_GRADIENT, [](const DialogLaunch&) { return RunGradientDialog(); }},
};

// Every launcher command has its dialog now.
constexpr std::array<int, 0> kToCome{};

}  // namespace

std::span<const DialogTableRow> DialogTable() { return kRows; }
std::span<const int> DialogsToCome() { return kToCome; }
