/*
 * Stores hot keys and finds those that match a key press exactly.
 */
#include "ui/window/input/HotKeyTable.h"

#include "ui/sprites/CMessageSprite.h"

void HotKeyTable::Add(CMessageSprite* sprite, uint32_t key, int shift, int ctrl)
{
    if (!sprite) return;
    // Any non-zero value becomes 1, because Matching compares with ==; a shift of 4 is stored as
    // 1. Alt is stored as 0, so a press with Alt matches nothing.
    shift = shift ? 1 : 0;
    ctrl = ctrl ? 1 : 0;
    for (const HotKey& h : keys_)
        if (h.ref.Get() == sprite && h.key == key && h.shift == shift && h.ctrl == ctrl) return;
    keys_.push_back(HotKey{{sprite, sprite->serial}, key, shift, ctrl, 0});
}

void HotKeyTable::Remove(CSprite* sprite)
{
    std::erase_if(keys_, [&](const HotKey& h) {
        // The serial test also clears entries whose sprite died without being removed.
        return static_cast<CSprite*>(h.ref.sprite) == sprite || !IsSerialAlive(h.ref.serial);
    });
}

std::vector<HotKeyTable::HotKey> HotKeyTable::Matching(uint32_t key, int shift, int ctrl, int alt) const
{
    std::vector<HotKey> matching;
    for (const HotKey& h : keys_)
        if (h.key == key && h.shift == shift && h.ctrl == ctrl && h.alt == alt) matching.push_back(h);
    return matching;
}
