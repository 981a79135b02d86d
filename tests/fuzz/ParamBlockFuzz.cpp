// Parameter blocks of the algorithms' stored steps: the curve readers, the
// nested scheme path, the packed curve, then one registered step (picked by
// the first byte) run with the rest as its stored block on a small image,
// so every step's block goes through its reader and its ranges.
#include <span>
#include <string>

#include "algorithms/steps/SchemeNesting.h"
#include "algorithms/steps/StepTable.h"
#include "algorithms/tone/CCurve.h"
#include "algorithms/tone/CHSBCurve.h"
#include "algorithms/tone/ToneTable.h"
#include "core/pixels/PixelBuffer16.h"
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

    const std::span<const StepRunner> rows = StepTable::Rows();
    if (size < 1 || rows.empty()) return 0;
    const StepRunner& row = rows[data[0] % rows.size()];
    PixelBuffer16 src, dst;
    if (!src.CreateZeroed(7, 5)) return 0;
    for (int32_t y = 0; y < src.height; ++y)
        for (int32_t x = 0; x < src.width * 4; ++x) src.Row(y)[x] = static_cast<uint16_t>((x * 9001 + y * 4099) & 0xFFFF);
    StepInput step;
    step.block = block.subspan(1);
    step.source = &src;
    step.destination = &dst;
    StepTable::Run(row.id, step);
    return 0;
}
