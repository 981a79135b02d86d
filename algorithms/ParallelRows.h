#pragma once
// Splits a run of rows into contiguous chunks worked on by a few threads.
// The chunks depend only on the row count and the thread count, and every
// row's result only on its inputs, so results never depend on the number
// of threads.
#include <functional>

// Threads worth using for an image of this many pixels: 1 below about two
// megapixels (nested callers in bands stay on their own thread), else the
// processor count, at most 8.
int RowThreadsFor(size_t pixels);
// Runs fn(begin, end) over [0, rows) in up to `threads` chunks; the calling
// thread takes the first chunk.
void ParallelRows(int rows, int threads, const std::function<void(int, int)>& fn);
