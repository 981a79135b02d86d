/*
 * Two constant tables, ordered by command id, turn a posted id into what it runs and, for dialog
 * commands, into the dialog's launcher details. The order is checked while compiling, because both
 * lookups are binary searches that would quietly miss rows in an unordered table. A caller looks
 * up the command row first, and a row whose action is Launcher leads on to the launcher table
 * under the same id. The busy rule is worked out from the command row too, so changing a row's
 * action also changes what happens to that command during a long edit.
 */
#include "editor/page/EditorCommands.h"

#include <algorithm>
#include <array>

#include "editor/tools/base/CTool.h"

namespace {

using A = CommandAction;

// The array's length is deduced from the rows, so adding one needs no count to be changed, but it
// must go in at its place by id. Most rows hold a single id, with first equal to last; the
// selection, language and start rows hold ranges and share one action and argument across them. A
// row with action Launcher also needs a row in kLaunchers. Nothing checks that pairing at compile
// time, and CommandHasItsDialog treats an id with no launcher row as a command that needs no
// dialog.
constexpr std::array kCommands = {
    EditorCommandRow{CMD_CROP_TOOL, CMD_CROP_TOOL, "CMD_CROP_TOOL", A::SelectTool, kToolCrop},
    EditorCommandRow{CMD_ROTATE_RIGHT, CMD_ROTATE_RIGHT, "CMD_ROTATE_RIGHT", A::RotateOrFlip, 0},
    EditorCommandRow{CMD_ROTATE_LEFT, CMD_ROTATE_LEFT, "CMD_ROTATE_LEFT", A::RotateOrFlip, 0},
    EditorCommandRow{CMD_ROTATE_FREE, CMD_ROTATE_FREE, "CMD_ROTATE_FREE", A::Launcher, 0},
    EditorCommandRow{CMD_FLIP_HORIZONTAL, CMD_FLIP_HORIZONTAL, "CMD_FLIP_HORIZONTAL", A::RotateOrFlip, 0},
    EditorCommandRow{CMD_FLIP_VERTICAL, CMD_FLIP_VERTICAL, "CMD_FLIP_VERTICAL", A::RotateOrFlip, 0},
    EditorCommandRow{CMD_BARREL, CMD_BARREL, "CMD_BARREL", A::Launcher, 0},
    EditorCommandRow{CMD_FREE_CROP_TOOL, CMD_FREE_CROP_TOOL, "CMD_FREE_CROP_TOOL", A::SelectTool, kToolFreeCrop},
    EditorCommandRow{CMD_IMAGE_SIZE, CMD_IMAGE_SIZE, "CMD_IMAGE_SIZE", A::Launcher, 0},
    EditorCommandRow{CMD_CANVAS_SIZE, CMD_CANVAS_SIZE, "CMD_CANVAS_SIZE", A::Launcher, 0},
    EditorCommandRow{CMD_CONTENT_RESIZE, CMD_CONTENT_RESIZE, "CMD_CONTENT_RESIZE", A::Launcher, 0},
    EditorCommandRow{CMD_SHAPE_TOOL, CMD_SHAPE_TOOL, "CMD_SHAPE_TOOL", A::SelectTool, kToolShape},
    EditorCommandRow{CMD_EXPOSURE_VARIATIONS, CMD_EXPOSURE_VARIATIONS, "CMD_EXPOSURE_VARIATIONS", A::Launcher, 0},
    EditorCommandRow{CMD_AUTO_LEVEL, CMD_AUTO_LEVEL, "CMD_AUTO_LEVEL", A::AutoLevel, 0},
    EditorCommandRow{CMD_AUTO_CONTRAST, CMD_AUTO_CONTRAST, "CMD_AUTO_CONTRAST", A::AutoLevel, 0},
    EditorCommandRow{CMD_SPOT_METERING, CMD_SPOT_METERING, "CMD_SPOT_METERING", A::Launcher, 0},
    EditorCommandRow{CMD_BRIGHTNESS_CONTRAST, CMD_BRIGHTNESS_CONTRAST, "CMD_BRIGHTNESS_CONTRAST", A::Launcher, 0},
    EditorCommandRow{CMD_CURVES, CMD_CURVES, "CMD_CURVES", A::Launcher, 0},
    EditorCommandRow{CMD_THRESHOLD, CMD_THRESHOLD, "CMD_THRESHOLD", A::Launcher, 0},
    EditorCommandRow{CMD_FILM, CMD_FILM, "CMD_FILM", A::Launcher, 0},
    EditorCommandRow{CMD_DYNAMIC_RANGE, CMD_DYNAMIC_RANGE, "CMD_DYNAMIC_RANGE", A::Launcher, 0},
    EditorCommandRow{CMD_AUTO_LEVEL_LINEAR, CMD_AUTO_LEVEL_LINEAR, "CMD_AUTO_LEVEL_LINEAR", A::AutoLevel, 0},
    EditorCommandRow{CMD_AUTO_CONTRAST_LINEAR, CMD_AUTO_CONTRAST_LINEAR, "CMD_AUTO_CONTRAST_LINEAR", A::AutoLevel, 0},
    EditorCommandRow{CMD_AUTO_WHITE_BALANCE, CMD_AUTO_WHITE_BALANCE, "CMD_AUTO_WHITE_BALANCE", A::Direct,
                     kDirectAutoWhiteBalance},
    EditorCommandRow{CMD_COLOR_VARIATIONS, CMD_COLOR_VARIATIONS, "CMD_COLOR_VARIATIONS", A::Launcher, 0},
    EditorCommandRow{CMD_WHITE_BALANCE, CMD_WHITE_BALANCE, "CMD_WHITE_BALANCE", A::Launcher, 0},
    EditorCommandRow{CMD_HSB_CURVES, CMD_HSB_CURVES, "CMD_HSB_CURVES", A::Launcher, 0},
    EditorCommandRow{CMD_COLOR_ENHANCE, CMD_COLOR_ENHANCE, "CMD_COLOR_ENHANCE", A::Launcher, 0},
    EditorCommandRow{CMD_COLOR_MIXER, CMD_COLOR_MIXER, "CMD_COLOR_MIXER", A::Launcher, 0},
    EditorCommandRow{CMD_TONE_MAKER, CMD_TONE_MAKER, "CMD_TONE_MAKER", A::Launcher, 0},
    EditorCommandRow{CMD_COLOR_ADJUST, CMD_COLOR_ADJUST, "CMD_COLOR_ADJUST", A::Launcher, 0},
    EditorCommandRow{CMD_NOISE_REDUCTION, CMD_NOISE_REDUCTION, "CMD_NOISE_REDUCTION", A::Launcher, 0},
    EditorCommandRow{CMD_SKIN_CLEAN, CMD_SKIN_CLEAN, "CMD_SKIN_CLEAN", A::Launcher, 0},
    EditorCommandRow{CMD_REPAIR_TOOL, CMD_REPAIR_TOOL, "CMD_REPAIR_TOOL", A::SelectTool, kToolRepair},
    EditorCommandRow{CMD_SHARPEN, CMD_SHARPEN, "CMD_SHARPEN", A::Direct, kDirectSharpen},
    EditorCommandRow{CMD_SHARPEN_DIALOG, CMD_SHARPEN_DIALOG, "CMD_SHARPEN_DIALOG", A::Launcher, 0},
    EditorCommandRow{CMD_EDGE_SHRINK, CMD_EDGE_SHRINK, "CMD_EDGE_SHRINK", A::Direct, kDirectShrinkEdges},
    EditorCommandRow{CMD_BLUR, CMD_BLUR, "CMD_BLUR", A::Direct, kDirectBlur},
    EditorCommandRow{CMD_ADVANCED_BLUR, CMD_ADVANCED_BLUR, "CMD_ADVANCED_BLUR", A::Launcher, 0},
    EditorCommandRow{CMD_LENS_BLUR, CMD_LENS_BLUR, "CMD_LENS_BLUR", A::Launcher, 0},
    EditorCommandRow{CMD_DIFFUSE, CMD_DIFFUSE, "CMD_DIFFUSE", A::Launcher, 0},
    EditorCommandRow{CMD_STARLIGHT, CMD_STARLIGHT, "CMD_STARLIGHT", A::Launcher, 0},
    EditorCommandRow{CMD_GRADIENT, CMD_GRADIENT, "CMD_GRADIENT", A::Launcher, 0},
    EditorCommandRow{CMD_INSTANT_FILTER, CMD_INSTANT_FILTER, "CMD_INSTANT_FILTER", A::Launcher, 0},
    EditorCommandRow{CMD_REDEYE_TOOL, CMD_REDEYE_TOOL, "CMD_REDEYE_TOOL", A::SelectTool, kToolRedeye},
    EditorCommandRow{CMD_SMART_ERASE, CMD_SMART_ERASE, "CMD_SMART_ERASE", A::Direct, kDirectSmartErase},
    EditorCommandRow{CMD_DEFOG, CMD_DEFOG, "CMD_DEFOG", A::Launcher, 0},
    EditorCommandRow{CMD_PURPLE_FRINGE, CMD_PURPLE_FRINGE, "CMD_PURPLE_FRINGE", A::Launcher, 0},
    EditorCommandRow{CMD_DESCREEN, CMD_DESCREEN, "CMD_DESCREEN", A::Launcher, 0},
    EditorCommandRow{CMD_SHARPEN_TEXTURE, CMD_SHARPEN_TEXTURE, "CMD_SHARPEN_TEXTURE", A::Direct,
                     kDirectSharpenTexture},
    EditorCommandRow{CMD_ANTI_SHAKE, CMD_ANTI_SHAKE, "CMD_ANTI_SHAKE", A::Launcher, 0},
    EditorCommandRow{CMD_DEBLUR, CMD_DEBLUR, "CMD_DEBLUR", A::Launcher, 0},
    EditorCommandRow{16001, 16998, "selection", A::ToView, 0},
    EditorCommandRow{CMD_WIZARD, CMD_WIZARD, "CMD_WIZARD", A::ViewAction, 13},
    EditorCommandRow{CMD_PHOTO_INFO, CMD_PHOTO_INFO, "CMD_PHOTO_INFO", A::ViewAction, 12},
    EditorCommandRow{CMD_SAVE, CMD_SAVE, "CMD_SAVE", A::ViewAction, 11},
    EditorCommandRow{CMD_PRINT, CMD_PRINT, "CMD_PRINT", A::ViewAction, 22},
    EditorCommandRow{CMD_CLOSE_PAGE, CMD_CLOSE_PAGE, "CMD_CLOSE_PAGE", A::ClosePage, 0},
    EditorCommandRow{CMD_EDITOR_ABOUT, CMD_EDITOR_ABOUT, "CMD_ABOUT", A::AppCommand, 0},
    EditorCommandRow{CMD_EDITOR_HELP, CMD_EDITOR_HELP, "CMD_HELP", A::AppCommand, 0},
    EditorCommandRow{21005, 21005, "", A::Nothing, 0},
    EditorCommandRow{CMD_EDITOR_SETTINGS, CMD_EDITOR_SETTINGS, "CMD_SETTINGS", A::AppCommand, 0},
    EditorCommandRow{CMD_EDITOR_LANGUAGE_DEFAULT, CMD_EDITOR_LANGUAGE_LAST, "CMD_LANGUAGE", A::AppCommand, 0},
    EditorCommandRow{CMD_UNDO, CMD_UNDO, "CMD_UNDO", A::HistoryClick, 1},
    EditorCommandRow{CMD_REDO, CMD_REDO, "CMD_REDO", A::HistoryClick, 2},
    EditorCommandRow{CMD_APPLY_TO_OTHERS, CMD_APPLY_TO_OTHERS, "CMD_APPLY_TO_OTHERS", A::HistoryClick, 3},
    EditorCommandRow{CMD_COPY, CMD_COPY, "CMD_COPY", A::Direct, kDirectCopy},
    EditorCommandRow{CMD_PASTE, CMD_PASTE, "CMD_PASTE", A::Direct, kDirectPaste},
    EditorCommandRow{CMD_EDITOR_START_1, CMD_EDITOR_START_2, "CMD_EDITOR_START", A::Nothing, 0},
    EditorCommandRow{CMD_LOAD_LAYER, CMD_LOAD_LAYER, "CMD_LOAD_LAYER", A::LoadLayer, 0},
};

using C = LaunchCheck;
using V = LaunchValue;

// The ids here are those of the Launcher rows in kCommands, one row apiece. Launcher name, dialog
// class and template may repeat: CMD_EXPOSURE_VARIATIONS and CMD_COLOR_VARIATIONS both run
// CVisualDlg from template 160 and differ only in valueArgument, 0 for the first and 1 for the
// second. The value kind matters as much as the number, since it says whether the value is set
// before or after the dialog is created. Free rotation and barrel distortion are the two rows that
// ask for the layer and mask check.
constexpr std::array kLaunchers = {
    EditorLauncherRow{CMD_ROTATE_FREE, "FreeRotate", "CFreeRotateDlg", 141, C::LayerAndMask, V::None, 0},
    EditorLauncherRow{CMD_BARREL, "CorrectBarrelDistortion", "CBarrelDistortDlg", 141, C::LayerAndMask, V::None, 0},
    EditorLauncherRow{CMD_IMAGE_SIZE, "RunImageSizeDialog", "CImageSizeDlg", 152, C::None, V::None, 0},
    EditorLauncherRow{CMD_CANVAS_SIZE, "ChangeCanvasSize", "CCavasSizeDlg", 143, C::None, V::CanvasAfterCreate, 0},
    EditorLauncherRow{CMD_CONTENT_RESIZE, "RunContentResizeDialog", "CContentResizeDlg", 151, C::None, V::None, 0},
    EditorLauncherRow{CMD_EXPOSURE_VARIATIONS, "RunVisualDialog", "CVisualDlg", 160, C::None, V::VariantBeforeCreate,
                      0},
    EditorLauncherRow{CMD_SPOT_METERING, "RunSpotMeteringDialog", "CSpotMeteringDlg", 155, C::None, V::None, 0},
    EditorLauncherRow{CMD_BRIGHTNESS_CONTRAST, "RunBrightnessContrastDialog", "CBrightnessContrastDlg", 157, C::None,
                      V::None, 0},
    EditorLauncherRow{CMD_CURVES, "RunCurveDialog", "CCurveDlg", 162, C::None, V::None, 0},
    EditorLauncherRow{CMD_THRESHOLD, "RunThresholdDialog", "CThresholdDlg", 166, C::None, V::None, 0},
    EditorLauncherRow{CMD_FILM, "RunFilmFilterDialog", "CFilmFilter", 136, C::None, V::None, 0},
    EditorLauncherRow{CMD_DYNAMIC_RANGE, "RunDynamicRangeDialog", "CEnhanceDynamicDlg", 179, C::None, V::None, 0},
    EditorLauncherRow{CMD_COLOR_VARIATIONS, "RunVisualDialog", "CVisualDlg", 160, C::None, V::VariantBeforeCreate, 1},
    EditorLauncherRow{CMD_WHITE_BALANCE, "RunWhiteBalanceDialog", "CWBDlg", 155, C::None, V::None, 0},
    EditorLauncherRow{CMD_HSB_CURVES, "RunHSBCurveDialog", "CHSBCurveDlg", 165, C::None, V::None, 0},
    EditorLauncherRow{CMD_COLOR_ENHANCE, "RunColorEnhanceDialog", "CColorEnhanceDlg", 160, C::None, V::None, 0},
    EditorLauncherRow{CMD_COLOR_MIXER, "RunColorMixerDialog", "CColorMixerDlg", 158, C::None, V::None, 0},
    EditorLauncherRow{CMD_TONE_MAKER, "RunToneMakerDialog", "CToneMakerDlg", 161, C::None, V::None, 0},
    EditorLauncherRow{CMD_COLOR_ADJUST, "RunColorAdjustDialog", "CColorAdjDlg", 159, C::None, V::None, 0},
    EditorLauncherRow{CMD_NOISE_REDUCTION, "RunNoiseReductionDialog", "CNRDlg", 173, C::None, V::None, 0},
    EditorLauncherRow{CMD_SKIN_CLEAN, "RunSkinCleanDialog", "CSkinCleanDlg", 174, C::None, V::None, 0},
    EditorLauncherRow{CMD_SHARPEN_DIALOG, "RunSharpenDialog", "CSharpenDlg", 167, C::None, V::ModeAfterCreate, 0},
    EditorLauncherRow{CMD_ADVANCED_BLUR, "RunAdvancedBlurDialog", "CAdvBlurDlg", 169, C::None, V::None, 0},
    EditorLauncherRow{CMD_LENS_BLUR, "RunLensBlurDialog", "CLensBlurDlg", 171, C::None, V::None, 0},
    EditorLauncherRow{CMD_DIFFUSE, "RunDiffuseDialog", "CDiffuseDlg", 170, C::None, V::None, 0},
    EditorLauncherRow{CMD_STARLIGHT, "RunStarlightDialog", "CStarlightDlg", 172, C::None, V::None, 0},
    EditorLauncherRow{CMD_GRADIENT, "RunGradientDialog", "CGradientDlg", 176, C::None, V::None, 0},
    EditorLauncherRow{CMD_INSTANT_FILTER, "RunInstantFilterDialog", "CInstantFilterDlg", 182, C::None, V::None, 0},
    EditorLauncherRow{CMD_DEFOG, "RunDefogDialog", "CDefogDlg", 175, C::None, V::None, 0},
    EditorLauncherRow{CMD_PURPLE_FRINGE, "RunPurpleFringeDialog", "CPurpleFringeDlg", 178, C::None, V::None, 0},
    EditorLauncherRow{CMD_DESCREEN, "RunDescreenDialog", "CDescreenDlg", 177, C::None, V::None, 0},
    EditorLauncherRow{CMD_ANTI_SHAKE, "RunAntiShakeDialog", "CAntiShakeBlurDlg", 189, C::None, V::None, 0},
    EditorLauncherRow{CMD_DEBLUR, "RunDeblurDialog", "CDeblurDlg", 211, C::None, V::None, 0},
};

// The member pointer names the id field, so one check serves both row types. The comparison is
// strict, which rejects duplicates as well as wrong order: ids 10, 20, 20 fail at the last pair
// because 20 < 20 is false.
template <typename Row, size_t N>
constexpr bool SortedById(const std::array<Row, N>& rows, int Row::*key)
{
    // Starting at 1 gives the first comparison a row before it; a table of one row has no pair to
    // compare and passes.
    for (size_t i = 1; i < N; ++i)
        if (!(rows[i - 1].*key < rows[i].*key)) return false;
    return true;
}
// Only first is compared here. Whoever widens a range must keep its last below the first of the
// next row, because FindEditorCommand looks at one candidate row and the later row would win the
// shared ids.
static_assert(SortedById(kCommands, &EditorCommandRow::first), "the command table is kept in id order");
// A repeated command would also stop the build here, so an id has at most one launcher.
static_assert(SortedById(kLaunchers, &EditorLauncherRow::command), "the launcher table is kept in id order");

}  // namespace

// The span views the constant array itself, so it and the row pointers from the lookups stay valid
// for the whole run.
std::span<const EditorCommandRow> EditorCommandTable() { return kCommands; }

// Finds the last row that starts at or below the id, then checks that the row's range reaches it.
// For 16001 the search stops at the CMD_WIZARD row, the first to start higher; one step back gives
// the selection row, and 16001 <= 16998 accepts it.
const EditorCommandRow* FindEditorCommand(int command)
{
    // upper_bound passes the searched id first and the row second, the reverse of lower_bound
    // below.
    const auto it = std::upper_bound(kCommands.begin(), kCommands.end(), command,
                                     [](int id, const EditorCommandRow& row) { return id < row.first; });
    // The id lies below the first row, so there is no row to step back to.
    if (it == kCommands.begin()) return nullptr;
    const EditorCommandRow& row = *(it - 1);
    // An id in a gap between rows gets this far with the row before the gap, and this test turns
    // it away.
    return command <= row.last ? &row : nullptr;
}

std::span<const EditorLauncherRow> EditorLauncherTable() { return kLaunchers; }

// Launcher rows hold single ids, so an exact match is enough here. Null means the command runs no
// launcher, which is the usual answer for tools and direct edits and not an error.
const EditorLauncherRow* FindEditorLauncher(int command)
{
    const auto it = std::lower_bound(kLaunchers.begin(), kLaunchers.end(), command,
                                     [](const EditorLauncherRow& row, int id) { return row.command < id; });
    // lower_bound gives the first row not below the id, which may be the end or a higher command,
    // so both are ruled out before the row is handed back.
    return it != kLaunchers.end() && it->command == command ? &*it : nullptr;
}

// Covers the five commands whose action is SelectTool. Other ids give null, so callers must test
// the result before using it as text; a new tool command needs a case here as well as its table
// row.
const char* ToolNameOfCommand(int command)
{
    switch (command) {
    case CMD_CROP_TOOL: return "crop";
    case CMD_FREE_CROP_TOOL: return "free crop";
    case CMD_SHAPE_TOOL: return "shape change";
    case CMD_REPAIR_TOOL: return "repair";
    case CMD_REDEYE_TOOL: return "red eye";
    default: return nullptr;
    }
}

// Decides by the row's action, and looks further at the argument or the id only where one action
// covers commands with different rules.
WhileBusy BusyRuleOfCommand(int command)
{
    const EditorCommandRow* row = FindEditorCommand(command);
    if (!row) return WhileBusy::Run;
    switch (row->action) {
    case CommandAction::Nothing:
    case CommandAction::AppCommand: return WhileBusy::Run;
    case CommandAction::HistoryClick: return WhileBusy::Queue;
    case CommandAction::Direct:
        // Copy and paste share the Direct action with the image edits, so the argument separates
        // them: CMD_COPY carries kDirectCopy and is queued, while CMD_SHARPEN carries
        // kDirectSharpen and is refused.
        return row->argument == kDirectCopy || row->argument == kDirectPaste ? WhileBusy::Queue : WhileBusy::Refuse;
    // One row spans the whole selection range, so its argument cannot tell these commands apart
    // and the id itself is compared.
    case CommandAction::ToView:
        return command == CMD_SELECT_ALL || command == CMD_SELECT_INVERT || command == CMD_SELECT_NONE
                   ? WhileBusy::Queue
                   : WhileBusy::Refuse;
    // Takes in tools, rotation, auto levels, launchers, view actions, page closing and layer
    // loading. An action added to the enum without a case here is refused during an edit too.
    default: return WhileBusy::Refuse;
    }
}
