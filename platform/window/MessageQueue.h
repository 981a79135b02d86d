#pragma once
// The window's message queue: messages are posted from any thread and taken
// one at a time on the UI thread, in posting order.  Once closed (the window
// is gone) nothing more is accepted.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// The modifier keys held when an input message's event happened, as bits
// of WindowMessage::modifiers; kModifiersUnknown for a message that is no
// input event (a timer, a posted command).
constexpr int32_t kModifierShift = 1;
constexpr int32_t kModifierCtrl = 2;
constexpr int32_t kModifierAlt = 4;
constexpr int32_t kModifiersUnknown = -1;

struct WindowMessage {
    uint32_t message = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
    int32_t modifiers = kModifiersUnknown;
    // The window system's time of the input event (milliseconds, wrapping),
    // where it stamped one (hasTime): a key press is judged by when it was
    // pressed, not by when the program came to read it.
    uint32_t timeMs = 0;
    bool hasTime = false;
};

class MessageQueue {
public:
    // false when the queue is closed.
    bool Post(uint32_t message, intptr_t wParam, intptr_t lParam, int32_t modifiers = kModifiersUnknown);
    bool Post(const WindowMessage& message);
    // Waits up to timeoutMs (UINT32_MAX: for ever) for a message.
    bool Get(WindowMessage* out, uint32_t timeoutMs = UINT32_MAX);
    bool Peek(WindowMessage* out) { return Get(out, 0); }
    void Close();
    bool IsClosed() const;
    size_t Size() const;
    // Called (outside the queue's lock) after every successful post, so an
    // event loop blocked elsewhere can be woken.
    void SetWakeHook(std::function<void()> hook);
    // How many messages were ever posted, and a wait of up to timeoutMs for
    // a post after the one that made the count `seen` (true when one came or
    // the queue closed).  A headless window waits with these.
    uint64_t PostCount() const;
    bool WaitForPost(uint64_t seen, uint32_t timeoutMs);

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<WindowMessage> q_;
    bool closed_ = false;
    uint64_t posts_ = 0;
    std::function<void()> wake_;
};
