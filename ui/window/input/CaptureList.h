#pragma once
// The sprites that hold the mouse.  Several may (a hover capture and a drag
// under it); the window system's capture is held while the list is not
// empty.  A sprite that lets go is told through OnCaptureReleased, unless it
// has died since; a release asked for while one is being told is ignored.
// UI thread.
#include <cstddef>
#include <vector>

#include "ui/sprites/CMessageSprite.h"
#include "ui/sprites/SpriteRef.h"

class WindowBackend;

class CaptureList {
public:
    explicit CaptureList(WindowBackend* backend) : backend_(backend) {}

    bool Has(const CMessageSprite* sprite) const;
    // Adds a live sprite not yet in the list; whether it was added.
    bool Take(CMessageSprite* sprite);
    void Release(CMessageSprite* sprite);
    // Every holder but `keep` lets go.
    void ReleaseOthers(const CMessageSprite* keep);
    // Forgets every holder, telling none (a modal popup came or went).
    void Drop();
    // Forgets a holder that has died.
    void Forget(int serial);
    // The list as it is now, for a walk that may change it.
    std::vector<SpriteRef<CMessageSprite>> Holders() const { return list_; }
    bool Empty() const { return list_.empty(); }
    size_t Size() const { return list_.size(); }

private:
    void LetSystemGoWhenEmpty();

    WindowBackend* backend_;
    std::vector<SpriteRef<CMessageSprite>> list_;
    bool releasing_ = false;
};
