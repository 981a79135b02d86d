#pragma once
// The main window's first frame held back a moment for a picture about to
// come, so that the picture is in it rather than in the frame after.
#include <cstdint>

// The render thread begins no first frame until ReleaseFirstFrame, `limitMs`
// from now at most.  No effect once a frame has begun.  Any thread.
void HoldFirstFrame(uint32_t limitMs);
void ReleaseFirstFrame();
// The monotonic time (MonotonicMs) until which the first frame waits; 0
// when it is not held.
uint64_t FirstFrameHeldUntil();
