#pragma once
// An owned, ordered list of 8-bit images: the frames cut from a skin's
// icon strips, and other small picture sets of the toolkit.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/pixels/PixelBuffer8.h"

class ImageList {
public:
    ImageList() = default;
    ImageList(ImageList&&) noexcept = default;
    ImageList& operator=(ImageList&&) noexcept = default;
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;

    // Deletes every image; the list keeps its storage.
    void Clear() { images_.clear(); }
    // Deletes every image and releases the list's storage.
    void Free()
    {
        images_.clear();
        images_.shrink_to_fit();
    }

    // Loads an image file and appends one frameWidth x height frame for
    // every whole frameWidth columns (columns past the last whole frame are
    // dropped; an image narrower than a frame appends nothing and gives 1).
    // 0 when the file cannot be loaded, frameWidth is not positive, or a
    // frame cannot be allocated (the frames made so far stay).
    int LoadStrip(std::u16string_view path, int32_t frameWidth);
    // The same, for a list that may already hold images: all or nothing.
    int AppendStrip(std::u16string_view path, int32_t frameWidth);
    // Appends deep copies of the other list's images (an image without
    // pixels is appended empty).  1 or 0.
    int AppendCopies(const ImageList& other);
    int AppendCopy(const PixelBuffer8& image);
    // Loads the file into a new image and appends it; nothing is appended
    // when loading fails.  1 or 0.
    int AppendFile(std::u16string_view path);
    // Resizes images first .. end - 1 (clipped to the list) to newWidth and
    // newWidth x height / width, 2 x 2 samples a pixel, each in place.  Stops
    // with 0 at the first image that fails.
    int ResizeRange(int32_t newWidth, int first, int end);

    int Count() const { return static_cast<int>(images_.size()); }
    // The image at index, or null outside the list.
    PixelBuffer8* Get(int index) { return InRange(index) ? images_[size_t(index)].get() : nullptr; }
    const PixelBuffer8* Get(int index) const
    {
        return InRange(index) ? images_[size_t(index)].get() : nullptr;
    }

private:
    bool InRange(int index) const { return index >= 0 && size_t(index) < images_.size(); }
    std::vector<std::unique_ptr<PixelBuffer8>> images_;
};
