#pragma once
// The batch run: takes a list of files one at a time through load, the
// scheme (when one is chosen), the conversion to 8 bits with error
// diffusion, the naming rules and the write (JPEG through the optimiser,
// PNG and BMP directly), each written through a new file renamed over the
// target.  A file that fails is marked failed and noted; the others go on.
// A cancel takes effect between files.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/codec/ImageFile.h"
#include "core/metadata/BatchFileRecord.h"
#include "core/pixels/PixelBuffer16.h"
#include "output/jpeg/JpegPresetList.h"

class BatchScheme;

enum BatchOutputFormat : int32_t { kBatchJpeg = 0, kBatchPng = 1, kBatchBmp = 2 };

struct BatchSettings {
    BatchOutputFormat format = kBatchJpeg;
    // Quality, EXIF policy, size mode and size (the size rules are used
    // for every format), target size.  The output path is not used.
    JpegSaveSettings jpeg;
    // Written beside each source, named after it, instead of into folder.
    bool overwriteSources = false;
    // Written beside each source under the naming rules, instead of into
    // folder.
    bool useSourceFolder = false;
    std::u16string folder;
    // Naming: prefix + (the source's name when keepName) + (the number when
    // numbered) + suffix + the format's extension.
    std::u16string prefix;
    std::u16string suffix;
    bool keepName = true;
    bool numbered = false;
    // Put between two of those parts; empty joins them as they are.
    std::u16string separator;
    int32_t firstNumber = 1;
    int32_t digits = 3;
    // Run on every record whose noScheme is 0; null for none.
    const BatchScheme* scheme = nullptr;
};

// Why one record failed.
enum class BatchProblemKind : int32_t {
    kOpen,             // the file could not be loaded
    kScheme,           // a step of the scheme failed
    kSave,             // the write failed
    kSameDestination,  // an earlier record of this run already wrote there
    kLaterSource,      // the destination is a file a later record must still read
    kNotReplaced,      // the destination exists and replacing was refused
    kNoName,           // the naming rules gave no usable name
};

struct BatchProblem {
    size_t index = 0;
    BatchProblemKind kind = BatchProblemKind::kOpen;
    std::u16string path;  // the source, or the destination for a naming or write fault
};

class BatchRun {
public:
    BatchRun(std::vector<BatchFileRecord>& records, const BatchSettings& settings);

    // Asked at most once per run, before the first write over an existing
    // file; true allows every later replacement of this run.  Unset: never.
    std::function<bool()> askOverwrite;
    // Polled between records (and handed to the scheme runner); true stops.
    std::function<bool()> cancelRequested;
    // After each record: the index and the share of the run done, 0..100.
    // The record's status is final when it is called.
    std::function<void(size_t index, int32_t percent)> progress;
    // Within one record: 0 as it starts, 20 once loaded, 80 once the scheme
    // ran, 100 once written.
    std::function<void(size_t index, int32_t stage)> stage;
    // The picture of a record once it is loaded (before the scheme).
    std::function<void(size_t index, const PixelBuffer16& image)> loaded;

    // Takes every waiting (or failed) record; done records stay as they
    // are.  The number of records written.
    size_t Run();

    bool WasCancelled() const { return m_cancelled; }
    const std::vector<BatchProblem>& Problems() const { return m_problems; }
    // Written as JPEG but still above the preset's target size.
    const std::vector<std::u16string>& TargetMissed() const { return m_targetMissed; }
    // The destination a record gets (empty when the rules give no name).
    std::u16string Destination(size_t index) const;
    // Whether any record not yet done would land on a file that exists, so
    // that the one question can be asked before the run starts.
    bool AnyDestinationExists() const;

private:
    bool RunOne(size_t index, std::u16string* written);

    // A path as the destination checks compare it: the file on disk where
    // the path names one, else its normalised absolute path.
    struct FileKey {
        bool onDisk = false;
        uint64_t device = 0, inode = 0;
        std::string normal;
    };
    static FileKey KeyOf(const std::u16string& path);
    static bool SameFile(const FileKey& a, const FileKey& b);
    std::vector<FileKey> m_sourceKeys;  // each record's source, read as a run starts
    // A scheme runs on this record.
    bool SchemeRuns(const BatchFileRecord& rec) const;
    // How far a JPEG source of this record may be decoded reduced (empty:
    // whole), by the size rules or the scheme's leading resize; it notes
    // the file's own size in fullW x fullH.
    JpegMinimumSize ReducedDecode(const BatchFileRecord& rec, int32_t* fullW, int32_t* fullH) const;
    // The smallest decode (1/2, 1/4 or 1/8 of w x h, as the decoder rounds
    // it) a picture of w x h written at outW x outH may have; left as it is
    // when the picture decodes whole.  Exact: only a reduction that divides
    // both sides, so that the last reduced pixel too covers whole pixels.
    static void ReducedDecodeSize(int32_t w, int32_t h, int32_t outW, int32_t outH, int32_t* minW, int32_t* minH,
                                  bool exact = false);

    std::vector<BatchFileRecord>& m_records;
    BatchSettings m_settings;
    std::vector<BatchProblem> m_problems;
    std::vector<std::u16string> m_targetMissed;
    bool m_cancelled = false;
    int m_replaceAnswer = -1;  // -1 not asked yet, 0 no, 1 yes
};

// The extension of an output format, with its dot.
std::u16string BatchExtension(BatchOutputFormat format);
