#include "core/document/ProjectFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/document/CBVDoc.h"
#include "core/document/DocArchive.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/MappedFile.h"

namespace {
// Larger than any project the packed form can hold in practice; anything
// above is not read into memory.
constexpr uint64_t kMaxProjectBytes = uint64_t(1) << 36;
}  // namespace

int WriteProjectFile(const std::string& path, CBVDoc& doc, uint32_t metadataCount,
                     std::span<const uint8_t> metadataItems)
{
    ByteWriter out;
    out.U32(metadataCount);
    DocArchive archive(out, DocForm::Project);
    if (!doc.Serialize(archive, 1)) return 0;
    out.Bytes(metadataItems);
    AtomicFile file;
    if (!file.Open(path)) return 0;
    if (!file.Write(out.Data().data(), out.Size())) return 0;
    return file.Commit() ? 1 : 0;
}

int ReadProjectBytes(std::span<const uint8_t> bytes, CBVDoc* doc, ProjectExtras* extras)
{
    ByteReader in(bytes);
    const uint32_t count = in.U32();
    if (in.Failed()) {
        doc->Clear();
        return 0;
    }
    DocArchive archive(in, DocForm::Project);
    if (!doc->Serialize(archive, 1)) return 0;
    if (extras) {
        extras->metadataCount = count;
        const std::span<const uint8_t> rest = in.View(in.Remaining());
        extras->metadataItems.assign(rest.begin(), rest.end());
    }
    return 1;
}

int ReadProjectFile(const std::string& path, CBVDoc* doc, ProjectExtras* extras)
{
    const auto bytes = fsys::ReadFileBytes(path, kMaxProjectBytes);
    if (!bytes) {
        doc->Clear();
        return 0;
    }
    return ReadProjectBytes(*bytes, doc, extras);
}

namespace {

bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

int WriteDocumentSwapFile(const std::string& path, CBVDoc& doc)
{
    // A scratch copy in a file the caller made for it (or a new one, made
    // exclusively): written in place, never through a link, and not forced
    // to the disk, since it is worth nothing after a crash.  The pixels go
    // from the layers straight to the file.
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        ByteWriter out;
        DocArchive archive(out, DocForm::Internal);
        archive.SetSink([fd](const void* data, size_t size) { return WriteAll(fd, data, size); });
        ok = doc.Serialize(archive, 1) && archive.Flush();
    }
    return (::close(fd) == 0 && ok) ? 1 : 0;
}

int ReadDocumentSwapFile(const std::string& path, CBVDoc* doc)
{
    // Our own file in the private folder: read from a mapping, without a
    // copy of its bytes.
    MappedFile file;
    if (!file.Open(path, kMaxProjectBytes)) {
        doc->Clear();
        return 0;
    }
    ByteReader in(file.Bytes());
    DocArchive archive(in, DocForm::Internal);
    return doc->Serialize(archive, 1);
}
