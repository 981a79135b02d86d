#pragma once
// A soft range of hues: a bar showing the hue circle, four handles under it
// (where the range starts to rise, where it is full, where it starts to
// fall, where it ends) and a marker above it that turns the circle, so that
// a range can lie across red.  Dragging a handle, the marker or the band
// between the outer handles changes the range; at the end of each drag the
// parent hears SPM_RANGE_CHANGED (wParam: the control's id).
//
// Laid out in units, drawn at the window's device pixels.  The owner reads
// and writes the corners and the offset (under the sprite's lock while the
// control is shown); RangeBlock() gives the 20 bytes the algorithms take.
#include <array>
#include <cstdint>

#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/Rect.h"
#include "ui/sprites/CMessageSprite.h"

class CRangeSelector : public CMessageSprite {
public:
    // Parts under the pointer.
    static constexpr int kNone = -1;
    static constexpr int kMarker = 4;
    static constexpr int kWholeRange = 5;

    CRangeSelector();

    virtual void ResetRange();
    // The bar's colour at a value: BGRA bytes, the hue (value - offset)
    // modulo 65536 at full saturation and half lightness; alpha 20000 of
    // 65535 when disabled.
    virtual uint32_t GetRampColor(int value) const;

    int OnCreate() override;
    int Draw(uint32_t tick) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    void OnCaptureReleased() override;
    int OnSetCursor(int x, int y) override;
    bool DrawsAtDeviceDensity() const override { return true; }
    void Release(int flag) override;

    // The value under a point of the bar (units); the minimum when the bar
    // has no width.
    int PositionToValue(int x) const;
    // Moves the dragged part to x; true when something changed.
    bool DragTo(int x);
    // Enables or disables input and redraws.
    void Enable(bool on);
    // Corners c0..c3, then the hue offset, as 32-bit integers.
    std::array<int32_t, 5> RangeBlock() const;
    // Where the parts lie for the control's present size and values (what
    // Draw also sets); the bar has no width when the control is too narrow.
    void Layout();

    // Fields, in the toolkit's order.
    int valueMinimum = 0;
    int valueMaximum = 65535;
    int hueOffset = 0;
    Rect barRect;
    std::array<Rect, 4> handleRects{};
    Rect markerRect;
    int draggedPart = kNone;
    int hoveredPart = kNone;
    int dragStartX = 0, dragStartY = 0;
    int dragStartHandle0 = 0;
    std::array<int, 4> corners{};

private:
    int HitPart(int x, int y) const;
    int BarWidth() const { return barRect.right - barRect.left; }
    PixelBuffer8 markerImage_;  // at the buffer's density
    int markerDensity_ = 0;
};
