#pragma once
// A word-wrapped text of a dialog, or a separator rule when it is very thin
// (under 5 pixels high: horizontal; under 5 wide: vertical).
#include <memory>
#include <string>

#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMessageSprite.h"

class CSStaticText : public CDialogControl {
public:
    CSStaticText() { kind = SPK_INPUT | 1; }
    // Keeps the text, renders it wrapped to the width and creates the
    // sprite at z 2 in the parent's window.  1 or 0.
    int Create(CSprite* parent, int id, const char16_t* text, int left, int top, int right, int bottom);
    // Replaces the text and renders it at the current width.  1 or 0.
    int SetText(const char16_t* text);

    int Draw(uint32_t tick) override;
    // At display scale 2 the text draws at device pixels: the lines broken
    // as at scale 1, rasterised at twice the size.
    bool DrawsAtDeviceDensity() const override { return true; }
    // A text rendered before the sprite knew its window gets its dense image.
    int OnCreate() override;
    // All the wrapped lines (a rule, under 5 px, needs nothing).
    int NeededHeight() override;
    void Release(int flag) override;
    int CanFocus() override { return 0; }
    void GetValueText(std::u16string& out, size_t maximum) override;
    void SetValueText(const std::u16string& text) override { SetText(text.c_str()); }

    std::unique_ptr<std::u16string> text;
    PixelBuffer8 textImage;  // in units: the measure of NeededHeight
    PixelBuffer8 denseText;  // what a text at a density above 1 draws

private:
    int RenderText(int width);
};
