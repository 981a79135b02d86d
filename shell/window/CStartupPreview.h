#pragma once
// The reduced picture of a photo named on the command line, shown where the
// editor will show the photo while its document is still being decoded: a
// layer of the main window over the album, opaque, that takes the clicks
// made on it (nothing under it acts on them, and nothing edits the picture).
#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMessageSprite.h"

class CStartupPreview : public CMessageSprite {
public:
    CStartupPreview() { kind = SPK_INPUT | 1; }

    // The picture to show, stretched to the layer's rect as it is drawn.
    void SetPicture(PixelBuffer8&& picture);

    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    int OnLButtonDown(int, int, uint32_t) override { return 1; }
    int OnLButtonUp(int, int, uint32_t) override { return 1; }
    int OnLButtonDblClk(int, int, uint32_t) override { return 1; }
    int OnRButtonDown(int, int, uint32_t) override { return 1; }
    int OnRButtonUp(int, int, uint32_t) override { return 1; }
    int OnMouseWheel(int, int, int) override { return 1; }

private:
    PixelBuffer8 picture_;  // under `lock`
};
