/*
 * Routes images to the packed or lossless block functions by the archive's form; masks use one
 * encoding for both. With a sink, bytes gather in the writer until Flush, which a directly sent
 * image triggers before its pixels.
 */
#include "core/document/DocArchive.h"

#include <bit>

#include "core/document/MaskBlob.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/document/PackedPixelBlock.h"
#include "core/pixels/PixelBuffer16.h"

bool DocArchive::Flush()
{
    if (!sink_ || out_->Size() == 0) return true;
    const bool ok = sink_(out_->Data().data(), out_->Size());
    // Emptied even when the sink fails, so a false result has to end the write.
    out_->Data().clear();
    return ok;
}

int DocArchive::WriteImage(const PixelBuffer16& image)
{
    if (IsInternal() && sink_ && std::endian::native == std::endian::little && image.pixels) {
        // The block's head, then its pixels as they are in memory.
        ByteWriter head;
        if (!WriteLosslessImageHead(image, head)) return 0;
        out_->Bytes(head.Data().data(), head.Size());
        // Flush comes first, or the pixels would overtake the header bytes still in the writer.
        return Flush() && sink_(image.Bytes(), image.size) ? 1 : 0;
    }
    if (IsInternal()) return WriteLayerImageLossless(image, *out_);
    if (!image.HasPixels()) {
        // An empty layer (say, the merge of two transparent ones).
        out_->U16(0);
        out_->U16(0);
        out_->U8(0);
        return 1;
    }
    return WriteLayerImage(image, *out_);
}

int DocArchive::ReadImage(PixelBuffer16* image)
{
    if (IsInternal()) return ReadLayerImageLossless(*in_, *image);
    // Only 0 x 0 marks the five-byte empty block; for other sizes the reader returns here so that
    // ReadLayerImage sees the whole block.
    const size_t start = in_->Position();
    const uint16_t w = in_->U16();
    const uint16_t h = in_->U16();
    if (in_->Failed()) return 0;
    if (w == 0 && h == 0) {
        if (in_->U8() != 0 || in_->Failed()) return 0;
        image->Free();
        return 1;
    }
    in_->Seek(start);
    return ReadLayerImage(*in_, *image);
}

int DocArchive::WriteMask(const MaskBuffer8& mask) { return WriteMaskData(mask, *out_); }

int DocArchive::ReadMask(MaskBuffer8* mask) { return ReadMaskData(*in_, *mask); }
