#include "core/algorithm/CAlgorithmListener.h"

#include "platform/system/Event.h"

namespace {

// Posting happens under this lock, so clearing the receiver waits for a post
// in progress to end.  Never destroyed: the algorithm thread, itself a
// static object, may still post while the program's statics go away.
CriticalSection& ListenerLock()
{
    static CriticalSection* lock = new CriticalSection;
    return *lock;
}

CAlgorithmListener* g_listener = nullptr;

}  // namespace

void SetAlgorithmListener(CAlgorithmListener* listener)
{
    CriticalLock lock(ListenerLock());
    g_listener = listener;
}

CAlgorithmListener* GetAlgorithmListener()
{
    CriticalLock lock(ListenerLock());
    return g_listener;
}

int PostToAlgorithmListener(uint32_t id, intptr_t wParam, intptr_t lParam)
{
    CriticalLock lock(ListenerLock());
    if (!g_listener) return 0;
    g_listener->PostAlgorithmMessage(id, wParam, lParam);
    return 1;
}
