/*
 * Gives the editor's commands fixed compile-time integers, grouped by number, so 16006 sits among
 * the selection ids and 22004 among the edit ones. A number travels as the wParam of a posted
 * message; CSEditPage::OnSpriteMessage casts it back to int and passes it to RunCommand. Code such
 * as commands::RunSelectionCommand uses the names as case labels, so two ids handled by one switch
 * must differ or it does not compile. Sender and receiver agree on nothing but the value.
 */
#pragma once
// The editor's command ids.  Menus, the view's tool bars, the wizard, keys
// and other panes post SPM_MENU_COMMAND with one of them to the edit page;
// the command table (editor/page/EditorCommands.h) says what each runs.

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
// The numbers jump from 11008 to 11011 here, so ids cannot serve as dense array indexes.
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
// CSEditPage.cpp repeats this value as kCmdDeblur, which Ctrl+F2 posts; change both together.
constexpr int CMD_DEBLUR = 13021;
// Selection (run by the view).
constexpr int CMD_SELECT_ALL = 16001;
constexpr int CMD_SELECT_INVERT = 16002;
constexpr int CMD_SELECT_NONE = 16003;
constexpr int CMD_SELECT_FEATHER = 16004;
// Lies between feather and expand, yet RunSelectionCommand answers 0 for it, so a range test from
// 16001 to 16008 would not match what that function handles.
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
// Ctrl+V posts this value, through the page's own kCmdPaste, after the current tool has had the
// chance to take the key itself.
constexpr int CMD_PASTE = 22005;
// Layer pane and start-up.
constexpr int CMD_EDITOR_START_1 = 23001;
constexpr int CMD_EDITOR_START_2 = 23002;
constexpr int CMD_NEW_BLANK_LAYER = 23011;
constexpr int CMD_LOAD_LAYER = 23012;
