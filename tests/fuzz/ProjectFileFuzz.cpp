// The project file and a document's swap file, then the document's own
// rectangle arithmetic over what was read.
#include "FuzzSupport.h"
#include "core/document/CBVDoc.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/document/ProjectFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const std::string path = fuzzsupport::WriteInput("in.bvp", data + 1, size - 1);
    CBVDoc doc;
    int ok = 0;
    if (data[0] & 1) {
        ProjectExtras extras;
        ok = ReadProjectFile(path, &doc, &extras);
    } else {
        ok = ReadDocumentSwapFile(path, &doc);
    }
    // Flattening and merging work with the layers' rectangles; the
    // document's own size is bounded by the reader.
    if (ok && doc.LayerCount() > 0 && uint64_t(doc.width) * uint64_t(doc.height) <= (uint64_t(1) << 22)) {
        PixelBuffer16 flat;
        const uint16_t background[4] = {65535, 65535, 65535, 65535};
        doc.Flatten(&flat, background);
        if (doc.LayerCount() > 1) doc.MergeLayerDown(1);
    }
    return 0;
}
