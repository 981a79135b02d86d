// "UserSearchTree.db": the catalogues read from any bytes, written again,
// and read back to the same tree (what the reader keeps round-trips whole).
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "shell/catalog/CSearchNode.h"
#include "shell/catalog/UserCatalogFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSearchNode root;
    ReadCatalogRecords(data, size, root);
    const std::vector<uint8_t> written = WriteCatalogRecords(root);
    CSearchNode again;
    bool damaged = true;
    ReadCatalogRecords(written.data(), written.size(), again, &damaged);
    if (damaged || WriteCatalogRecords(again) != written) std::abort();
    return 0;
}
