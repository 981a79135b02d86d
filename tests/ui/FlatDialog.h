#pragma once
// A dialog that paints itself one colour, for the window's composition and
// placement tests.
#include <cstdint>
#include <cstring>

#include "ui/dialogs/CDialogSprite.h"

class FlatDialog : public CDialogSprite {
public:
    explicit FlatDialog(uint32_t argb) : argb_(argb) { opacity = 255; }
    int Draw(uint32_t) override
    {
        if (!wholeDirty || !backBuffer.pixels) return 0;
        for (size_t i = 0; i < backBuffer.count; ++i) std::memcpy(backBuffer.pixels + 4 * i, &argb_, 4);
        InvalidateAll();
        return 1;
    }
    uint32_t argb_;
};
