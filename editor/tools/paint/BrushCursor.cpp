/*
 * Turns a brush's mask into a white cursor picture at the view's zoom, prepared in local buffers
 * so that a failure returns early with the old cursor and its zoom intact.
 */
#include "editor/tools/paint/BrushCursor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/kernels/ImageResample.h"
#include "editor/page/CSEditView.h"
#include "editor/tools/paint/BrushShape.h"

void BuildBrushCursor(CSEditView& view, BrushShape& brush, int alphaDivisor, bool viewLocked, PixelBuffer8& cursor,
                      double& cursorZoom)
{
    if (!brush.brushMask.pixels) brush.BuildMask();
    const MaskBuffer8& m = brush.brushMask;
    PixelBuffer8 full;
    if (!m.pixels || !full.Create(m.width, m.height)) return;
    for (int r = 0; r < m.height; ++r) {
        const uint8_t* src = m.Row(r);
        uint8_t* dst = full.Row(r);
        for (int c = 0; c < m.width; ++c) {
            dst[4 * c] = dst[4 * c + 1] = dst[4 * c + 2] = 255;
            // The mask becomes alpha, thinned by the divisor, which must not be 0: 255 with a
            // divisor of 2 gives 127.
            dst[4 * c + 3] = uint8_t(src[c] / alphaDivisor);
        }
    }
    const double zoom = view.zoom;
    const double scale = zoom / view.Density();
    PixelBuffer8 shown;
    if (std::fabs(scale - 1.0) > 1e-12) {
        // Truncation could reach 0 for a small brush, so one pixel is the floor: width 5 at scale
        // 0.1 gives 1.
        const int side = std::max(1, static_cast<int>(m.width * scale));
        if (!ResizeImage8(full, shown, side, side, 2)) return;
    } else {
        shown = std::move(full);
    }
    auto swap = [&] {
        cursor = std::move(shown);
        cursorZoom = zoom;
        // The hot spot moves to the new centre only if the view shows this cursor or none.
        if (view.cursor.image == &cursor || view.cursor.image == nullptr) {
            CriticalLock c(view.cursor.lock);
            view.cursor.hotX = cursor.width / 2;
            view.cursor.hotY = cursor.height / 2;
        }
        view.cursor.wholeDirty = 1;
    };
    // With viewLocked set, the caller must already hold view.lock.
    if (viewLocked) {
        swap();
    } else {
        CriticalLock g(view.lock);
        swap();
    }
}
