/*
 * Fills the whole back buffer with a picture handed over by the caller, or with zeros when there
 * is none. SetPicture, Draw and Release all reach the picture under the same lock.
 */
#include "shell/window/CStartupPreview.h"

#include <cstring>

#include "core/kernels/ImageResample.h"

void CStartupPreview::SetPicture(PixelBuffer8&& picture)
{
    {
        CriticalLock g(lock);
        picture_ = std::move(picture);
    }
    InvalidateAll();
}

int CStartupPreview::Draw(uint32_t)
{
    if (!backBuffer.pixels || !wholeDirty) return 0;
    CriticalLock g(lock);
    if (!picture_.HasPixels()) {
        std::memset(backBuffer.pixels, 0, backBuffer.size);
    } else if (picture_.width == backBuffer.width && picture_.height == backBuffer.height) {
        std::memcpy(backBuffer.pixels, picture_.pixels, backBuffer.size);
    } else {
        // Once kept, the fitted picture matches the buffer and later draws take the plain copy
        // above; a buffer of another size is then filled from it, not from the original.
        PixelBuffer8 fitted;
        if (ResizeImage8Bilinear(picture_, fitted, backBuffer.width, backBuffer.height) &&
            fitted.size == backBuffer.size)
            std::memcpy(backBuffer.pixels, fitted.pixels, backBuffer.size);
        // Every later frame draws the same: keep the fitted picture only.
        if (fitted.size == backBuffer.size) picture_ = std::move(fitted);
    }
    InvalidateAll();
    return 1;
}

void CStartupPreview::Release(int flag)
{
    {
        CriticalLock g(lock);
        picture_.Free();
    }
    CMessageSprite::Release(flag);
}
