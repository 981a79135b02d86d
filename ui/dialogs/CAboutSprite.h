#pragma once
// The about box: the picture "about.png" from the skin folder with the
// program's version line, shown modally and closed by any click or key that
// comes after a short grace time (so the click that opened it does not close
// it at once).
//
// Use: construct with the version, Create (no parent, the window, kId, kZ,
// any rect: the box sizes and centres itself), DoModal.  A missing picture
// means the box does not open.
//
// On a dense screen the box draws at device pixels: the 2x picture and the
// version line rendered at its density; its size and place stay in units.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMessageSprite.h"

class CAboutSprite : public CPopupSprite {
public:
    static constexpr int kId = 9999;
    static constexpr int kZ = 170;
    static constexpr uint32_t kGraceMs = 200;
    static constexpr uint32_t kVersionColour = 0xC8C8C8;
    // The version line's right edge and top, from the picture's right and
    // bottom edges.
    static constexpr int kVersionRightMargin = 16;
    static constexpr int kVersionBottomMargin = 30;

    // version: the program's version ("1.2.0"), shown through the text
    // "aboutVersion".
    explicit CAboutSprite(std::u16string version = {});
    ~CAboutSprite() override;

    // Loads the picture, renders the version line, sizes the sprite to the
    // picture and centres it in the window.  0 when the picture is missing.
    bool DrawsAtDeviceDensity() const override { return true; }
    int OnCreate() override;
    int Draw(uint32_t tick) override;
    // Runs the box until it is closed; then fades it out and takes it off
    // the window.  Returns 1, or 0 when it was not created.
    int DoModal();
    // Any click or key: closes the box once the grace time has passed.
    void CloseOnInput();

    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnRButtonDown(int x, int y, uint32_t flags) override;
    int OnChar(uint32_t character, int repeat, uint32_t flags) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    int CanFocus() override { return 1; }

    PixelBuffer8 background;    // one pixel a unit: the box's size
    PixelBuffer8 versionImage;  // coverage of the version line
    // The same two at the box's density above 1.
    PixelBuffer8 denseBackground;
    PixelBuffer8 denseVersion;
    std::u16string versionText;
    std::atomic<uint32_t> openedTick{0};
    std::atomic<int> closing{0};
    // The grace time; 0 closes on the first input.
    uint32_t graceMs = kGraceMs;

private:
    uint32_t Now() const;
};

// Shows the about box over the window and returns when it has closed; 0 when
// it could not be shown.
int ShowAboutBox(CRenderWindow* window, const std::u16string& version);
