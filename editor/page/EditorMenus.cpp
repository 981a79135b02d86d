/*
 * Turns constant tables of rows into filled CSMenu popups. FillRows walks a table in order, drops
 * what the edition leaves out, hands one of the caller's menus to each row that opens a sub-menu,
 * adds the item and then greys it if its rule, the edition or a missing dialog says so.
 * FillEditorMainMenu works one level up: it fills the numbered menus into a pool and links them to
 * menu 0. The state is read afresh on every fill and nothing is cached, so a menu shows a change
 * in the document, history or clipboard only once it is filled again.
 */
#include "editor/page/EditorMenus.h"

#include <array>

#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "core/edition/Edition.h"
#include "core/codec/ImageFile.h"
#include "core/pixels/ImageList.h"
#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/system/WideString.h"
#include "ui/controls/CSMenu.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/UITextOr.h"

namespace {

using R = MenuRule;
using S = SubTable;
using Row = EditorMenuRow;

// The missing text key is what makes a row a separator. The id cannot tell, because rows that open
// a sub-menu have id 0 as well.
constexpr Row kSeparator{};

constexpr std::array kTransform = {
    Row{CMD_ROTATE_RIGHT, u'R', u"menuRotateRight"},
    Row{CMD_ROTATE_LEFT, u'L', u"menuRotateLeft"},
    Row{CMD_FLIP_HORIZONTAL, u'H', u"menuFlipH"},
    Row{CMD_FLIP_VERTICAL, u'V', u"menuFlipV"},
    Row{CMD_ROTATE_FREE, 0, u"menuRotateFree"},
    kSeparator,
    Row{CMD_BARREL, 0, u"menuBarrel", 1, nullptr, R::OneLayer},
    Row{CMD_CROP_TOOL, u'T', u"menuCrop", 5},
    Row{CMD_FREE_CROP_TOOL, 0, u"menuFreeCrop", 2, u"mtipFreeCrop", R::OneLayer},
    Row{CMD_SHAPE_TOOL, 0, u"menuShape", 4, u"mtipShape"},
    kSeparator,
    Row{CMD_IMAGE_SIZE, u'S', u"menuImageSize", 3},
    Row{CMD_CANVAS_SIZE, u'C', u"menuExtendCavas"},
    Row{CMD_CONTENT_RESIZE, 0, u"menuContentResize", -1, u"mtipCAR", R::OneLayer},
};

// An id may stand in several tables, as CMD_FILM does here and in kColor, but should occur once
// within a table: EnableItem and SetItemTip are given the id, not the row.
constexpr std::array kExposure = {
    Row{CMD_AUTO_LEVEL, u'L', u"menuExAutoLevel", 6, u"mtipautolevelgamma"},
    Row{CMD_AUTO_CONTRAST, u'C', u"menuExAutoContrast", 7, u"mtipautocontrastgamma"},
    Row{CMD_AUTO_LEVEL_LINEAR, 0, u"menuExAutoLevel16", 6, u"mtipautolevel"},
    Row{CMD_AUTO_CONTRAST_LINEAR, 0, u"menuExAutoContrast16", 7, u"mtipautocontrast"},
    kSeparator,
    Row{CMD_SPOT_METERING, u'M', u"menuExSpot", 9},
    Row{CMD_EXPOSURE_VARIATIONS, u'V', u"menuExVisual", 8},
    kSeparator,
    Row{CMD_BRIGHTNESS_CONTRAST, 0, u"menuExBricon"},
    Row{CMD_THRESHOLD, 0, u"menuExBW", -1, u"mtipBW"},
    Row{CMD_DYNAMIC_RANGE, 0, u"menuEnhanceDynamic", -1, u"mtipEnhanceDynamic"},
    kSeparator,
    Row{CMD_FILM, u'F', u"menuFilm", 10, u"mtipPhotoAdjust"},
    Row{CMD_CURVES, u'P', u"menuExCurve", 11, u"mtipCurve"},
};

constexpr std::array kColor = {
    Row{CMD_AUTO_WHITE_BALANCE, u'A', u"menuColorAuto"},
    Row{CMD_WHITE_BALANCE, u'C', u"menuColorClick", 9, u"mtipWB"},
    Row{CMD_COLOR_VARIATIONS, u'V', u"menuColorVisual", 8},
    Row{CMD_COLOR_ENHANCE, 0, u"menuColorEnhance", -1, u"mtipVivid"},
    kSeparator,
    Row{CMD_COLOR_ADJUST, 0, u"menuColorAdjust", -1, u"mtipAdjustColor"},
    Row{CMD_COLOR_MIXER, 0, u"menuColorMix", -1, u"mtipColorMixer"},
    kSeparator,
    Row{CMD_FILM, u'F', u"menuFilm", 10, u"mtipPhotoAdjust"},
    Row{CMD_HSB_CURVES, u'H', u"menuColorCurve", 12, u"mtipHSBCurve"},
    Row{CMD_TONE_MAKER, u'T', u"menuColorTone", 13, u"mtipTone"},
};

// The order of the two sub-menu rows decides which menu each gets: Sharpen takes subMenus[0] and
// Blur subMenus[1]. A third such row would need a third entry from each caller, and
// FillEditorMainMenu passes an array of two.
constexpr std::array kEnhancement = {
    Row{CMD_NOISE_REDUCTION, u'N', u"menuNoiseReduction", 14, u"mtipNR"},
    Row{CMD_SMART_ERASE, u'R', u"menuSmartErase", 20, u"mtipSmartErase"},
    Row{CMD_DEFOG, 0, u"menuDefog", 18, u"mtipDefog"},
    Row{CMD_DYNAMIC_RANGE, 0, u"menuEnhanceDynamic", -1, u"mtipEnhanceDynamic"},
    Row{CMD_PURPLE_FRINGE, 0, u"menuAntipurple", -1, u"mtipPurple"},
    Row{CMD_DESCREEN, 0, u"menuDescreen", -1, u"mtipdescreen"},
    kSeparator,
    Row{CMD_SKIN_CLEAN, u'S', u"menuDBSkin", 15, u"mtipCleanskin"},
    Row{CMD_SHAPE_TOOL, 0, u"menuDBShape"},
    Row{CMD_REPAIR_TOOL, 0, u"menuDBClear"},
    Row{CMD_REDEYE_TOOL, 0, u"menuDBRedeye"},
    kSeparator,
    Row{0, u'P', u"menuShapen", -1, nullptr, R::Always, S::Sharpen},
    Row{0, u'B', u"menuBlur", -1, nullptr, R::Always, S::Blur},
    kSeparator,
    Row{CMD_STARLIGHT, 0, u"menuStarlight", 16},
    Row{CMD_GRADIENT, 0, u"menuGradient", 17},
    Row{CMD_DIFFUSE, 0, u"menuDiffuse", 21},
    kSeparator,
    Row{CMD_INSTANT_FILTER, 0, u"menuFilters", 19},
};

constexpr std::array kSharpen = {
    Row{CMD_SHARPEN, 0, u"menuShapen", -1, u"mtipSharpen"},
    Row{CMD_EDGE_SHRINK, 0, u"menuEdgeShrink", -1, u"mtipSharpenEdge"},
    Row{CMD_SHARPEN_TEXTURE, 0, u"menuShapenTexture", -1, u"mtipSharpenTexture"},
    Row{CMD_SHARPEN_DIALOG, u'P', u"menuAdvSharpen"},
    Row{CMD_ANTI_SHAKE, 0, u"menuAntiShake"},
};

constexpr std::array kBlur = {
    Row{CMD_BLUR, 0, u"menuBlur", -1, u"mtipblur"},
    Row{CMD_ADVANCED_BLUR, u'B', u"menuAdvBlur", -1, u"mtipGaussBlur"},
    Row{CMD_LENS_BLUR, u'L', u"menuLensBlur", -1, u"mtipLensBlur"},
};

// Without a selection the first row is the whole menu. The separator and the Copy row near the end
// carry goesWith, so they disappear together with CMD_SELECTION_TO_MASK and leave no stray line at
// the bottom.
constexpr std::array kSelection = {
    Row{CMD_SELECT_ALL, u'A', u"menuSelAll", -1, nullptr, R::EndsWithoutSelection, S::None, u'A'},
    Row{CMD_SELECT_NONE, u'N', u"menuSelNone", -1, nullptr, R::Always, S::None, u'D'},
    Row{CMD_SELECT_INVERT, u'I', u"menuSelInverse", -1, nullptr, R::Always, S::None, u'I'},
    kSeparator,
    Row{0, u'M', u"munuSelModify", -1, nullptr, R::Always, S::SelectionModify},
    Row{CMD_SELECT_FEATHER, u'F', u"selfeather"},
    Row{CMD_DELETE_SELECTION, u'R', u"menudelSel", -1, nullptr, R::Always, S::None, 0, u"Del"},
    Row{CMD_SMART_ERASE_SELECTION, 0, u"selinpaint"},
    Row{.goesWith = CMD_SELECTION_TO_MASK},
    Row{CMD_COPY, 0, u"menuCopy", -1, nullptr, R::Always, S::None, 0, nullptr, CMD_SELECTION_TO_MASK},
    Row{CMD_SELECTION_TO_MASK, 0, u"sel2mask"},
};

constexpr std::array kSelectionModify = {
    Row{CMD_SELECT_EXPAND, u'E', u"menuSelExpand"},
    Row{CMD_SELECT_SHRINK, u'S', u"menuSelShrink"},
    Row{CMD_SELECT_EDGE, u'D', u"menuSelEdge"},
};

constexpr std::array kFile = {
    Row{CMD_SAVE, u'S', u"menuSave", 24},
    Row{CMD_PRINT, u'P', u"menuPrint", 25},
};

constexpr std::array kEdit = {
    Row{CMD_UNDO, u'U', u"menuUndo", 26, nullptr, R::CanUndo},
    Row{CMD_REDO, u'R', u"menuRedo", 27, nullptr, R::CanRedo},
    Row{CMD_APPLY_TO_OTHERS, 0, u"menuApplyonothers", 28, nullptr, R::Replayable},
    kSeparator,
    Row{CMD_COPY, 0, u"menuCopy"},
    Row{CMD_PASTE, 0, u"menuPaste", -1, nullptr, R::Pasteable},
};

// Item id = 23000 + blend mode.  23001 and 23002 are the edit page's
// start-up ids as well: the blend menu's owner takes them as modes.
constexpr std::array kBlend = {
    Row{23000, 0, u"bmnormal"},
    Row{23001, 0, u"bmdarken", -1, u"mtipDarken"},
    Row{23002, 0, u"bmlighten", -1, u"mtipLighten"},
    Row{23005, 0, u"bmmul", -1, u"mtipMul"},
    Row{23006, 0, u"bmscreen", -1, u"mtipScreen"},
    Row{23007, 0, u"bmoverlay", -1, u"mtipOverlay"},
    Row{23008, 0, u"bmhardlight", -1, u"mtipHard"},
    Row{23009, 0, u"bmsoftlight", -1, u"mtipSoft"},
    Row{23010, 0, u"bmdif", -1, u"mtipdif"},
};

// The masking category's menu.  Its two ids are the blend menu's as well:
// here they are greyed by their rows, as nothing runs them from this menu.
constexpr std::array kMasking = {
    Row{23001, 0, u"maskBlue", -1, nullptr, R::Never},
    Row{23002, 0, u"maskInout", -1, nullptr, R::Never},
    Row{.goesWith = CMD_LOAD_LAYER},
    Row{CMD_LOAD_LAYER, 0, u"menuloadlayer"},
};

using M = EditorMainMenuRow;
// All sub-menus are filled and linked at the same time, so each needs a pool menu of its own: 1 to
// 8 hold the numbered menus, 11 to 13 the menus those open. An index used twice would empty and
// refill a menu that is already linked. New indices must stay below kEditorMenuPool.
constexpr std::array kMainMenu = {
    M{20, 0, u"menuFile", -1, kEditorMenuFile, 1},
    M{21, 0, u"menuEdit", -1, kEditorMenuEdit, 2},
    M{7, 0, u"albumsysmenu", -1, kEditorMenuHelp, 3},
    M{},
    M{CMD_WIZARD, 0, u"menuWizard", 22},
    M{1, 0, u"menuTransform", -1, kEditorMenuTransform, 4},
    M{2, 0, u"menuExposure", -1, kEditorMenuExposure, 5},
    M{3, 0, u"menuColor", -1, kEditorMenuColor, 6},
    M{4, 0, u"menuEnhancement", -1, kEditorMenuEnhancement, 7, {11, 12}},
    M{6, 0, u"menuSelection", -1, kEditorMenuSelection, 8, {13, 0}},
    M{CMD_PHOTO_INFO, 0, u"Photo Property", 23},
    M{},
    M{CMD_CLOSE_PAGE, u'C', u"menuClose"},
};

std::u16string Text(const char16_t* key) { return UITextOr(key, key); }

bool HasSelection(CBVDoc* document) { return document && document->GetSelectionMask() != nullptr; }

// Says whether the state allows an item; missing history, clipboard or document is handled here,
// so callers need no checks of their own. The edition and the dialog test are left to FillRows.
bool RuleHolds(MenuRule rule, const EditorMenuState& state, CBVDoc* document)
{
    const EditHistory* history = state.history;
    switch (rule) {
    // A document with no layers fails this test just as one with several does.
    case R::OneLayer: return !document || document->LayerCount() == 1;
    case R::CanUndo: return history && history->current > 0;
    // With 3 steps, current 1 gives 2 < 3 and redo is on; current 2 gives 3 < 3 and it is off. The
    // cast keeps the comparison signed.
    case R::CanRedo: return history && history->current + 1 < static_cast<int>(history->steps.size());
    case R::Replayable:
        // The whole list is searched, including steps above the current one that have been undone.
        if (history)
            for (const HistoryStep& step : history->steps)
                if (step.ForOtherPhotos()) return true;
        return false;
    case R::Pasteable: return state.clipboard && ClipboardOffersPaste(*state.clipboard);
    case R::Never: return false;
    case R::Always:
    // The item itself is always enabled; ending the menu after it is done by FillRows.
    case R::EndsWithoutSelection: return true;
    }
    return true;
}

// The shortcut text of a row: "Ctrl+A", or the text of a key.
std::u16string ShortcutText(const Row& row)
{
    // The letter wins if a row has both kinds of shortcut. For Select All it gives the "Ctrl" text
    // followed by "+A".
    if (row.ctrlLetter) return Text(u"Ctrl") + u"+" + row.ctrlLetter;
    if (row.shortcutKey) return Text(row.shortcutKey);
    return {};
}

// Appends the rows to `menu` without emptying it first, which is the caller's job. `subMenus` may
// be null; otherwise it needs an entry, possibly null, for each sub-menu row of the table.
void FillRows(const EditorMenuState& state, std::span<const Row> rows, CSMenu** subMenus, CBVDoc* document,
              CSMenu& menu)
{
    int nextSubMenu = 0;
    const Edition& edition = CurrentEdition();
    for (const Row& row : rows) {
        // Has to come before the separator test, since a separator can carry goesWith too.
        if (row.goesWith && edition.OffersCommand(row.goesWith) == CommandOffer::LeftOut) continue;
        if (!row.text) {
            menu.AddItem(nullptr, 0, nullptr, nullptr);
            continue;
        }
        // Sub-menu rows pass through here with id 0, so the edition's answer for 0 decides whether
        // they appear.
        const CommandOffer offer = edition.OffersCommand(row.id);
        if (offer == CommandOffer::LeftOut) {
            // The end of the menu belongs to the row's place, not to its item: even when the
            // edition leaves the row out, nothing after it is shown without a selection.
            if (row.rule == R::EndsWithoutSelection && !HasSelection(document)) break;
            continue;
        }
        // The key letter is passed as a zero-terminated string. This buffer and the texts below
        // live for one pass of the loop only.
        const char16_t key[2] = {row.key, 0};
        const char16_t* keyText = row.key ? key : nullptr;
        const std::u16string text = Text(row.text);
        if (row.sub != S::None) {
            CSMenu* sub = subMenus ? subMenus[nextSubMenu] : nullptr;
            // Counted before the null test so that a missing menu does not shift the next one:
            // with {null, m}, Sharpen is dropped and Blur still gets m.
            ++nextSubMenu;
            if (!sub) continue;
            // Passing no menus on limits the nesting to one level: a sub-menu row inside a
            // sub-table would be dropped.
            FillRows(state, EditorSubMenuTable(row.sub), nullptr, document, *sub);
            menu.AddItemEx(keyText, 0, text.c_str(), nullptr, nullptr, sub);
            // Icon, tip, shortcut and rule are not looked at for a row that opens a sub-menu, so
            // setting them in the table has no effect.
            continue;
        }
        const std::u16string shortcut = ShortcutText(row);
        // A row with a shortcut is added without its icon cell being read, so an icon set on such
        // a row would not show.
        if (!shortcut.empty()) {
            menu.AddItemEx(keyText, row.id, text.c_str(), nullptr, shortcut.c_str(), nullptr);
        } else {
            const PixelBuffer8* icon = state.icons && row.icon >= 0 ? state.icons->Get(row.icon) : nullptr;
            menu.AddItem(keyText, row.id, text.c_str(), icon);
        }
        if (row.tip && edition.ShowsDetailTips()) {
            const std::u16string_view tip = UIText(row.tip);
            // The copy supplies the terminating zero, which a string_view does not promise.
            if (!tip.empty()) menu.SetItemTip(row.id, std::u16string(tip).c_str());
        }
        // Any one of the three is enough to grey the item. It has to be added first, because
        // EnableItem addresses it by id.
        if (!RuleHolds(row.rule, state, document) || offer == CommandOffer::Disabled || !CommandHasItsDialog(row.id))
            menu.EnableItem(row.id, 0);
        if (row.rule == R::EndsWithoutSelection && !HasSelection(document)) break;
    }
}

// Empties a menu and the menus its items open.
void EmptyMenu(CSMenu& menu)
{
    // The sub-menus go first, while the items that lead to them still exist. This matters because
    // the adjust page reuses its menus: menu 1 may hold the File rows from the main menu when the
    // enhancement menu wants it for Sharpen, and FillRows would append to them. The test against
    // `menu` stops a menu linked to itself from recursing forever.
    for (int i = 0; i < menu.ItemCount(); ++i)
        if (CSMenu* sub = menu.Item(i)->subMenu; sub && sub != &menu) EmptyMenu(*sub);
    menu.Release(0);
}

}  // namespace

std::span<const EditorMenuRow> EditorMenuTable(int number)
{
    // The tables are constants with static storage, so the returned spans stay valid for the whole
    // run.
    switch (number) {
    case kEditorMenuTransform: return kTransform;
    case kEditorMenuExposure: return kExposure;
    case kEditorMenuColor: return kColor;
    case kEditorMenuEnhancement: return kEnhancement;
    case kEditorMenuSelection: return kSelection;
    case kEditorMenuFile: return kFile;
    case kEditorMenuEdit: return kEdit;
    case kEditorMenuBlend: return kBlend;
    case kEditorMenuMasking: return kMasking;
    default: return {};
    }
}

std::span<const EditorMenuRow> EditorSubMenuTable(SubTable sub)
{
    switch (sub) {
    case S::Sharpen: return kSharpen;
    case S::Blur: return kBlur;
    case S::SelectionModify: return kSelectionModify;
    case S::None: break;
    }
    return {};
}

std::span<const EditorMainMenuRow> EditorMainMenuTable() { return kMainMenu; }

void FillEditorMenu(const EditorMenuState& state, CSMenu** subMenus, CBVDoc* document, CSMenu& menu, int number)
{
    // Done before the number is looked at, so an unknown number, or a help menu without a filler,
    // ends up empty instead of keeping its old rows.
    EmptyMenu(menu);
    if (number == kEditorMenuHelp) {
        // The main window's own menu: the album shows the very same.
        if (state.fillHelpMenu) state.fillHelpMenu(menu);
        return;
    }
    FillRows(state, EditorMenuTable(number), subMenus, document, menu);
}

// The pool must reach the highest index named in kMainMenu, which is 13, and those entries must
// not be null, as they are dereferenced unchecked.
void FillEditorMainMenu(const EditorMenuState& state, CSMenu* const* pool, CBVDoc* document)
{
    CSMenu& main = *pool[0];
    EmptyMenu(main);
    for (const EditorMainMenuRow& row : kMainMenu) {
        if (!row.text) {
            main.AddItem(nullptr, 0, nullptr, nullptr);
            continue;
        }
        const char16_t key[2] = {row.key, 0};
        const std::u16string text = Text(row.text);
        // Rows with a menu number are added without asking the edition; its choices apply to the
        // rows inside the sub-menu.
        if (row.menuNumber) {
            CSMenu* sub = pool[row.poolMenu];
            // Index 0 can stand for "none" because pool menu 0 is the main menu itself. The
            // selection row's {13, 0} becomes {pool[13], null}.
            CSMenu* own[2] = {row.subPool[0] ? pool[row.subPool[0]] : nullptr,
                              row.subPool[1] ? pool[row.subPool[1]] : nullptr};
            FillEditorMenu(state, own, document, *sub, row.menuNumber);
            main.AddItemEx(row.key ? key : nullptr, row.id, text.c_str(), nullptr, nullptr, sub);
            continue;
        }
        const CommandOffer offer = CurrentEdition().OffersCommand(row.id);
        if (offer == CommandOffer::LeftOut) continue;
        const PixelBuffer8* icon = state.icons && row.icon >= 0 ? state.icons->Get(row.icon) : nullptr;
        main.AddItem(row.key ? key : nullptr, row.id, text.c_str(), icon);
        // The edition is the only thing that greys an item here; main menu rows have no rule.
        if (offer == CommandOffer::Disabled) main.EnableItem(row.id, 0);
    }
}

bool ClipboardOffersPaste(ClipboardBackend& clipboard)
{
    // An image settles the question without fetching the file list.
    if (clipboard.HasImage()) return true;
    if (!clipboard.HasFiles()) return false;
    std::vector<std::string> paths;
    bool cut = false;
    // A list that cannot be read counts as nothing to paste. `cut` is needed for the call only;
    // moved and copied files are treated alike.
    return clipboard.GetFiles(paths, cut) && !FirstImageFile(paths).empty();
}

std::string FirstImageFile(const std::vector<std::string>& paths)
{
    // The paths are UTF-8 and are converted only for the type check; the caller gets the string
    // just as it stood in the list.
    for (const std::string& path : paths)
        if (GetImageFileType(FromUtf8(path)) != kImageTypeUnknown) return path;
    return {};
}
