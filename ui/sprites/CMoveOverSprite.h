#pragma once
// The hover-tracking base of lists, trees, the scroll bar, edit fields and
// sliders.  It notices the pointer entering and leaving (holding the window's
// capture while hovered, so it hears the move that leaves it) and fades its
// opacity a third of the way toward the idle or hover value each frame.
#include "ui/sprites/CMessageSprite.h"

class CMoveOverSprite : public CDialogControl {
public:
    CMoveOverSprite();
    ~CMoveOverSprite() override;

    // Routes the move to the input child under the point, then tracks the
    // hover state.  Subclasses call it from their own handlers.
    int OnMouseMove(int x, int y, uint32_t flags) override;
    // The hover fade: 1 when the opacity moved (the whole sprite is then
    // marked for redraw), else 0.
    int Draw(uint32_t tick) override;
    void OnCaptureReleased() override;

    // Pure step of the fade, shared with tests: the next opacity.
    static int NextFadeOpacity(int opacity, bool hovered, int idleOpacity, int hoverOpacity);

    int idleOpacity = 192;
    int hoverOpacity = 255;
    std::atomic<int> hovered{0};

protected:
    bool ContainsLocal(int x, int y) const;
    // Sets or clears the hover state, taking or releasing the capture.
    void SetHovered(bool on);
};
