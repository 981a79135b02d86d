// The render window's tip layer: showing text and picture tips, kept inside
// the window.  UI thread only; the render thread only draws the tip.
#include "ui/window/CRenderWindow.h"
#include "ui/window/CSTip.h"

void CRenderWindow::ShowControlTip(const char16_t* text, int x, int y) { ShowTip(x, y, text ? text : u""); }

void CRenderWindow::HideControlTip() { HideTip(); }

bool CRenderWindow::PlaceTip(int x, int y, bool toLeft)
{
    CSTip* tip = tipLayer_.get();
    const int w = tip->ContentWidth(), h = tip->ContentHeight();
    if (w <= 0 || h <= 0) return false;
    const int pad = tip->image.pixels ? 0 : CSTip::kPadding;
    const Rect r = PlaceTipRect(x, y, w + pad, h + pad, toLeft, logicalW_, logicalH_);
    CriticalLock g(windowLock);
    tip->SetPosition(r.left, r.top, r.Width(), r.Height());
    tip->Show(true);
    tip->InvalidateAll();
    return true;
}

void CRenderWindow::ShowTip(int x, int y, std::u16string_view text, bool toLeft, bool literal)
{
    CSTip* tip = tipLayer_.get();
    if (!tip || !tip->serial) return;
    if (tip->visible) tip->Show(false);
    if (!tip->SetText(text, literal)) return;
    PlaceTip(x, y, toLeft);
    ArmInputChecks();  // the timer hides it once the pointer has gone far
}

void CRenderWindow::ShowTipImage(int x, int y, const PixelBuffer8& image)
{
    CSTip* tip = tipLayer_.get();
    if (!tip || !tip->serial) return;
    if (tip->visible) tip->Show(false);
    if (!tip->SetImage(image)) return;
    PlaceTip(x, y, false);
    ArmInputChecks();
}

void CRenderWindow::HideTip()
{
    CSTip* tip = tipLayer_.get();
    if (!tip || !tip->serial) return;
    // A tip neither shown nor holding anything has nothing to hide: the
    // window's lock, held by the render thread while it draws a frame (a
    // new page's first one takes a while), is not waited for.
    if (!tip->visible && tip->ContentWidth() <= 0) return;
    CriticalLock g(windowLock);
    tip->Show(false);
    tip->ClearContent();
}
