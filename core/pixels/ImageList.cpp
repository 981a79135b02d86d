/*
 * Builds and resizes a list of separately owned images, cut from a strip file, copied from another
 * list or loaded whole. Methods return 1 for success and 0 for failure, and a failure partway
 * keeps the images already added or resized.
 */
#include "core/pixels/ImageList.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/kernels/ImageResample.h"

namespace {

std::unique_ptr<PixelBuffer8> NewImage() { return std::unique_ptr<PixelBuffer8>(new (std::nothrow) PixelBuffer8); }

}  // namespace

int ImageList::LoadStrip(std::u16string_view path, int32_t frameWidth)
{
    if (frameWidth <= 0) return 0;
    PixelBuffer8 strip;
    if (!strip.LoadFile(path) || !strip.pixels) return 0;
    // The division drops leftover columns: a strip 100 wide with frames of 32 gives 3 frames and
    // ignores the last 4 columns. A strip narrower than one frame adds nothing yet still returns
    // 1.
    const int32_t frames = strip.width / frameWidth;
    const size_t frameRowBytes = size_t(frameWidth) * 4;
    // Each frame is filled as soon as it exists, so a frame in the list
    // never holds undefined pixels, whatever the list held before.
    for (int32_t k = 0; k < frames; ++k) {
        std::unique_ptr<PixelBuffer8> frame = NewImage();
        if (!frame || !frame->Create(frameWidth, strip.height)) return 0;
        for (int32_t y = 0; y < strip.height; ++y)
            std::memcpy(frame->Row(y), strip.At(k * frameWidth, y), frameRowBytes);
        images_.push_back(std::move(frame));
    }
    return 1;
}

int ImageList::AppendStrip(std::u16string_view path, int32_t frameWidth)
{
    ImageList strip;
    if (!strip.LoadStrip(path, frameWidth)) return 0;
    return AppendCopies(strip);
}

int ImageList::AppendCopies(const ImageList& other)
{
    // Appending to the vector being iterated would invalidate the loop's iterators, so a
    // self-append goes through a temporary list.
    if (&other == this) {
        ImageList copy;
        return copy.AppendCopies(other) && AppendCopies(copy);
    }
    for (const auto& image : other.images_)
        if (!AppendCopy(*image)) return 0;
    return 1;
}

int ImageList::AppendCopy(const PixelBuffer8& image)
{
    std::unique_ptr<PixelBuffer8> copy = NewImage();
    if (!copy) return 0;
    // An image without pixels is still appended, as an empty entry, so positions match the source
    // list.
    if (image.pixels && !copy->CopyFrom(image)) return 0;
    images_.push_back(std::move(copy));
    return 1;
}

int ImageList::AppendFile(std::u16string_view path)
{
    std::unique_ptr<PixelBuffer8> image = NewImage();
    if (!image || !image->LoadFile(path) || !image->pixels) return 0;
    images_.push_back(std::move(image));
    return 1;
}

int ImageList::ResizeRange(int32_t newWidth, int first, int end)
{
    first = std::max(first, 0);
    end = std::min(end, Count());
    for (int i = first; i < end; ++i) {
        PixelBuffer8& image = *images_[size_t(i)];
        if (!image.pixels) return 0;
        // Height follows the aspect ratio, rounded down: 100x50 at width 40 becomes 40x20. The
        // product is 64-bit so it cannot overflow before the range check.
        const int64_t h = int64_t(newWidth) * image.height / image.width;
        PixelBuffer8 resized;
        if (h > INT32_MAX || !ResizeImage8(image, resized, newWidth, int32_t(h), 2) || !image.CopyFrom(resized))
            return 0;
    }
    return 1;
}
