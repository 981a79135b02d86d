/*
 * Keeps the list of mouse holders in step with the window system's single capture. Take turns the
 * capture on, and the paths that can empty the list turn it off. Entries pair a pointer with a
 * serial, so a dead holder can still be found and removed.
 */
#include "ui/window/input/CaptureList.h"

#include <algorithm>

#include "platform/window/WindowBackend.h"
#include "ui/sprites/SpriteRegistry.h"

bool CaptureList::Has(const CMessageSprite* sprite) const
{
    return std::any_of(list_.begin(), list_.end(), [&](const auto& r) { return r.Get() == sprite; });
}

bool CaptureList::Take(CMessageSprite* sprite)
{
    if (!sprite || !IsSpriteAlive(sprite) || Has(sprite)) return false;
    list_.push_back({sprite, sprite->serial});
    if (backend_) backend_->SetMouseCapture(true);
    return true;
}

void CaptureList::Release(CMessageSprite* sprite)
{
    if (releasing_) return;
    // Compares the stored pointer, not Get(), so that a dead sprite's entry is found too.
    const auto it = std::find_if(list_.begin(), list_.end(), [&](const auto& r) { return r.sprite == sprite; });
    if (it == list_.end()) return;
    // Read before the erase, which invalidates the iterator.
    const bool alive = it->Get() != nullptr;
    if (list_.size() == 1 && backend_) backend_->SetMouseCapture(false);
    // Erased before the sprite is told, so Has is already false for it inside OnCaptureReleased.
    list_.erase(it);
    if (!alive) return;
    releasing_ = true;
    sprite->OnCaptureReleased();
    releasing_ = false;
}

void CaptureList::ReleaseOthers(const CMessageSprite* keep)
{
    // Walks a copy, since Release erases from list_.
    for (const auto& ref : Holders())
        if (ref.sprite != keep) {
            if (CMessageSprite* s = ref.Get()) Release(s);
            else std::erase_if(list_, [&](const auto& r) { return r.serial == ref.serial; });
        }
    LetSystemGoWhenEmpty();
}

void CaptureList::Drop()
{
    if (!list_.empty() && backend_) backend_->SetMouseCapture(false);
    list_.clear();
}

void CaptureList::Forget(int serial)
{
    std::erase_if(list_, [&](const auto& r) { return r.serial == serial; });
    LetSystemGoWhenEmpty();
}

void CaptureList::LetSystemGoWhenEmpty()
{
    if (list_.empty() && backend_) backend_->SetMouseCapture(false);
}
