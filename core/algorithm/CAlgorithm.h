#pragma once
// Base of every image algorithm.  An algorithm gets a source image, a
// destination image and a parameter block, and computes in Run.  It may split
// a pass over the image into horizontal bands with overlapping rows
// (PrepareBands + RunBands); the help threads of the algorithm thread then
// load each band, call ProcessBand on it and store its inner rows back.
// Work that needs no overlap rows runs as a row pass (RunRows): the rows are
// cut into chunks that the help threads and the calling thread take.
// Progress is reported in percent through SetProgress: to the parent
// algorithm for a nested one, otherwise to the algorithm listener.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/pixels/PixelBuffer16.h"
#include "platform/system/Event.h"

class CAlgorithm;

// States of a band.
// A band skipped because the run was cancelled ends as BAND_SKIPPED.
enum : uint8_t { BAND_PENDING = 0, BAND_RUNNING = 1, BAND_DONE = 2, BAND_SKIPPED = 3, BAND_FAILED = 255 };

// How rows outside the image are filled when a band is loaded.
enum : int32_t { EDGE_ZERO = 0, EDGE_CLAMP = 1, EDGE_MIRROR = 2 };

// One band of a pass.  Outer rows are what is loaded (they may lie outside
// the image); inner rows are what the band is responsible for.
struct BandTask {
    int32_t outerFirst = 0;
    int32_t outerEnd = 0;
    int32_t innerFirst = 0;
    int32_t innerEnd = 0;
    // While the band is processed: the loaded rows and the band's result
    // (in an unbanded pass: the algorithm's own source and destination).
    PixelBuffer16* sourceBand = nullptr;
    PixelBuffer16* destBand = nullptr;
    uint8_t state = BAND_PENDING;
    CAlgorithm* owner = nullptr;
};

// The image row that fills row `row` of a band under an edge mode, or -1
// for a row of zeros.  Mirroring reflects about the edge rows without
// repeating them, at any distance; a 1-row image mirrors to row 0.
int32_t EdgeSourceRow(int32_t row, int32_t height, int32_t edgeMode);

class CAlgorithm {
public:
    CAlgorithm();
    virtual ~CAlgorithm();
    CAlgorithm(const CAlgorithm&) = delete;
    CAlgorithm& operator=(const CAlgorithm&) = delete;

    // The whole job; non-zero on success.  The base does nothing and
    // returns 1.
    virtual int Run();
    // One band: read task->sourceBand, write task->destBand; non-zero on
    // success.  Runs on the help threads, several at once.
    virtual int ProcessBand(BandTask* task);
    // After a band succeeded: progress by finished bands.
    virtual void OnBandDone(BandTask* task);
    // Copies rows offset .. offset + (end - first) - 1 of the band into rows
    // first .. end - 1 of the destination image.
    virtual void StoreBand(PixelBuffer16* destBand, int32_t first, int32_t end, int32_t offset);
    // An algorithm that fills its bands itself does so here and returns
    // non-zero; the base returns 0 and the rows are loaded by edge mode.
    virtual int LoadBand(BandTask* task, PixelBuffer16* sourceBand, PixelBuffer16* destBand);

    // --- the job ---
    // Also starts a new run: clears what WasCancelled says.
    void SetImages(PixelBuffer16* source, PixelBuffer16* destination, void* parameters);
    PixelBuffer16* Source() const { return m_source; }
    PixelBuffer16* Destination() const { return m_destination; }
    void* Parameters() const { return m_params; }
    void SetSource(PixelBuffer16* image) { m_source = image; }
    void SetDestination(PixelBuffer16* image) { m_destination = image; }
    void SetParameters(void* params) { m_params = params; }
    int32_t EdgeMode() const { return m_edgeMode; }
    void SetEdgeMode(int32_t mode) { m_edgeMode = mode; }

    // --- progress ---
    // Makes this a nested algorithm that reports into low..high of the
    // parent's scale (0..0 silences it).
    void SetParent(CAlgorithm* parent, int32_t low, int32_t high);
    CAlgorithm* Parent() const { return m_parent; }
    int32_t Depth() const { return m_depth; }
    // percent 0..100 of this algorithm's own work (or of the pushed range).
    void SetProgress(int32_t percent);
    // Narrows the range to a% .. b% of itself, keeping the old range.
    void PushProgressRange(int32_t a, int32_t b);
    // Restores the range saved by the last PushProgressRange.
    void PopProgressRange();
    int32_t ProgressLow() const;
    int32_t ProgressHigh() const;
    int32_t ProgressCurrent() const;

    // --- bands ---
    // Builds the band list of a pass.  overlap: rows loaded above and below
    // each band; rowsPerBand: rows a band including both overlaps, or 0 to
    // choose automatically.  A destination without pixels first becomes a
    // copy of the source.  0 (and an empty list) when there is no source,
    // a size is negative or rowsPerBand leaves no inner rows.
    int PrepareBands(int32_t overlap, int32_t rowsPerBand);
    // Claims and loads the next pending band into the two buffers (edge
    // mode -1: the algorithm's own); null when none is left or the run is
    // cancelled.  A band whose buffers cannot be filled is marked failed.
    BandTask* TakeNextBand(PixelBuffer16* sourceBand, PixelBuffer16* destBand, int32_t edgeMode = -1);
    // 1 when no band is pending or running.
    int AllBandsFinished();
    // 1 when every band of the last pass succeeded and none was skipped.
    int BandResult() const { return m_bandResult.load(); }

    // --- cancel ---
    // The one cancel check.  1 when the run this algorithm works for has
    // been cancelled: the algorithm thread's cancel flag is raised and the
    // calling thread works for the algorithm thread's run (the algorithm
    // thread, or a help thread taking its bands or chunks).  Work started
    // on any other thread is never cancelled.  Serial loops call it every
    // few rows and, on 1, stop and make Run return 0.  Cheap: a thread-local
    // and two atomic loads.
    int CheckCancel();
    // 1 once this run (since SetImages) stopped handing out bands or chunks,
    // or saw CheckCancel give 1, because it was cancelled; nested
    // algorithms pass it on to their parents.  A run that was cancelled
    // never counts as a success: the algorithm thread reports 0 for it.
    int WasCancelled() const { return m_passCancelled.load(); }
    // A copy of the current band list (for inspection).
    std::vector<BandTask> BandTasks() const;

    // --- random numbers ---
    // A seed for one image row: an algorithm that draws random numbers seeds
    // a SeededRandom per row from it, so its result does not depend on the
    // banding or on the number of help threads.
    void SetRandomSeed(uint64_t seed) { m_randomSeed = seed; }
    uint64_t RowSeed(int32_t row) const;

protected:
    // Replaces the band list with tasks whose fields the algorithm gives its
    // own meaning (an algorithm that loads its bands itself, LoadBand); each
    // becomes pending and owned by this algorithm.
    void SetBandTasks(std::vector<BandTask> tasks);

    PixelBuffer16* m_source = nullptr;       // the image read
    PixelBuffer16* m_destination = nullptr;  // the image written
    void* m_params = nullptr;                // parameter block, owned by the caller
    int32_t m_edgeMode = EDGE_CLAMP;
    // Guards the band list, the task states and the band pointers.
    mutable CriticalSection m_lock;

private:
    friend class RowPass;
    friend int RunBands(CAlgorithm* algorithm);
    friend int WorkOnBands(CAlgorithm* algorithm, PixelBuffer16* sourceBand, PixelBuffer16* destBand);
    friend class CAlgorithmHelpThread;
    friend class CAlgorithmThread;

    int AllBandsFinishedLocked() const;
    int LoadBandRows(BandTask* task, PixelBuffer16* sourceBand, PixelBuffer16* destBand, int32_t edgeMode);
    void FinishBand(BandTask* task, int ok);
    void HelperFinished();
    // Marks this algorithm and its parents as cancelled.
    void NoteCancelled();
    // Copies the source's rows first .. end - 1 into the destination when
    // both have the same size (skipped and failed bands).
    void RestoreSourceRows(int32_t first, int32_t end);

    std::vector<BandTask> m_bandTasks;
    CAlgorithm* m_parent = nullptr;
    int32_t m_progressLow = 0;
    int32_t m_progressCurrent = 0;
    int32_t m_progressHigh = 100;
    int32_t m_savedLow = 0;
    int32_t m_savedHigh = 100;
    int32_t m_depth = 0;
    std::atomic<int> m_bandResult{1};
    std::atomic<int> m_passCancelled{0};
    // Whether the current band pass follows the algorithm thread's cancel
    // flag (set by RunBands from the thread that started it).
    std::atomic<bool> m_passFollowsCancel{false};
    mutable std::mutex m_progressLock;
    // Signalled when a band finishes or a help thread lets go of this
    // algorithm; waited on (with m_lock) by RunBands.
    std::condition_variable_any m_bandsChanged;
    int m_helpersPending = 0;  // help threads still holding this algorithm
    // The rows bands are loaded from when source and destination are one
    // image: bands stored early must not feed the overlap of later ones.
    PixelBuffer16 m_passSource;
    uint64_t m_randomSeed = 0;
};

// Runs the prepared pass and waits for it: a single band on the calling
// thread, several on the help threads (or on the calling thread when no
// help thread runs).  Empties the band list; returns the band result.
int RunBands(CAlgorithm* algorithm);

// Takes and processes bands of the algorithm on the calling thread until
// none is left (the help threads' loop); returns the number processed.
int WorkOnBands(CAlgorithm* algorithm, PixelBuffer16* sourceBand, PixelBuffer16* destBand);

// ---------------------------------------------------------------- row passes
//
// A row pass runs work(first, end) over the rows [0, rows) of some image,
// cut into chunks (RowChunkCount, RowChunkAt) that depend only on the row
// count and the minimum chunk height, never on the number of threads.  Each
// chunk runs exactly once, on one thread; a chunk writes only its own rows,
// so the result cannot depend on which thread took it.  Nothing is copied
// and no thread is started.
//
// Where it runs:
// - on the algorithm thread: the help threads and the calling thread take
//   chunks; the call returns when every chunk has finished;
// - on a help thread (a pass nested in a band or chunk): on that thread alone;
// - on any other thread (a brush mask on the UI thread, a direct preview):
//   like the algorithm thread while the algorithm thread is idle, on the
//   calling thread alone while it is busy, so that thread never waits
//   behind another run's work.  Such a pass is never cancelled.
//
// Cancel: before handing out a chunk the pass makes the check of
// CAlgorithm::CheckCancel; once it sees cancel no further chunk is handed
// out, the algorithm's WasCancelled becomes 1 and the pass returns 0.
//
// work returns non-zero on success; a failed chunk fails the pass (the
// other chunks still run).  After the pass, `skipped` (when given) is
// called once for each chunk that did not succeed, so the caller can fill
// those rows (with the source, say) and leave no unwritten row behind;
// these calls spread over the same threads as the pass (several at once,
// each on its own rows) and are never cut short by cancel.  Returns 1 when
// every chunk succeeded.
using RowFunction = std::function<int(int32_t first, int32_t end)>;
int RunRows(CAlgorithm* algorithm, int32_t rows, const RowFunction& work, int32_t minChunkRows = 1,
            const RowFunction& skipped = nullptr);

// A pass that belongs to no algorithm and is never cut short (a colour
// conversion, a step of opening a photo): rows a cancel would skip are
// worked all the same.  `work` must succeed on every chunk.
void RunAllRows(int32_t rows, const RowFunction& work, int32_t minChunkRows = 1);

// Rows are cut into at most this many chunks.
constexpr int32_t kRowChunks = 32;
struct RowChunk {
    int32_t first = 0;
    int32_t end = 0;
};
// The number of chunks of a pass over `rows` rows: chunks are
// max(minChunkRows, ceil(rows / kRowChunks)) rows high, the last one lower.
int32_t RowChunkCount(int32_t rows, int32_t minChunkRows = 1);
RowChunk RowChunkAt(int32_t rows, int32_t index, int32_t minChunkRows = 1);

// A function called whenever a band or a chunk is handed out (from the
// thread that took it), with its first and end row.  A seam for tests and
// benches that raise a cancel part way through a pass; null removes it.
using ChunkObserver = void (*)(CAlgorithm* algorithm, int32_t first, int32_t end);
void SetChunkObserver(ChunkObserver observer);
