#pragma once
// The popup menu: context menus, drop-down lists and their sub-menus.  The
// caller fills it just before each popup; CRenderWindow::PopupMenu lays it
// out and pushes it on the window's modal stack.  It fades and slides in,
// follows the pointer with a hover band, scrolls when it is taller than the
// room it has, and reports the chosen item to its owner as SPM_MENU_COMMAND
// (wParam = the command id, lParam 0).  Closing deletes the items.
//
// Threads: the UI thread fills, opens and drives the menu; the render thread
// draws it (Draw) under the menu's lock, which every change of the items,
// the band or the state also takes.  The window is never called while that
// lock is held.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/controls/CSScrollBar.h"

class CSMenu;

struct MenuItem {
    static constexpr size_t kKeyUnits = 32;
    static constexpr size_t kTextUnits = 64;
    static constexpr size_t kShortcutUnits = 10;
    static constexpr size_t kIconFileUnits = 32;
    static constexpr size_t kTipUnits = 512;
    static constexpr int kHeight = 20;
    static constexpr int kSeparatorHeight = 10;

    char16_t key[kKeyUnits] = {};          // also the accelerator (first character)
    char16_t text[kTextUnits] = {};        // shown text
    char16_t shortcut[kShortcutUnits] = {};
    char16_t iconFile[kIconFileUnits] = {};  // loaded at layout time
    char16_t tip[kTipUnits] = {};
    int32_t commandId = 0;
    PixelBuffer8 icon;  // a caller's icon is copied here when the item is added
    PixelBuffer8 textImage, shortcutImage;  // coverage (the arrow for a sub-menu)
    // What a menu drawing at a density above 1 shows (the images above keep
    // the layout in units).
    PixelBuffer8 denseIcon, denseText, denseShortcut;
    int enabled = 1;
    int checked = 0;
    int separator = 0;
    int height = kHeight;
    CSMenu* subMenu = nullptr;
    int subMenuSerial = 0;
    int targetY = 0, currentY = 0;

    bool Selectable() const { return !separator && enabled; }
};

class CSMenu : public CPopupSprite {
public:
    static constexpr int kMenuKind = 0x10;
    static constexpr int kDefaultZ = 201;
    static constexpr int kScrollBarWidth = 17;
    static constexpr int kWheelStep = 20;
    static constexpr int kArrowStep = 4;
    static constexpr int kEdgeMargin = 20;  // rows kept free at the window's top and bottom

    // Menu states.
    enum : int { kIdle = 0, kOpening = 1, kClosingChosen = 2, kClosingPlain = 3 };

    CSMenu();
    ~CSMenu() override;

    // Append an item; null key and zero id make a separator.  An item whose
    // key or id is already in the menu is not added (0).  A null text shows
    // the key looked up in the text table.
    int AddItem(const char16_t* key, int32_t commandId, const char16_t* text, const PixelBuffer8* icon);
    // The same with an icon file (skin folders), a shortcut text shown at the
    // right and a sub-menu, whose parent menu becomes this one.
    int AddItemEx(const char16_t* key, int32_t commandId, const char16_t* text, const char16_t* iconFile,
                  const char16_t* shortcut, CSMenu* subMenu);
    // Index of the first item with that key (when given) or that non-zero id;
    // -1 when none.
    int FindItem(const char16_t* key, int32_t commandId) const;
    void EnableItem(int32_t commandId, int flag);
    void CheckItem(int32_t commandId, int flag);
    // Null clears; a text that does not fit ends in "..".
    void SetItemTip(int32_t commandId, const char16_t* text);
    // Measures and renders the items; 0 when a text cannot be rendered or an
    // icon file is in neither skin folder.
    int Layout();

    // Creates the sprite on the window when nobody has yet.  1 or 0.
    int EnsureCreated(CRenderWindow* win, int zLevel);
    // Set by CRenderWindow::PopupMenu before the menu is pushed.
    void SetPlacement(CMessageSprite* newOwner, int anchor, bool opensUpward);

    // Sprite slots.
    int OnCreate() override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    int OnMouseWheel(int x, int y, int delta) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnRButtonDown(int x, int y, uint32_t flags) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    int OnSetCursor(int x, int y) override;
    void OnCaptureReleased() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnPopup() override;
    // Closing, the menu fades out (the chosen item stays, the others dim);
    // ending the fade early reports the chosen item as its end would.
    bool FadingOut() const override;
    void EndFadeNow() override;
    // At display scale 2 the menu draws at device pixels: its texts
    // rasterised at twice the size, the marks and icons of the 2x skin.
    bool DrawsAtDeviceDensity() const override { return true; }

    void SetHotItem(int index);
    int ItemFromPoint(int x, int y) const;
    void ChooseItem(int index);
    void EndMenu(int index, bool animated);
    void Close(bool animated);
    // Closes a sub-menu from its parent: hidden and popped, items kept.
    void Hide();
    void UpdateScrollBar();

    // Read access for owners and tests (UI thread).
    int ItemCount() const { return static_cast<int>(items.size()); }
    const MenuItem* Item(int index) const;
    int State() const { return state; }
    int Hovered() const { return hovered; }
    int Scroll() const { return scroll; }
    int MenuWidth() const { return width; }
    int ContentHeight() const { return contentHeight; }
    Rect BandRect() const { return Rect(bandLeft, bandTop, bandRight, bandBottom); }
    bool ScrollBarShown() const { return scrollBar.visible != 0; }
    CSScrollBar& ScrollBar() { return scrollBar; }
    // Where the hover band is heading (height 0: collapsed).
    Rect HoverBandTarget() const { return Rect(bandLeft, bandTargetY, bandRight, bandTargetY + bandTargetHeight); }
    bool OpensUpward() const { return upward != 0; }
    CSMenu* ParentMenu() const { return parentMenu; }
    CSMenu* OpenSubMenu() const { return openSubMenu; }

private:
    bool Animating() const { return state != kIdle; }
    CSMenu* LiveParent() const;
    CSMenu* LiveSubMenu() const;
    CMessageSprite* LiveOwner() const;
    int AddItemRecord(std::unique_ptr<MenuItem> item);
    int MaxScroll() const;
    void SetScroll(int value);
    void PlaceItems();
    void ScrollIntoView(int index);
    int NextSelectable(int from, int step) const;
    int FindAccelerator(uint32_t key) const;
    bool InsideBand(int x, int y) const;
    bool InsideSubMenuBand(int x, int y, int* subX, int* subY) const;
    void ToParent(int x, int y, int* px, int* py) const;
    void CloseNow();
    void Animate();
    void DrawBackground();
    void DrawItem(const MenuItem& item, int y, bool withBackground, int alpha, bool clipped);
    void DrawHoverBand();
    void FinishClose(int chosenFlag);
    // Pixels of the back buffer per unit (1 until the menu has its window).
    int Dens() const { return density > 1 ? density : 1; }
    // The dense images of an item, made when the menu draws at a density.
    int MakeDenseImages(MenuItem& item);

    std::vector<std::unique_ptr<MenuItem>> items;
    CSMenu* openSubMenu = nullptr;
    int openSubMenuSerial = 0;
    int openingItem = -1;
    int iconColumn = 20;
    int bandTargetY = -100, bandY = -100, bandTargetHeight = 20, bandHeight = 20;
    int hovered = -1;
    int scroll = 0;
    int bandLeft = 0, bandTop = 0, bandRight = 0, bandBottom = 0;
    CSScrollBar scrollBar;  // id 1, shown when the items do not fit
    int chosen = -1;
    int width = 0, contentHeight = 0;
    int upward = 0;
    int anchorY = 0;
    CSMenu* parentMenu = nullptr;
    int parentMenuSerial = 0;
    CMessageSprite* owner = nullptr;
    int ownerSerial = 0;
    std::atomic<int> state{kIdle};
    int tipPosted = -1;  // the item whose tip request is on its way
};
