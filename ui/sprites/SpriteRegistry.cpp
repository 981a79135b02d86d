/*
 * Keeps two maps under one mutex, serial to object and pointer to its latest serial, so that a
 * stored pointer or serial can be checked before use. Registering fills both and unregistering
 * clears both. The lock ends with each call, so an answer stays true only until the object is
 * unregistered.
 */
#include "ui/sprites/SpriteRegistry.h"

#include <mutex>
#include <utility>
#include <unordered_map>

namespace {
struct Registry {
    std::mutex lock;
    int counter = 0;
    // The flag says whether the pointer is a CSprite; LiveSpriteOfSerial casts only when it is
    // set.
    std::unordered_map<int, std::pair<const void*, bool>> bySerial;
    std::unordered_map<const void*, int> byPointer;
};

Registry& Reg()
{
    static Registry* r = new Registry;  // lives to the very end of the process
    return *r;
}
}  // namespace

int RegisterSprite(const void* pointer, bool isSprite)
{
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    // The first serial is 1, which leaves 0 for SerialOfLiveObject to mean none.
    const int serial = ++r.counter;
    r.bySerial[serial] = {pointer, isSprite};
    r.byPointer[pointer] = serial;
    return serial;
}

void UnregisterSprite(int serial)
{
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.bySerial.find(serial);
    if (it == r.bySerial.end()) return;
    auto p = r.byPointer.find(it->second.first);
    // If an address registered as 5 was registered again as 9, removing 5 must leave the pointer's
    // entry for 9.
    if (p != r.byPointer.end() && p->second == serial) r.byPointer.erase(p);
    r.bySerial.erase(it);
}

bool IsSpriteAlive(const void* pointer)
{
    if (!pointer) return false;
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    return r.byPointer.count(pointer) != 0;
}

bool IsSerialAlive(int serial)
{
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    return r.bySerial.count(serial) != 0;
}

void* LiveObjectOfSerial(int serial)
{
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.bySerial.find(serial);
    return it == r.bySerial.end() ? nullptr : const_cast<void*>(it->second.first);
}

CSprite* LiveSpriteOfSerial(int serial)
{
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.bySerial.find(serial);
    if (it == r.bySerial.end() || !it->second.second) return nullptr;
    return static_cast<CSprite*>(const_cast<void*>(it->second.first));
}

int SerialOfLiveObject(const void* pointer)
{
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.byPointer.find(pointer);
    return it == r.byPointer.end() ? 0 : it->second;
}

size_t LiveSpriteCount()
{
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    return r.bySerial.size();
}
