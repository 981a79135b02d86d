#pragma once
// The render window's stack of modal popups (menus, dialogs, boxes), the top
// one last.  Each is kept with its serial: a popup that died without being
// popped leaves the stack as soon as the stack is looked at.  UI thread.
#include <cstddef>
#include <vector>

#include "ui/sprites/CMessageSprite.h"
#include "ui/sprites/SpriteRef.h"

class ModalStack {
public:
    // The top popup still alive (null when none).
    CPopupSprite* Top();
    size_t Count();
    bool Contains(const CPopupSprite* popup);
    // On top, also when it is on the stack already (it leaves its place).
    void PushOnTop(CPopupSprite* popup);
    void Remove(const CPopupSprite* popup);
    // The bottom popup when it lives; a dead one is dropped instead (null).
    CPopupSprite* BottomOrDrop();
    bool Empty() const { return stack_.empty(); }
    // The live popups, the bottom one first.
    std::vector<CPopupSprite*> Live();

private:
    std::vector<SpriteRef<CPopupSprite>> stack_;
};
