// The JPEG turn on raw bytes: the first byte picks the turn, the rest is the
// file.  Its metadata segments (EXIF directories, thumbnail, XMP) are fitted
// to the turn and put in front of the picture, which is turned both ways
// the grid allows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/codec/JpegSegments.h"
#include "core/codec/JpegTransform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const auto turn = static_cast<codec::GridTurn>(data[0] % 8);
    const std::vector<uint8_t> bytes(data + 1, data + size);
    codec::JpegSegments segments;
    if (!segments.Read(bytes.data(), bytes.size())) return 0;
    segments.ExifOrientation();
    std::vector<uint8_t> image;
    if (!codec::JpegTransform::CanTurnPerfectly(bytes.data(), bytes.size(), turn) ||
        !codec::JpegTransform::TurnPerfectly(bytes.data(), bytes.size(), turn, &image))
        codec::JpegTransform::TurnByReencoding(bytes.data(), bytes.size(), turn, &image);
    // A thumbnail "turn" that grows it by up to 255 bytes, so it must move.
    const size_t grow = data[0];
    segments.FitToTurn(codec::TurnSwapsAxes(turn), [grow](const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
        *out = in;
        out->resize(in.size() + grow, 0xAB);
        return true;
    });
    std::vector<uint8_t> out;
    segments.Assemble(image.empty() ? bytes : image, &out);
    return 0;
}
