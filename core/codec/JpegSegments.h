#pragma once
// The metadata segments of a JPEG file (APPn and COM: EXIF, XMP, ICC
// profile, IPTC, comments), read from one stream and put in front of
// another, with the few changes a turned picture needs (internal to core).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace codec {

class JpegSegments {
public:
    // Turns a whole JPEG stream (the EXIF thumbnail); false leaves it as it was.
    using ThumbnailTurner = std::function<bool(const std::vector<uint8_t>& in, std::vector<uint8_t>* out)>;
    // Turns a grid of w x h pixels of `bytes` bytes each (an uncompressed
    // thumbnail); the turned grid is h x w when the turn swaps the axes.
    using GridTurner =
        std::function<void(const uint8_t* in, size_t w, size_t h, size_t bytes, std::vector<uint8_t>* out)>;

    // Reads the APPn and COM segments in front of the first scan, in file
    // order, each whole (marker, length, payload).  A multi-picture index
    // (APP2 "MPF") is left out: it points at pictures stored after the end
    // of this one, which a rewritten file no longer carries.  False when the
    // header does not parse.
    bool Read(const uint8_t* p, size_t n);

    // The EXIF orientation 1..8, or 0 when there is none.
    int ExifOrientation() const;

    // Fits the segments to the picture turned: the EXIF orientation (and an
    // XMP one) becomes 1, the EXIF widths and heights swap when swapAxes,
    // and the EXIF thumbnail is replaced by turn's result.  The JFIF
    // header's thumbnail (and a JFXX one) and the Photoshop thumbnail
    // (resources 1033 and 1036 of APP13) are turned too: compressed ones by
    // turn, uncompressed ones by grid; one that cannot be turned is dropped
    // (an unturned thumbnail would show the photo the old way), the JFIF
    // densities swap with the axes.  Everything else stays byte for byte;
    // the EXIF thumbnail stays unturned only when turn fails or the turned
    // one cannot fit in the segment.
    void FitToTurn(bool swapAxes, const ThumbnailTurner& turn, const GridTurner& grid = nullptr);

    // Writes image (a JPEG stream) with its own APPn and COM segments
    // replaced by these.  False when image does not parse.
    bool Assemble(const std::vector<uint8_t>& image, std::vector<uint8_t>* out) const;

    const std::vector<std::vector<uint8_t>>& Segments() const { return segments_; }

private:
    std::vector<std::vector<uint8_t>> segments_;
};

}  // namespace codec
