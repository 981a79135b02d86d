#include "ui/window/render/FirstFrameHold.h"

#include <atomic>

#include "platform/system/SystemInfo.h"
#include "ui/window/window/CRenderWindow.h"

namespace {
std::atomic<uint64_t> g_firstFrameHeldUntil{0};
}  // namespace

void HoldFirstFrame(uint32_t limitMs) { g_firstFrameHeldUntil = MonotonicMs() + limitMs; }

void ReleaseFirstFrame()
{
    if (g_firstFrameHeldUntil.exchange(0) == 0) return;
    // The render thread waits for a wake or the limit.
    if (CRenderWindow* window = g_mainWindow.load()) window->InvalidateWindowRect(Rect());
}

uint64_t FirstFrameHeldUntil() { return g_firstFrameHeldUntil.load(); }
