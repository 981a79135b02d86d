#pragma once
// A bar split into dark red, dark green and dark blue parts by two dividers
// the user drags: the red, green and blue shares of a black-and-white mix,
// in percent.  Owners read and write the shares directly (under the
// sprite's lock once it is shown); the end of every divider drag posts
// SPM_EDIT_REFRESH (the blender's "changed"; wParam and lParam 0) to the
// parent.
//
// Shares that do not add up to 100 are scaled to do so before each draw;
// shares that add up to 0 (or less) go back to 31, 60 and 9.  A bar
// without width draws nothing and takes no drag.  On a dense screen the bar
// and the dividers are drawn at device pixels.
#include <cstdint>

#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMessageSprite.h"

class CRGBBlender : public CMessageSprite {
public:
    static constexpr int kDividerSide = 16;
    static constexpr int kGrab = 7;  // how near a divider a press takes it
    static constexpr int kDefaultRed = 31, kDefaultGreen = 60, kDefaultBlue = 9;

    CRGBBlender() { kind = SPK_INPUT | 1; }

    // Loads "rgbblend.png" from the skin folder; 0 when it cannot be had.
    int OnCreate() override;
    int Draw(uint32_t tick) override;
    bool DrawsAtDeviceDensity() const override { return true; }
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    int OnSetCursor(int x, int y) override;
    void OnCaptureReleased() override;
    void Release(int flag) override;

    // Scales the shares to a sum of 100 (integer division, blue taking the
    // rest); a sum of 0 or less gives the defaults.
    void Normalise();
    // The divider places for a width: c1 = W x red / 100, c2 = W x (red +
    // green) / 100.
    void DividerPlaces(int width, int* c1, int* c2) const;
    // A move to x (units) while divider `which` (1 or 2) is dragged: the
    // shares follow, divider 1 never passing divider 2 nor 2 passing 1.
    void DragDividerTo(int which, int x);

    int enabled = 1;
    PixelBuffer8 dividerImage;
    int red = kDefaultRed;
    int green = kDefaultGreen;
    int blue = kDefaultBlue;
    int dragging = 0;
    int hoveredDivider = -1;  // -1 none, 1 red-green, 2 green-blue
    int divider1X = 0;
    int divider2X = 0;

protected:
    // The divider image at (c - 8, (H - 16) / 2) units, into the back buffer.
    void DrawDividers(int c1, int c2);
};
