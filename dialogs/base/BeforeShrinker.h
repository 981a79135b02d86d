#pragma once
// A filter dialog's before image shrunk to the view's scale, made on the
// algorithm thread as the dialog opens (and after an Apply), so that the
// first preview at scale starts on it at once.  Its Run box-shrinks the
// source into the destination by the factor given (BoxShrinkRow16, a row
// pass over the help threads that stops at a raised cancel) and readies
// the result image of the previews at that size, as a copy of the shrunk
// image.  The images must stay as they are until the run's completion.
#include <cstdint>

#include "core/algorithm/CAlgorithm.h"

// `image` shrunk `factor` times into `shrunk` (made at the shrunk size):
// on the help threads through `runner`'s row pass (stopping at its cancel),
// or through a pass never cut short when `runner` is null.  false when the
// image cannot be made or a row fails or the pass was cut short.
bool ShrinkImage(const PixelBuffer16& image, int factor, PixelBuffer16& shrunk, CAlgorithm* runner);

class BeforeShrinker : public CAlgorithm {
public:
    // The factor of the next run and the image the previews will write
    // (readied at the shrunk size as a copy of it); forgets the last outcome.
    void Prepare(int factor, PixelBuffer16* previewResult);
    // Source: the before image; destination: its shrunk copy.
    int Run() override;
    int Factor() const { return factor_; }

private:
    int factor_ = 1;
    PixelBuffer16* previewResult_ = nullptr;
};
