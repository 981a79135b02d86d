#pragma once
// The eyedropper of a filter dialog: a panel item that toggles pick mode.
// In pick mode the item is ticked, the before view is shown alone under the
// eyedropper cursor and a click in it reports a point; the pick leaves pick
// mode, gives the earlier view mode back and reads the colour of the disc
// round the point.  The curves, hue curves and pick-button dialogs share it.
#include <array>
#include <cstdint>

#include "ui/sprites/CSprite.h"
#include "ui/sprites/SpriteMessage.h"

class CFilterDialog;
class CPanelSprite;

class Eyedropper {
public:
    // The dialog's before view and view mode, the panel's item that toggles.
    Eyedropper(CFilterDialog& dialog, CPanelSprite& panel, int item) : dialog_(dialog), panel_(panel), item_(item) {}
    Eyedropper(const Eyedropper&) = delete;
    Eyedropper& operator=(const Eyedropper&) = delete;

    bool Active() const { return active_; }
    void Start();
    void Stop();
    void Toggle();
    // Leaves pick mode and reads the disc of `radius` round (x, y) in the
    // before image: blue, green, red and coverage, all zeros when the disc
    // covers nothing (outside the photo, or fully transparent).
    std::array<uint16_t, 4> Pick(int32_t x, int32_t y, int radius);
    // True when `msg` is a click in the before view while in pick mode;
    // `at` is then its point in the photo.
    bool PickedAt(const SpriteMessage& msg, SPoint& at) const;

private:
    CFilterDialog& dialog_;
    CPanelSprite& panel_;
    int item_;
    bool active_ = false;
    int viewModeBefore_ = 0;
};
