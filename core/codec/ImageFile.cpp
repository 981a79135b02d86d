/*
 * Turns a path or a block of bytes into an 8-bit or 16-bit picture, and writes pictures back to
 * files. The extension picks the route: JPEG files go to LoadJpegImage, camera files to their
 * embedded preview, and the rest to PixelBuffer8::LoadFile. On the JPEG and LoadFile routes the
 * bytes are then sniffed, and recognised content can overrule the name. Decoding goes into a local
 * image that is swapped into the caller's buffer once it has succeeded. The box and 16-bit loaders
 * build on LoadImageFile, while saving goes by the extension alone.
 */
#include "core/codec/ImageFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/codec/RawDevelop.h"
#include "core/codec/Codecs.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"

namespace {

// The text after the last "." of the file name; empty when the name has no
// dot (a dot in a folder name never counts).  The whole path is scanned, so
// long paths work.
std::u16string_view ExtensionOf(std::u16string_view path)
{
    // Scanning backwards finds the last dot first and stops at a separator: "a.b/photo" gives
    // nothing, "x.tar.gz" gives "gz", and "photo." gives an empty text just like no dot. The loop
    // test also copes with an empty path.
    for (size_t i = path.size(); i-- > 0;) {
        const char16_t c = path[i];
        if (c == u'.') return path.substr(i + 1);
        if (c == u'/' || c == u'\\') break;
    }
    return {};
}

struct ExtensionEntry {
    std::u16string_view ext;
    // An ImageFileType or a CodecFormat, depending on the table; the caller of LookUp casts it
    // back.
    int value;
};

// Camera extensions appear in this table only. They have no codec format, so LoadFile and SaveFile
// return 0 for them.
constexpr std::array kFileTypes{
    ExtensionEntry{u"jpg", kImageTypeJpeg},  ExtensionEntry{u"jpeg", kImageTypeJpeg},
    ExtensionEntry{u"bmp", kImageTypeBmp},   ExtensionEntry{u"gif", kImageTypeGif},
    ExtensionEntry{u"png", kImageTypePng},   ExtensionEntry{u"tif", kImageTypeTiff},
    ExtensionEntry{u"tiff", kImageTypeTiff}, ExtensionEntry{u"tga", kImageTypeTga},
    ExtensionEntry{u"pcx", kImageTypePcx},
    // Camera RAW files.
    ExtensionEntry{u"raw", kImageTypeRaw}, ExtensionEntry{u"rw1", kImageTypeRaw},
    ExtensionEntry{u"nef", kImageTypeRaw}, ExtensionEntry{u"nrw", kImageTypeRaw},
    ExtensionEntry{u"cr2", kImageTypeRaw}, ExtensionEntry{u"crw", kImageTypeRaw},
    ExtensionEntry{u"orf", kImageTypeRaw}, ExtensionEntry{u"mrw", kImageTypeRaw},
    ExtensionEntry{u"pef", kImageTypeRaw}, ExtensionEntry{u"ptx", kImageTypeRaw},
    ExtensionEntry{u"dcr", kImageTypeRaw}, ExtensionEntry{u"erf", kImageTypeRaw},
    ExtensionEntry{u"dng", kImageTypeRaw}, ExtensionEntry{u"srf", kImageTypeRaw},
    ExtensionEntry{u"sr2", kImageTypeRaw}, ExtensionEntry{u"arw", kImageTypeRaw},
    ExtensionEntry{u"raf", kImageTypeRaw}, ExtensionEntry{u"rw2", kImageTypeRaw},
    ExtensionEntry{u"bay", kImageTypeRaw}, ExtensionEntry{u"srw", kImageTypeRaw},
};

// LoadFile and SaveFile go by this table. An extension listed only here still loads, because
// LoadImageFile passes unknown types on to LoadFile; one listed only above as neither JPEG nor RAW
// would not.
constexpr std::array kCodecFormats{
    ExtensionEntry{u"bmp", int(CodecFormat::Bmp)},  ExtensionEntry{u"gif", int(CodecFormat::Gif)},
    ExtensionEntry{u"jpg", int(CodecFormat::Jpeg)}, ExtensionEntry{u"jpeg", int(CodecFormat::Jpeg)},
    ExtensionEntry{u"png", int(CodecFormat::Png)},  ExtensionEntry{u"tif", int(CodecFormat::Tiff)},
    ExtensionEntry{u"tiff", int(CodecFormat::Tiff)}, ExtensionEntry{u"tga", int(CodecFormat::Tga)},
    ExtensionEntry{u"pcx", int(CodecFormat::Pcx)},
};

template <size_t N>
int LookUp(const std::array<ExtensionEntry, N>& table, std::u16string_view path, int none)
{
    const std::u16string_view ext = ExtensionOf(path);
    if (ext.empty()) return none;
    for (const ExtensionEntry& e : table)
        if (EqualsIgnoreAsciiCase(ext, e.ext)) return e.value;
    return none;
}

// Image files are read whole; the largest picture allowed, uncompressed,
// stays below this.
constexpr uint64_t kMaxImageFileBytes = uint64_t(2) << 30;

bool ReadImageBytes(std::u16string_view path, std::vector<uint8_t>* bytes)
{
    // On failure bytes is left as it was. A file the reader does not return, for whatever reason,
    // is reported as a plain false.
    if (path.empty()) return false;
    auto data = fsys::ReadFileBytes(ToUtf8(path), kMaxImageFileBytes);
    if (!data) return false;
    *bytes = std::move(*data);
    return true;
}

}  // namespace

int GetImageFileType(std::u16string_view path) { return LookUp(kFileTypes, path, kImageTypeUnknown); }

CodecFormat GetCodecFormat(std::u16string_view path)
{
    return static_cast<CodecFormat>(LookUp(kCodecFormats, path, int(CodecFormat::None)));
}

int DecodeImageMemory(const uint8_t* bytes, size_t length, CodecFormat format, PixelBuffer8* dest)
{
    if (!bytes || !dest) return 0;
    // A decoder that fails halfway spoils only this local image, not dest.
    PixelBuffer8 image;
    if (codec::DecodeFormat(format, bytes, length, &image) != codec::DecodeStatus::Ok) return 0;
    dest->Swap(image);
    return 1;
}

int LoadJpegImage(std::u16string_view path, const uint8_t* bytes, size_t length, PixelBuffer8* dest,
                  bool* endedEarly, const JpegMinimumSize& minimum)
{
    if (!dest) return 0;
    // Lives as long as the function because bytes may point into it during the decode.
    std::vector<uint8_t> file;
    // A path takes precedence: the bytes and length passed in are then replaced by the file's.
    if (!path.empty()) {
        if (!ReadImageBytes(path, &file)) return 0;
        bytes = file.data();
        length = file.size();
    }
    if (!bytes) return 0;
    // A file named .jpg may hold another format: read it by its content.
    CodecFormat format = codec::SniffFormat(bytes, length);
    // Content that is not recognised is still tried as a JPEG, leaving the verdict to the decoder.
    if (format == CodecFormat::None) format = CodecFormat::Jpeg;
    if (format != CodecFormat::Jpeg) {
        if (endedEarly) *endedEarly = false;
        return DecodeImageMemory(bytes, length, format, dest);
    }
    PixelBuffer8 image;
    bool early = false;
    codec::JpegDecodeOptions opt;
    opt.endedEarly = &early;
    // An empty function counts as false and leaves the options at a full-size decode. Otherwise
    // the decoder gets the function itself, since the size it needs is known only after the header
    // is read.
    if (minimum) {
        opt.halvingsOnly = true;
        opt.minimumFor = minimum;
    }
    if (codec::JpegCodec::Decode(bytes, length, &image, opt) != codec::DecodeStatus::Ok) return 0;
    dest->Swap(image);
    // The flag is collected in a local first, so a failed JPEG decode leaves the caller's value
    // alone.
    if (endedEarly) *endedEarly = early;
    return 1;
}

int LoadImageFile(std::u16string_view path, PixelBuffer8* dest, bool* endedEarly)
{
    if (!dest) return 0;
    // Set up front for the routes that never report an early end: LoadFile and a preview stored as
    // a bitmap.
    if (endedEarly) *endedEarly = false;
    switch (GetImageFileType(path)) {
    // A path of this type has an extension and so is never empty, which makes LoadJpegImage read
    // the file and ignore the null bytes.
    case kImageTypeJpeg: return LoadJpegImage(path, nullptr, 0, dest, endedEarly);
    case kImageTypeRaw: {
        // The camera's embedded preview; the lock covers the library and
        // the use of its bytes.
        CriticalLock lock(RawLibraryLock());
        int kind = kRawPreviewOther;
        const std::vector<uint8_t> preview = ExtractRawPreview(path, &kind);
        if (preview.empty()) return 0;
        // The empty path selects the bytes, and preview stays alive until the call returns.
        if (kind == kRawPreviewJpeg) return LoadJpegImage({}, preview.data(), preview.size(), dest, endedEarly);
        PixelBuffer8 image;
        if (!RawPreviewBitmapToImage8(preview.data(), preview.size(), &image)) return 0;
        dest->Swap(image);
        return 1;
    }
    // Unknown extensions come here too; LoadFile returns 0 for them without opening the file.
    default: return dest->LoadFile(path);
    }
}

void FittedDecodeSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, int32_t* outW,
                      int32_t* outH)
{
    // Negative sizes count as 0, and a size of 0 is passed through without the division below.
    int32_t w = std::max(width, 0), h = std::max(height, 0);
    if (boxWidth > 0 && boxHeight > 0 && w > 0 && h > 0) {
        // The 1.0 prevents enlarging: a picture smaller than the box keeps its own size.
        const double z = std::min({static_cast<double>(boxWidth) / w, static_cast<double>(boxHeight) / h, 1.0});
        // Rounding up makes the result cover the fitted size: 3000 x 2000 in a 1000 x 1000 box
        // gives 1000 x 667. The 1e-9 stops floating-point noise just above a whole number from
        // adding a pixel, and the lower bound keeps very thin pictures at least 1 wide.
        w = std::clamp(static_cast<int32_t>(std::ceil(w * z - 1e-9)), 1, w);
        h = std::clamp(static_cast<int32_t>(std::ceil(h * z - 1e-9)), 1, h);
    }
    if (outW) *outW = w;
    if (outH) *outH = h;
}

int LoadImageFileForBox(std::u16string_view path, int32_t boxWidth, int32_t boxHeight, PixelBuffer8* dest,
                        int32_t* fullWidth, int32_t* fullHeight)
{
    if (!dest) return 0;
    PixelBuffer8 image;
    int32_t w = 0, h = 0;
    std::vector<uint8_t> file;
    // The tests run left to right, so the file is read here only for a JPEG name and a usable box.
    // If reading or sniffing rules it out, LoadImageFile below reads the file again by itself.
    if (boxWidth > 0 && boxHeight > 0 && GetImageFileType(path) == kImageTypeJpeg && ReadImageBytes(path, &file) &&
        codec::SniffFormat(file.data(), file.size()) == CodecFormat::Jpeg) {
        if (!codec::JpegCodec::ReadSize(file.data(), file.size(), &w, &h) || w <= 0 || h <= 0) return 0;
        codec::JpegDecodeOptions opt;
        // The fitted size becomes the smallest result the decoder may give. w and h keep the full
        // size, which is what the caller is told even though image may be smaller.
        FittedDecodeSize(w, h, boxWidth, boxHeight, &opt.minWidth, &opt.minHeight);
        if (codec::JpegCodec::Decode(file.data(), file.size(), &image, opt) != codec::DecodeStatus::Ok) return 0;
    } else {
        // Another type, or a file named .jpg that holds something else.
        if (!LoadImageFile(path, &image) || !image.pixels) return 0;
        // This route decodes the picture whole, so the image's own size is the full size.
        w = image.width;
        h = image.height;
    }
    dest->Swap(image);
    if (fullWidth) *fullWidth = w;
    if (fullHeight) *fullHeight = h;
    return 1;
}

int LoadImageFile16(std::u16string_view path, PixelBuffer16* dest)
{
    if (!dest) return 0;
    PixelBuffer8 image;
    if (!LoadImageFile(path, &image)) return 0;
    // The 8-bit picture and the converted one are both local, so dest stays unchanged if either
    // step fails.
    PixelBuffer16 working;
    if (!working.FromImage8(&image, 1)) return 0;
    dest->Swap(working);
    return 1;
}

int PixelBuffer8::LoadFile(std::u16string_view path)
{
    CodecFormat format = GetCodecFormat(path);
    // A name without a known format is turned away before the file is read, even if its content
    // would have been recognised.
    if (format == CodecFormat::None) return 0;
    std::vector<uint8_t> bytes;
    if (!ReadImageBytes(path, &bytes)) return 0;
    // The name may lie about the content (a JPEG called .png): the content
    // decides whenever it is of a kind the program reads.
    // (An icon's four-byte mark may also begin a colour-mapped TGA: it counts
    // only for a file named as an icon.)
    if (const CodecFormat content = codec::SniffFormat(bytes.data(), bytes.size());
        content != CodecFormat::None && (content != CodecFormat::Ico || format == CodecFormat::Ico))
        format = content;
    PixelBuffer8 image;
    switch (codec::DecodeFormat(format, bytes.data(), bytes.size(), &image)) {
    case codec::DecodeStatus::Ok: Swap(image); return 1;
    case codec::DecodeStatus::TooLarge:
        // Unlike the other failures this one changes the buffer: its pixels are dropped and the
        // marker set, so a caller can tell a picture that is too large from one that cannot be
        // read.
        Free();
        width = kOversizeMarker;
        height = kOversizeMarker;
        return 0;
    default: return 0;
    }
}

int ImageFileBitsPerChannel(std::u16string_view path)
{
    const int type = GetImageFileType(path);
    // Decided by the name alone: other types answer 8 without the file being opened, so even a
    // missing one gives 8.
    if (type != kImageTypeTiff && type != kImageTypePng) return 8;
    if (type == kImageTypePng) {
        // A PNG's depth is in its header.
        uint8_t head[25] = {};
        FILE* f = std::fopen(ToUtf8(path).c_str(), "rb");
        if (!f) return 0;
        const size_t got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
        static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        if (got < sizeof head || std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
            return 0;
        // The header is 8 signature bytes, 4 of length, 4 of "IHDR", 4 each of width and height;
        // the bit depth follows at offset 24.
        return head[24];
    }
    // A TIFF's directory may lie anywhere in the file.
    const auto bytes = fsys::ReadFileBytes(ToUtf8(path), uint64_t(1) << 31);
    if (!bytes) return 0;
    return codec::TiffCodec::BitsPerSample(bytes->data(), bytes->size());
}

int PixelBuffer8::SaveFile(std::u16string_view path, bool withAlpha)
{
    // A buffer without pixels, such as one left with the oversize marker, cannot be saved.
    if (!pixels) return 0;
    // A name without an extension is written as PNG.
    const CodecFormat format = ExtensionOf(path).empty() ? CodecFormat::Png : GetCodecFormat(path);
    // Camera extensions end here, so a picture is never written over a RAW file under its own
    // name.
    if (format == CodecFormat::None) return 0;
    std::vector<uint8_t> bytes;
    // The whole file is built in memory first, so a failed encode leaves an existing file at the
    // path untouched.
    if (!codec::EncodeFormat(format, *this, withAlpha, &bytes)) return 0;
    return fsys::WriteFileBytes(ToUtf8(path), bytes) ? 1 : 0;
}
