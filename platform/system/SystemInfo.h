#pragma once
// Clock, processor count and thread priorities.
#include <cstdint>

// Milliseconds since an arbitrary start, wrapping like a 32-bit tick count.
uint32_t GetTickCountMs();
// Monotonic milliseconds, not wrapping.
uint64_t MonotonicMs();
// Seconds since 1970.
int64_t UnixTimeSeconds();
// Online processors, at least 1.
int ProcessorCount();

enum class ThreadPriority { Idle, BelowNormal, Normal };
// Lowers (or restores) the calling thread's scheduling priority.
void SetCurrentThreadPriority(ThreadPriority priority);
void SleepMs(uint32_t ms);
