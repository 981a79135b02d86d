#pragma once
// The sprite messages a render window has queued and not yet delivered: a
// record posted as WM_SPRITEMESSAGE is a copy owned here until its delivery
// takes it, so a record is delivered (and freed) once, never one the window
// did not queue, and those never delivered are freed with the window.  Any
// thread.
#include <mutex>
#include <vector>

#include "ui/sprites/SpriteMessage.h"

class MessageQueue;

class SpriteMessageRecords {
public:
    SpriteMessageRecords() = default;
    SpriteMessageRecords(const SpriteMessageRecords&) = delete;
    SpriteMessageRecords& operator=(const SpriteMessageRecords&) = delete;
    ~SpriteMessageRecords();

    // Queues a copy of the record as WM_SPRITEMESSAGE; false (nothing kept)
    // when the queue takes no more messages.
    bool Post(MessageQueue& queue, const SpriteMessage& msg);
    // The record of a WM_SPRITEMESSAGE when it is one of ours, handed over
    // (the caller frees it); null otherwise.
    SpriteMessage* Take(SpriteMessage* record);
    size_t Count() const;

private:
    mutable std::mutex lock_;
    std::vector<SpriteMessage*> pending_;
};
