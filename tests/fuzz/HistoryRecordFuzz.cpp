// History step records as the swap file's list stores them.
#include "core/history/EditHistory.h"
#include "platform/files/ByteStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    for (int i = 0; i < 64 && in.Remaining() > 0; ++i) {
        HistoryStep step;
        if (!step.Read(in)) break;
        step.Parameters();
        step.StoredRect();
        ByteWriter out;
        step.Write(out);
    }
    return 0;
}
