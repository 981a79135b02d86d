// The brush dialog at display scale 2: its preview shows the brush a device
// pixel an image pixel, as a dense editor view shows it at 100 %.
#include <gtest/gtest.h>

#include "editor/tools/paint/CBrushDlg.h"
#include "ui/DialogHarness.h"
#include "ui/dialogs/DialogControls.h"

namespace densebrushdialogtest {

namespace {

uint32_t Argb(const uint8_t* bgra)
{
    return bgra[0] | bgra[1] << 8 | bgra[2] << 16 | static_cast<uint32_t>(bgra[3]) << 24;
}

TEST(DenseBrushDialog, TheBrushPreviewShowsTheBrushADevicePixelAPixel)
{
    int shownPixels[2] = {};
    for (const int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        DialogHarness h(dpi, 800 * dpi / 96, 600 * dpi / 96);
        RegisterToolkitDialogControls();
        CBrushDlg d;
        ASSERT_EQ(d.Create(CBrushDlg::kTemplateId), 1);
        d.brush.size = 12;
        d.brush.softness = 0;
        d.brush.opacity = 100;
        ASSERT_EQ(d.OnInitDialog(), 1);
        const int density = dpi / 96;
        ASSERT_EQ(d.density, density);
        ASSERT_FALSE(d.previewRect.IsEmpty());
        EXPECT_EQ(d.brush.previewIcon.width, d.previewRect.Width() * density);
        for (size_t i = 0; i < d.brush.previewIcon.count; ++i)
            shownPixels[density - 1] += d.brush.previewIcon.pixels[4 * i + 3] != 0;
        // The preview square's device pixels are the icon's.
        h.Frame(d);
        const int x = (d.previewRect.left + d.previewRect.right) / 2 * density;
        const int y = (d.previewRect.top + d.previewRect.bottom) / 2 * density;
        EXPECT_EQ(Argb(d.backBuffer.At(x, y)) & 0xFFFFFF, 0xF0F0F0u);
    }
    // The same brush pixels at either density: the disc is not enlarged.
    EXPECT_GT(shownPixels[0], 50);
    EXPECT_EQ(shownPixels[1], shownPixels[0]);
}

}  // namespace

}  // namespace densebrushdialogtest
