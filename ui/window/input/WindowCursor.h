#pragma once
// The render window's cursor: the arrow, the system's shapes, the panning
// hand and the busy cursor, shown through the window system.  While the busy
// cursor is on (counted: each SetWait(true) is undone by one SetWait(false))
// no other shape replaces it.  Without a back end nothing shows.  UI thread.
#include "platform/window/WindowBackend.h"

class WindowCursor {
public:
    explicit WindowCursor(WindowBackend* backend) : backend_(backend) {}

    void SetWait(bool on);
    bool Waiting() const { return wait_ > 0; }
    void Arrow() { Show(CursorKind::Arrow); }
    // One of the window system's shapes (the system's hand over something
    // clickable: the open hand of the UI resources is for panning only).
    void Show(CursorKind shape);
    // The panning hand: the open hand of the UI resources when it exists,
    // else the system hand.
    void Hand();

private:
    WindowBackend* backend_;
    int wait_ = 0;
};
