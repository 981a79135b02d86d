#include "dialogs/base/UndoFileWriter.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <utility>

#include "core/document/PackedPixelBlock.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"

namespace {

// Bytes written between two progress reports and cancel checks.
constexpr size_t kUndoSlice = size_t{8} << 20;

// Writes the whole buffer in slices, calling `between` after each; false on
// any error or when `between` says stop.
template <class Between> bool WriteSlices(int fd, const uint8_t* data, size_t size, Between between)
{
    while (size > 0) {
        const size_t chunk = std::min(size, kUndoSlice);
        const ssize_t n = ::write(fd, data, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        if (!between(static_cast<size_t>(n))) return false;
    }
    return true;
}

}  // namespace

void UndoFileWriter::Prepare(const PixelBuffer16* image, FilterUndoFileMaker maker)
{
    image_ = image;
    maker_ = std::move(maker);
    path_.clear();
}

std::string UndoFileWriter::TakePath() { return std::exchange(path_, std::string()); }

int UndoFileWriter::Run()
{
    path_.clear();
    if (!image_ || !image_->HasPixels()) return 0;
    int fd = -1;
    std::string path = maker_ ? maker_(&fd) : tempfolder::CreateFileOpen("filter", ".bvtmp", &fd);
    if (path.empty() || fd < 0) {
        if (fd >= 0) ::close(fd);
        return 0;
    }
    // The block's head, then the pixels as they are in memory; a big-endian
    // machine builds the whole block in memory first.
    ByteWriter head;
    const uint8_t* pixels = nullptr;
    size_t pixelBytes = 0;
    bool ok = false;
    if constexpr (std::endian::native == std::endian::little) {
        ok = WriteLosslessImageHead(*image_, head) != 0;
        pixels = image_->Bytes();
        pixelBytes = image_->size;
    } else {
        ok = WriteLayerImageLossless(*image_, head) != 0;
    }
    const size_t total = head.Size() + pixelBytes;
    size_t done = 0;
    auto between = [&](size_t n) {
        done += n;
        SetProgress(static_cast<int32_t>(done * 100 / std::max<size_t>(total, 1)));
        return CheckCancel() == 0;
    };
    ok = ok && WriteSlices(fd, head.Data().data(), head.Size(), between) &&
         WriteSlices(fd, pixels, pixelBytes, between);
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        fsys::RemoveFile(path);
        return 0;
    }
    path_ = std::move(path);
    return 1;
}
