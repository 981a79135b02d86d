#include "shell/window/SavedMasksFile.h"

#include <cstring>
#include <memory>

#include "core/document/CBVDoc.h"
#include "core/document/DocArchive.h"
#include "core/document/SavedMask.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"

namespace {

// A masks file holds one mask a canvas pixel at most; the largest canvas
// (20,000 px a side) with 255 masks is far below this.
constexpr uint64_t kMaxMasksFileBytes = uint64_t(1) << 37;

// A digest of a block's bytes, to tell a changed selection from the one last
// written: four 64-bit lanes, each word mixed in by multiplication.
uint64_t DigestOf(const uint8_t* bytes, size_t size)
{
    constexpr uint64_t kOdd = 0x9E3779B97F4A7C15ull;
    uint64_t lane[4] = {size, kOdd, ~size, kOdd >> 1};
    size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, bytes + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * kOdd;
            lane[k] ^= lane[k] >> 29;
        }
    uint64_t h = lane[0] ^ (lane[1] << 1) ^ (lane[2] << 2) ^ (lane[3] << 3);
    for (; i < size; ++i) h = (h ^ bytes[i]) * kOdd;
    return h ^ (h >> 32);
}

}  // namespace

SavedMasksFile::~SavedMasksFile()
{
    if (!kept_) Remove();
}

SavedMasksFile::Signature SavedMasksFile::SignatureOf(const CBVDoc& doc)
{
    Signature s;
    for (const SavedMask* m : doc.savedMasks)
        s.emplace_back(std::u16string(m->name, BoundedLength(m->name, 32)), m->x, m->y, m->mask.width,
                       m->mask.height, static_cast<const void*>(m->mask.pixels), 0);
    if (doc.selection.HasPixels())
        s.emplace_back(u"", 0, 0, doc.selection.width, doc.selection.height, nullptr,
                       DigestOf(doc.selection.pixels, doc.selection.size));
    return s;
}

bool SavedMasksFile::Update(const CBVDoc& doc)
{
    CBVDoc masks;
    {
        CriticalLock hold(doc.lock);
        Signature now = SignatureOf(doc);
        if (now == written_ && (now.empty() || !path_.empty())) return true;
        if (now.empty()) {
            Remove();
            return true;
        }
        masks.width = doc.width;
        masks.height = doc.height;
        for (const SavedMask* m : doc.savedMasks) {
            auto copy = std::make_unique<SavedMask>();
            if (!copy->CopyFrom(*m)) return false;
            copy->preview.Free();
            masks.savedMasks.push_back(copy.release());
        }
        if (doc.selection.HasPixels() && !masks.selection.CopyFrom(doc.selection)) return false;
        written_ = std::move(now);
    }
    ByteWriter out;
    DocArchive archive(out, DocForm::Internal);
    if (!masks.Serialize(archive, 1)) {
        written_.clear();
        return false;
    }
    if (path_.empty()) path_ = tempfolder::CreateFile("masks", ".bvtmp");
    AtomicFile file;
    if (path_.empty() || !file.Open(path_, 0600) || !file.Write(out.Data().data(), out.Size()) || !file.Commit()) {
        written_.clear();
        return false;
    }
    return true;
}

void SavedMasksFile::Remove()
{
    if (!path_.empty()) fsys::RemoveFile(path_);
    path_.clear();
    written_.clear();
}

int SavedMasksFile::Restore(const std::string& path, CBVDoc& doc, bool* selection)
{
    if (selection) *selection = false;
    const auto bytes = fsys::ReadFileBytes(path, kMaxMasksFileBytes);
    if (!bytes) return 0;
    ByteReader in(*bytes);
    DocArchive archive(in, DocForm::Internal);
    CBVDoc read;
    if (!read.Serialize(archive, 1) || read.LayerCount() != 0) return 0;
    CriticalLock hold(doc.lock);
    int added = 0;
    for (SavedMask*& m : read.savedMasks) {
        doc.savedMasks.push_back(m);
        m = nullptr;
        ++added;
    }
    read.savedMasks.clear();
    // The selection fits the canvas it was made on (the reader checked it
    // against the file's canvas): only that of the same size comes back.
    if (read.selection.HasPixels() && !doc.selection.HasPixels() && read.selection.width == doc.width &&
        read.selection.height == doc.height) {
        doc.selection.Swap(read.selection);
        if (selection) *selection = true;
    }
    return added;
}
