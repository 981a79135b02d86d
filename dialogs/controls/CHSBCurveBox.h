#pragma once
// The curve editor over the colour circle: 13 points at fixed hues, each
// moving only up and down, the first and the last (both red) always at one
// height.  No point is added or removed.  Drawn with the hue bar under the
// plot, a 12 x 4 grid, the other two curves in grey behind the shown one,
// and handles in the colour each point stands for.
#include <vector>

#include "dialogs/controls/CCurveBox.h"

class CHSBCurveBox : public CCurveBox {
public:
    static constexpr int kHuePoints = 13;

    CHSBCurveBox();
    // The 13 hue points, all at height y.
    static std::vector<CurvePoint> FlatPoints(int y);
    void MovePoint(int index, int x, int y) override;
    // Right clicks remove nothing here.
    int OnRButtonDown(int x, int y, uint32_t flags) override;
    Rect PlotRect() const override;
    int Draw(uint32_t tick) override;
    // The 8-bit colour (0xRRGGBB) the handle of point (x, y) of curve
    // `curve` (0 hue, 1 saturation, 2 lightness) stands for.
    static uint32_t HandleColour(int curve, int x, int y);
    // The 8-bit colour of the hue bar at hue h (0..65535).
    static uint32_t HueColour(int h);

    // The curve shown: 0 hue, 1 saturation, 2 lightness.
    int curve = 1;
    // The owner's three tables (hue, saturation, lightness), or null.
    const ToneTable* hsbTables = nullptr;
};
