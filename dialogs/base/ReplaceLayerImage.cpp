/*
 * Exchanges a layer's pixels with another image under the locks that guard them; afterwards the
 * caller's image holds the layer's former pixels.
 */
#include "dialogs/base/ReplaceLayerImage.h"

#include <mutex>
#include <utility>

#include "core/document/CBVDoc.h"
#include "core/pixels/PixelBuffer16.h"

void SwapLayerImage(CBVDoc* doc, PixelBuffer16* layerImage, PixelBuffer16& image,
                    const std::function<void(const std::function<void()>&)>& inside)
{
    if (!layerImage) return;
    // Declared out here so that both locks last until the swap is done; the layer's is released
    // first.
    std::unique_lock<CriticalSection> docLock, layerLock;
    if (doc) {
        docLock = std::unique_lock<CriticalSection>(doc->lock);
        const int index = doc->FindLayerOfImage(layerImage);
        if (index >= 0) layerLock = std::unique_lock<CriticalSection>(doc->GetLayer(index)->lock);
    }
    const std::function<void()> swap = [&] { std::swap(*layerImage, image); };
    if (inside) inside(swap);
    else swap();
}
