// Parameter blocks of the algorithms' stored steps.
#include <span>
#include <string>

#include "algorithms/tone/CCurve.h"
#include "algorithms/tone/CHSBCurve.h"
#include "algorithms/steps/SchemeNesting.h"
#include "algorithms/tone/ToneTable.h"
#include "platform/files/ByteStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> block(data, size);
    CCurve curve;
    curve.LoadStep(block);
    CHSBCurve hsb;
    hsb.LoadStep(block);
    std::u16string path;
    ParseSchemePath(block, &path);
    ByteReader in(data, size);
    PackedCurve samples;
    ReadPackedCurve(in, samples);
    return 0;
}
