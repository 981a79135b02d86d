// The photo database file, then walking, compacting and saving what was
// read; or (first byte odd) a photo turned into its database record as the
// photo scan does.
#include <vector>

#include "FuzzSupport.h"
#include "shell/catalog/PhotoDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    if (data[0] & 1) {
        const std::string path = fuzzsupport::WriteInput("photo.jpg", data + 1, size - 1);
        std::vector<uint8_t> record;
        if (ReadPhotoInfo(fuzzsupport::U(path), record)) IsValidPhotoRecord(record.data(), record.size());
        return 0;
    }
    fuzzsupport::WriteInput("PhotoScan.db", data + 1, size - 1);
    fsys::RemoveFile(fuzzsupport::Folder() + "/PhotoScan.db.bad");
    PhotoDatabase db;
    db.SetFolder(fuzzsupport::Folder() + "/");
    db.Load();
    db.Compact();
    db.Save();
    return 0;
}
