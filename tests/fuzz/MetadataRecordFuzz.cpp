// Photo metadata items as project records store them, and a maker note.
#include "core/metadata/PhotoMetadata.h"
#include "platform/files/ByteStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    PhotoMetadata meta;
    meta.Serialize(in);
    ByteWriter out;
    meta.Serialize(out);
    meta.EstimateSize(1);
    meta.EstimateSize(2);
    PhotoMetadata notes;
    notes.ReadMakerNoteIso(data, size);
    ParseExifDateTime(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
