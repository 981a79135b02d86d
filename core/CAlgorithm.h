#pragma once
// Base of every image algorithm.  An algorithm gets a source image, a
// destination image and a parameter block, and computes in Run.  It may split
// a pass over the image into horizontal bands with overlapping rows
// (PrepareBands + RunBands); the help threads of the algorithm thread then
// load each band, call ProcessBand on it and store its inner rows back.
// Progress is reported in percent through SetProgress: to the parent
// algorithm for a nested one, otherwise to the algorithm listener.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/PixelBuffer16.h"
#include "platform/Event.h"

class CAlgorithm;

// States of a band.
enum : uint8_t { BAND_PENDING = 0, BAND_RUNNING = 1, BAND_DONE = 2, BAND_FAILED = 255 };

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
    // 1 when the last pass skipped bands because the run was cancelled.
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
    PixelBuffer16* m_source = nullptr;       // the image read
    PixelBuffer16* m_destination = nullptr;  // the image written
    void* m_params = nullptr;                // parameter block, owned by the caller
    int32_t m_edgeMode = EDGE_CLAMP;
    // Guards the band list, the task states and the band pointers.
    mutable CriticalSection m_lock;

private:
    friend int RunBands(CAlgorithm* algorithm);
    friend int WorkOnBands(CAlgorithm* algorithm, PixelBuffer16* sourceBand, PixelBuffer16* destBand);
    friend class CAlgorithmHelpThread;
    friend class CAlgorithmThread;

    int AllBandsFinishedLocked() const;
    int LoadBandRows(BandTask* task, PixelBuffer16* sourceBand, PixelBuffer16* destBand, int32_t edgeMode);
    void FinishBand(BandTask* task, int ok);
    void HelperFinished();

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
