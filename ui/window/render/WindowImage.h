#pragma once
// The render window's composed image and its way to the screen.  At density
// 1 a pixel is a window unit (enlarged in software as it is presented at
// scales 1.5 and above); at density 2 the image has the client's own device
// pixels.  The caller holds the window lock around every call.
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/Rect.h"

class WindowBackend;
class WindowScale;

class WindowImage {
public:
    explicit WindowImage(const WindowScale& units) : units_(units) {}

    PixelBuffer8& Pixels() { return image_; }
    const PixelBuffer8& Pixels() const { return image_; }
    // A new black image of that size; false when it cannot be made.
    bool Create(int width, int height);

    // The image pixels a unit rect covers (at the window's right and bottom
    // edge also the odd device column or row beyond the last unit).
    Rect CellPixels(const Rect& r) const;
    // Black over the pixels of a unit rect.
    void Clear(const Rect& r);
    // After composing a unit rect at density 2: the odd device column or row
    // of an odd-sized client repeats the last unit's edge.
    void RepeatOddEdge(const Rect& r);
    // Half the brightness over a unit rect (the window is inactive).
    void Dim(const Rect& r);

    // The pixels of a unit rect (clamped to the image) at the composing
    // density; 0 when nothing is left of it.
    int CopyPixels(Rect& r, PixelBuffer8& out) const;
    // The same at one pixel a unit: at density 2 the mean of each unit's
    // device pixels.
    int CopyUnits(Rect& r, PixelBuffer8& out) const;

    // Puts a unit rect on the screen: at scale 1 or density 2 as it is, else
    // enlarged in software (scale 1.5 and 2 from units), a cell at a time.
    void Present(WindowBackend& backend, const Rect& r);

private:
    const WindowScale& units_;
    PixelBuffer8 image_;
    PixelBuffer8 scratch_;  // an enlarged cell
};
