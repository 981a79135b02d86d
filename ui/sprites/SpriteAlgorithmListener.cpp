/*
 * Passes algorithm messages on to one sprite, addressed by serial, and replaces that receiver
 * under a lock.
 */
#include "ui/sprites/SpriteAlgorithmListener.h"

#include <memory>
#include <mutex>

#include "ui/sprites/CMessageSprite.h"

void SpriteAlgorithmListener::PostAlgorithmMessage(uint32_t id, intptr_t wParam, intptr_t lParam)
{
    PostSpriteMessageToSerial(targetSerial_, static_cast<int32_t>(id), wParam, lParam);
}

void SetAlgorithmListenerSprite(CMessageSprite* sprite)
{
    static std::mutex m;
    static std::unique_ptr<SpriteAlgorithmListener> current;
    std::lock_guard<std::mutex> g(m);
    auto next = sprite ? std::make_unique<SpriteAlgorithmListener>(sprite->serial) : nullptr;
    // The framework switches to the new listener before the move below destroys the old one it
    // pointed at.
    SetAlgorithmListener(next.get());  // no post reaches the old one after this
    current = std::move(next);
}
