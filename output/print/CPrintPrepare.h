#pragma once
// The batch print's preparation, run on the algorithm thread: every job is
// a photo cut or fitted to a copy's shape (crop, pad with white, smart crop
// where the detail is, or content-aware scaling), resampled to 300 pixels
// an inch and written as a raw image file (u32 width, u32 height, B G R
// rows) in the private temporary folder.  The files are deleted when the
// preparation is destroyed (the dialog ends).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/geometry/CContentAwareScale.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/PixelBuffer16.h"

enum : int32_t { kFitCrop = 0, kFitLeave = 1, kFitSmart = 2, kFitContentAware = 3 };

struct PrintJobItem {
    std::u16string photoPath;
    std::u16string tempPath;  // made by tempfolder::CreateFile
    int32_t width = 0;        // target pixels: inches x 300, truncated
    int32_t height = 0;
    int32_t fitMode = kFitSmart;
    int32_t imageId = -1;     // the photo's index in the dialog
};

// The rows and columns [left, right) x [top, bottom) of the source: false
// unless the rectangle is non-empty and inside the source.
bool CropImage16(const PixelBuffer16& src, PixelBuffer16& dst, int32_t left, int32_t top, int32_t right,
                 int32_t bottom);
// A white frame of (right - left) x (bottom - top) with the source placed
// at (-left, -top) in it; only source pixels are read.
bool PadImage16(const PixelBuffer16& src, PixelBuffer16& dst, int32_t left, int32_t top, int32_t right,
                int32_t bottom);
// The target follows the image's orientation (a square on either side
// keeps it): *w and *h exchanged when one is wider and the other higher.
void OrientTarget(int32_t iw, int32_t ih, int32_t* tw, int32_t* th);

class CPrintPrepare : public CAlgorithm {
public:
    ~CPrintPrepare() override;

    // Prepares every job; 1, or 0 with failedJob set.  A raised stop ends
    // the loop.
    int Run() override;
    // 1 when job i's file was written.
    int PrepareJob(size_t i);
    // Prewitt edge strengths of the image: one mean per row and per column
    // (sized to the image).  false for an image without pixels.
    bool ComputeEdgeProfiles(const PixelBuffer16& image);
    // The a x b window of the source holding the most edge strength along
    // its free direction (every start from 0 to the last one tried; the
    // first of equal sums wins).  The profiles must be of this source.
    bool SmartCrop(const PixelBuffer16& src, PixelBuffer16& dst, int32_t a, int32_t b);
    // The file of the first job of this photo and size (either orientation),
    // or empty.
    std::u16string FindPreparedImage(const std::u16string& photoPath, int32_t width, int32_t height) const;
    // Deletes the jobs' files and empties the list.
    void DeleteFiles();

    std::vector<PrintJobItem> jobs;
    int failedJob = -1;
    std::vector<uint32_t> rowProfile;
    std::vector<uint32_t> columnProfile;

private:
    CContentAwareScale scaler_;
    int cachedId_ = -1;
    PixelBuffer16 cached_;
};

class CPrintManage;
struct PlacedCopy;

// Turns a picture a quarter counter-clockwise: new (x, y) = old (w - 1 - y, x).
bool TurnImageLeft(const PixelBuffer8& src, PixelBuffer8& dst);

// Prints the pages of a layout on the opened printer as one job named
// documentName: every placed copy's prepared file (the photo's path from
// photoPaths by its index), turned to its box's orientation and drawn into
// the box (page units mapped to the printable area).  onPage is told each
// page before it is drawn.  true only when every page went out; a failure
// abandons the job.
bool PrintBatchPages(CPrintManage& printer, const std::vector<PlacedCopy>& placed, int pages,
                     const CPrintPrepare& prepared, const std::vector<std::u16string>& photoPaths,
                     std::u16string_view documentName, const std::function<void(int)>& onPage = {});
