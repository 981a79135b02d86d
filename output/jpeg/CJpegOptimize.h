#pragma once
// The JPEG optimiser: turns an 8-bit image into a JPEG as a JpegSaveSettings
// block describes it.  Before encoding it can resize the image, soften it,
// smooth the luma detail block by block in the DCT domain, decide whether the
// chroma keeps full resolution and derive a luminance table from the image's
// own frequency content.  It encodes in memory to learn the size; when a
// target is set and exceeded it shrinks the image or searches the highest
// quality that fits.  Then it writes the file, or (a preview) leaves the
// decoded JPEG in the work image so that the caller shows what the file
// will look like.
//
// Run on the algorithm thread (StartAlgorithm with a JpegOptimizeJob as the
// parameter block) or called directly (SetParameters, then Run).  A cancelled
// run writes no file, returns 0 and WasCancelled() says so.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/PixelBuffer8.h"

class PhotoMetadata;
class RowsReady;
#include "output/jpeg/JpegPresetList.h"

// The optimiser's parameter block in memory: the settings and, beside them,
// the images (never stored).
struct JpegOptimizeJob {
    JpegSaveSettings settings;
    const PixelBuffer8* source = nullptr;  // the image to encode, never changed
    PixelBuffer8* work = nullptr;          // receives the filtered image, then the decoded JPEG
    // When set, the file written (operation 2) carries this metadata by the
    // settings' EXIF policy, added in memory before the one write; a
    // metadata failure fails the run and leaves any old file as it was.
    const PhotoMetadata* metadata = nullptr;
    // The size the source had before it was decoded reduced (0 x 0: the
    // source's own).  The size rules and the sharpening of the resize then
    // go by this size, so the output is as large as from the full picture.
    int32_t fullWidth = 0;
    int32_t fullHeight = 0;
    // Optional: the source already in the 16-bit working form, exactly as
    // the sRGB conversion makes it of `source` (a picture the caller has
    // both ways); a resize then starts from it instead of converting.
    const PixelBuffer16* source16 = nullptr;
    // Optional: the source's rows are still being made on another thread,
    // which publishes them here from the top.  A plain write (no resize,
    // blur or analysis) decides its chroma and codes its bands as the rows
    // come; any other run waits for the whole source first.  A fill that
    // failed (RowsReady::Failed) fails the run before anything is written.
    const RowsReady* sourceRows = nullptr;
};

// The standard luminance table (ITU-T T.81 table K.1), row by row.
extern const uint8_t kStandardLuminanceTable[64];

// Softens the luma detail of one block of DCT coefficients (zigzag order)
// by how far the block's mean lies from mid-grey: bright blocks lose much,
// dark ones less, mid-grey ones nothing.
void ShrinkDctCoefficients(int16_t* coefficients);

// The text telling that a file stayed above its target ("jpgtargetmissed"
// with the size in KB, rounded up).
std::u16string JpegTargetMissedText(uint64_t bytes);

class CJpegOptimize : public CAlgorithm {
public:
    // The shrink loop stops after this many tries.
    static constexpr int kMaxShrinkTries = 30;

    CJpegOptimize();
    ~CJpegOptimize() override;

    // 1 success, 0 failure or cancel.
    int Run() override;

    // Whether an image's chroma has fine detail worth full resolution.
    // Decided as soon as the count of straying pixels passes the limit
    // (the count only grows), so the rest of the picture is then not
    // read; with `rows`, each part waits for its rows (or the decision).
    static bool DecideHighQualityChroma(const PixelBuffer8& image, const RowsReady* rows = nullptr);

    // --- results of the last run ---
    int32_t FoundQuality() const { return m_foundQuality; }
    uint32_t CompressedSize() const { return m_compressedSize; }
    // 1 when the standard table won the last trial, 0 when the adaptive one.
    uint32_t StandardTableFlag() const { return m_standardTable; }
    // The size policy could not bring the file to the target: the smallest
    // result was used all the same.
    bool TargetMissed() const { return m_targetMissed; }
    // The settings as the run used them (chroma 2 decided, fields in range).
    const JpegSaveSettings& Settings() const { return m_settings; }
    // The luminance table of the block analysis, row by row.
    const uint32_t* AdaptiveTable() const { return m_table; }

    // --- the steps of Run, for the steps' own tests ---
    // Takes the job (settings copied and brought into range); false without
    // a job or a source image.
    bool BeginJob(const JpegOptimizeJob& job);
    int ResizeToMode();
    int BlurWork();
    // On the luma/chroma work image.
    void AnalyseBlocks();
    // mean: mean magnitude of each coefficient in zigzag order.
    void BuildAdaptiveTable(const uint32_t* mean);
    // Size in bytes, 0 on failure; with decode the result lands in output.
    size_t EncodeToMemory(const PixelBuffer8& input, PixelBuffer8* output, int quality, bool useTable, bool decode);
    // The trial at the set quality (and with the adaptive table when it is
    // on and gives fewer bytes); with decode the JPEG lands in the work image.
    int EncodeOnce(bool decode = true);
    // scratch receives each smaller picture tried.
    int ShrinkToSize(PixelBuffer8& scratch);
    int SearchQuality(const PixelBuffer8& input);
    // Writes the bytes of the last trial (a write operation only).
    int WriteFile();
    // The new size of a resize to w x h for mode and size (at least 1 x 1;
    // mode 4 at least 10 x 10); false when no resize is wanted.
    static bool ModeSize(int mode, int64_t size, int32_t w, int32_t h, int32_t* newW, int32_t* newH);
    // The sharpen amount of a reduction to newW of a w-wide image.
    static int32_t SharpenFor(int32_t newW, int32_t w);

private:
    int ResizeInto(const PixelBuffer16& source16, int32_t w, int32_t h, PixelBuffer8* out);
    uint64_t TargetBytes() const { return uint64_t(m_settings.targetKB) * 1024; }

    JpegSaveSettings m_settings;
    uint32_t m_standardTable = 0;
    uint32_t m_compressedSize = 0;
    int32_t m_foundQuality = 0;
    uint32_t m_table[64] = {};
    bool m_targetMissed = false;
    bool m_tableBuilt = false;
    const PixelBuffer8* m_source = nullptr;
    const PixelBuffer16* m_source16 = nullptr;
    // The job's sourceRows while a plain write reads the source as it comes.
    const RowsReady* m_sourceRows = nullptr;
    int32_t m_fullW = 0, m_fullH = 0;  // the size the size rules go by
    const PhotoMetadata* m_metadata = nullptr;
    PixelBuffer8* m_work = nullptr;
    const PixelBuffer8* m_input = nullptr;  // the picture the trials encode
    int32_t m_encodedW = 0, m_encodedH = 0;  // its size at the first trial
    std::vector<uint8_t> m_encoded;  // scratch of the in-memory encodings
};

// Runs `optimiser` on `job` while `fill` makes the rows of the job's source
// (created beforehand at its size) on a thread of its own, publishing them
// from the top to the RowsReady it is handed: a plain write decides its
// chroma and transforms its bands as the rows come, on the help threads.
// Where no help thread runs, `fill` runs first on the calling thread (handed
// null), then the optimiser.  The bytes written are the same either way.
// 1 when both succeed.
int RunWhileSourceFills(CJpegOptimize& optimiser, JpegOptimizeJob& job, const std::function<int(RowsReady*)>& fill);
