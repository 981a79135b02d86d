#pragma once
// One running row pass (see RunRows in core/algorithm/CAlgorithm.h): its chunks, which
// of them succeeded, and the help threads still working on it.  Lives on
// the stack of RunRows; the help threads reach it through their queue.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/algorithm/CAlgorithm.h"

class RowPass {
public:
    RowPass(CAlgorithm* owner, int32_t rows, int32_t minChunkRows, const RowFunction& work, bool followsCancel);
    RowPass(const RowPass&) = delete;
    RowPass& operator=(const RowPass&) = delete;

    int32_t ChunkCount() const { return m_chunks; }
    // Whether the pass stops when the algorithm thread's run is cancelled.
    bool FollowsCancel() const { return m_followsCancel; }

    // Takes chunks and works them on the calling thread until none is left
    // or the pass is cancelled.
    void Work();
    // Whether a chunk is still to be taken.
    bool HasChunksLeft() const { return m_next.load() < m_chunks && !m_cancelled.load(); }

    // A help thread is about to be given the pass / has let go of it (its
    // last touch of the pass).
    void AddHelper();
    void HelperFinished();
    // Waits until every help thread given the pass has let go of it.
    void WaitForHelpers();

    // After the pass: the indices of the chunks that did not succeed
    // (skipped by a cancel, or failed), and where a chunk lies.
    std::vector<int32_t> Unfinished() const;
    RowChunk Chunk(int32_t index) const;

private:
    bool Cancelled();

    CAlgorithm* m_owner;
    const RowFunction& m_work;
    int32_t m_rows;
    int32_t m_minChunkRows;
    int32_t m_chunks;
    bool m_followsCancel;
    std::atomic<int32_t> m_next{0};
    std::atomic<bool> m_cancelled{false};
    std::vector<uint8_t> m_succeeded;  // one byte a chunk, written by its worker
    std::mutex m_lock;
    std::condition_variable m_helpersChanged;
    int m_helpers = 0;
};
