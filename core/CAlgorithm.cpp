/*
 * Splits one pass over an image into horizontal bands, works them off on several threads or on the
 * caller's, and passes progress up a chain of nested algorithms. PrepareBands builds the task
 * list; RunBands runs it, waits and empties it, so each run needs its own preparation. A worker
 * loops in WorkOnBands: it claims and loads a band, processes it, marks it finished and copies its
 * inner rows to the destination. The list, task states and band pointers are shared under m_lock;
 * the progress range has its own mutex, taken second where both are held.
 */
#include "core/CAlgorithm.h"

#include <algorithm>
#include <cstring>

#include "core/CAlgorithmListener.h"
#include "core/CAlgorithmThread.h"
#include "core/SeededRandom.h"

namespace {

// Automatic banding: inner pixels a band aims at, the smallest image that is
// banded and the largest overlap (rows x width) worth banding with.
constexpr int64_t kBandPixelBudget = 300000;
// Three times the pixels a band aims at, so an image banded automatically comes out as three bands
// or more.
constexpr size_t kMinBandedPixels = 900000;
// Two overlaps of this size add 150000 loaded pixels to a band of about 300000 inner ones, so the
// extra loading stays near half.
constexpr int64_t kMaxOverlapPixels = 75000;

}  // namespace

int32_t EdgeSourceRow(int32_t row, int32_t height, int32_t edgeMode)
{
    if (height <= 0) return -1;
    if (row >= 0 && row < height) return row;
    switch (edgeMode) {
    case EDGE_ZERO:
        return -1;
    case EDGE_MIRROR: {
        // One row would make the period 0 and the modulo below a division by zero.
        if (height == 1) return 0;
        // Reflection without repeating the edge row has period 2 (h - 1).
        const int64_t period = 2 * (static_cast<int64_t>(height) - 1);
        // Widened to 64 bits before the sign change, since the lowest int32_t has no positive
        // counterpart. With height 5 the period is 8: row -1 gives 1, row 9 also gives 1, and row
        // 5 gives 5, which the next line folds back to 3.
        int64_t m = (row < 0 ? -static_cast<int64_t>(row) : row) % period;
        if (m > height - 1) m = period - m;
        return static_cast<int32_t>(m);
    }
    // EDGE_CLAMP and unknown modes repeat the nearest edge row.
    default:
        return row < 0 ? 0 : height - 1;
    }
}

CAlgorithm::CAlgorithm() = default;

CAlgorithm::~CAlgorithm() = default;

int CAlgorithm::Run() { return 1; }

int CAlgorithm::ProcessBand(BandTask*) { return 1; }

int CAlgorithm::LoadBand(BandTask*, PixelBuffer16*, PixelBuffer16*) { return 0; }

void CAlgorithm::SetImages(PixelBuffer16* source, PixelBuffer16* destination, void* parameters)
{
    m_source = source;
    m_destination = destination;
    m_params = parameters;
}

// ---------------------------------------------------------------- progress

void CAlgorithm::SetParent(CAlgorithm* parent, int32_t low, int32_t high)
{
    // As its own parent, an algorithm would lock its non-recursive m_progressLock twice in
    // SetProgress.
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
    // Maps percent into the range: in 20..60, 50 becomes 20 + 40 * 50 / 100 = 40. A parent then
    // maps that 40 through its own range in turn.
    if (m_progressLow > 0 || m_progressHigh < 100)
        p = static_cast<int32_t>(m_progressLow +
                                 static_cast<int64_t>(m_progressHigh - m_progressLow) * percent / 100);
    // Compared after scaling, so steps too small to move the scaled value send nothing.
    if (p == m_progressCurrent) return;
    m_progressCurrent = p;
    if (m_parent) {
        if (m_progressLow < m_progressHigh) m_parent->SetProgress(p);
    } else {
        PostToAlgorithmListener(SPM_PROGRESS, p, 0);
    }
}

// a and b are percentages of the current range: 50..100 of 20..60 becomes 40..60. There is room
// for one saved range, so a second push before the pop overwrites the outer one.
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
    // The row is widened with its sign first, so rows above the image (negative numbers) also get
    // a well-defined input of their own.
    return SeededRandom::Mix(m_randomSeed, static_cast<uint64_t>(static_cast<int64_t>(row)));
}

// ---------------------------------------------------------------- bands

int CAlgorithm::PrepareBands(int32_t overlap, int32_t rowsPerBand)
{
    CriticalLock lock(m_lock);
    // The old list goes first and the result stays 0 until the new one is complete, so every early
    // return leaves an empty list, which RunBands reports as failure.
    m_bandTasks.clear();
    m_passSource.Free();
    m_bandResult = 0;
    if (!m_source || !m_source->HasPixels() || overlap < 0 || rowsPerBand < 0) return 0;
    const int64_t width = m_source->width, height = m_source->height;

    bool banded;
    int64_t budget;
    if (rowsPerBand != 0) {
        banded = rowsPerBand < height;
        budget = rowsPerBand * width;
    } else {
        // The overlaps are added here and taken off again below. Width 1000 and overlap 10 give
        // 320000 pixels, so 320 rows less 20 leave 300 inner rows; a height of 1000 then makes
        // four bands, the last with 100 rows.
        budget = 2 * overlap * width + kBandPixelBudget;
        banded = GetAlgorithmThread().HelpThreadCount() > 0 && overlap * width <= kMaxOverlapPixels &&
                 m_source->count >= kMinBandedPixels;
    }
    // StoreBand skips a destination without pixels. Starting from a copy also means that the rows
    // of a failed band, which are not stored, show the source.
    if (m_destination && !m_destination->HasPixels() && !m_destination->CopyFrom(*m_source)) return 0;

    if (banded) {
        const int64_t inner = budget / width - 2 * static_cast<int64_t>(overlap);
        if (inner < 1) return 0;  // the overlaps leave no rows of its own to a band
        if (m_source == m_destination && !m_passSource.CopyFrom(*m_source)) return 0;
        m_bandTasks.reserve(static_cast<size_t>((height + inner - 1) / inner));
        for (int64_t first = 0; first < height; first += inner) {
            BandTask task;
            task.innerFirst = static_cast<int32_t>(first);
            task.innerEnd = static_cast<int32_t>(std::min(first + inner, height));
            // Outer rows may run past the image at the top and bottom; EdgeSourceRow decides what
            // fills them.
            task.outerFirst = task.innerFirst - overlap;
            task.outerEnd = task.innerEnd + overlap;
            task.owner = this;
            m_bandTasks.push_back(task);
        }
    } else {
        // A single task works directly on the two images and has no overlap rows, so ProcessBand
        // must cope with the image edges itself.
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

// Fills both buffers for a band already claimed. It copies without holding m_lock, so several
// threads can load at once; a return of 0 makes TakeNextBand fail the band.
int CAlgorithm::LoadBandRows(BandTask* task, PixelBuffer16* sourceBand, PixelBuffer16* destBand, int32_t edgeMode)
{
    if (!sourceBand || !destBand) return 0;
    if (LoadBand(task, sourceBand, destBand)) {
        if (!sourceBand->HasPixels()) return 0;
    } else {
        // m_passSource holds pixels only in a banded pass whose source and destination are the
        // same image.
        const PixelBuffer16* image = m_passSource.HasPixels() ? &m_passSource : m_source;
        if (!image || !image->HasPixels()) return 0;
        const int32_t rows = task->outerEnd - task->outerFirst;
        if (!sourceBand->Create(image->width, rows) || !destBand->Create(image->width, rows)) return 0;
        const size_t rowBytes = static_cast<size_t>(image->width) * PixelBuffer16::kBytesPerPixel;
        const size_t width = static_cast<size_t>(image->width);
        for (int32_t i = 0; i < rows; ++i) {
            const int32_t from = EdgeSourceRow(task->outerFirst + i, image->height, edgeMode);
            uint16_t* s = sourceBand->Row(i);
            // Row -1 comes from EDGE_ZERO; the result's alpha is then zero in that row too.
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

// Claiming and loading are separate steps: the state change under the lock gives a band to one
// thread, and the slower copying follows outside it. The returned pointer stays valid because the
// list keeps its elements until RunBands has finished waiting.
BandTask* CAlgorithm::TakeNextBand(PixelBuffer16* sourceBand, PixelBuffer16* destBand, int32_t edgeMode)
{
    if (edgeMode == -1) edgeMode = m_edgeMode;
    for (;;) {
        BandTask* task = nullptr;
        {
            CriticalLock lock(m_lock);
            if (m_bandTasks.empty()) return nullptr;
            // Marking pending bands done lets the wait in RunBands end, while running bands are
            // left to finish. If none was pending, the pass does not count as cancelled.
            if (IsCancelled()) {
                // Pending bands are given up; the pass counts as not done.
                for (BandTask& t : m_bandTasks) {
                    if (t.state != BAND_PENDING) continue;
                    t.state = BAND_DONE;
                    m_passCancelled = 1;
                    m_bandResult = 0;
                }
                m_bandsChanged.notify_all();
                return nullptr;
            }
            for (BandTask& t : m_bandTasks) {
                if (t.state == BAND_PENDING) {
                    t.state = BAND_RUNNING;
                    task = &t;
                    break;
                }
            }
            if (!task) return nullptr;
        }
        if (LoadBandRows(task, sourceBand, destBand, edgeMode)) return task;
        // Out of memory (or nothing loaded): the band fails, the pass goes on.
        FinishBand(task, 0);
    }
}

// The caller must hold m_lock. Failed bands count as finished, and an empty list gives 1.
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

// Takes no lock: inner rows of different bands do not overlap, so threads write to separate parts
// of the destination. Sizes or ranges that do not fit are skipped without an error.
void CAlgorithm::StoreBand(PixelBuffer16* destBand, int32_t first, int32_t end, int32_t offset)
{
    PixelBuffer16* dest = m_destination;
    if (!dest || !dest->HasPixels() || !destBand || !destBand->HasPixels()) return;
    if (dest->width != destBand->width || first < 0 || end > dest->height || first >= end) return;
    if (offset < 0 || static_cast<int64_t>(offset) + (end - first) > destBand->height) return;
    const size_t rowBytes = static_cast<size_t>(dest->width) * PixelBuffer16::kBytesPerPixel;
    // One copy for all rows relies on them lying back to back in both buffers. A band with inner
    // rows 300..599 loaded from row 290 has offset 10, so its rows 10..309 are copied.
    std::memcpy(dest->Row(first), destBand->Row(offset), rowBytes * static_cast<size_t>(end - first));
}

// Counts this band too, because WorkOnBands marks it done beforehand. Four bands finishing in turn
// report 25, 50, 75 and 100; failed bands are not counted.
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

// One failure settles the pass: m_bandResult drops to 0 and no later band raises it again.
void CAlgorithm::FinishBand(BandTask* task, int ok)
{
    CriticalLock lock(m_lock);
    task->state = ok ? BAND_DONE : BAND_FAILED;
    if (!ok) {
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

// The count includes bands that ProcessBand fails, but not those that could not be loaded, which
// TakeNextBand handles itself.
int WorkOnBands(CAlgorithm* algorithm, PixelBuffer16* sourceBand, PixelBuffer16* destBand)
{
    int processed = 0;
    while (BandTask* task = algorithm->TakeNextBand(sourceBand, destBand, -1)) {
        ++processed;
        if (algorithm->ProcessBand(task)) {
            algorithm->FinishBand(task, 1);
            algorithm->StoreBand(destBand, task->innerFirst, task->innerEnd, task->innerFirst - task->outerFirst);
            algorithm->OnBandDone(task);
        } else {
            algorithm->FinishBand(task, 0);
        }
        // The buffers are reused for the next band or go away with their owner, so the task must
        // not keep pointing at them. This lock ends with the loop body, before TakeNextBand locks
        // again.
        CriticalLock lock(algorithm->m_lock);
        task->sourceBand = task->destBand = nullptr;
    }
    return processed;
}

int RunBands(CAlgorithm* algorithm)
{
    if (!algorithm) return 0;
    CAlgorithm& a = *algorithm;
    size_t count;
    {
        CriticalLock lock(a.m_lock);
        count = a.m_bandTasks.size();
        a.m_passCancelled = 0;
        a.m_bandResult = count > 0 ? 1 : 0;  // no bands: PrepareBands failed
    }
    // A single task already points at the images, so LoadBand, StoreBand and OnBandDone are not
    // called for it.
    if (count == 1) {
        BandTask* task = &a.m_bandTasks[0];
        int pending;
        {
            CriticalLock lock(a.m_lock);
            pending = task->state == BAND_PENDING;
            if (pending && IsCancelled()) {
                task->state = BAND_DONE;
                a.m_passCancelled = 1;
                a.m_bandResult = 0;
                pending = 0;
            }
            if (pending) task->state = BAND_RUNNING;
        }
        if (pending) {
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
        // Both conditions matter: a band is marked done before its rows are stored, so a help
        // thread may still be copying or using its task when all states look finished. Clearing
        // the list below would take that task away.
        a.m_bandsChanged.wait(lock, [&a] { return a.m_helpersPending == 0 && a.AllBandsFinishedLocked(); });
    }
    CriticalLock lock(a.m_lock);
    a.m_bandTasks.clear();
    a.m_passSource.Free();
    return a.m_bandResult;
}
