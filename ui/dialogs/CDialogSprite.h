#pragma once
#include <climits>
// Modal sprite dialogs.  A dialog is built from a dialog template (see
// ui/dialogs/DialogTemplate.h): every template control becomes a sprite control, laid
// out from dialog units with base units measured from the template font, and
// stands 30 px lower than in the template, below the title bar.  DoModal runs
// the dialog on the window's modal stack in a nested message loop until a
// result is set.  Values move between variables and controls through
// bindings (BindValue, UpdateData).
//
// On a dense screen a dialog draws at device pixels: its background, icon
// and title come at its density, while its layout, its controls' rects and
// every coordinate it takes or gives stay in units.  A subclass that paints
// into the back buffer multiplies its coordinates by `density`.
//
// Usual use: a local object; Create(template id) with an empty rect (the
// dialog is centred in the window); DoModal(); 1 means OK; read the bound
// variables; the object is destroyed by its owner.  A dialog is shown once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/controls/CSButton.h"

class CDialogSprite;

// One control of a dialog, as its template gives it.
struct DialogControlRecord {
    enum Kind : uint8_t {
        kStatic = 0,
        kButton = 1,
        kEdit = 2,
        kListBox = 3,
        kSlider = 5,
        kTree = 6,
        kPropertyList = 7,
        kOther = 255
    };
    uint8_t kind = kOther;
    uint8_t subKind = 0;        // 'C' check box, 'R' radio button (from a "#C"/"#R" text), else 0
    Rect rect;                  // dialog coordinates
    std::u16string text;        // without the "#" prefix; translated when it is a text key
    std::u16string className;   // as the template names it
    uint32_t style = 0;         // the template's style bits
    int32_t controlId = 0;      // the template's id
    CDialogControl* control = nullptr;  // made by CreateControls; the dialog's child
};

// The kind of a template class name (case-sensitive): "Static", "Button",
// "Edit", "ListBox", "SysTreeView32" (a tree), "PropertyList"; any name
// containing "trackbar" is a slider; anything else is kOther.
uint8_t DialogControlKind(std::u16string_view className);

// Makes the sprite control of one record: creates it with the dialog as
// parent (z 2, the record's rect) and returns it, or null after deleting what
// it made.  recordIndex counts the dialog's records from 0.  The dialog adds
// the control to its children and deletes it when it is released.
using DialogControlMaker =
    std::function<CDialogControl*(CDialogSprite& dialog, const DialogControlRecord& record, int recordIndex)>;

// Control classes plug in by kind (edit fields, lists and sliders register
// themselves; static texts and buttons are built in).  A later registration
// of a kind replaces the earlier one.
// Returns the maker it replaces; an empty maker unregisters the kind.
DialogControlMaker RegisterDialogControlMaker(uint8_t kind, DialogControlMaker maker);
// For a control's own .cpp: `static DialogControlRegistrar reg(kind, maker);`
struct DialogControlRegistrar {
    DialogControlRegistrar(uint8_t kind, DialogControlMaker maker) { RegisterDialogControlMaker(kind, std::move(maker)); }
};

// A data-exchange binding between a control and a variable.
struct DataBinding {
    enum Type { kInt = 1, kText = 2, kUnsigned = 3, kBounded = 4 };
    size_t record = 0;  // index of the control record
    int* number = nullptr;
    std::u16string* text = nullptr;
    int type = 0;
    int upper = 0;
    int lower = 0;
};

// The z level a new dialog gets: 160, one more for each dialog running.
extern std::atomic<int> g_dialogLevel;
// The pause (ms) after a dialog has ended, before it is taken off the screen,
// so the last frame shows it closing.  Tests set it to 0.
extern std::atomic<uint32_t> g_dialogClosePauseMs;

class CDialogSprite : public CPopupSprite {
public:
    static constexpr int kTitleBarHeight = 25;
    static constexpr int kControlOffset = 30;
    static constexpr int kDragBand = 40;
    static constexpr uint32_t kFadeMs = 500;
    static constexpr size_t kTitleUnits = 256;
    static constexpr size_t kValueTextUnits = 4096;
    static constexpr size_t kRangeTextUnits = 128;
    static constexpr int kAlphaLimit = 220;  // a translucent dialog's
    static constexpr int kReadingRowSlack = 6;  // tops this close read as one line

    CDialogSprite();
    ~CDialogSprite() override;

    using CSprite::Create;
    // Builds the dialog from template `resourceId`.  An empty rect (right ==
    // left) centres the dialog in the window; another rect is used as it is.
    // 1, or 0 when there is no such template or window, a control has a
    // class the toolkit does not know or cannot be made, or the title bar's
    // close button cannot be made.  The dialog is hidden until DoModal.
    int Create(int resourceId, int left = 0, int top = 0, int right = 0, int bottom = 0);
    // Runs the dialog; returns its result: 1 OK, 2 Cancel (also when the
    // program is asked to quit or the window goes away while it runs), a
    // subclass's own value, or 0 when OnInitDialog refused (nothing shown).
    // Call once, after a successful Create.
    int DoModal();

    // The control of the first record with that template id, or null.
    CDialogControl* GetDlgItem(int controlId);
    // Binds a number (types 1, 3 and 4; the bounds matter for type 4 only)
    // or an owned text (type 2).  An id no record has adds nothing.
    void BindValue(int controlId, int* variable, int type, int upper, int lower);
    void BindValue(int controlId, std::u16string* variable);

    void OnPopup() override;
    // save 1: controls to variables, validated (a bad number shows a message
    // and returns 0); save 0: variables to controls.  1 or 0.
    virtual int UpdateData(int save);
    // 1 -> OnOK, 2 -> OnCancel; subclasses handle their own buttons and call
    // the base for these two.
    virtual void OnCommand(int id);
    // Subclasses bind values and fill controls here; 0 refuses the dialog.
    virtual int OnInitDialog() { return 1; }
    virtual void OnCancel() { result = 2; }
    // Stores the controls' values; the dialog ends only when they are valid.
    virtual void OnOK();
    // Focus on control 1 when there is one.
    virtual void SetInitialFocus();
    // Texts that need more room than the template gives them: a static text
    // or a check box grows to hold all its lines, the controls below it move
    // down as far and the dialog grows (staying centred when it was).
    void GrowToFitTexts(bool centred);

    bool DrawsAtDeviceDensity() const override { return true; }
    // Sets the title and renders it for the title bar, cut or shrunk to the
    // width limit (units).  1, or 0 when an image cannot be made.
    int SetTitle(std::u16string_view text, int widthLimit);

    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    int OnSetCursor(int x, int y) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    int CanFocus() override { return 1; }
    // Tab's order: every enabled, shown control of the dialog in reading
    // order (top to bottom, then left to right); the title bar's close button
    // is for the mouse and Esc.
    void CollectFocusable(std::vector<CMessageSprite*>& list) override;

    int backdrop = 0;  // the render window shows the modal backdrop under it
    // Made without a place: the window centres it as it opens, unless it has
    // been placed elsewhere since (`centredAt` is where it was centred).
    int centred = 0;
    SPoint centredAt{INT_MIN, INT_MIN};
    int fadeOut = 1;   // with animations on, the window fades the closed dialog's area
    std::vector<DialogControlRecord> records;
    std::u16string title;
    PixelBuffer8 titleImage;  // one pixel a unit: the title's measure
    PixelBuffer8 denseTitle;  // at the dialog's density above 1
    CSButton closeButton;
    std::atomic<int> result{0};
    int frameCounter = 0;
    std::atomic<int> framePeriod{0};  // N > 0: every N-th frame posts SPM_DIALOG_TIMER
    int translucent = 0;              // 1: see-through up to the alpha limit
    std::vector<DataBinding> bindings;
    int dialogWidth = 0;
    int dialogHeight = 0;
    int dragging = 0;
    SPoint grab;
    PixelBuffer8 icon;  // "defwndicon.png" unless a subclass set one before Create
    PixelBuffer8 denseIcon;  // the icon at the dialog's density above 1
    // The fade: 0 none, 1 in, 2 out; its start and end ticks.
    std::atomic<int> fadeState{0};
    std::atomic<uint32_t> fadeStart{0};
    std::atomic<uint32_t> fadeEnd{0};

protected:
    // Makes the control of every record; 0 at the first that cannot be made.
    int CreateControls();

private:
    // Appends the binding for the first record with that id, if any.
    void AddBinding(int controlId, DataBinding binding);
    void FadeStep(uint32_t tick);
    void ShadeTitleBar();
    uint32_t Now() const;
};
