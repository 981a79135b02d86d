#pragma once
// The single-line text field of the toolkit.  Every character is rendered
// into its own coverage bitmap and kept in a glyph record with its position;
// the caret, the selection, horizontal scrolling, a character filter, a
// per-character undo and redo history, the clipboard keys and a right-click
// menu work on that glyph list.  Each change of the text made by the user is
// posted to the parent as SPM_EDIT_CHANGED (wParam: the character count).
//
// Threads: input and text changes run on the UI thread and change the glyphs,
// the caret and the selection under the sprite's lock; the render thread
// draws under the same lock.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMoveOverSprite.h"
#include "ui/controls/COwnedMenu.h"

class CSMenu;

// One character of the field.
struct GlyphRecord {
    char16_t ch = 0;
    PixelBuffer8 image;  // coverage of the character alone; empty for CR and LF
    PixelBuffer8 dense;  // the same at the field's density, when above 1 (drawn; `image` lays out)
    int32_t x = 0;       // position relative to the text start
    int32_t y = 0;       // always 0: one line
    uint8_t hasImage = 0;
    // Characters outside the basic plane are two units: the first glyph
    // shows the whole character (1) and the second takes no room (2).
    uint8_t pairPart = 0;
};

// One step of the history: a character inserted at or deleted from index.
struct EditUndoRecord {
    int32_t index = 0;
    uint8_t kind = 0;  // 0 inserted, 1 deleted
    char16_t ch = 0;
};

// Character filters of the field.
enum EditFilterMode : int32_t {
    kEditFilterNone = 0,
    kEditFilterName = 1,     // file-name characters: no / \ : * ? " ' < > | and no control characters
    kEditFilterAllowed = 2,  // only the characters of allowedChars
    kEditFilterAscii = 3,    // below 128 only
};

// True when the character passes the filter (mode and allowed set as in the
// field).  Typed and pasted characters go through the same test.
bool EditFilterAccepts(int32_t mode, std::u16string_view allowed, char16_t ch);

// True when a typed name can be joined to a folder path as one component:
// not empty, not "." or "..", and every character is a file-name character
// (so no separator, no control character).  Owners that make a file or a
// folder from a typed name check it with this before joining.
bool IsValidNameComponent(std::u16string_view name);

class CSEditSprite : public CMoveOverSprite {
public:
    static constexpr int kIdleOpacity = 220;
    static constexpr int kDefaultMaxLength = 4096;
    static constexpr int kAllowedCapacity = 256;
    static constexpr int kCaretHeight = 14;
    static constexpr uint32_t kCaretBlinkMs = 350;
    static constexpr int kSelectionBrighten = 64;
    static constexpr int kMenuId = 100;
    // The right-click menu's commands.
    enum MenuCommand : int {
        kMenuCopy = 1,
        kMenuCut = 2,
        kMenuPaste = 3,
        kMenuUndo = 4,
        kMenuRedo = 5,
        kMenuSelectAll = 6,
        kMenuReset = 7,
    };

    CSEditSprite();
    ~CSEditSprite() override;

    // Sets the maximum length to 4096, loads the text when one is given and
    // creates the right-click menu (the field must be created first).  1, or
    // 0 on failure.
    int Init(const char16_t* text = nullptr);
    // Replaces the text: nothing selected, the caret at the end, the view at
    // the start, and an empty undo and redo history (the old history does not
    // belong to the new text).  Posts nothing.  0 when the text cannot be
    // rendered (the field is then empty).
    int SetText(std::u16string_view text);
    // The current text, valid until the next change.
    const char16_t* GetText();
    void GetValueText(std::u16string& out, size_t maximum) override;
    void SetValueText(const std::u16string& value) override { SetText(value); }

    // The allowed set of filter mode 2 (at most 255 characters are kept).
    void SetAllowedChars(std::u16string_view chars);

    // Editing primitives (UI thread).
    int InsertChar(char16_t ch, bool record);
    void DeleteChar(int index, bool record);
    void DeleteSelection();
    // Moves the caret; with extend the selection runs from its fixed end (or
    // the old caret) to the new caret.
    void MoveCaret(int index, bool extend, bool dropSelection);
    void SelectAll();
    void CopySelection();
    // Inserts the clipboard's text at the caret (replacing the selection);
    // the characters pass the field's filter as typed ones do.
    void Paste();
    void Undo();
    void Redo();
    // The caret index under a point of the sprite: a glyph index, the count
    // (after the end) or -1 (before the text, or off the line).
    int IndexFromPoint(int x, int y) const;
    void EnsureCaretVisible();
    // The text area inside the frame: (5, 4) to (width - 5, height - 4).
    Rect TextRect() const;
    // The caret's x relative to the text start.
    int CaretX() const;

    int GlyphCount() const { return static_cast<int>(glyphs.size()); }
    bool HasSelection() const { return selStart >= 0 && selEnd > selStart; }

    int Draw(uint32_t tick) override;
    // At display scale 2 the field draws at device pixels: its characters
    // rasterised at twice the size, the 2x skin's frame.  Positions, the
    // caret and hit tests stay in units.
    bool DrawsAtDeviceDensity() const override { return true; }
    // Text loaded before the field knew its window gets its dense glyphs.
    int OnCreate() override;
    void Release(int flag) override;
    int CanFocus() override { return 1; }
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    int OnChar(uint32_t character, int repeat, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    int OnLButtonDblClk(int x, int y, uint32_t flags) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnRButtonDown(int x, int y, uint32_t flags) override;
    int OnSetCursor(int x, int y) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnCaptureReleased() override;

    // Fields, in the toolkit's order.
    int32_t selStart = -1, selEnd = -1;
    std::vector<GlyphRecord> glyphs;
    int32_t maxLength = kDefaultMaxLength;
    int32_t caret = 0;
    Rect textRect;
    int32_t scrollX = 0;
    std::u16string textBuffer;
    std::deque<EditUndoRecord> undoList, redoList;
    std::unique_ptr<COwnedMenu> menu;
    int32_t caretPhase = -1;
    int32_t selecting = 0;
    int32_t anchor = 0;
    int32_t filterMode = kEditFilterNone;
    std::u16string allowedChars;
    // Set from SPM_FOCUS on the UI thread, read by the drawing.
    std::atomic<int> hasFocus{0};

protected:
    // Frees the glyphs and makes new ones for the text; 0 when a character
    // cannot be rendered (the field is then empty).
    int LoadText(std::u16string_view text);
    void LayoutGlyphs();
    // True when index falls between the two units of one character.
    bool InsidePair(int index) const;
    // Selects [min(a, b), max(a, b)); an empty range selects nothing.
    void SetSelection(int a, int b);
    void NotifyChanged();
    // Undo and Redo: the newest record of `from` is applied backward and
    // moves to `to`.
    void StepHistory(std::deque<EditUndoRecord>& from, std::deque<EditUndoRecord>& to);
    bool ShiftDown() const;
    // Tells the window where the caret is while the field has the focus.
    void PlaceTextInput();
    // Runs one of the menu's commands (1 copy ... 7 reset).
    void RunMenuCommand(int command);
    void CutSelection();
    // Fills the right-click menu with what it lacks and opens it at a point.
    void OpenMenu(int x, int y);
    // Takes the menu off the window and frees it.
    void ReleaseMenu();

    bool caretShown_ = false;  // the last drawing showed the caret (render thread)
};

// The name the rest of the program knows the field by.
using CEditSprite = CSEditSprite;
