#pragma once
// The keys as the render window's dispatched key messages leave them: which
// are held (the window system's own state may already hold a release that is
// still queued), and the last key pressed, so that a second press of it
// within a moment of the first press is taken for a bounce.
#include <array>
#include <cstdint>

struct WindowMessage;

class KeyTracker {
public:
    // Key downs and ups mark their key; losing activation lets every key go
    // (the key-ups go to another window then).
    void Track(const WindowMessage& msg);
    bool Held(uint32_t vk) const { return vk < 256 && held_[vk]; }
    // When a key was pressed (milliseconds, wrapping): by the window
    // system's clock where its event carries the time (`stamped`), else by
    // the window's clock as the press is handled (an event another program
    // sent has no time).  Times of the two clocks are never compared.
    struct PressTime {
        uint32_t ms = 0;
        bool stamped = false;
    };
    // Whether a press of `key` at `at` comes within repeatMs of the last
    // press, of the same key and by the same clock; otherwise it becomes the
    // last press.
    bool RepeatsLastPress(uint32_t key, PressTime at, uint32_t repeatMs);

private:
    std::array<bool, 256> held_{};
    uint32_t lastKey_ = 0;
    PressTime lastKeyTime_;
    bool haveLastKey_ = false;
};
