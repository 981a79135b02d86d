#include "dialogs/controls/CHSBCurveBox.h"

#include <algorithm>

CHSBCurveBox::CHSBCurveBox() { keptPoints_ = kHuePoints; }

std::vector<CurvePoint> CHSBCurveBox::FlatPoints(int y)
{
    std::vector<CurvePoint> p(kHuePoints);
    for (int i = 0; i < kHuePoints; ++i) {
        p[size_t(i)].x = i == kHuePoints - 1 ? 65535 : i * 65536 / 12;
        p[size_t(i)].y = y;
        p[size_t(i)].kind = 2;
    }
    return p;
}

void CHSBCurveBox::MovePoint(int index, int x, int y)
{
    (void)x;
    {
        CriticalLock g(lock);
        if (index < 0 || size_t(index) >= points_.size()) return;
        const int v = std::clamp(YToValue(y), 0, 65535);
        points_[size_t(index)].y = v;
        // Both ends are red: they move together.
        if (index == 0) points_.back().y = v;
        else if (size_t(index) + 1 == points_.size()) points_.front().y = v;
    }
    BuildTable();
    InvalidateAll();
}

int CHSBCurveBox::OnRButtonDown(int, int, uint32_t) { return 1; }
