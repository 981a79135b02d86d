/*
 * Shrinks a 16-bit image by a whole factor in a row pass, and wraps this as an algorithm that also
 * readies the image for the previews. Prepare has to come before Run, which reads the factor and
 * the result pointer it stored. Run hands itself over as the runner, so its own cancel reaches the
 * pass.
 */
#include "dialogs/base/BeforeShrinker.h"

#include <atomic>
#include <cstring>

#include "core/kernels/BoxShrink.h"

bool ShrinkImage(const PixelBuffer16& image, int factor, PixelBuffer16& shrunk, CAlgorithm* runner)
{
    if (!image.HasPixels() || factor < 1) return false;
    const int32_t w = image.width, h = image.height;
    const int32_t sw = BoxShrunkLength(w, factor), sh = BoxShrunkLength(h, factor);
    if ((shrunk.width != sw || shrunk.height != sh || !shrunk.HasPixels()) && !shrunk.Create(sw, sh)) return false;
    const size_t stride = static_cast<size_t>(w) * 4;
    // Rows may be worked on several threads, so a failed row is noted in an atomic flag and read
    // after the pass.
    std::atomic<bool> ok{true};
    const RowFunction work = [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y)
            if (!BoxShrinkRow16(image.pixels, stride, w, h, factor, factor, y, shrunk.Row(y))) ok = false;
        return 1;
    };
    if (!runner) {
        RunAllRows(shrunk.height, work, 4);
        return ok;
    }
    return RunRows(runner, shrunk.height, work, 4) != 0 && ok;
}

void BeforeShrinker::Prepare(int factor, PixelBuffer16* previewResult)
{
    factor_ = factor;
    previewResult_ = previewResult;
}

int BeforeShrinker::Run()
{
    if (!Source() || !Destination() || factor_ < 2) return 0;
    if (!ShrinkImage(*Source(), factor_, *Destination(), this) || CheckCancel()) return 0;
    if (!previewResult_) return 1;
    const PixelBuffer16& shrunk = *Destination();
    if ((previewResult_->width != shrunk.width || previewResult_->height != shrunk.height ||
         !previewResult_->HasPixels()) &&
        !previewResult_->Create(shrunk.width, shrunk.height))
        return 0;
    // Both images now have the same shape and unpadded rows, so one copy covers them.
    std::memcpy(previewResult_->pixels, shrunk.pixels, shrunk.size);
    return 1;
}
