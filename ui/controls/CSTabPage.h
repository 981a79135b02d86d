#pragma once
// The base of every page held by a tab frame.  A page draws nothing itself;
// its children are its content.  Its caption may start with "icon:[", an
// icon file name and "]".
#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMessageSprite.h"

// The kind bit of a page that shows a photo in the editor: the main window
// finds, asks and closes editor pages by it.
constexpr int kEditorPageKind = 0x200;

class CSTabPage : public CMessageSprite {
public:
    static constexpr size_t kCaptionUnits = 32;
    static constexpr int kCaptionSize = 14;

    explicit CSTabPage(const char16_t* caption = nullptr);
    virtual int Create(CSprite* parent, CRenderWindow* window, int id, int left, int top, int right, int bottom,
                       int z);
    // Called on the page being left.
    virtual void OnDeactivate() {}
    // Called on the page about to be shown; 0 refuses the change.
    virtual int OnActivate() { return 1; }
    // Called on every page when a history step's data written in the
    // background has reached its file (a hidden page may free memory then).
    virtual void OnStepWritten() {}
    // The page's picture for a tab tip (editor pages), or null.
    virtual const PixelBuffer8* ThumbnailImage() { return nullptr; }

    void SetCaption(const char16_t* text);
    // Icon and text side by side, text in grey 235 (also at the frame's
    // density when above 1).  1 or 0.
    int RenderCaption();
    int Draw(uint32_t) override { return 0; }
    int CanFocus() override { return 0; }
    // The main pages (album, editor) are a panel whose edge lies kPanelTop
    // rows below the page's top, the rows above it clear.  Draws that when
    // the page is wholly dirty; 1 when it drew.
    static constexpr uint32_t kPanelColour = 0x282A2E;
    static constexpr int kPanelTop = 7;
    int DrawPanel();
    void Release(int flag) override;

    char16_t caption[kCaptionUnits] = {};
    PixelBuffer8 captionImage;
    // The caption at the density of the frame that draws it, when above 1
    // (the 2x icon, the text rasterised at twice the size); `captionImage`
    // keeps the tab's measures in units.
    PixelBuffer8 denseCaption;
};
