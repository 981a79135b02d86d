/*
 * Turns a document into bytes and back through DocArchive, in a project form and an internal swap
 * form. A project is the metadata count, then the document, then the metadata items;
 * ReadProjectBytes must take them in that same order. When the bytes cannot be read or the count
 * is missing, the document is cleared and 0 returned.
 */
#include "core/ProjectFile.h"

#include "core/CBVDoc.h"
#include "core/DocArchive.h"
#include "platform/AtomicFile.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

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
    // The target is opened after the whole document has been serialized in memory, so a document
    // that fails to serialize never touches the file at that path.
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
        // The items carry no length of their own: whatever follows the document belongs to them,
        // so nothing can be written after them.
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

int WriteDocumentSwapFile(const std::string& path, CBVDoc& doc)
{
    ByteWriter out;
    DocArchive archive(out, DocForm::Internal);
    if (!doc.Serialize(archive, 1)) return 0;
    return fsys::WriteFileBytes(path, out.Data()) ? 1 : 0;
}

int ReadDocumentSwapFile(const std::string& path, CBVDoc* doc)
{
    const auto bytes = fsys::ReadFileBytes(path, kMaxProjectBytes);
    if (!bytes) {
        doc->Clear();
        return 0;
    }
    ByteReader in(*bytes);
    DocArchive archive(in, DocForm::Internal);
    return doc->Serialize(archive, 1);
}
