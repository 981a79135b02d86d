#pragma once
// A sprite kept by pointer and serial: followed only while that serial is
// alive and still names the same object.
#include "ui/sprites/SpriteRegistry.h"

template <typename T>
struct SpriteRef {
    T* sprite = nullptr;
    int serial = 0;
    // The sprite while it lives, else null.  T must be complete (a CSprite).
    T* Get() const
    {
        if (!sprite || LiveSpriteOfSerial(serial) != static_cast<const CSprite*>(sprite)) return nullptr;
        return sprite;
    }
};
