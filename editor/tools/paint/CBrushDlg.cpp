/*
 * Lets the user set a brush with three sliders and shows the result while they move. A slider's
 * change message leads to the values being read into the dialog's own brush, the mask and icon
 * being rebuilt and the body being invalidated; the next draw then blends the icon into the
 * preview square. Brush changes and the rebuilding of the preview are made under the dialog's
 * lock.
 */
#include "editor/tools/paint/CBrushDlg.h"

#include <algorithm>

#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/DrawPrimitives.h"

namespace {

constexpr int kPreviewLeft = 10;
constexpr int kPreviewTop = 40;
constexpr int kPreviewMargin = 10;

}  // namespace

Rect CBrushDlg::PreviewSquare(int width, int limitTop)
{
    const int areaW = width - kPreviewMargin - kPreviewLeft;
    const int areaH = limitTop - kPreviewMargin - kPreviewTop;
    const int side = std::min(areaW, areaH);
    if (side <= 0) return {};
    // With width 250 and limitTop 200 the room is 230 x 150: the side is 150 and the left edge 10
    // + 80 / 2 = 50.
    if (areaW > areaH) return Rect::FromSize(kPreviewLeft + (areaW - side) / 2, kPreviewTop, side, side);
    return Rect::FromSize(kPreviewLeft, kPreviewTop + (areaH - side) / 2, side, side);
}

CSSlider* CBrushDlg::Slider(int controlId) { return dynamic_cast<CSSlider*>(GetDlgItem(controlId)); }

int CBrushDlg::OnInitDialog()
{
    CSSlider* size = Slider(kSizeSlider);
    CSSlider* softness = Slider(kSoftnessSlider);
    CSSlider* opacity = Slider(kOpacitySlider);
    CDialogControl* limit = GetDlgItem(kPreviewLimit);
    if (!size || !softness || !opacity || !limit) return 0;

    // A caller's bound below 1 would turn the slider's range upside down.
    maxSize = std::max(maxSize, 1);
    size->SetRange(1, maxSize, brush.size, 1, nullptr);
    // Reported at once, so the preview follows the same path as every change.
    softness->SetValue(brush.softness, 1);
    opacity->SetRange(1, 100, brush.opacity, 1, nullptr);

    const Rect r = GetRect();
    if (placeX != -1) SetPosition(placeX, placeY, r.Width(), r.Height());
    previewRect = PreviewSquare(r.Width(), limit->GetRect().top);
    RebuildPreview();
    return 1;
}

void CBrushDlg::RebuildPreview()
{
    // The render thread draws the preview under the same lock.
    CriticalLock g(lock);
    // DrawPreview builds a mask only when there is none, so without this call a changed size or
    // softness would still show the old one.
    brush.BuildMask();
    brush.DrawPreview(std::max(previewRect.Width(), 1), density);
}

void CBrushDlg::TakeSliderValues()
{
    CSSlider* size = Slider(kSizeSlider);
    CSSlider* softness = Slider(kSoftnessSlider);
    CSSlider* opacity = Slider(kOpacitySlider);
    if (!size || !softness || !opacity) return;
    {
        // Ends before RebuildPreview, which takes the same lock itself.
        CriticalLock g(lock);
        brush.size = size->value / size->Divisor();
        brush.softness = softness->value / softness->Divisor();
        brush.opacity = opacity->value / opacity->Divisor();
    }
    if (trace::On()) trace::Write(traceline::BrushDialogValues(brush.size, brush.softness, brush.opacity));
    RebuildPreview();
    // The preview is drawn with the dialog's body: the whole body is drawn
    // again, not only put on the screen again.
    wholeDirty = 1;
    InvalidateAll();
}

int CBrushDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_SLIDER_CHANGED) {
        TakeSliderValues();
        return CMessageSprite::OnSpriteMessage(msg);
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

int CBrushDlg::Draw(uint32_t tick)
{
    const int drew = CDialogSprite::Draw(tick);
    if (!drew || !brush.previewIcon.pixels || previewRect.IsEmpty()) return drew;
    // In device pixels, d a unit.
    const int d = density > 1 ? density : 1;
    // The icon was made with the same density, so its side in pixels matches this rectangle.
    const Rect r(previewRect.left * d, previewRect.top * d, previewRect.right * d, previewRect.bottom * d);
    FillRect(backBuffer, r.left, r.top, r.right, r.bottom, 0x000000, 255);
    AlphaBlendImage(backBuffer, brush.previewIcon, r.left, r.top, 0, 256);
    return drew;
}
