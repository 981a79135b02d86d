#include "core/codec/Thumbnail.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/codec/ImageFile.h"
#include "core/kernels/ImageResample.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/codec/RawDevelop.h"
#include "core/codec/Codecs.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"

namespace {

// EXIF thumbnails serve JPEGs of more pixels than this asked over 120.
constexpr uint64_t kExifThumbnailMinPixels = 2000000;
constexpr int32_t kExifThumbnailSide = 120;
constexpr uint64_t kMaxThumbnailFileBytes = uint64_t(1) << 30;

bool ReadBytes(std::u16string_view path, std::vector<uint8_t>* out)
{
    auto bytes = fsys::ReadFileBytes(ToUtf8(path), kMaxThumbnailFileBytes);
    if (!bytes || bytes->empty()) return false;
    *out = std::move(*bytes);
    return true;
}

// Decodes JPEG bytes with the DCT reduced as far as the picture stays at
// least minW x minH.
bool DecodeJpegAtLeast(const uint8_t* p, size_t n, int32_t minW, int32_t minH, PixelBuffer8* out)
{
    codec::JpegDecodeOptions opt;
    opt.minWidth = minW > 0 ? minW : 1;
    opt.minHeight = minH > 0 ? minH : 1;
    return codec::JpegCodec::Decode(p, n, out, opt) == codec::DecodeStatus::Ok;
}

// A picture resampled to exactly w x h (2 x 2 samples a pixel).
int ResizeTo(PixelBuffer8& image, int32_t w, int32_t h, PixelBuffer8* dest)
{
    if (image.width == w && image.height == h) {
        dest->Swap(image);
        return 1;
    }
    PixelBuffer8 out;
    if (!ResizeImage8(image, out, w, h, 2)) return 0;
    dest->Swap(out);
    return 1;
}

// A decoded picture into the square without enlarging it.
int ShrinkInto(PixelBuffer8& image, int32_t size, PixelBuffer8* dest)
{
    if (image.width <= size && image.height <= size) {
        dest->Swap(image);
        return 1;
    }
    return FitImage8(image, dest, size);
}

// The thumbnail of a JPEG file whose bytes are read already.
int JpegThumbnailOfBytes(std::u16string_view path, const std::vector<uint8_t>& bytes, int32_t size, PixelBuffer8* dest)
{
    int32_t w = 0, h = 0;
    if (!codec::JpegCodec::ReadSize(bytes.data(), bytes.size(), &w, &h) || w <= 0 || h <= 0) {
        // Not a JPEG inside: the full loader reads it by its content.
        PixelBuffer8 image;
        if (!LoadImageFile(path, &image)) return kThumbnailFailed;
        return ShrinkInto(image, size, dest);
    }
    // The camera's thumbnail stands for the photo only when the photo's data
    // ends with its end marker.  A file that stops short (a copy or download
    // cut off) is decoded, so one whose blocks are missing shows as damaged
    // here as it does everywhere else, never with the camera's whole picture.
    const bool endsWithMarker = bytes.size() >= 2 && bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9;
    if (endsWithMarker && uint64_t(w) * uint64_t(h) > kExifThumbnailMinPixels && size > kExifThumbnailSide) {
        std::vector<uint8_t> thumb = ReadExifThumbnail(bytes.data(), bytes.size());
        PixelBuffer8 small;
        // Decoded whole: it is small already, and any reduction would only
        // be enlarged again.
        if (thumb.empty() || codec::JpegCodec::Decode(thumb.data(), thumb.size(), &small) != codec::DecodeStatus::Ok)
            return MakeThumbnailFromJpegMemory(bytes.data(), bytes.size(), size, dest);
        // Cropped at its own size and fitted once.
        CropBlackBorders(small, w, h);
        return FitImage8(small, dest, size) ? kThumbnailFromExif : kThumbnailFailed;
    }
    int32_t fw = 0, fh = 0;
    FitThumbnailSize(w, h, size, &fw, &fh);
    if (w <= size && h <= size) fw = w, fh = h;   // not enlarged
    PixelBuffer8 image;
    if (!DecodeJpegAtLeast(bytes.data(), bytes.size(), fw, fh, &image)) return kThumbnailFailed;
    return ResizeTo(image, fw, fh, dest);
}

int JpegThumbnail(std::u16string_view path, int32_t size, PixelBuffer8* dest)
{
    std::vector<uint8_t> bytes;
    if (!ReadBytes(path, &bytes)) return kThumbnailFailed;
    return JpegThumbnailOfBytes(path, bytes, size, dest);
}

int RawThumbnail(std::u16string_view path, int32_t size, PixelBuffer8* dest)
{
    CriticalLock lock(RawLibraryLock());
    int kind = kRawPreviewOther;
    std::vector<uint8_t> preview = ExtractRawPreview(path, &kind);
    if (preview.empty()) return kThumbnailFailed;
    if (kind == kRawPreviewJpeg) return MakeThumbnailFromJpegMemory(preview.data(), preview.size(), size, dest);
    PixelBuffer8 image;
    if (!RawPreviewBitmapToImage8(preview.data(), preview.size(), &image)) return kThumbnailFailed;
    return FitImage8(image, dest, size);
}

}  // namespace

void FitThumbnailSize(int32_t width, int32_t height, int32_t size, int32_t* outW, int32_t* outH)
{
    int64_t w, h;
    if (height < width) {
        w = size;
        h = int64_t(size) * height / width;
    } else {
        w = height > 0 ? int64_t(size) * width / height : 0;
        h = size;
    }
    *outW = static_cast<int32_t>(w < 1 ? 1 : w);
    *outH = static_cast<int32_t>(h < 1 ? 1 : h);
}

int FitImage8(const PixelBuffer8& src, PixelBuffer8* dest, int32_t size)
{
    if (!dest || !src.HasPixels() || size <= 0) return 0;
    int32_t w = 0, h = 0;
    FitThumbnailSize(src.width, src.height, size, &w, &h);
    PixelBuffer8 out;
    if (!ResizeImage8(src, out, w, h, 2)) return 0;
    dest->Swap(out);
    return 1;
}

int MakeThumbnailFromJpegMemory(const uint8_t* bytes, size_t length, int32_t size, PixelBuffer8* dest)
{
    if (!bytes || !dest || size <= 0) return 0;
    int32_t w = 0, h = 0, fw = 0, fh = 0;
    if (!codec::JpegCodec::ReadSize(bytes, length, &w, &h) || w <= 0 || h <= 0) return 0;
    FitThumbnailSize(w, h, size, &fw, &fh);
    PixelBuffer8 image;
    if (!DecodeJpegAtLeast(bytes, length, fw, fh, &image)) return 0;
    return ResizeTo(image, fw, fh, dest);
}

int LoadJpegThumbnailFast(std::u16string_view path, int32_t size, PixelBuffer8* dest)
{
    if (!dest || size <= 0) return 0;
    std::vector<uint8_t> bytes;
    if (!ReadBytes(path, &bytes)) return 0;
    return MakeThumbnailFromJpegMemory(bytes.data(), bytes.size(), size, dest);
}

int LoadThumbnail(std::u16string_view path, int32_t size, PixelBuffer8* dest, bool fast)
{
    if (!dest || size <= 0) return kThumbnailFailed;
    switch (GetImageFileType(path)) {
    case kImageTypeRaw: return RawThumbnail(path, size, dest);
    case kImageTypeJpeg: return fast ? LoadJpegThumbnailFast(path, size, dest) : JpegThumbnail(path, size, dest);
    case kImageTypeTga: {
        PixelBuffer8 image;
        if (!LoadImageFile(path, &image)) return kThumbnailFailed;
        return FitImage8(image, dest, size);
    }
    default: {
        PixelBuffer8 image;
        if (!LoadImageFile(path, &image)) return kThumbnailFailed;
        return ShrinkInto(image, size, dest);
    }
    }
}

int LoadThumbnailAndMetadata(std::u16string_view path, int32_t size, PixelBuffer8* dest, bool fast,
                             PhotoMetadata* meta, bool* metaRead)
{
    if (metaRead) *metaRead = false;
    if (!meta || GetImageFileType(path) != kImageTypeJpeg) {
        const int made = LoadThumbnail(path, size, dest, fast);
        if (meta && metaRead) *metaRead = meta->ReadFile(path) != 0;
        return made;
    }
    if (!dest || size <= 0) return kThumbnailFailed;
    std::vector<uint8_t> bytes;
    if (!ReadBytes(path, &bytes)) return kThumbnailFailed;
    const int made = fast ? MakeThumbnailFromJpegMemory(bytes.data(), bytes.size(), size, dest)
                          : JpegThumbnailOfBytes(path, bytes, size, dest);
    const bool read = meta->ReadJpegBytes(path, bytes.data(), bytes.size()) != 0;
    if (metaRead) *metaRead = read;
    return made;
}

namespace {

// A bar is black up to the codec's noise.  Clean black: nine in ten of its
// pixels at most kBarNoise in every channel, none above kBarDarkPeak.  Bars
// stored through JPEG are not that clean: the blocks and the halved colour
// planes that straddle the picture's edge ring into them, up to means of
// some 20 and single pixels of 60 to 80 beside the picture.  Such a noisy
// line (brightest channels averaging at most kBarMean, none above
// kBarPeak) counts as a bar only where the middle of the picture is not
// dark itself: a dim photo is not all bars.  A lit pixel (a star in a night
// sky) always makes a line picture.
constexpr int kBarNoise = 2;
constexpr int kBarDarkPeak = 24;
constexpr int kBarMean = 24;
constexpr int kBarPeak = 96;

struct LineCheck {
    int64_t pixels = 0, quiet = 0, sum = 0;
    bool bright = false, lit = false;
    void Add(const uint8_t* p)
    {
        const int m = std::max({p[0], p[1], p[2]});
        ++pixels;
        sum += m;
        if (m <= kBarNoise) ++quiet;
        if (m > kBarDarkPeak) lit = true;
        if (m > kBarPeak) bright = true;
    }
    bool Black() const { return !lit && quiet * 10 >= pixels * 9; }
    bool Dim() const { return !bright && sum <= pixels * kBarMean; }
    bool Dark(bool noiseAllowed) const { return Black() || (noiseAllowed && Dim()); }
};

// How many bars to cut from each end of one axis: runs are the dark lines
// found from each end (each at most a quarter); expected is the total the
// photo's aspect calls for (-1 when unknown).
void ChooseCut(int32_t runA, int32_t runB, int32_t expected, int32_t* cutA, int32_t* cutB)
{
    *cutA = *cutB = 0;
    // A thumbnail of the photo's own aspect has no bars on this axis.
    if (expected >= 0 && expected <= 1) return;
    if (expected > 1 && runA + runB + 2 >= expected) {
        // Exactly the lines the aspect calls for go (the line beside a bar
        // may carry ringing), split as the bars lie.
        const int32_t halfA = expected / 2, halfB = expected - halfA;
        if (runA < halfA) *cutA = runA, *cutB = expected - runA;
        else if (runB < halfB) *cutB = runB, *cutA = expected - runB;
        else *cutA = halfA, *cutB = halfB;
        return;
    }
    // Otherwise only bars on both ends of about the same size count: a dark
    // sky above a lit street is no bar.
    if (runA > 0 && runB > 0 && std::abs(runA - runB) <= 2) *cutA = runA, *cutB = runB;
}

}  // namespace

void CropBlackBorders(PixelBuffer8& image, int32_t photoWidth, int32_t photoHeight)
{
    const int32_t w = image.width, h = image.height;
    if (!image.HasPixels() || w < 4 || h < 4) return;
    const int32_t qw = w / 4, qh = h / 4;
    auto rowCheck = [&](int32_t y) {
        LineCheck line;
        for (int32_t x = 0; x < w && !line.bright; ++x) line.Add(image.At(x, y));
        return line;
    };
    auto colCheck = [&](int32_t x) {
        LineCheck line;
        for (int32_t y = 0; y < h && !line.bright; ++y) line.Add(image.At(x, y));
        return line;
    };
    // Noisy bars only around a picture that is not dim in its middle.
    const bool noisyRows = !rowCheck(h / 2).Dim(), noisyCols = !colCheck(w / 2).Dim();
    auto rowDark = [&](int32_t y) { return rowCheck(y).Dark(noisyRows); };
    auto colDark = [&](int32_t x) { return colCheck(x).Dark(noisyCols); };
    // The bars the photo's own aspect calls for: on one axis at most.
    const bool known = photoWidth > 0 && photoHeight > 0;
    int32_t expectRows = -1, expectCols = -1;
    if (known) {
        const int64_t contentH = (int64_t(w) * photoHeight + photoWidth / 2) / photoWidth;
        const int64_t contentW = (int64_t(h) * photoWidth + photoHeight / 2) / photoHeight;
        expectRows = contentH < h ? int32_t(h - contentH) : 0;
        expectCols = contentW < w ? int32_t(w - contentW) : 0;
    }
    // Without the photo's size at most a quarter goes from each side (a
    // quarter less a line at the far ends); with it, up to half.
    const int32_t firstRows = known ? (h - 1) / 2 : qh, lastRows = known ? (h - 1) / 2 : qh - 1;
    const int32_t firstCols = known ? (w - 1) / 2 : qw, lastCols = known ? (w - 1) / 2 : qw - 1;
    int32_t topRun = 0;
    while (topRun < firstRows && rowDark(topRun)) ++topRun;
    int32_t bottomRun = 0;
    while (bottomRun < lastRows && rowDark(h - 1 - bottomRun)) ++bottomRun;
    int32_t leftRun = 0;
    while (leftRun < firstCols && colDark(leftRun)) ++leftRun;
    int32_t rightRun = 0;
    while (rightRun < lastCols && colDark(w - 1 - rightRun)) ++rightRun;

    int32_t top, bottomCut, left, rightCut;
    ChooseCut(topRun, bottomRun, expectRows, &top, &bottomCut);
    ChooseCut(leftRun, rightRun, expectCols, &left, &rightCut);
    const int32_t bottom = h - 1 - bottomCut, right = w - 1 - rightCut;
    if (top == 0 && left == 0 && bottom == h - 1 && right == w - 1) return;
    if (bottom < top || right < left) return;
    PixelBuffer8 cut;
    if (!cut.Create(right - left + 1, bottom - top + 1)) {
        image.Free();
        return;
    }
    for (int32_t y = top; y <= bottom; ++y)
        std::copy(image.At(left, y), image.At(right, y) + 4, cut.Row(y - top));
    image.Swap(cut);
}
