#pragma once
// The keys as the render window's dispatched key messages leave them: which
// are held (the window system's own state may already hold a release that is
// still queued), and the last key pressed, so that a second press of it
// within a moment is taken for a bounce.
#include <array>
#include <cstdint>

struct WindowMessage;

class KeyTracker {
public:
    // Key downs and ups mark their key; losing activation lets every key go
    // (the key-ups go to another window then).
    void Track(const WindowMessage& msg);
    bool Held(uint32_t vk) const { return vk < 256 && held_[vk]; }
    // Whether a press of `key` at `now` comes within repeatMs of the last
    // press, of the same key; otherwise it becomes the last press.
    bool RepeatsLastPress(uint32_t key, uint32_t now, uint32_t repeatMs);

private:
    std::array<bool, 256> held_{};
    uint32_t lastKey_ = 0;
    uint32_t lastKeyTime_ = 0;
    bool haveLastKey_ = false;
};
