#include "ui/window/tips/WindowTip.h"

#include "ui/window/tips/CSTip.h"

bool WindowTip::Place(int x, int y, bool toLeft)
{
    const int w = layer_->ContentWidth(), h = layer_->ContentHeight();
    if (w <= 0 || h <= 0) return false;
    const int pad = layer_->image.pixels ? 0 : CSTip::kPadding;
    const Rect r = PlaceTipRect(x, y, w + pad, h + pad, toLeft, units_.LogicalW(), units_.LogicalH());
    CriticalLock g(windowLock_);
    layer_->SetPosition(r.left, r.top, r.Width(), r.Height());
    layer_->Show(true);
    layer_->InvalidateAll();
    return true;
}

bool WindowTip::ShowText(int x, int y, std::u16string_view text, bool toLeft, bool literal)
{
    if (!layer_ || !layer_->serial) return false;
    if (layer_->visible) layer_->Show(false);
    if (!layer_->SetText(text, literal)) return false;
    Place(x, y, toLeft);
    if (shown_) shown_();
    return true;
}

bool WindowTip::ShowImage(int x, int y, const PixelBuffer8& image)
{
    if (!layer_ || !layer_->serial) return false;
    if (layer_->visible) layer_->Show(false);
    if (!layer_->SetImage(image)) return false;
    Place(x, y, false);
    if (shown_) shown_();
    return true;
}

void WindowTip::Hide()
{
    if (!layer_ || !layer_->serial) return;
    // A tip neither shown nor holding anything has nothing to hide: the
    // window's lock, held by the render thread while it draws a frame (a
    // new page's first one takes a while), is not waited for.
    if (!layer_->visible && layer_->ContentWidth() <= 0) return;
    CriticalLock g(windowLock_);
    layer_->Show(false);
    layer_->ClearContent();
}

bool WindowTip::Shown() const { return layer_ && layer_->visible; }
