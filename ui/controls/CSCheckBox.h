#pragma once
// A two-state box with a caption.  A click or Space toggles it (not while
// disabled) and tells the parent with SPM_CHECK_TOGGLE (lParam the new state).
#include <memory>
#include <string>

#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMessageSprite.h"

class CSCheckBox : public CDialogControl {
public:
    static constexpr int kCaptionIndent = 35;
    static constexpr int kCaptionTop = 4;  // px above the caption's first line

    CSCheckBox() { kind = SPK_INPUT | 1; }
    // Keeps the caption and renders it wrapped to the rect's width less 35.
    bool SetCaption(const char16_t* caption, const Rect& r);

    int Draw(uint32_t tick) override;
    // At display scale 2 the box draws at device pixels: the 2x strip's
    // cell, the caption broken as at scale 1 and rasterised at twice the size.
    bool DrawsAtDeviceDensity() const override { return true; }
    // A caption set before the box knew its window gets its dense image.
    int OnCreate() override;
    // The wrapped caption below its top margin.
    int NeededHeight() override;
    void Release(int flag) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    int CanFocus() override { return 1; }
    // "1" when checked, else "0"; any integer text sets the state.
    void GetValueText(std::u16string& out, size_t maximum) override;
    void SetValueText(const std::u16string& value) override;

    std::unique_ptr<std::u16string> text;
    PixelBuffer8 textImage;  // in units: the measure of NeededHeight
    PixelBuffer8 denseText;  // what a box at a density above 1 draws
    std::atomic<int> checked{0};

protected:
    int RenderCaption(int width);
    // The control-strip cell of the current state.
    virtual int Cell() const;
    // Sets the new state and tells the parent.
    void ChangeState(int state);
};
