// Scheme files: the reader, then a run of what it read on a small image
// (nested steps confined to the fuzz folder).
#include "FuzzSupport.h"
#include "algorithms/schemes/BatchScheme.h"
#include "algorithms/schemes/CAutomationScheme.h"
#include "algorithms/schemes/SchemeFolders.h"
#include "core/pixels/PixelBuffer16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::WriteInput("input.bvscm", data, size);
    SchemeFolders::SetFoldersForTesting(fuzzsupport::Folder(), fuzzsupport::Folder());
    BatchScheme scheme;
    if (!scheme.Load(fuzzsupport::Folder() + "/input.bvscm")) return 0;
    std::vector<uint8_t> again;
    EncodeSchemeFile(scheme.steps, &again);
    if (scheme.steps.size() > 8) return 0;  // keep each input cheap
    PixelBuffer16 src, dst;
    if (!src.CreateZeroed(9, 7)) return 0;
    CAutomationScheme runner;
    runner.SetStrength(60);
    runner.SetImages(&src, &dst, &scheme);
    runner.Run();
    return 0;
}
