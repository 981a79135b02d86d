/*
 * Passes cursor shapes to the back end, while a counter lets the busy cursor hold off the others.
 */
#include "ui/window/input/WindowCursor.h"

#include <algorithm>

#include "ui/skin/CUIResource.h"

void WindowCursor::SetWait(bool on)
{
    // Clamped at 0, so a surplus SetWait(false) does not cancel a later SetWait(true). Back at 0
    // the arrow shows, not the shape from before.
    wait_ = std::max(0, wait_ + (on ? 1 : -1));
    if (backend_) backend_->SetCursor(wait_ ? CursorKind::Wait : CursorKind::Arrow);
}

void WindowCursor::Show(CursorKind shape)
{
    if (backend_ && !wait_) backend_->SetCursor(shape);
}

void WindowCursor::Hand()
{
    if (!backend_ || wait_) return;
    const AppCursor* c = UIResource().Cursor();
    if (c && c->image.pixels &&
        backend_->SetImageCursor(c->image.Bytes(), static_cast<size_t>(c->image.width) * 4, c->image.width,
                                 c->image.height, c->hotX, c->hotY))
        return;
    backend_->SetCursor(CursorKind::Hand);
}
