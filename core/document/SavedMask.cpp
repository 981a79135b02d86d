/*
 * Stores a document's selection as a cropped mask with a small preview, and puts it back onto a
 * canvas-sized mask. Storing runs from StoreSelectionAsMask through CropFrom to BuildPreview, and
 * each step relies on fields set before it: the canvas size first, then the cropped pixels and
 * their offset. CopyToCanvasMask uses the same offset to undo the crop. StoreSelectionAsMask holds
 * the document's lock throughout, while the SavedMask functions take none themselves.
 */
#include "core/document/SavedMask.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/document/CBVDoc.h"
#include "platform/system/WideString.h"

int SavedMask::CopyFrom(const SavedMask& other)
{
    if (this == &other) return 1;
    if (other.mask.HasPixels()) {
        if (!mask.CopyFrom(other.mask)) return 0;
    } else {
        mask.Free();
    }
    // If this copy fails, the new mask already sits beside the old name and offsets, so a record
    // that got 0 should not be used.
    if (other.preview.HasPixels()) {
        if (!preview.CopyFrom(other.preview)) return 0;
    } else {
        preview.Free();
    }
    std::memcpy(name, other.name, sizeof name);
    x = other.x;
    y = other.y;
    canvasWidth = other.canvasWidth;
    canvasHeight = other.canvasHeight;
    return 1;
}

int SavedMask::CopyToCanvasMask(MaskBuffer8& canvasMask, const SavedMask& saved)
{
    if (!canvasMask.HasPixels()) return 0;
    std::memset(canvasMask.pixels, 0, canvasMask.size);
    const MaskBuffer8& m = saved.mask;
    if (!m.HasPixels()) return 1;
    // Canvas columns and rows the saved mask covers, in 64 bits: offsets read
    // from a file may lie far outside.
    const int64_t x0 = std::max<int64_t>(0, saved.x), y0 = std::max<int64_t>(0, saved.y);
    // With a canvas 100 wide, x = -20 and a mask 50 wide, columns 0 to 29 are filled from mask
    // columns 20 to 49.
    const int64_t x1 = std::min<int64_t>(canvasMask.width, int64_t{saved.x} + m.width);
    const int64_t y1 = std::min<int64_t>(canvasMask.height, int64_t{saved.y} + m.height);
    if (x0 >= x1 || y0 >= y1) return 1;
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* src = m.Row(static_cast<int32_t>(y - saved.y)) + (x0 - saved.x);
        std::memcpy(canvasMask.Row(static_cast<int32_t>(y)) + x0, src, static_cast<size_t>(x1 - x0));
    }
    return 1;
}

int SavedMask::CropFrom(const MaskBuffer8* canvasMask)
{
    if (!canvasMask || !canvasMask->HasPixels()) return 0;
    // The box starts inside out, so a mask without a selected pixel leaves right at 0 and is
    // caught below. Right and bottom are exclusive: selected columns 3 to 7 give 3 and 8, a width
    // of 5.
    int left = canvasMask->width, top = canvasMask->height, right = 0, bottom = 0;
    for (int32_t r = 0; r < canvasMask->height; ++r) {
        const uint8_t* row = canvasMask->Row(r);
        for (int32_t c = 0; c < canvasMask->width; ++c)
            if (row[c]) {
                left = std::min(left, c);
                right = std::max(right, c + 1);
                top = std::min(top, r);
                bottom = std::max(bottom, r + 1);
            }
    }
    if (right <= left || bottom <= top) return 0;
    if (!mask.Create(right - left, bottom - top)) return 0;
    for (int32_t r = top; r < bottom; ++r)
        std::memcpy(mask.Row(r - top), canvasMask->Row(r) + left, static_cast<size_t>(right - left));
    x = left;
    y = top;
    // canvasWidth and canvasHeight must be set before CropFrom is called, as the preview is scaled
    // by them.
    return BuildPreview();
}

int SavedMask::BuildPreview()
{
    const int64_t w = canvasWidth, h = canvasHeight;
    if (w <= 0 || h <= 0) return 0;
    const int64_t side = kMaskPreviewSide;
    int32_t pw, ph;
    // The longer side gets 40 pixels: a 400 x 200 canvas gives 40 x 20. A 4000 x 10 canvas would
    // give a height of 0, hence the minimum of 1.
    if (h < w) {
        pw = kMaskPreviewSide;
        ph = static_cast<int32_t>(std::max<int64_t>(1, h * side / w));
    } else {
        pw = static_cast<int32_t>(std::max<int64_t>(1, w * side / h));
        ph = kMaskPreviewSide;
    }
    if (!preview.CreateZeroed(pw, ph)) return 0;
    // Sample k of 2n lies at canvas position k * size / 2n; -1 when it falls
    // off the mask.
    auto sample = [](int64_t k, int64_t size, int32_t n, int32_t offset, int32_t extent) -> int64_t {
        // For a canvas 400 wide and 40 preview pixels, sample 3 lies at 3 * 400 / 80 = 15, which
        // is mask column 5 when the offset is 10.
        const int64_t at = k * size / (2 * int64_t{n}) - offset;
        return at >= 0 && at < extent ? at : -1;
    };
    for (int32_t j = 0; j < ph; ++j) {
        uint8_t* out = preview.Row(j);
        for (int32_t i = 0; i < pw; ++i) {
            uint32_t sum = 0, count = 0;
            for (int dj = 0; dj < 2; ++dj) {
                const int64_t my = sample(2 * j + dj, h, ph, y, mask.height);
                if (my < 0 || !mask.HasPixels()) continue;
                for (int di = 0; di < 2; ++di) {
                    const int64_t mx = sample(2 * i + di, w, pw, x, mask.width);
                    if (mx < 0) continue;
                    sum += mask.Row(static_cast<int32_t>(my))[mx];
                    ++count;
                }
            }
            // Pixels without a sample stay transparent from CreateZeroed.
            if (!count) continue;
            // Dividing by the samples that hit keeps the mask's edges from darkening: 200 and 100
            // with two misses give 150, not 75.
            const uint8_t grey = static_cast<uint8_t>(sum / count);
            uint8_t* p = out + 4 * static_cast<size_t>(i);
            p[0] = p[1] = p[2] = grey;
            p[3] = 255;
        }
    }
    return 1;
}

int StoreSelectionAsMask(CBVDoc& doc, std::u16string_view name)
{
    CriticalLock hold(doc.lock);
    auto& masks = doc.savedMasks;
    const auto same = std::find_if(masks.begin(), masks.end(), [&](const SavedMask* m) {
        return std::u16string_view(m->name, BoundedLength(m->name, 32)) == name;
    });
    SavedMask* record = same != masks.end() ? *same : nullptr;
    // Owns a new record until it joins the list, so a failed crop frees it on return.
    std::unique_ptr<SavedMask> made;
    if (record) {
        // A reused record keeps its place in the list, but its old pixels are gone from here on.
        record->mask.Free();
        record->preview.Free();
    } else {
        made = std::make_unique<SavedMask>();
        record = made.get();
    }
    CopyStringTruncated(record->name, 32, name);
    record->canvasWidth = doc.width;
    record->canvasHeight = doc.height;
    if (!record->CropFrom(doc.GetSelectionMask())) {
        // A reused record has already lost its old mask, so it is deleted and its entry erased
        // rather than left empty in the list.
        if (!made) {
            delete record;
            masks.erase(same);
        }
        return 0;
    }
    if (made) masks.push_back(made.release());
    return 1;
}
