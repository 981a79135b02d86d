#pragma once
// Replacing the pixels of a document's layer from a dialog: under the
// document's lock, then the layer's, so that the editor's view (which
// composes under both) never sees a half-replaced layer.  The filter
// dialogs publish their results this way, and so do the dialogs that put a
// finished result of their own in place of the active layer's image.
#include <functional>

class CBVDoc;
class PixelBuffer16;

// Swaps `image` with `layerImage` (no copy) under the document's lock and,
// when the image is one of its layers, that layer's lock.  `inside`, when
// given, runs the swap itself (for a view that shows the layer to hold its
// own lock round it: lock order document, layer, view).
void SwapLayerImage(CBVDoc* doc, PixelBuffer16* layerImage, PixelBuffer16& image,
                    const std::function<void(const std::function<void()>&)>& inside = nullptr);
