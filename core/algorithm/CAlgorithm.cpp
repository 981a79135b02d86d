/*
 * Spreads image work over threads in two ways: as bands of rows with overlap, and as plain row
 * chunks. For bands, PrepareBands cuts the source into tasks, RunBands hands them to help threads
 * or works through them itself, and WorkOnBands takes, processes and stores them until none is
 * pending. The task list and the pass result are guarded by m_lock, progress by m_progressLock,
 * which is taken second where both are held. RunRows needs no preparation: its threads draw chunk
 * numbers from a counter in a RowPass that lives for that call.
 */
#include "core/algorithm/CAlgorithm.h"

#include <algorithm>
#include <cstring>

#include "core/algorithm/CAlgorithmListener.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/algorithm/RowPass.h"
#include "core/algorithm/SeededRandom.h"

namespace {

std::atomic<ChunkObserver> g_chunkObserver{nullptr};

void ObserveChunk(CAlgorithm* algorithm, int32_t first, int32_t end)
{
    // Loaded once into a local, so an observer reset to null by another thread between the test
    // and the call does no harm.
    if (ChunkObserver observer = g_chunkObserver.load(std::memory_order_relaxed)) observer(algorithm, first, end);
}

// Automatic banding: inner pixels a band aims at, the smallest image that is
// banded and the largest overlap (rows x width) worth banding with.
constexpr int64_t kBandPixelBudget = 300000;
// Three times the band budget, so an image banded automatically splits into at least three bands.
constexpr size_t kMinBandedPixels = 900000;
constexpr int64_t kMaxOverlapPixels = 75000;

}  // namespace

// Maps a row that may lie outside the image to the row to read instead; -1 stands for a row of
// zeros. Edge modes without a case of their own repeat the nearest edge row.
int32_t EdgeSourceRow(int32_t row, int32_t height, int32_t edgeMode)
{
    if (height <= 0) return -1;
    if (row >= 0 && row < height) return row;
    switch (edgeMode) {
    case EDGE_ZERO:
        return -1;
    case EDGE_MIRROR: {
        if (height == 1) return 0;
        // Reflection without repeating the edge row has period 2 (h - 1).
        const int64_t period = 2 * (static_cast<int64_t>(height) - 1);
        // For height 5 the period is 8: row -2 gives 2, and row 6 is past the last row 4 and folds
        // back to 8 - 6 = 2. Negating in 64 bits keeps the smallest int32_t from overflowing.
        int64_t m = (row < 0 ? -static_cast<int64_t>(row) : row) % period;
        if (m > height - 1) m = period - m;
        return static_cast<int32_t>(m);
    }
    default:
        return row < 0 ? 0 : height - 1;
    }
}

CAlgorithm::CAlgorithm() = default;

CAlgorithm::~CAlgorithm() = default;

int CAlgorithm::Run() { return 1; }

int CAlgorithm::ProcessBand(BandTask*) { return 1; }

// Returning 0 means that nothing was loaded here, and LoadBandRows then copies the rows from the
// source image itself.
int CAlgorithm::LoadBand(BandTask*, PixelBuffer16*, PixelBuffer16*) { return 0; }

void CAlgorithm::SetImages(PixelBuffer16* source, PixelBuffer16* destination, void* parameters)
{
    m_source = source;
    m_destination = destination;
    m_params = parameters;
    m_passCancelled = 0;
}

// ---------------------------------------------------------------- cancel

int CAlgorithm::CheckCancel()
{
    // The live flag decides (it stays raised until the run ends); what an
    // earlier run saw never stops this one.
    if (!ThreadFollowsCancel() || !IsCancelled()) return 0;
    NoteCancelled();
    return 1;
}

void CAlgorithm::NoteCancelled()
{
    // Marks the parents too, so an outer algorithm can tell that a nested one was cut short.
    for (CAlgorithm* a = this; a; a = a->m_parent) a->m_passCancelled = 1;
}

// ---------------------------------------------------------------- progress

void CAlgorithm::SetParent(CAlgorithm* parent, int32_t low, int32_t high)
{
    // An algorithm that were its own parent would make NoteCancelled loop for ever and SetProgress
    // lock the same mutex twice.
    if (parent == this) parent = nullptr;
    std::lock_guard<std::mutex> lock(m_progressLock);
    m_parent = parent;
    m_progressLow = low;
    m_progressHigh = high;
    m_depth = parent ? parent->m_depth + 1 : 0;
}

void CAlgorithm::SetProgress(int32_t percent)
{
    // Held while the value travels up, so reports from several help threads
    // reach the listener in the order they were made.
    std::lock_guard<std::mutex> lock(m_progressLock);
    int32_t p = percent;
    // A range of 20 to 60 turns 50 percent into 40. The parent then maps that 40 into its own
    // range in the same way, until the algorithm without a parent posts it.
    if (m_progressLow > 0 || m_progressHigh < 100)
        p = static_cast<int32_t>(m_progressLow +
                                 static_cast<int64_t>(m_progressHigh - m_progressLow) * percent / 100);
    if (p == m_progressCurrent) return;
    m_progressCurrent = p;
    if (m_parent) {
        // An empty range keeps a nested algorithm silent towards its parent.
        if (m_progressLow < m_progressHigh) m_parent->SetProgress(p);
    } else {
        PostToAlgorithmListener(SPM_PROGRESS, p, 0);
    }
}

// Narrows the current range to its part from a to b percent: 20 to 60 with a = 50 and b = 100
// becomes 40 to 60. One outer range is remembered, so each push needs its pop before the next
// push.
void CAlgorithm::PushProgressRange(int32_t a, int32_t b)
{
    std::lock_guard<std::mutex> lock(m_progressLock);
    m_savedLow = m_progressLow;
    m_savedHigh = m_progressHigh;
    const int64_t span = static_cast<int64_t>(m_progressHigh) - m_progressLow;
    m_progressLow = static_cast<int32_t>(m_savedLow + span * a / 100);
    m_progressHigh = static_cast<int32_t>(m_savedLow + span * b / 100);
}

void CAlgorithm::PopProgressRange()
{
    std::lock_guard<std::mutex> lock(m_progressLock);
    m_progressLow = m_savedLow;
    m_progressHigh = m_savedHigh;
}

int32_t CAlgorithm::ProgressLow() const
{
    std::lock_guard<std::mutex> lock(m_progressLock);
    return m_progressLow;
}

int32_t CAlgorithm::ProgressHigh() const
{
    std::lock_guard<std::mutex> lock(m_progressLock);
    return m_progressHigh;
}

int32_t CAlgorithm::ProgressCurrent() const
{
    std::lock_guard<std::mutex> lock(m_progressLock);
    return m_progressCurrent;
}

uint64_t CAlgorithm::RowSeed(int32_t row) const
{
    // The seed comes from the row number, not from the band or thread, so splitting the image
    // differently does not change it.
    return SeededRandom::Mix(m_randomSeed, static_cast<uint64_t>(static_cast<int64_t>(row)));
}

// ---------------------------------------------------------------- bands

int CAlgorithm::PrepareBands(int32_t overlap, int32_t rowsPerBand)
{
    CriticalLock lock(m_lock);
    m_bandTasks.clear();
    m_passSource.Free();
    m_bandResult = 0;
    if (!m_source || !m_source->HasPixels() || overlap < 0 || rowsPerBand < 0) return 0;
    const int64_t width = m_source->width, height = m_source->height;

    bool banded;
    int64_t budget;
    // A given rowsPerBand counts the overlaps: 64 rows with an overlap of 4 leave 56 inner rows,
    // so an image of 120 rows gives the bands 0-56, 56-112 and 112-120.
    if (rowsPerBand != 0) {
        banded = rowsPerBand < height;
        budget = rowsPerBand * width;
    } else {
        // The overlaps are added on top here, because they are taken off again below: width 2000
        // and overlap 10 give 340000 / 2000 - 20 = 150 inner rows.
        budget = 2 * overlap * width + kBandPixelBudget;
        banded = GetAlgorithmThread().HelpThreadCount() > 0 && overlap * width <= kMaxOverlapPixels &&
                 m_source->count >= kMinBandedPixels;
    }
    if (m_destination && !m_destination->HasPixels() && !m_destination->CopyFrom(*m_source)) return 0;

    if (banded) {
        const int64_t inner = budget / width - 2 * static_cast<int64_t>(overlap);
        if (inner < 1) return 0;  // the overlaps leave no rows of its own to a band
        // When working in place, finished bands overwrite rows that neighbouring bands still need
        // as overlap, so all bands read from this copy.
        if (m_source == m_destination && !m_passSource.CopyFrom(*m_source)) return 0;
        m_bandTasks.reserve(static_cast<size_t>((height + inner - 1) / inner));
        for (int64_t first = 0; first < height; first += inner) {
            BandTask task;
            task.innerFirst = static_cast<int32_t>(first);
            task.innerEnd = static_cast<int32_t>(std::min(first + inner, height));
            // The outer range may start below 0 or end past the image; LoadBandRows fills such
            // rows through EdgeSourceRow.
            task.outerFirst = task.innerFirst - overlap;
            task.outerEnd = task.innerEnd + overlap;
            task.owner = this;
            m_bandTasks.push_back(task);
        }
    } else {
        // A single task works directly on the full images, so RunBands processes it without the
        // loading and storing that real bands go through.
        BandTask task;
        task.outerEnd = task.innerEnd = static_cast<int32_t>(height);
        task.sourceBand = m_source;
        task.destBand = m_destination;
        task.owner = this;
        m_bandTasks.push_back(task);
    }
    m_bandResult = 1;
    return 1;
}

int CAlgorithm::LoadBandRows(BandTask* task, PixelBuffer16* sourceBand, PixelBuffer16* destBand, int32_t edgeMode)
{
    if (!sourceBand || !destBand) return 0;
    if (LoadBand(task, sourceBand, destBand)) {
        if (!sourceBand->HasPixels()) return 0;
    } else {
        const PixelBuffer16* image = m_passSource.HasPixels() ? &m_passSource : m_source;
        if (!image || !image->HasPixels()) return 0;
        const int32_t rows = task->outerEnd - task->outerFirst;
        if (!sourceBand->Create(image->width, rows) || !destBand->Create(image->width, rows)) return 0;
        const size_t rowBytes = static_cast<size_t>(image->width) * PixelBuffer16::kBytesPerPixel;
        const size_t width = static_cast<size_t>(image->width);
        for (int32_t i = 0; i < rows; ++i) {
            const int32_t from = EdgeSourceRow(task->outerFirst + i, image->height, edgeMode);
            uint16_t* s = sourceBand->Row(i);
            if (from < 0)
                std::memset(s, 0, rowBytes);
            else
                std::memcpy(s, image->Row(from), rowBytes);
            // The band's result starts with the source's alpha.
            uint16_t* d = destBand->Row(i);
            for (size_t x = 0; x < width; ++x) d[4 * x + 3] = s[4 * x + 3];
        }
    }
    CriticalLock lock(m_lock);
    task->sourceBand = sourceBand;
    task->destBand = destBand;
    return 1;
}

BandTask* CAlgorithm::TakeNextBand(PixelBuffer16* sourceBand, PixelBuffer16* destBand, int32_t edgeMode)
{
    // -1 selects the algorithm's own edge mode.
    if (edgeMode == -1) edgeMode = m_edgeMode;
    for (;;) {
        BandTask* task = nullptr;
        {
            CriticalLock lock(m_lock);
            if (m_bandTasks.empty()) return nullptr;
            // The setting recorded by RunBands counts, not that of the current thread, which may
            // be a help thread.
            if (m_passFollowsCancel && IsCancelled()) {
                // Pending bands are given up; the pass counts as not done.
                for (BandTask& t : m_bandTasks) {
                    // Bands already running are left to finish; their own threads set the final
                    // state.
                    if (t.state != BAND_PENDING) continue;
                    t.state = BAND_SKIPPED;
                    m_bandResult = 0;
                }
                NoteCancelled();
                m_bandsChanged.notify_all();
                return nullptr;
            }
            for (BandTask& t : m_bandTasks) {
                if (t.state == BAND_PENDING) {
                    t.state = BAND_RUNNING;
                    // The pointer outlives the lock, so the task list must not be resized or
                    // replaced while a pass runs. Claiming happens under the lock, but loading
                    // comes after it, so threads can load their bands side by side.
                    task = &t;
                    break;
                }
            }
            if (!task) return nullptr;
        }
        ObserveChunk(this, task->innerFirst, task->innerEnd);
        if (LoadBandRows(task, sourceBand, destBand, edgeMode)) return task;
        // Out of memory (or nothing loaded): the band fails, the pass goes on.
        FinishBand(task, 0);
    }
}

void CAlgorithm::SetBandTasks(std::vector<BandTask> tasks)
{
    CriticalLock lock(m_lock);
    for (BandTask& t : tasks) {
        // State, owner and buffers are reset whatever the caller passed in, so the new tasks can
        // all be taken.
        t.state = BAND_PENDING;
        t.owner = this;
        t.sourceBand = t.destBand = nullptr;
    }
    m_bandTasks = std::move(tasks);
}

// The caller must hold m_lock. Skipped and failed bands count as finished, otherwise RunBands
// would wait for them for ever.
int CAlgorithm::AllBandsFinishedLocked() const
{
    for (const BandTask& t : m_bandTasks)
        if (t.state == BAND_PENDING || t.state == BAND_RUNNING) return 0;
    return 1;
}

int CAlgorithm::AllBandsFinished()
{
    CriticalLock lock(m_lock);
    return AllBandsFinishedLocked();
}

std::vector<BandTask> CAlgorithm::BandTasks() const
{
    CriticalLock lock(m_lock);
    return m_bandTasks;
}

// Copies the inner rows of a band to the destination; offset is where they begin in the band
// buffer. With inner rows 56 to 112 and an overlap of 4 the band starts at row 52, so offset is 4.
// No lock is taken, since inner ranges from PrepareBands do not overlap.
void CAlgorithm::StoreBand(PixelBuffer16* destBand, int32_t first, int32_t end, int32_t offset)
{
    PixelBuffer16* dest = m_destination;
    if (!dest || !dest->HasPixels() || !destBand || !destBand->HasPixels()) return;
    if (dest->width != destBand->width || first < 0 || end > dest->height || first >= end) return;
    if (offset < 0 || static_cast<int64_t>(offset) + (end - first) > destBand->height) return;
    const size_t rowBytes = static_cast<size_t>(dest->width) * PixelBuffer16::kBytesPerPixel;
    std::memcpy(dest->Row(first), destBand->Row(offset), rowBytes * static_cast<size_t>(end - first));
}

// Puts the unprocessed pixels back, from the copy if the pass works in place. Without such a copy,
// source and destination being the same image means there is nothing to restore.
void CAlgorithm::RestoreSourceRows(int32_t first, int32_t end)
{
    const PixelBuffer16* image = m_passSource.HasPixels() ? &m_passSource : m_source;
    PixelBuffer16* dest = m_destination;
    if (!image || !dest || image == dest || !image->HasPixels() || !dest->HasPixels()) return;
    if (image->width != dest->width || image->height != dest->height) return;
    first = std::max(first, 0);
    end = std::min(end, dest->height);
    if (first >= end) return;
    const size_t rowBytes = static_cast<size_t>(dest->width) * PixelBuffer16::kBytesPerPixel;
    std::memcpy(dest->Row(first), image->Row(first), rowBytes * static_cast<size_t>(end - first));
}

void CAlgorithm::OnBandDone(BandTask* task)
{
    CriticalLock lock(m_lock);
    const size_t total = m_bandTasks.size();
    if (total < 2) return;
    task->sourceBand = task->destBand = nullptr;
    size_t done = 0;
    for (const BandTask& t : m_bandTasks)
        if (t.state == BAND_DONE) ++done;
    // Reported under the band lock so the values arrive in rising order.
    SetProgress(static_cast<int32_t>(done * 100 / total));
}

void CAlgorithm::FinishBand(BandTask* task, int ok)
{
    CriticalLock lock(m_lock);
    task->state = ok ? BAND_DONE : BAND_FAILED;
    if (!ok) {
        // One failed band makes the whole pass return 0, though the others are still processed.
        m_bandResult = 0;
        task->sourceBand = task->destBand = nullptr;
    }
    m_bandsChanged.notify_all();
}

void CAlgorithm::HelperFinished()
{
    // Notified under the lock: once RunBands sees the count reach 0, this
    // thread no longer touches the algorithm.
    CriticalLock lock(m_lock);
    --m_helpersPending;
    m_bandsChanged.notify_all();
}

int WorkOnBands(CAlgorithm* algorithm, PixelBuffer16* sourceBand, PixelBuffer16* destBand)
{
    int processed = 0;
    while (BandTask* task = algorithm->TakeNextBand(sourceBand, destBand, -1)) {
        ++processed;
        if (algorithm->ProcessBand(task)) {
            // The state is set before the rows are stored because OnBandDone counts finished
            // bands, this one included. The state alone therefore does not prove that the rows
            // have arrived; for help threads RunBands also waits for m_helpersPending, which must
            // drop only after this function has returned.
            algorithm->FinishBand(task, 1);
            algorithm->StoreBand(destBand, task->innerFirst, task->innerEnd, task->innerFirst - task->outerFirst);
            algorithm->OnBandDone(task);
        } else {
            algorithm->FinishBand(task, 0);
        }
        // The buffers belong to the caller and are loaded again for the next band, so the finished
        // task must not keep pointing at them.
        CriticalLock lock(algorithm->m_lock);
        task->sourceBand = task->destBand = nullptr;
    }
    return processed;
}

// Runs the bands set up beforehand and returns 1 if all were processed, 0 if any failed or was
// skipped or there were none. The list is emptied at the end, so every run needs its own
// PrepareBands or SetBandTasks.
int RunBands(CAlgorithm* algorithm)
{
    if (!algorithm) return 0;
    CAlgorithm& a = *algorithm;
    size_t count;
    {
        CriticalLock lock(a.m_lock);
        count = a.m_bandTasks.size();
        a.m_bandResult = count > 0 ? 1 : 0;  // no bands: PrepareBands failed
        a.m_passFollowsCancel = ThreadFollowsCancel() != 0;
    }
    if (count == 1) {
        BandTask* task = &a.m_bandTasks[0];
        int pending;
        {
            CriticalLock lock(a.m_lock);
            pending = task->state == BAND_PENDING;
            if (pending && a.CheckCancel()) {
                task->state = BAND_SKIPPED;
                a.m_bandResult = 0;
                pending = 0;
            }
            if (pending) task->state = BAND_RUNNING;
        }
        if (pending) {
            // Processed outside the lock, which is then taken again for the result. There is no
            // StoreBand, as the task from PrepareBands already points at the destination.
            const int ok = a.ProcessBand(task);
            CriticalLock lock(a.m_lock);
            task->state = ok ? BAND_DONE : BAND_FAILED;
            if (!ok) a.m_bandResult = 0;
        }
    } else if (count > 1) {
        const int helpers = GetAlgorithmThread().DispatchBands(algorithm);
        if (helpers == 0) {
            // No help thread to hand the bands to (none runs, or this is a
            // help thread itself): process them here.
            PixelBuffer16 sourceBand, destBand;
            WorkOnBands(algorithm, &sourceBand, &destBand);
        }
        std::unique_lock<CriticalSection> lock(a.m_lock);
        // Both conditions matter: all bands can be finished while a helper is still storing rows
        // or clearing its task, and the list is cleared soon after this wait.
        a.m_bandsChanged.wait(lock, [&a] { return a.m_helpersPending == 0 && a.AllBandsFinishedLocked(); });
    }
    CriticalLock lock(a.m_lock);
    // Rows of skipped and failed bands get the source back, so the
    // destination never holds rows nobody wrote.
    for (const BandTask& t : a.m_bandTasks)
        if (t.state == BAND_SKIPPED || t.state == BAND_FAILED) a.RestoreSourceRows(t.innerFirst, t.innerEnd);
    a.m_bandTasks.clear();
    a.m_passSource.Free();
    return a.m_bandResult;
}

// ---------------------------------------------------------------- row passes

void SetChunkObserver(ChunkObserver observer) { g_chunkObserver.store(observer); }

namespace {

// Rows divided by kRowChunks, rounded up, but at least minChunkRows and at least 1. The thread
// count plays no part, so the same rows are always cut the same way.
int64_t ChunkHeight(int32_t rows, int32_t minChunkRows)
{
    return std::max<int64_t>({1, minChunkRows, (static_cast<int64_t>(rows) + kRowChunks - 1) / kRowChunks});
}

}  // namespace

int32_t RowChunkCount(int32_t rows, int32_t minChunkRows)
{
    if (rows <= 0) return 0;
    const int64_t height = ChunkHeight(rows, minChunkRows);
    // Rounded up for a shorter last chunk: 100 rows at height 30 make 4 chunks, the last with 10
    // rows.
    return static_cast<int32_t>((rows + height - 1) / height);
}

RowChunk RowChunkAt(int32_t rows, int32_t index, int32_t minChunkRows)
{
    RowChunk c;
    if (rows <= 0 || index < 0) return c;
    const int64_t height = ChunkHeight(rows, minChunkRows);
    // Clamping both ends shortens the last chunk and makes an index past it an empty chunk at
    // rows.
    c.first = static_cast<int32_t>(std::min<int64_t>(rows, height * index));
    c.end = static_cast<int32_t>(std::min<int64_t>(rows, height * (static_cast<int64_t>(index) + 1)));
    return c;
}

RowPass::RowPass(CAlgorithm* owner, int32_t rows, int32_t minChunkRows, const RowFunction& work, bool followsCancel)
    : m_owner(owner), m_work(work), m_rows(rows), m_minChunkRows(minChunkRows),
      m_chunks(RowChunkCount(rows, minChunkRows)), m_followsCancel(followsCancel),
      m_succeeded(static_cast<size_t>(std::max<int32_t>(m_chunks, 0)), 0)
{
}

// Once a cancel is seen the flag stays set for this pass, and later calls from any of its threads
// return at once.
bool RowPass::Cancelled()
{
    if (m_cancelled.load(std::memory_order_relaxed)) return true;
    if (!m_followsCancel || !IsCancelled()) return false;
    m_cancelled = true;
    if (m_owner) m_owner->NoteCancelled();
    return true;
}

void RowPass::Work()
{
    for (;;) {
        if (Cancelled()) return;
        // The atomic step gives each index to exactly one thread. The counter may run past
        // m_chunks, as every thread leaves by drawing one number too many.
        const int32_t index = m_next.fetch_add(1);
        if (index >= m_chunks) return;
        const RowChunk c = RowChunkAt(m_rows, index, m_minChunkRows);
        ObserveChunk(m_owner, c.first, c.end);
        // A chunk that fails is only noted and the pass goes on. Chunks never taken keep their
        // initial 0, so Unfinished reports both kinds.
        m_succeeded[static_cast<size_t>(index)] = m_work(c.first, c.end) ? 1 : 0;
    }
}

void RowPass::AddHelper()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_helpers;
}

void RowPass::HelperFinished()
{
    // Notified under the lock: once the waiter sees 0, the helper no longer
    // touches the pass.
    std::lock_guard<std::mutex> lock(m_lock);
    --m_helpers;
    m_helpersChanged.notify_all();
}

// The pass lives on the stack of RunRows, so it must not go away, nor its results be read, before
// the last helper has left.
void RowPass::WaitForHelpers()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_helpersChanged.wait(lock, [this] { return m_helpers == 0; });
}

std::vector<int32_t> RowPass::Unfinished() const
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < m_chunks; ++i)
        if (!m_succeeded[static_cast<size_t>(i)]) out.push_back(i);
    return out;
}

RowChunk RowPass::Chunk(int32_t index) const { return RowChunkAt(m_rows, index, m_minChunkRows); }

namespace {

// Runs a pass over the help threads and the calling thread and waits for it.
void RunPass(RowPass& pass)
{
    // The calling thread takes chunks too, so one helper fewer than chunks.
    GetAlgorithmThread().DispatchRows(&pass, pass.ChunkCount() - 1);
    // The calling thread works until no chunk is left or a cancel is seen, so the pass completes
    // even if no helper joins.
    pass.Work();
    // Every chunk is taken: a help thread still busy with an earlier job
    // (another thread's pass) has nothing left here, so it is not waited for.
    GetAlgorithmThread().WithdrawRows(&pass);
    pass.WaitForHelpers();
}

}  // namespace

int RunRows(CAlgorithm* algorithm, int32_t rows, const RowFunction& work, int32_t minChunkRows,
            const RowFunction& skipped)
{
    if (!work || rows < 0) return 0;
    if (rows == 0) return 1;
    // Asked here, on the calling thread, and kept in the pass, because help threads work on it
    // too.
    RowPass pass(algorithm, rows, minChunkRows, work, ThreadFollowsCancel() != 0);
    RunPass(pass);
    const std::vector<int32_t> missing = pass.Unfinished();
    if (missing.empty()) return 1;
    if (skipped) {
        // Filling the rows left over is never cut short, and spreads like
        // the pass itself: a cancel must not leave a large image to one
        // thread.
        const RowFunction fill = [&](int32_t first, int32_t end) {
            for (int32_t i = first; i < end; ++i) {
                const RowChunk c = pass.Chunk(missing[static_cast<size_t>(i)]);
                skipped(c.first, c.end);
            }
            return 1;
        };
        // The rows of this pass are positions in missing: with chunks 5 and 9 left over, it has 2
        // rows standing for those chunks. Without an owner and with followsCancel false, the
        // cancel that stopped the first pass cannot stop this one.
        RowPass fillPass(nullptr, static_cast<int32_t>(missing.size()), 1, fill, false);
        RunPass(fillPass);
    }
    // Still 0 after the filling, so the caller learns that the work itself did not complete.
    return 0;
}

void RunAllRows(int32_t rows, const RowFunction& work, int32_t minChunkRows)
{
    // Passing the work as the filler too means chunks dropped by a cancel are done in the second
    // pass. A chunk whose work returned 0 is run again, so work must bear being repeated.
    RunRows(nullptr, rows, work, minChunkRows, work);
}
