/*
 * Turns a brush's size, softness and opacity into a coverage mask, and that mask into a small grey
 * preview picture. The mask depends on size and softness alone; opacity enters when the preview is
 * drawn or a stroke is stamped. Setting the numbers does not touch the mask, so code that changes
 * size or softness has to call BuildMask before the mask or the preview is used again.
 */
#include "editor/tools/paint/BrushShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "algorithms/base/CGaussBlur.h"
#include "core/kernels/ImageResample.h"
#include "platform/system/WideString.h"
#include "editor/tools/paint/CBrushDlg.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"

namespace {

double Spread(int softness)
{
    // Softness widens the mask beyond the disc so that the blur has room: the factor is 1.0 at 0,
    // 1.5 at 40 and 2.25 at 100.
    return softness / 80.0 + 1.0;
}

}  // namespace

int BrushShape::MaskSide() const
{
    return static_cast<int>(Spread(softness) * size + 1.0);
}

void BrushShape::BuildMask()
{
    if (size < 1 || size > kMaxSize || softness < 0 || softness > 100) return;
    const double e = Spread(softness);
    const int n = MaskSide();
    // Half the widened side, so that the disc sits in the middle: size 40 at softness 40 gives e =
    // 1.5, a side of 61 and a centre at 30.
    const double c = e * size / 2.0;
    const double r = size / 2.0;
    const double sigma = static_cast<double>(softness * size) / 400.0;

    MaskBuffer8 disc, result;
    if (!disc.Create(n, n) || !result.Create(n, n)) return;
    for (int y = 0; y < n; ++y) {
        uint8_t* row = disc.Row(y);
        for (int x = 0; x < n; ++x) {
            const double d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c));
            int v = 255;
            // The rim is one pixel wide: coverage falls from 255 at r - 0.5 to 0 at r + 0.5, and d
            // = r gives 255 - 127 = 128.
            if (d > r + 0.5) v = 0;
            else if (d > r - 0.5) v = 255 - static_cast<int>((d - r + 0.5) * 255.0);
            row[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    }
    if (softness == 0) {
        if (!result.CopyFrom(disc)) return;
    } else {
        CGaussBlur blur;
        if (!blur.BlurMask(sigma, &disc, &result)) return;
    }
    for (int y = 0; y < n; ++y) {
        uint8_t* row = result.Row(y);
        for (int x = 0; x < n; ++x) {
            const int v = row[x];
            // Values from 128 up stay as they are, lower ones are pressed down: 64 gives g = 64
            // and (128 - 32) * 64 / 128 = 48.
            const int g = v < 128 ? 128 - v : 0;
            row[x] = static_cast<uint8_t>((128 - g * g / 128) * v / 128);
        }
    }
    brushMask = std::move(result);
}

void BrushShape::DrawPreview(int unitSide, int density)
{
    const int d = std::max(density, 1);
    const int side = unitSide * d;
    if (!brushMask.HasPixels()) BuildMask();
    if (!brushMask.HasPixels() || side < 1) {
        previewIcon.Create(1, 1);
        return;
    }
    if (!previewIcon.Create(side, side)) return;
    std::memset(previewIcon.pixels, 0, previewIcon.size);
    const int n = brushMask.width;
    PixelBuffer8 full;
    PixelBuffer8& target = n <= side ? previewIcon : full;
    if (n > side && !full.Create(n, n)) return;
    if (n > side) std::memset(full.pixels, 0, full.size);
    const int offset = n <= side ? (side - n) / 2 : 0;
    // The added 10 keeps a brush of opacity 0 faintly visible, at 10 / 110 of its alpha; opacity
    // 100 gives the full 110 / 110.
    const int strength = std::clamp(opacity, 0, 100) + 10;
    for (int y = 0; y < n; ++y) {
        const uint8_t* m = brushMask.Row(y);
        uint8_t* out = target.Row(y + offset) + 4 * offset;
        for (int x = 0; x < n; ++x) {
            const int alpha = static_cast<int>(std::sqrt(m[x] / 255.0) * 255.0) * strength / 110;
            out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = 0xF0;
            out[4 * x + 3] = static_cast<uint8_t>(alpha);
        }
    }
    if (n > side) {
        ResizeImage8(full, previewIcon, side, side, 2);
        PixelBuffer8 label;
        if (UIResource().Painter().RenderText(FromUtf8(std::to_string(size)), label, {}, 10, 0, nullptr, d))
            BlendColorThroughMask(previewIcon, label, 0, 0, 0xC0C0C0);
    }
}

bool BrushShape::EditInDialog(int bound, int x, int y)
{
    CBrushDlg dialog;
    if (!dialog.Create(CBrushDlg::kTemplateId)) return false;
    dialog.brush.size = size;
    dialog.brush.softness = softness;
    dialog.brush.opacity = opacity;
    dialog.maxSize = std::min(bound, kDialogMaxSize);
    dialog.placeX = x;
    dialog.placeY = y;
    if (dialog.DoModal() != 1) return false;
    size = dialog.brush.size;
    softness = dialog.brush.softness;
    opacity = dialog.brush.opacity;
    BuildMask();
    return true;
}
