/*
 * Keeps modal popups in order and purges dead ones lazily. Top() does the purge, and Count,
 * Contains and Live call it first so that they can read the raw sprite pointers. Remove matches by
 * address alone, dead or alive.
 */
#include "ui/window/window/ModalStack.h"

#include <algorithm>

CPopupSprite* ModalStack::Top()
{
    std::erase_if(stack_, [](const auto& r) { return !r.Get(); });  // dialogs that died without popping
    return stack_.empty() ? nullptr : stack_.back().sprite;
}

size_t ModalStack::Count()
{
    Top();
    return stack_.size();
}

bool ModalStack::Contains(const CPopupSprite* popup)
{
    Top();
    return std::any_of(stack_.begin(), stack_.end(), [&](const auto& r) { return r.sprite == popup; });
}

void ModalStack::PushOnTop(CPopupSprite* popup)
{
    // Keeps one entry per popup: pushing A onto A, B leaves B, A.
    Remove(popup);
    stack_.push_back({popup, popup->serial});
}

void ModalStack::Remove(const CPopupSprite* popup)
{
    std::erase_if(stack_, [&](const auto& r) { return r.sprite == popup; });
}

CPopupSprite* ModalStack::BottomOrDrop()
{
    // Drops at most one dead entry per call, so null alone does not mean the stack is empty.
    if (stack_.empty()) return nullptr;
    if (CPopupSprite* bottom = stack_.front().Get()) return bottom;
    stack_.erase(stack_.begin());
    return nullptr;
}

std::vector<CPopupSprite*> ModalStack::Live()
{
    Top();
    std::vector<CPopupSprite*> live;
    live.reserve(stack_.size());
    for (const auto& r : stack_) live.push_back(r.sprite);
    return live;
}
