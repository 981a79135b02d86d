#pragma once
// The stream a document or layer is written to or read from, and the form it
// takes.  Two forms share one layout of records:
//  - Project: the layered project file's form, byte-exact: byte counts,
//    16-bit sizes and positions, packed pixels (4 bytes a pixel, a little
//    loss) and no layer masks.  Writing refuses a document that does not fit
//    these fields instead of cutting its values.
//  - Internal: for the program's own round trips (history snapshots, the
//    swap file of an inactive page): 32-bit counts, sizes and positions,
//    pixels as they are and layer masks, so nothing changes on the way.
// Reading checks every count and size against the bytes that are there.
#include <cstdint>

#include "platform/ByteStream.h"

class PixelBuffer16;
class MaskBuffer8;

enum class DocForm : uint8_t { Project, Internal };

class DocArchive {
public:
    DocArchive(ByteWriter& out, DocForm form) : out_(&out), form_(form) {}
    DocArchive(ByteReader& in, DocForm form) : in_(&in), form_(form) {}

    bool IsLoading() const { return in_ != nullptr; }
    bool IsInternal() const { return form_ == DocForm::Internal; }
    DocForm Form() const { return form_; }
    ByteWriter& Out() { return *out_; }
    ByteReader& In() { return *in_; }

    // A layer image in this archive's form.  1 or 0.  An image without
    // pixels is stored as 0 x 0 and read back empty.
    int WriteImage(const PixelBuffer16& image);
    int ReadImage(PixelBuffer16* image);
    // A mask (selection, saved mask, layer mask) in this archive's form.
    int WriteMask(const MaskBuffer8& mask);
    int ReadMask(MaskBuffer8* mask);

private:
    ByteWriter* out_ = nullptr;
    ByteReader* in_ = nullptr;
    DocForm form_;
};

// The project file's packed pixel block and compressed mask blob, and the
// exact forms used internally.  Readers check every size against the data.
namespace docblock {
int WritePackedImage(const PixelBuffer16& image, ByteWriter& out);
int ReadPackedImage(ByteReader& in, PixelBuffer16* image);
int WriteExactImage(const PixelBuffer16& image, ByteWriter& out);
int ReadExactImage(ByteReader& in, PixelBuffer16* image);
// wideSizes: u32 width and height (internal form) instead of u16.
int WriteMaskBlob(const MaskBuffer8& mask, ByteWriter& out, bool wideSizes);
int ReadMaskBlob(ByteReader& in, MaskBuffer8* mask, bool wideSizes);

// One pixel (B, G, R) in the packed form and back (alpha set to 65535).
uint32_t PackPixel(const uint16_t* bgr);
void UnpackPixel(uint32_t value, uint16_t* bgra);
}  // namespace docblock
