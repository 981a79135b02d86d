#pragma once
// The editor's menu catalogue: every numbered editor menu as a table of rows
// (command id, key letter, text key, icon cell, tooltip key, enabling rule),
// and the function that fills a CSMenu from a table for the state of the
// document, the current page's history and the clipboard.  The adjust page's
// category menus and main menu, the edit view's "more" menu and the layer
// list's blend-mode menu all come from here, so an item reads the same
// wherever it is offered.
//
// UI thread only (the clipboard is asked while a menu is filled).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class CBVDoc;
class ClipboardBackend;
class CSMenu;
class EditHistory;
class ImageList;

// The numbered menus.  Other numbers leave the menu empty.
constexpr int kEditorMenuTransform = 1;
constexpr int kEditorMenuExposure = 2;
constexpr int kEditorMenuColor = 3;
constexpr int kEditorMenuEnhancement = 4;
constexpr int kEditorMenuSelection = 6;
constexpr int kEditorMenuHelp = 7;
constexpr int kEditorMenuFile = 20;
constexpr int kEditorMenuEdit = 21;
constexpr int kEditorMenuBlend = 25;
constexpr int kEditorMenuMasking = 26;

// When an item is enabled.
enum class MenuRule : uint8_t {
    Always,
    OneLayer,          // exactly one layer (no document counts as one)
    EndsWithoutSelection,  // always; without a selection the menu ends after it
    CanUndo,           // the current step is above the first
    CanRedo,           // the current step is below the last
    Replayable,        // some step carries its parameters (a batch can replay it)
    Pasteable,         // the clipboard holds an image, or a file list with an image file
    Never,             // shown greyed: nothing in the editor runs it
};

// The sub-menus a row opens (filled from their own tables).
enum class SubTable : uint8_t { None, Sharpen, Blur, SelectionModify };

struct EditorMenuRow {
    int32_t id = 0;                 // 0 with no text key: a separator
    char16_t key = 0;               // the key letter, 0 for none
    const char16_t* text = nullptr; // text key
    int icon = -1;                  // cell of the editor's menu icon strip, -1 none
    const char16_t* tip = nullptr;  // tooltip text key
    MenuRule rule = MenuRule::Always;
    SubTable sub = SubTable::None;  // the next menu of the caller's pool takes it
    char16_t ctrlLetter = 0;        // shortcut shown as the "Ctrl" text, "+" and the letter
    const char16_t* shortcutKey = nullptr;  // shortcut shown as the text of this key
    // A row that belongs to another command's part of the menu: it is left
    // out with that command (a separator and the rows before a command the
    // edition leaves out).  0: the row stands on its own id.
    int32_t goesWith = 0;
};

// The table of a numbered menu; empty for a number without one (the help
// menu is the main window's own and has none here).
std::span<const EditorMenuRow> EditorMenuTable(int number);
std::span<const EditorMenuRow> EditorSubMenuTable(SubTable sub);

// What the enabling rules read besides the document, and where the help
// menu and the icons come from.  Every member may be missing: no history
// disables undo, redo and the batch; no clipboard disables paste; no icons
// show none; no help filler leaves the help menu empty.
struct EditorMenuState {
    const EditHistory* history = nullptr;
    ClipboardBackend* clipboard = nullptr;
    const ImageList* icons = nullptr;
    std::function<void(CSMenu& menu)> fillHelpMenu;
};

// Empties `menu` and fills it with menu `number`.  Menus with sub-menus take
// them from `subMenus` in order (the enhancement menu two, the selection
// menu one); a missing one drops that item.  A null document counts as one
// layer and no selection.  Commands the edition shows disabled are greyed,
// those it leaves out are not added; no row has a tip when the edition shows
// no detail tips.
void FillEditorMenu(const EditorMenuState& state, CSMenu** subMenus, CBVDoc* document, CSMenu& menu, int number);

// The main menu's rows: a sub-menu row names the menu number it is filled
// with, the pool menu that holds it and the pool menus that menu takes its
// own sub-menus from.
struct EditorMainMenuRow {
    int32_t id = 0;  // 0: a separator
    char16_t key = 0;
    const char16_t* text = nullptr;
    int icon = -1;
    int menuNumber = 0;    // the catalogue menu of the sub-menu, 0 for none
    int poolMenu = 0;      // its index in the pool
    int subPool[2] = {0, 0};  // pool indices of that menu's own sub-menus (0: none)
};
std::span<const EditorMainMenuRow> EditorMainMenuTable();

// The pool of menus the adjust page keeps: menu 0 is the one shown, 1-16
// serve as sub-menus.
constexpr int kEditorMenuPool = 17;

// Empties pool[0] and fills it with the main menu, its sub-menus filled
// from the catalogue and linked to it.
void FillEditorMainMenu(const EditorMenuState& state, CSMenu* const* pool, CBVDoc* document);

// True when a paste would add something: an image on the clipboard, or a
// file list holding an image file.
bool ClipboardOffersPaste(ClipboardBackend& clipboard);
// The paste of a file list adds this file as a layer: the first one whose
// type the program can open, or "" when none can.
std::string FirstImageFile(const std::vector<std::string>& paths);
