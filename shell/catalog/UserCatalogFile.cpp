/*
 * Turns the tree of user catalogues into a flat run of bytes and back. Saving builds all the bytes
 * in memory, depth first, before it opens the file. Loading reads the file whole and rebuilds the
 * tree by recursion, steered by the stored child counts. One damage flag is shared by all levels
 * of a read, so the first bad record stops them all.
 */
#include "shell/catalog/UserCatalogFile.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "shell/catalog/CSearchNode.h"

namespace {

// The file can hold no more than what the catalogue tree is ever given;
// anything larger is not a catalogue file.
constexpr uint64_t kMaxCatalogFileBytes = 64ull << 20;

CSearchNode* MakeCatalogNode(std::u16string_view name, const SearchCriteria& criteria)
{
    auto* node = new CSearchNode();
    node->criteriaFlag = 1;
    node->containerFlag = 1;
    node->criteria = criteria;
    node->SetText(name);
    return node;
}

void WriteNode(ByteWriter& out, const CSearchNode& node)
{
    out.U16(kCatalogRecordSize);
    out.FixedU16(StoredCatalogName(node.text), kCatalogNameUnits);
    node.criteria.Write(out);
    // The count and the loop below stop at the same 65,535, since the reader takes exactly that
    // many following records as children.
    out.U16(static_cast<uint16_t>(std::min<size_t>(node.children.size(), 0xFFFF)));
    for (size_t i = 0; i < node.children.size() && i < 0xFFFF; ++i) WriteNode(out, *node.Child(i));
}

// Reads one record and its children; null at the end or at a record that
// cannot be read (`damaged` then set).  Children read before a damaged one
// stay with their parent.
CSearchNode* ReadNode(ByteReader& in, int depth, bool& damaged)
{
    if (damaged || in.Remaining() < 2) {
        // No bytes left is a normal end; a single one is half a size field.
        if (in.Remaining() == 1) damaged = true;
        return nullptr;
    }
    const size_t size = in.U16();
    // Ends the top level without damage, but inside a child list the caller's loop treats the null
    // as damage.
    if (size == 0) return nullptr;
    if (size < kCatalogMinRecordSize || size > kCatalogMaxRecordSize || in.Remaining() < size ||
        depth >= kCatalogDepthLimit) {
        damaged = true;
        return nullptr;
    }
    const std::span<const uint8_t> record = in.View(size);
    ByteReader r(record);
    const std::u16string name = r.FixedU16(kCatalogNameUnits);
    const size_t blockBytes = size - kCatalogMinRecordSize;
    // The block lies between the 64 name bytes and the 2-byte count: a size of 4,082 leaves 4,016.
    const SearchCriteria criteria = SearchCriteria::FromBytes(record.data() + 64, blockBytes);
    const uint16_t childCount = LoadLE16(record.data() + size - 2);
    CSearchNode* node = MakeCatalogNode(name, criteria);
    for (uint16_t i = 0; i < childCount && !damaged; ++i) {
        CSearchNode* child = ReadNode(in, depth + 1, damaged);
        if (!child) {
            // A child count beyond the data is a damaged file too.
            damaged = true;
            break;
        }
        node->AddChild(child);
    }
    return node;
}

}  // namespace

std::u16string StoredCatalogName(std::u16string_view name)
{
    // 30 units stay whole; 31 become 29 and two dots, which with the terminator fill the 32.
    if (name.size() < kCatalogNameUnits - 1) return std::u16string(name);
    return std::u16string(name.substr(0, kCatalogNameUnits - 3)) + u"..";
}

std::vector<uint8_t> WriteCatalogRecords(const CSearchNode& root)
{
    ByteWriter out;
    for (size_t i = 0; i < root.children.size(); ++i) WriteNode(out, *root.Child(i));
    return out.Take();
}

int ReadCatalogRecords(const uint8_t* data, size_t size, CSearchNode& root, bool* damaged)
{
    ByteReader in(data, size);
    bool bad = false;
    int count = 0;
    // A catalogue cut short by damage among its descendants is still added and counted; the next
    // call then returns null at once.
    while (CSearchNode* node = ReadNode(in, 0, bad)) {
        root.AddChild(node);
        ++count;
    }
    if (damaged) *damaged = bad;
    return count;
}

int SaveCatalogFile(const std::string& path, const CSearchNode& root)
{
    const std::vector<uint8_t> bytes = WriteCatalogRecords(root);
    AtomicFile file;
    if (!file.Open(path, 0600)) return 0;
    // An empty tree skips the write but still commits, so removed catalogues do not return at the
    // next load.
    if (!bytes.empty() && !file.Write(bytes.data(), bytes.size())) return 0;
    return file.Commit() ? 1 : 0;
}

int LoadCatalogFile(const std::string& path, CSearchNode& root)
{
    if (!fsys::Exists(path)) return -1;
    const auto bytes = fsys::ReadFileBytes(path, kMaxCatalogFileBytes);
    if (!bytes) return 0;
    return ReadCatalogRecords(bytes->data(), bytes->size(), root);
}
