/*
 * Selects a radio button on a press or Space, reporting both as handled even when it is disabled.
 */
#include "ui/controls/CSRatioButton.h"

#include "ui/skin/CUIResource.h"

namespace {
constexpr uint32_t kKeySpace = 32;
}  // namespace

// A checked, disabled button draws kCellRadio + 3.
int CSRatioButton::Cell() const { return CUIPainter::kCellRadio + (checked ? 1 : 0) + (enabled ? 0 : 2); }

int CSRatioButton::OnLButtonDown(int, int, uint32_t)
{
    if (enabled && !checked) ChangeState(1);
    return 1;
}

int CSRatioButton::OnKeyDown(uint32_t key, int, uint32_t)
{
    if (key != kKeySpace) return 0;
    if (enabled && !checked) ChangeState(1);
    return 1;
}
