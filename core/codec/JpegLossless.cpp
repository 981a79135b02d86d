// Turns and flips of JPEG files that never cut a pixel.  The picture is
// turned as it is shown: the file's EXIF orientation is folded into the turn
// and then set to 1, so every viewer shows the result the same way.  The
// blocks are moved losslessly where the block grid allows it, otherwise the
// picture is encoded again at its own tables (JpegTransform explains why no
// part of it can be kept then); the metadata segments of the source are put
// back in either case (JpegSegments).
#include <sys/stat.h>

#include "core/codec/ImageFile.h"
#include "core/codec/JpegWriter.h"
#include "core/codec/Codecs.h"
#include "core/codec/JpegSegments.h"
#include "core/codec/JpegTransform.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"

namespace {

using codec::GridTurn;

// What a viewer does to the stored picture for EXIF orientation 1..8.
GridTurn OrientationTurn(int orientation)
{
    constexpr GridTurn turns[9] = {GridTurn::None,       GridTurn::None,      GridTurn::FlipHorizontal,
                                   GridTurn::Rotate180,  GridTurn::FlipVertical, GridTurn::Transpose,
                                   GridTurn::Rotate90,   GridTurn::Transverse, GridTurn::Rotate270};
    return orientation >= 1 && orientation <= 8 ? turns[orientation] : GridTurn::None;
}

bool DirectionTurn(int direction, GridTurn* t)
{
    switch (direction) {
    case kJpegTurn90: *t = GridTurn::Rotate90; return true;
    case kJpegTurn180: *t = GridTurn::Rotate180; return true;
    case kJpegTurn270: *t = GridTurn::Rotate270; return true;
    case kJpegFlipHorizontal: *t = GridTurn::FlipHorizontal; return true;
    case kJpegFlipVertical: *t = GridTurn::FlipVertical; return true;
    default: return false;
    }
}

// Turns a whole JPEG stream: the picture, then its metadata (with the EXIF
// thumbnail turned the same way when withThumbnail).
bool TurnStream(const std::vector<uint8_t>& src, GridTurn turn, bool withThumbnail, std::vector<uint8_t>* out,
                JpegTurnWay* way)
{
    codec::JpegSegments segments;
    if (!segments.Read(src.data(), src.size())) return false;
    // A file whose data is whole but lacks its end marker is read to the
    // end without a complaint; a file cut inside its data still is refused.
    const std::vector<uint8_t>* data = &src;
    std::vector<uint8_t> ended;
    if (src.size() < 2 || src[src.size() - 2] != 0xFF || src[src.size() - 1] != 0xD9) {
        ended.reserve(src.size() + 2);
        ended = src;
        ended.push_back(0xFF);
        ended.push_back(0xD9);
        data = &ended;
    }
    const bool endedEarly = data == &ended;
    std::vector<uint8_t> image;
    JpegTurnWay how = JpegTurnWay::Perfect;
    if (!codec::JpegTransform::CanTurnPerfectly(data->data(), data->size(), turn) ||
        !codec::JpegTransform::TurnPerfectly(data->data(), data->size(), turn, &image, endedEarly)) {
        how = JpegTurnWay::Reencoded;
        if (!codec::JpegTransform::TurnByReencoding(data->data(), data->size(), turn, &image, endedEarly))
            return false;
    }
    codec::JpegSegments::ThumbnailTurner thumbnail;
    if (withThumbnail)
        thumbnail = [turn](const std::vector<uint8_t>& in, std::vector<uint8_t>* turned) {
            return TurnStream(in, turn, false, turned, nullptr);
        };
    const codec::JpegSegments::GridTurner grid = [turn](const uint8_t* in, size_t w, size_t h, size_t bytes,
                                                       std::vector<uint8_t>* turned) {
        codec::TurnGrid(turn, in, w, h, bytes, turned);
    };
    segments.FitToTurn(codec::TurnSwapsAxes(turn), thumbnail, grid);
    if (!segments.Assemble(image, out)) return false;
    if (way) *way = how;
    return true;
}

}  // namespace

namespace {

// Turns the file by its orientation followed by `asked`; see RotateJpegLossless.
int TurnJpegFile(std::u16string_view path, GridTurn asked, bool onlyWhenTurned, JpegTurnWay* way)
{
    if (GetImageFileType(path) != kImageTypeJpeg) return 0;
    const std::string file = ToUtf8(path);
    auto src = fsys::ReadFileBytes(file, uint64_t(1) << 30);
    if (!src || src->size() < 4) return 0;
    int32_t w = 0, h = 0;
    if (!codec::JpegCodec::ReadSize(src->data(), src->size(), &w, &h) || !codec::SizeAllowed(w, h)) return 0;

    codec::JpegSegments probe;
    if (!probe.Read(src->data(), src->size())) return 0;
    const GridTurn turn = codec::ThenTurn(OrientationTurn(probe.ExifOrientation()), asked);
    if (onlyWhenTurned && turn == GridTurn::None) {
        if (way) *way = JpegTurnWay::Perfect;
        return 1;  // already upright: nothing to write
    }

    std::vector<uint8_t> result;
    JpegTurnWay how = JpegTurnWay::Perfect;
    if (!TurnStream(*src, turn, true, &result, &how)) return 0;

    // The new file replaces the original only once it is whole.
    struct stat st;
    const unsigned mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
    AtomicFile af;
    if (!af.Open(file, mode) || !af.Write(result.data(), result.size()) || !af.Commit()) return 0;
    if (way) *way = how;
    return 1;
}

}  // namespace

int RotateJpegLossless(std::u16string_view path, int direction, JpegTurnWay* way)
{
    GridTurn asked;
    if (!DirectionTurn(direction, &asked)) return 0;
    return TurnJpegFile(path, asked, false, way);
}

int ApplyJpegOrientation(std::u16string_view path, JpegTurnWay* way)
{
    return TurnJpegFile(path, GridTurn::None, true, way);
}
