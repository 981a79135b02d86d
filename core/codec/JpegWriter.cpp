/*
 * Checks the arguments, leaves the JPEG work to codec::JpegCodec and turns its result into 1 or 0.
 * The two writers share MakeOptions and differ in their lowest quality and in where the bytes go.
 * The two decoders fill a local picture and swap it into dest after success.
 */
#include "core/codec/JpegWriter.h"

#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/codec/Codecs.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"

namespace {

// The quality rules shared by both writers; lowest is what a quality below
// 2 becomes (the file writer 2, the memory writer 0).
codec::JpegEncodeOptions MakeOptions(const JpegWriter& w, int quality, int lowest)
{
    codec::JpegEncodeOptions opt;
    opt.fullChroma = quality > 100;
    if (opt.fullChroma) quality %= 100;
    // Zero is handled before the low values: 200 becomes 0 and then 100, while 201 becomes 1 and
    // then lowest.
    if (quality == 0) quality = 100;
    if (quality < 2) quality = lowest;
    opt.quality = quality;
    // Points into the writer, which must outlive the options.
    opt.luminance = w.luminance[0] != 0 ? w.luminance : nullptr;
    return opt;
}

}  // namespace

int JpegWriter::SaveFile(std::u16string_view path, const PixelBuffer8& src, int quality) const
{
    if (!src.pixels || GetImageFileType(path) != kImageTypeJpeg) return 0;
    std::vector<uint8_t> bytes;
    // The encoding is complete in memory before the file is written, so a failure here leaves path
    // untouched.
    if (!codec::JpegCodec::Encode(src, MakeOptions(*this, quality, 2), &bytes)) return 0;
    return fsys::WriteFileBytes(ToUtf8(path), bytes) ? 1 : 0;
}

int JpegWriter::SaveToMemory(std::vector<uint8_t>* out, const PixelBuffer8& src, int quality) const
{
    if (!out || !src.pixels) return 0;
    codec::JpegEncodeOptions opt = MakeOptions(*this, quality, 0);
    // SaveFile does not pass this on, so its picture must be finished beforehand.
    opt.rowsReady = rowsReady;
    return codec::JpegCodec::Encode(src, opt, out) ? 1 : 0;
}

int DecodeJpegFromMemory(const uint8_t* bytes, size_t length, PixelBuffer8* dest)
{
    if (!bytes || !dest) return 0;
    PixelBuffer8 image;
    if (codec::JpegCodec::Decode(bytes, length, &image) != codec::DecodeStatus::Ok) return 0;
    dest->Swap(image);
    return 1;
}

int DecodeJpegScaled(const uint8_t* bytes, size_t length, int32_t minWidth, int32_t minHeight, PixelBuffer8* dest)
{
    if (!bytes || !dest) return 0;
    codec::JpegDecodeOptions opt;
    opt.minWidth = minWidth > 0 ? minWidth : 1;
    opt.minHeight = minHeight > 0 ? minHeight : 1;
    PixelBuffer8 image;
    if (codec::JpegCodec::Decode(bytes, length, &image, opt) != codec::DecodeStatus::Ok) return 0;
    dest->Swap(image);
    return 1;
}

int ReadJpegSize(const uint8_t* bytes, size_t length, int32_t* width, int32_t* height)
{
    if (!width || !height) return 0;
    return codec::JpegCodec::ReadSize(bytes, length, width, height) ? 1 : 0;
}
