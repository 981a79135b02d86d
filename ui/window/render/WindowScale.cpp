/*
 * Picks the display scale and converts points between physical pixels and window units by the
 * ratio of the stored sizes. Each conversion copies its divisor to a local first, because another
 * thread may store a new size between the zero check and the division.
 */
#include "ui/window/render/WindowScale.h"

#include <cstdint>

#include "platform/window/WindowBackend.h"

double WindowScale::Choose(const WindowBackend* backend)
{
    if (!backend) return DisplayScaleFromDpi(96);
    int w = 0, h = 0;
    if (!backend->UsableScreenSize(&w, &h)) w = h = 0;
    return DisplayScaleForScreen(backend->DisplayDpi(), w, h);
}

int WindowScale::ToLogicalX(int x) const
{
    const int pw = physicalW_;
    // The 64-bit product cannot overflow; 151 * 200 / 300 truncates to 100.
    return pw ? static_cast<int>(static_cast<int64_t>(x) * logicalW_ / pw) : 0;
}

int WindowScale::ToLogicalY(int y) const
{
    const int ph = physicalH_;
    return ph ? static_cast<int>(static_cast<int64_t>(y) * logicalH_ / ph) : 0;
}

void WindowScale::ToPhysical(int* x, int* y) const
{
    const int lw = logicalW_, lh = logicalH_;
    if (lw <= 0 || lh <= 0) {
        *x = *y = 0;
        return;
    }
    *x = static_cast<int>(static_cast<int64_t>(*x) * physicalW_ / lw);
    *y = static_cast<int>(static_cast<int64_t>(*y) * physicalH_ / lh);
}
