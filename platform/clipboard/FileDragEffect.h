#pragma once
// The effects of dragging files out of the window: what the drop target
// took.  The window back end offers them as WindowBackend::kFileDrag*.

struct FileDragEffect {
    static constexpr int kUnsupported = -1;  // the window system offers no drag from the window
    static constexpr int kNone = 0;          // refused, cancelled or unknown
    static constexpr int kCopy = 1;
    static constexpr int kMove = 2;
};
