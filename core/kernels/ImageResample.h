#pragma once
// Resizing of 8-bit pictures, working images and masks: thumbnails,
// previews, icons, screen effects and display copies of a working region.
// Every routine reads only inside its source: rectangles are clipped to the
// source and neighbours beyond the last row or column repeat the edge.
#include <cstddef>
#include <cstdint>
#include <vector>

class PixelBuffer8;
class PixelBuffer16;
class MaskBuffer8;

// The point-sampled box resize's sample positions: from..to (to exclusive)
// split into n steps, clamped to 0..limit - 1 so that no rectangle can lead
// a read outside the source.  Shared with display copies that must give
// the resize's pixels exactly.
std::vector<int32_t> SamplePositions(int32_t from, int32_t to, int64_t n, int32_t limit);

// Point-sampled box resize.  W or H of 0 count as 1; a source that already
// is W x H is copied.  left == right means the whole source; otherwise the
// rectangle (right and bottom exclusive) is clipped to the source.  With
// s > 1 each destination pixel is the mean of s x s point samples.  The
// destination is allocated at W x H.  1 or 0.
int ResizeImage8(const PixelBuffer8& src, PixelBuffer8& dest, int32_t w, int32_t h, int32_t samples,
                 int32_t left = 0, int32_t top = 0, int32_t right = 0, int32_t bottom = 0);
// The same on a working image (means of the 16-bit channels), then
// converted to 8-bit sRGB.  A W x H equal to the source's converts the whole
// source whatever the rectangle.  1 or 0.
int ResizeImage16To8(const PixelBuffer16& src, PixelBuffer8& dest, int32_t w, int32_t h,
                     int32_t samples, int32_t left = 0, int32_t top = 0, int32_t right = 0,
                     int32_t bottom = 0);

// Bilinear resize of the top-left regionW x regionH part of the source (-1:
// the whole source) to W x H.  A uniform area keeps its value exactly.
// Reductions of 2x or more on a side take the region's whole-factor box
// reduction on that side first (BoxShrinkFactor), then the bilinear step
// from it; the destination is written in place.  The
// destination is (re)allocated when it is not W x H.  0 when the source is
// empty or the destination cannot be had.
int ResizeImage8Bilinear(const PixelBuffer8& src, PixelBuffer8& dest, int32_t w, int32_t h,
                         int32_t regionW = -1, int32_t regionH = -1);

// Bilinear mask resize (one channel, as above) into a W x H destination,
// allocated when it has no storage or another size.  1 or 0.
int ResizeMask8(const MaskBuffer8& src, MaskBuffer8& dest, int32_t w, int32_t h);
// Area-averaging mask resize of a source rectangle (left == right: the
// whole mask) to W x H: every destination value is the mean of the source
// area it covers, partial pixels weighted by their share.  1 or 0.
int ReduceMask8(const MaskBuffer8& src, MaskBuffer8& dest, int32_t w, int32_t h, int32_t left = 0,
                int32_t top = 0, int32_t right = 0, int32_t bottom = 0);
// Area-averaging resize of a BGRA rectangle (left == right: the whole
// picture) to W x H, for reductions: every destination pixel is the mean of
// the source area it covers, partial pixels weighted by their share, so fine
// patterns turn into their mean instead of aliasing.  All four channels.
// The destination is allocated at W x H.  1 or 0.
int ReduceImage8(const PixelBuffer8& src, PixelBuffer8& dest, int32_t w, int32_t h, int32_t left = 0,
                 int32_t top = 0, int32_t right = 0, int32_t bottom = 0);

// One row of a point-sampled reduction of a working image, converted to
// 8-bit sRGB as ConvertPixels16To8 converts: with one sample a side output
// pixel j is the source pixel at columns[j] of r0; with two, the mean
// (rounded down) of the samples at columns[2j] and columns[2j + 1] of r0 and
// r1.  Columns are offsets in samples (4 a pixel).  The picture view's
// reduced copies, a row at a time on the help threads.
void ReduceRow16To8(const uint16_t* r0, const uint16_t* r1, const size_t* columns, int32_t w, int samples,
                    uint8_t* out);
