#pragma once
// Connects the algorithm framework to the toolkit: progress and completion
// of a running algorithm arrive at a sprite as SPM_PROGRESS messages.  The
// sprite is addressed by its serial, so a sprite that closes while the
// algorithm still runs simply receives nothing.
#include "core/algorithm/CAlgorithmListener.h"

class CMessageSprite;

class SpriteAlgorithmListener : public CAlgorithmListener {
public:
    explicit SpriteAlgorithmListener(int targetSerial) : targetSerial_(targetSerial) {}
    void PostAlgorithmMessage(uint32_t id, intptr_t wParam, intptr_t lParam) override;
    int TargetSerial() const { return targetSerial_; }

private:
    int targetSerial_;
};

// Makes `sprite` the receiver of algorithm messages (null: none).  Whoever
// starts an algorithm calls this first.
void SetAlgorithmListenerSprite(CMessageSprite* sprite);
