#pragma once
// The copy of large blocks of bytes (pixels, a document's step) in parts.
#include <cstddef>

// Copies n bytes; a large copy (from 32 MB) in 16 MB-or-larger parts on
// threads of its own (at most 8), so the copy and the first touch of fresh
// pages spread over the processors.  The bytes copied never depend on the
// number of parts; a part no thread could be had for is copied here.
void CopyBytesInParts(void* to, const void* from, size_t n);

// Writes a zero into every 4 KiB page of a block whose contents do not
// matter yet (a fresh Create), from 32 MB on in parts on threads of its own
// (at most 8), so that the first touch of fresh pages, which the writer
// would otherwise meet one page at a time, spreads over the processors.
// A smaller block is left as it is.
void TouchBytesInParts(void* block, size_t n);

// Has the pages of a block that another thread may be writing meanwhile,
// as TouchBytesInParts does but without writing to them (the kernel is
// asked to fault each part in writable); where the kernel cannot, the
// writer has each page when it first writes it.
void PrefaultBytesInParts(void* block, size_t n);

// The same on this thread, in one call for the whole span (from the page
// that holds its first byte): bytes already there are kept.
void PrefaultBytes(void* block, size_t n);
