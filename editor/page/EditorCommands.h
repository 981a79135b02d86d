#pragma once
// The editor's command ids and the table that says what each one runs.
// Menus, the view's tool bars, the wizard, keys and other panes post
// SPM_MENU_COMMAND with one of these ids to the edit page, which looks the
// id up here (CSEditPage::RunCommand).
#include <cstdint>
#include <span>

#include "editor/commands/EditRunner.h"
#include "editor/commands/EditorCommandIds.h"

// What a row of the command table runs.
enum class CommandAction : uint8_t {
    Nothing,
    SelectTool,       // the tool pane selects the row's tool (argument: the tool id)
    RotateOrFlip,     // commands::RotateOrFlip with the id
    AutoLevel,        // commands::AutoLevel with the id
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
