/*
 * Produces view images at a whole-number density, loading the 1x file first because its size
 * decides whether a denser file is accepted. Strips go through the same loader and are then cut
 * into frames. Both loaders build into locals and move the result out last, so a failed load
 * leaves the caller's object as it was.
 */
#include "ui/views/DenseViewImages.h"

#include <cstring>

#include "ui/skin/CUIResource.h"

bool EnlargeViewImage(const PixelBuffer8& src, int density, PixelBuffer8& out)
{
    const int d = density > 1 ? density : 1;
    if (!src.pixels || !out.Create(src.width * d, src.height * d)) return false;
    // At density 2, output pixel (5, 3) comes from source pixel (2, 1).
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) std::memcpy(out.At(x, y), src.At(x / d, y / d), 4);
    return true;
}

namespace {

// The file of a set: the first of the skin and basic folders that loads.
bool LoadOfSet(PixelBuffer8& out, std::u16string_view name, int set, bool basicOnly)
{
    const CUIPainter& painter = UIResource().Painter();
    return (!basicOnly && out.LoadFile(painter.GetSkinPath(name, set))) || out.LoadFile(painter.GetBasicPath(name, set));
}

}  // namespace

int LoadViewSkinImage(PixelBuffer8& out, std::u16string_view name, int density, bool basicOnly)
{
    const int d = density > 1 ? density : 1;
    PixelBuffer8 one, made;
    // Without a 1x file the load fails, even if a denser one exists.
    if (!LoadOfSet(one, name, 1, basicOnly)) return 0;
    // The denser set's own file when it is that multiple of the 1x one.
    if (d == 1 || !LoadOfSet(made, name, d, basicOnly) || made.width != one.width * d ||
        made.height != one.height * d) {
        if (d == 1) made = std::move(one);
        else if (!EnlargeViewImage(one, d, made)) return 0;
    }
    out = std::move(made);
    return 1;
}

int LoadViewSkinStrip(ImageList& out, std::u16string_view name, int frameWidth, int density, bool basicOnly)
{
    const int d = density > 1 ? density : 1;
    PixelBuffer8 whole;
    if (frameWidth <= 0 || !LoadViewSkinImage(whole, name, d, basicOnly)) return 0;
    const int w = frameWidth * d;
    ImageList made;
    // Only whole frames are cut: 100 pixels at w = 32 give frames at 0, 32 and 64 and drop the
    // last 4 columns. A strip narrower than one frame gives an empty list and still returns 1.
    for (int x = 0; x + w <= whole.width; x += w) {
        PixelBuffer8 frame;
        if (!frame.Create(w, whole.height)) return 0;
        for (int y = 0; y < whole.height; ++y) std::memcpy(frame.Row(y), whole.At(x, y), size_t(w) * 4);
        if (!made.AppendCopy(frame)) return 0;
    }
    out = std::move(made);
    return 1;
}
