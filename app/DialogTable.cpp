#include "app/DialogTable.h"

#include <algorithm>
#include <array>

#include "app/HdrMergeHandOffAdapter.h"
#include "app/StereoMergeHandOffAdapter.h"

#include "dialogs/base/CFilterDialog.h"
#include "dialogs/colour/CColorAdjDlg.h"
#include "dialogs/colour/CColorEnhanceDlg.h"
#include "dialogs/colour/CColorMixerDlg.h"
#include "dialogs/colour/CColorPickerDlg.h"
#include "dialogs/colour/CHSBCurveDlg.h"
#include "dialogs/colour/CSelColorDlg.h"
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
#include "editor/page/EditorDialogs.h"
#include "output/batch/BatchLaunch.h"
#include "output/batch/CAskImageSizeTypeDlg.h"
#include "output/batch/CMakeBatchDlg.h"
#include "output/batch/CRenameDlg.h"
#include "output/print/CBatchPrintDlg.h"
#include "output/print/CSinglePrintDlg.h"
#include "output/save/CSaveDlg.h"
#include "output/wizard/CWizardDlg.h"
#include "shell/album/AlbumDialogsHooks.h"
#include "shell/album/CExifDlg.h"
#include "shell/album/MergeDialogsHooks.h"
#include "shell/catalog/CAddCatalogDlg.h"
#include "shell/album/CSearchScopeDlg.h"
#include "shell/catalog/SearchDialogsHooks.h"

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
    DialogTableRow{CMD_CANVAS_SIZE, [](const DialogLaunch& l) { return RunCanvasSizeDialog(l.document, l.work); }},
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

// A row that sets `registry().hook` to the opener that follows.
#define BV_DIALOG_HOOK(kind, registry, hook, ...)                                          \
    DialogHookRow                                                                          \
    {                                                                                      \
        DialogRegistry::kind, #hook, [] { registry().hook = __VA_ARGS__; },                \
            [] { return static_cast<bool>(registry().hook); }                              \
    }

const DialogHookRow kHookRows[] = {
    // The album's photo information dialog serves the editor's info button;
    // the editor reads the file's metadata again afterwards.
    BV_DIALOG_HOOK(Editor, EditorDialogs, photoInformation,
                   [](PhotoMetadata&, std::u16string_view path) { return RunPhotoInformationDialog(nullptr, path); }),
    // The save dialog behind the view's save button, File > Save and the
    // close question's Yes; the layer panel's save of one layer.
    BV_DIALOG_HOOK(Editor, EditorDialogs, save,
                   [](const SaveDialogRequest& request) {
                       return RunSaveDialog(request.document, request.metadata, request.pathFromProject);
                   }),
    BV_DIALOG_HOOK(Editor, EditorDialogs, saveLayer,
                   [](const PixelBuffer16& image, std::u16string_view name) { return SaveLayerImage(image, name); }),
    // The colour picker of the paint and text tools and of the view's
    // delete-selection on a background layer.
    BV_DIALOG_HOOK(Editor, EditorDialogs, colorPicker, [](std::array<uint16_t, 4>& colour) { colour = PickColor(colour); }),
    // The colour range selection behind the tool palette's colour-range
    // button.
    BV_DIALOG_HOOK(Editor, EditorDialogs, colorRange,
                   [](CBVDoc& document, SelectionWork* work) { return RunColorRangeDialog(document, work); }),
    // The single print behind the view's print button and File > Print.
    BV_DIALOG_HOOK(Editor, EditorDialogs, print,
                   [](const PixelBuffer16& image, const PixelBuffer8& picture) {
                       return RunSinglePrintDialog(image, picture);
                   }),
    // The editing wizard behind the view's wizard button, the wizard menu
    // command and the opening of a photo.
    BV_DIALOG_HOOK(Editor, EditorDialogs, wizard,
                   [](int* choice, const std::function<bool(int)>& offered) { return RunWizardDialog(choice, offered); }),
    // The batch from the history pane's batch button and Edit > apply on
    // others: the resize question, the step list, then the batch dialog on
    // the current photo.
    BV_DIALOG_HOOK(Editor, EditorDialogs, askImageSizeType, [](HistoryStep& step) { return AskImageSizeType(step); }),
    BV_DIALOG_HOOK(Editor, EditorDialogs, makeBatch,
                   [](std::vector<HistoryStep>& steps) { return RunMakeBatchDialog(steps); }),
    BV_DIALOG_HOOK(Editor, EditorDialogs, historyBatch,
                   [](const HistoryBatchRequest& request) {
                       if (!request.steps) return -1;
                       return RunHistoryBatch(*request.steps, request.outputFolder, request.photoName,
                                              request.photoPath, request.image, request.metadata);
                   }),
    // The filter dialogs' blend dialog lists the editor's blend-mode menu.
    BV_DIALOG_HOOK(FilterDialogs, GetFilterDialogHooks, fillEditorMenu,
                   [](CSMenu& menu, int number) {
                       if (const auto& catalogue = EditorDialogs().menuCatalogue)
                           catalogue(nullptr, nullptr, menu, number);
                   }),
    // The album's search side: the add-catalogue and scan-scope dialogs (an
    // edition without the search tab never asks).
    BV_DIALOG_HOOK(Search, SearchDialogs, addCatalog, RunAddCatalogDialog),
    BV_DIALOG_HOOK(Search, SearchDialogs, searchScope, RunSearchScopeDialog),
    // The album's 3D picture from a pair of photos and HDR merge of two or
    // three exposures.
    BV_DIALOG_HOOK(Merge, MergeDialogs, stereo, MakeStereoMergeDialog),
    BV_DIALOG_HOOK(Merge, MergeDialogs, hdr, MakeHdrMergeDialog),
    // The album's batch command opens the batch from output/, its rename
    // command with photos selected the rename dialog, and its batch print
    // prints the selected photos.
    BV_DIALOG_HOOK(Album, AlbumDialogs, batch, RunBatchDialog),
    BV_DIALOG_HOOK(Album, AlbumDialogs, rename, RunRenameDialog),
    BV_DIALOG_HOOK(Album, AlbumDialogs, batchPrint, RunBatchPrintDialog),
};

#undef BV_DIALOG_HOOK

}  // namespace

std::span<const DialogTableRow> DialogTable() { return kRows; }
std::span<const int> DialogsToCome() { return kToCome; }
std::span<const DialogHookRow> DialogHookTable() { return kHookRows; }

void InstallDialogHooks(std::initializer_list<DialogRegistry> registries)
{
    for (const DialogHookRow& row : kHookRows)
        if (std::find(registries.begin(), registries.end(), row.registry) != registries.end()) row.install();
    if (std::find(registries.begin(), registries.end(), DialogRegistry::Editor) == registries.end()) return;
    auto& launchers = EditorDialogs().launchers;
    for (const DialogTableRow& row : kRows) launchers[row.command] = row.open;
}
