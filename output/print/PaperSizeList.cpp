/*
 * Keeps a list of paper sizes in memory and turns it into the bytes of its settings file and back.
 * The base class RecordSetFile gets the file name and the size cap; Load hands it the list, Save
 * hands it what Bytes builds. Sorting and removing touch the list in memory alone, so a Save has
 * to follow for the file to change.
 */
#include "output/print/PaperSizeList.h"

#include <algorithm>
#include <cstring>

#include "output/jpeg/JpegPresetList.h"
#include "platform/files/AppFolders.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"

namespace {

constexpr const char* kFileName = "papersize.set";
// A file of more than this is no size file (about 13,000 sizes).
constexpr uint64_t kMaxFileBytes = 1u << 20;

}  // namespace

void PaperSize::SetName(std::u16string_view text)
{
    // Zeroed first so that nothing of a longer earlier name stays behind the new one.
    std::fill(std::begin(name), std::end(name), char16_t(0));
    CopyStringTruncated(name, kNameUnits, text);
}

std::u16string PaperSize::Name() const { return std::u16string(name, BoundedLength(name, kNameUnits)); }

void PaperSize::Read(const uint8_t* record, size_t recordSize)
{
    uint8_t whole[kBytes] = {};
    // A short record leaves the tail of `whole` zero: with 16 bytes both sides are read and the
    // name is empty.
    std::memcpy(whole, record, std::min(recordSize, kBytes));
    ByteReader r(whole, kBytes);
    width = r.F64();
    height = r.F64();
    for (size_t i = 0; i < kNameUnits; ++i) name[i] = char16_t(r.U16());
    name[kNameUnits - 1] = 0;
}

PaperSizeList::PaperSizeList() : RecordSetFile(kFileName, kMaxFileBytes) {}

std::vector<uint8_t> PaperSizeList::Bytes() const
{
    ByteWriter w;
    w.U16(PaperSize::kBytes);
    for (const PaperSize& p : sizes) {
        w.F64(p.width);
        w.F64(p.height);
        w.FixedU16(p.Name(), PaperSize::kNameUnits);
    }
    return w.Take();
}

void PaperSizeList::SortByArea()
{
    std::stable_sort(sizes.begin(), sizes.end(),
                     [](const PaperSize& a, const PaperSize& b) { return a.Area() < b.Area(); });
}

PaperSize* PaperSizeList::FindByName(std::u16string_view name)
{
    for (PaperSize& p : sizes)
        if (PresetNamesEqual(p.Name(), name)) return &p;
    return nullptr;
}

int PaperSizeList::FindSize(double width, double height) const
{
    for (size_t i = 0; i < sizes.size(); ++i) {
        const PaperSize& p = sizes[i];
        // Compared exactly: 4 x 6 finds 6 x 4, but 4.01 x 6 does not.
        if ((p.width == width && p.height == height) || (p.width == height && p.height == width)) return int(i);
    }
    return -1;
}

bool PaperSizeList::Remove(size_t index)
{
    if (index >= sizes.size()) return false;
    // Later sizes move down by one, so indices and pointers into the list go stale.
    sizes.erase(sizes.begin() + long(index));
    return true;
}
