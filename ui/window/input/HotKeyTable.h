#pragma once
// The hot keys sprites register with the render window: a key with Shift and
// Ctrl as they must be (Alt up).  Each entry follows its sprite by serial.
#include <cstdint>
#include <vector>

#include "ui/sprites/SpriteRef.h"

class CMessageSprite;
class CSprite;

class HotKeyTable {
public:
    struct HotKey {
        SpriteRef<CMessageSprite> ref;
        uint32_t key;
        int shift, ctrl, alt;
    };

    // Once per sprite, key and modifiers.
    void Add(CMessageSprite* sprite, uint32_t key, int shift, int ctrl);
    // Drops the sprite's entries, comparing addresses (sprite destructors
    // call it), and those of sprites that died earlier.
    void Remove(CSprite* sprite);
    // The entries of the key with these modifiers, as a copy: a handler may
    // close a page and so remove hot keys.
    std::vector<HotKey> Matching(uint32_t key, int shift, int ctrl, int alt) const;

private:
    std::vector<HotKey> keys_;
};
