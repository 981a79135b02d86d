#pragma once
// The curve editor over the colour circle: 13 points at fixed hues, each
// moving only up and down, the first and the last (both red) always at one
// height.  No point is added or removed.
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
};
