// "gpsname.set": the names read from any bytes, written again, and read back
// to the same list (what the reader keeps round-trips whole).
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "shell/catalog/GpsNameList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GpsNameList list;
    if (!list.ReadBytes(data, size)) return 0;
    for (const GpsNameRecord& g : list.records)
        if (g.Name().size() >= GpsNameRecord::kNameUnits) std::abort();  // a name stays inside its field
    const std::vector<uint8_t> written = list.Bytes();
    GpsNameList again;
    if (!again.ReadBytes(written.data(), written.size()) || again.Bytes() != written) std::abort();
    return 0;
}
