#pragma once
// The whole program's allowance for image pixels held at once.  Every
// pixel block (core/pixels/RasterBuffer.h) is counted against it while it lives,
// so the decoders, the thumbnail threads, the editor's copies and the
// algorithms share one limit: a file that would need more fails as one
// that cannot be opened, instead of the program exhausting the machine.
//
// The budget is a share of physical memory unless set.
#include <cstddef>

// Bytes allowed; 0 from SetImageMemoryBudget restores the default share.
size_t ImageMemoryBudget();
void SetImageMemoryBudget(size_t bytes);
// The default: half of physical memory (4 GiB when unknown).
size_t DefaultImageMemoryBudget();
// Bytes of pixel blocks alive now.
size_t ImageMemoryInUse();
// Counts bytes in when they fit within the budget; true then.
bool ReserveImageMemory(size_t bytes);
void ReleaseImageMemory(size_t bytes);
// True when a block of this many bytes could be had now.
bool ImageMemoryFits(size_t bytes);
