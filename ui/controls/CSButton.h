#pragma once
// The push button: a skinned background whose brightness follows a short
// hover animation, an optional icon and caption, a tooltip after the pointer
// rests on it.  A click goes to an input parent as SPM_COMMAND, or to the
// window as WM_SPRITECOMMAND when there is no such parent.
#include <cstdint>
#include <string>

#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMessageSprite.h"

class CSButton : public CDialogControl {
public:
    static constexpr size_t kCaptionUnits = 64;
    static constexpr size_t kTipUnits = 128;
    static constexpr int kMaxHover = 14;
    static constexpr int kRestHover = 6;

    CSButton();

    // Caption (null or empty: none), icon file in the skin folders (null:
    // none), layout flag and rect.  1, or 0 when the caption cannot be
    // rendered, the icon is in neither folder or the background fails.
    int SetContent(const char16_t* caption, const char16_t* iconFile, int captionBelowIcon, const Rect& r);
    void SetCaption(const char16_t* text);
    int SetIcon(const char16_t* file);
    void SetTipText(const char16_t* text);
    void ClearBackground();
    void Click();

    void SetPosition(int x, int y, int width, int height) override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    // At display scale 2 the button draws at device pixels: the 2x skin's
    // icon, its caption rasterised at twice the size.
    bool DrawsAtDeviceDensity() const override { return true; }
    int OnCreate() override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    // Quick repeated clicks reach a button as double clicks: each is a
    // press of its own, so none is lost.
    int OnLButtonDblClk(int x, int y, uint32_t flags) override { return OnLButtonDown(x, y, flags); }
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    // Enter or Space clicks a focused button.
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    // A shown, enabled button is in the Tab order.
    int CanFocus() override { return enabled && visible ? 1 : 0; }
    void OnCaptureReleased() override;
    int OnSetCursor(int x, int y) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void GetValueText(std::u16string& out, size_t) override { out.clear(); }

    const char16_t* Caption() const { return caption; }
    const char16_t* TipText() const { return tooltip; }
    int HoverLevel() const { return hoverLevel; }

    PixelBuffer8 icon;
    PixelBuffer8 captionImage;
    PixelBuffer8 background;
    // What the button draws at a density above 1 (made beside the images
    // above, which keep the button's measures in units).
    PixelBuffer8 denseIcon;
    PixelBuffer8 denseCaption;
    PixelBuffer8 denseBackground;
    char16_t caption[kCaptionUnits] = {};
    char16_t tooltip[kTipUnits] = {};
    int captionBelowIcon = 0;
    uint32_t fillColor = 0xFFEBEBEB;
    int captionSize = 0;
    std::atomic<int> hover{0};
    std::atomic<int> hoverLevel{0};
    std::atomic<int> pressed{0};
    int toggle = 0;
    std::atomic<int> toggled{0};
    int dropDownMark = 0;
    int centredCaption = 1;
    int captionMargin = 10;  // a centred caption's width limit is the width less this

private:
    int RenderCaption(int widthLimit);
    int MakeBackground(int width, int height);
    // The dense icon: the 2x skin's file, else the icon enlarged.
    void MakeDenseIcon();
    std::u16string iconFile_;
    int captionLimit_ = 0;
    bool Inside(int x, int y) const;
};

// Loads a control icon: "skin/<file>", else "basic/<file>" (of the set of
// the given scale; 0: the selected one).  1 or 0.
int LoadControlIcon(PixelBuffer8& out, const char16_t* file, int scale = 0);
