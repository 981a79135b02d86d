/*
 * Keeps a held flag for each virtual key and, separately, the last accepted press, by which
 * bounces are told apart.
 */
#include "ui/window/input/KeyTracker.h"

#include "platform/window/MessageQueue.h"
#include "platform/window/WindowBackend.h"

void KeyTracker::Track(const WindowMessage& msg)
{
    if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) {
        const uint32_t vk = static_cast<uint32_t>(msg.wParam);
        if (vk < 256) held_[vk] = msg.message == WM_KEYDOWN;
    } else if (msg.message == WM_ACTIVATE && msg.wParam == 0) {
        held_.fill(false);  // the key-ups go to another window now
    }
}

bool KeyTracker::RepeatsLastPress(uint32_t key, PressTime at, uint32_t repeatMs)
{
    // A refused repeat leaves the stored time alone: with repeatMs 50, presses at 0, 40 and 80 are
    // accepted, refused and accepted. The unsigned difference stays right when the clock wraps.
    if (haveLastKey_ && key == lastKey_ && at.stamped == lastKeyTime_.stamped && at.ms - lastKeyTime_.ms < repeatMs)
        return true;
    haveLastKey_ = true;
    lastKey_ = key;
    lastKeyTime_ = at;
    return false;
}
