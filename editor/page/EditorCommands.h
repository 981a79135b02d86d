#pragma once
// The editor's command ids and the table that says what each one runs.
// Menus, the view's tool bars, the wizard, keys and other panes post
// SPM_MENU_COMMAND with one of these ids to the edit page, which looks the
// id up here (CSEditPage::RunCommand).
#include <cstdint>
#include <span>

#include "editor/commands/EditRunner.h"

// Transform.
constexpr int CMD_CROP_TOOL = 10001;
constexpr int CMD_ROTATE_RIGHT = 10002;
constexpr int CMD_ROTATE_LEFT = 10003;
constexpr int CMD_ROTATE_FREE = 10004;
constexpr int CMD_FLIP_HORIZONTAL = 10005;
constexpr int CMD_FLIP_VERTICAL = 10006;
constexpr int CMD_BARREL = 10007;
constexpr int CMD_FREE_CROP_TOOL = 10008;
constexpr int CMD_IMAGE_SIZE = 10009;
constexpr int CMD_CANVAS_SIZE = 10010;
constexpr int CMD_CONTENT_RESIZE = 10011;
constexpr int CMD_SHAPE_TOOL = 10012;
// Exposure.
constexpr int CMD_EXPOSURE_VARIATIONS = 11000;
constexpr int CMD_AUTO_LEVEL = 11001;
constexpr int CMD_AUTO_CONTRAST = 11002;
constexpr int CMD_SPOT_METERING = 11003;
constexpr int CMD_BRIGHTNESS_CONTRAST = 11004;
constexpr int CMD_CURVES = 11005;
constexpr int CMD_THRESHOLD = 11006;
constexpr int CMD_FILM = 11007;
constexpr int CMD_DYNAMIC_RANGE = 11008;
constexpr int CMD_AUTO_LEVEL_LINEAR = 11011;
constexpr int CMD_AUTO_CONTRAST_LINEAR = 11012;
// Colour.
constexpr int CMD_AUTO_WHITE_BALANCE = 12001;
constexpr int CMD_COLOR_VARIATIONS = 12002;
constexpr int CMD_WHITE_BALANCE = 12003;
constexpr int CMD_HSB_CURVES = 12004;
constexpr int CMD_COLOR_ENHANCE = 12005;
constexpr int CMD_COLOR_MIXER = 12006;
constexpr int CMD_TONE_MAKER = 12007;
constexpr int CMD_COLOR_ADJUST = 12008;
// Enhancement.
constexpr int CMD_NOISE_REDUCTION = 13001;
constexpr int CMD_SKIN_CLEAN = 13002;
constexpr int CMD_REPAIR_TOOL = 13003;
constexpr int CMD_SHARPEN = 13004;
constexpr int CMD_SHARPEN_DIALOG = 13005;
constexpr int CMD_EDGE_SHRINK = 13006;
constexpr int CMD_BLUR = 13007;
constexpr int CMD_ADVANCED_BLUR = 13008;
constexpr int CMD_LENS_BLUR = 13009;
constexpr int CMD_DIFFUSE = 13010;
constexpr int CMD_STARLIGHT = 13011;
constexpr int CMD_GRADIENT = 13012;
constexpr int CMD_INSTANT_FILTER = 13013;
constexpr int CMD_REDEYE_TOOL = 13014;
constexpr int CMD_SMART_ERASE = 13015;
constexpr int CMD_DEFOG = 13016;
constexpr int CMD_PURPLE_FRINGE = 13017;
constexpr int CMD_DESCREEN = 13018;
constexpr int CMD_SHARPEN_TEXTURE = 13019;
constexpr int CMD_ANTI_SHAKE = 13020;
constexpr int CMD_DEBLUR = 13021;
// Selection (run by the view).
constexpr int CMD_SELECT_ALL = 16001;
constexpr int CMD_SELECT_INVERT = 16002;
constexpr int CMD_SELECT_NONE = 16003;
constexpr int CMD_SELECT_FEATHER = 16004;
constexpr int CMD_SMART_ERASE_SELECTION = 16005;
constexpr int CMD_SELECT_EXPAND = 16006;
constexpr int CMD_SELECT_SHRINK = 16007;
constexpr int CMD_SELECT_EDGE = 16008;
constexpr int CMD_DELETE_SELECTION = 16009;
constexpr int CMD_SELECTION_TO_MASK = 16010;
// View and file actions.
constexpr int CMD_WIZARD = 18001;
constexpr int CMD_PHOTO_INFO = 18002;
constexpr int CMD_SAVE = 20001;
constexpr int CMD_PRINT = 20002;
// Window and help (the main window's own ids).
constexpr int CMD_CLOSE_PAGE = 21001;
constexpr int CMD_EDITOR_ABOUT = 21003;
constexpr int CMD_EDITOR_HELP = 21004;
constexpr int CMD_EDITOR_SETTINGS = 21006;
constexpr int CMD_EDITOR_LANGUAGE_DEFAULT = 21500;
constexpr int CMD_EDITOR_LANGUAGE_LAST = 21599;
// Edit.
constexpr int CMD_UNDO = 22001;
constexpr int CMD_REDO = 22002;
constexpr int CMD_APPLY_TO_OTHERS = 22003;
constexpr int CMD_COPY = 22004;
constexpr int CMD_PASTE = 22005;
// Layer pane and start-up.
constexpr int CMD_EDITOR_START_1 = 23001;
constexpr int CMD_EDITOR_START_2 = 23002;
constexpr int CMD_NEW_BLANK_LAYER = 23011;
constexpr int CMD_LOAD_LAYER = 23012;

// What a row of the command table runs.
enum class CommandAction : uint8_t {
    Nothing,
    SelectTool,       // the tool pane selects the row's tool (argument: the tool id)
    RotateOrFlip,     // CSEditPage::RotateOrFlip with the id
    AutoLevel,        // CSEditPage::AutoLevel with the id
    Direct,           // one of the page's direct commands (argument: DirectCommand)
    Launcher,         // the dialog launcher of the id (EditorLaunchers)
    ViewAction,       // a view action behind a bar button (argument: the button id)
    ClosePage,        // the main window closes this page
    AppCommand,       // the main window's own command (about, help, settings, languages)
    HistoryClick,     // the history pane's button (argument: 1 undo, 2 redo, 3 batch)
    LoadLayer,        // the layer pane loads a layer from a file
    ToView,           // posted on to the edit view with the same id
};

enum DirectCommand : int {
    kDirectAutoWhiteBalance = 1,
    kDirectSharpen,
    kDirectShrinkEdges,
    kDirectBlur,
    kDirectSmartErase,
    kDirectSharpenTexture,
    kDirectCopy,
    kDirectPaste,
};

struct EditorCommandRow {
    int first;  // the ids first .. last
    int last;
    const char* name;
    CommandAction action;
    int argument;
};

// Every row, in id order; an id no row holds runs nothing.
std::span<const EditorCommandRow> EditorCommandTable();
// The row of an id, or null.
const EditorCommandRow* FindEditorCommand(int command);

// What a command does when it arrives while a long edit of the page runs:
// undo, redo and the history's batch, copy, paste and the three selection
// commands of the keys wait for the edit and run after it (Queue); the main
// window's own commands (about, help, settings, languages) touch no document
// and run (Run); every other command (tools, dialogs, direct edits, the
// view's buttons, closing the page) is refused (Refuse).  An id no row holds
// runs (it does nothing anyway).
WhileBusy BusyRuleOfCommand(int command);

// The checks a launcher makes before it creates its dialog.
enum class LaunchCheck : uint8_t {
    None,
    LayerAndMask,  // one layer only; a selection or saved mask asks first
};
// The value a launcher sets, and when.
enum class LaunchValue : uint8_t {
    None,
    VariantBeforeCreate,        // the variations dialog's variant
    ModeAfterCreate,            // the sharpen dialog's mode
    CanvasAfterCreate,          // the canvas size and the document
};

struct EditorLauncherRow {
    int command;
    const char* launcher;     // the launcher's name, for the log
    const char* dialogClass;  // the dialog it runs
    int resource;             // the dialog's template
    LaunchCheck check;
    LaunchValue value;
    int valueArgument;        // the variant or mode the menu command sets
};

// Every launcher, in command order.
std::span<const EditorLauncherRow> EditorLauncherTable();
const EditorLauncherRow* FindEditorLauncher(int command);

// The tool names of the tool commands (for the tool pane and the log).
const char* ToolNameOfCommand(int command);
