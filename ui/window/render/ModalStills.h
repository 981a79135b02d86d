#pragma once
// What lay under each open modal dialog when it was pushed.  Inside the
// dialog the render window composes the layers below it from this still, so
// nothing beneath (a list's rows, a hover glow) ever paints through it.  The
// list has a leaf lock of its own (the render thread reads it as it
// composes).
#include <memory>
#include <mutex>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/Rect.h"

struct StillUnder {
    int serial = 0;  // the dialog's
    int z = 0;
    Rect rect;
    std::shared_ptr<const PixelBuffer8> image;  // the window image's pixels there
};

class ModalStills {
public:
    // Keeps the still among the others in z order.
    void Add(StillUnder still);
    // Forgets the still of the dialog with that serial.
    void Drop(int serial);
    // The stills whose rect meets r, in z order.
    std::vector<StillUnder> Meeting(const Rect& r) const;

private:
    mutable std::mutex lock_;  // a leaf lock
    std::vector<StillUnder> stills_;
};
