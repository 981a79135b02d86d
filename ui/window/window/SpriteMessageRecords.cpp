/*
 * Sends sprite messages through the queue as raw pointers, with pending_ recording which are still
 * owned here. Post lists a heap copy, Take unlists it and hands it over, and the destructor frees
 * the rest.
 */
#include "ui/window/window/SpriteMessageRecords.h"

#include <algorithm>

#include "platform/window/MessageQueue.h"

SpriteMessageRecords::~SpriteMessageRecords()
{
    std::lock_guard<std::mutex> g(lock_);
    for (SpriteMessage* m : pending_) delete m;  // never delivered, but not leaked
    pending_.clear();
}

bool SpriteMessageRecords::Post(MessageQueue& queue, const SpriteMessage& msg)
{
    auto* rec = new SpriteMessage(msg);
    {
        // Listed before queueing, since another thread may receive the message at once and Take
        // refuses unlisted records.
        std::lock_guard<std::mutex> g(lock_);
        pending_.push_back(rec);
    }
    if (queue.Post(WM_SPRITEMESSAGE, 0, reinterpret_cast<intptr_t>(rec))) return true;
    std::lock_guard<std::mutex> g(lock_);
    std::erase(pending_, rec);
    delete rec;
    return false;
}

SpriteMessage* SpriteMessageRecords::Take(SpriteMessage* record)
{
    if (!record) return nullptr;
    std::lock_guard<std::mutex> g(lock_);
    // Compares addresses without dereferencing, so a record already taken yields null.
    const auto it = std::find(pending_.begin(), pending_.end(), record);
    if (it == pending_.end()) return nullptr;
    pending_.erase(it);
    return record;
}

size_t SpriteMessageRecords::Count() const
{
    std::lock_guard<std::mutex> g(lock_);
    return pending_.size();
}
