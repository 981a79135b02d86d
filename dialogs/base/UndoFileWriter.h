#pragma once
// The writer of a filter dialog's undo file, run on the algorithm thread so
// that the dialog keeps drawing while a large layer goes to disk.  Its Run
// makes the file (through the maker, or exclusively in the private
// temporary folder as "filter" ... ".bvtmp"), writes the image as one
// LosslessPixelBlock in slices, reporting progress and stopping at a raised
// cancel, and closes it.  A write that fails or is stopped removes the file
// it made.  The image must stay as it is until the run's completion.
#include <functional>
#include <string>

#include "core/algorithm/CAlgorithm.h"

// Returns the new file's path and an open descriptor in *fd, or "" on
// failure.
using FilterUndoFileMaker = std::function<std::string(int* fd)>;

class UndoFileWriter : public CAlgorithm {
public:
    // The image to write and the file's maker (null: the default); forgets
    // the last outcome.
    void Prepare(const PixelBuffer16* image, FilterUndoFileMaker maker);
    int Run() override;
    // Once the run is over: the written file's path ("" when the write
    // failed or was stopped).  The writer forgets it.
    std::string TakePath();

private:
    const PixelBuffer16* image_ = nullptr;
    FilterUndoFileMaker maker_;
    std::string path_;
};
