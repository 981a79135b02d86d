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
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/files/ByteStream.h"

class PixelBuffer16;
class MaskBuffer8;

enum class DocForm : uint8_t { Project, Internal };

class DocArchive {
public:
    DocArchive(ByteWriter& out, DocForm form) : out_(&out), form_(form) {}
    DocArchive(ByteReader& in, DocForm form) : in_(&in), form_(form) {}

    // Writing through a sink: the bytes gathered in the writer are handed on
    // whenever an image comes, and the image's pixels straight after them,
    // so large images are never copied into the writer.  The caller hands on
    // what is left with Flush at the end.
    using Sink = std::function<bool(const void* data, size_t size)>;
    void SetSink(Sink sink) { sink_ = std::move(sink); }
    // Hands the writer's bytes to the sink and empties it; true without a sink.
    bool Flush();

    bool IsLoading() const { return in_ != nullptr; }
    bool IsInternal() const { return form_ == DocForm::Internal; }
    DocForm Form() const { return form_; }
    ByteWriter& Out() { return *out_; }
    ByteReader& In() { return *in_; }

    // A layer image in this archive's form (packed or lossless block).  1 or
    // 0.  In the project form an image without pixels is stored as a 0 x 0
    // block and read back empty; the internal form records that in the
    // layer header instead.
    int WriteImage(const PixelBuffer16& image);
    int ReadImage(PixelBuffer16* image);
    // A mask (selection, saved mask, layer mask) as a compressed mask blob,
    // which is exact in both forms.
    int WriteMask(const MaskBuffer8& mask);
    int ReadMask(MaskBuffer8* mask);

private:
    ByteWriter* out_ = nullptr;
    ByteReader* in_ = nullptr;
    DocForm form_;
    Sink sink_;
};
