#pragma once
// Perspective crop: a four-cornered region of the active layer's image is
// stretched over an upright rectangle whose sides are the mean lengths of
// the region's opposite sides, and the document becomes that image.  The
// free crop and the crop tool use it on one-layer documents; it runs on
// the UI thread and leaves the document unchanged when it fails.
#include <cstdint>

class CBVDoc;
class PixelBuffer16;

class PerspectiveCrop {
public:
    // Corners in the order top-left, top-right, bottom-left, bottom-right,
    // each as x, y in image coordinates.
    using Quad = int32_t[8];

    // The whole operation: false (nothing changed) for an output of 4 pixels
    // or less in a direction, a source narrower or lower than 2 pixels, a
    // document without an active layer, or when memory runs out.  On
    // success the canvas takes the new size, the selection and every saved
    // mask are dropped and the changed flag is set.
    bool Apply(CBVDoc& doc, const Quad& quad);
    // The same in two halves, for a caller that warps off the UI thread:
    // MakeWarped builds the active layer's warped image (false on the terms
    // above); it takes no lock, the caller sees to it that nothing writes
    // the document meanwhile.  PlaceWarped makes it the document under the
    // document's lock, as Apply does; false without an active layer.
    bool MakeWarped(const CBVDoc& doc, const Quad& quad, PixelBuffer16& warped);
    static bool PlaceWarped(CBVDoc& doc, PixelBuffer16& warped);
    // Stores the corners (the bilinear mapping of the unit square).
    void SetCorners(const Quad& quad);
    // Stores the output size: the rounded means of the opposite sides.
    void ComputeOutputSize(const Quad& quad);
    // Replaces the image by its warped output (alpha opaque).  False, the
    // image unchanged, when the source is smaller than 2 x 2, the output
    // size is not positive or memory runs out.
    bool WarpImage(PixelBuffer16& image) const;
    // The warped output of `image` in `out`, on the same terms.
    bool WarpInto(const PixelBuffer16& image, PixelBuffer16& out) const;

    int32_t OutputWidth() const { return m_width; }
    int32_t OutputHeight() const { return m_height; }

private:
    double m_px[4] = {0, 0, 0, 0};
    double m_py[4] = {0, 0, 0, 0};
    int32_t m_width = 0;
    int32_t m_height = 0;
};
