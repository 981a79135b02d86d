#include "output/print/PaperSizeList.h"

#include <algorithm>
#include <cstring>

#include "output/jpeg/JpegPresetList.h"
#include "platform/AppFolders.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"
#include "platform/WideString.h"
#include "ui/skin/CUIResource.h"

namespace {

constexpr const char* kFileName = "papersize.set";
// A file of more than this is no size file (about 13,000 sizes).
constexpr uint64_t kMaxFileBytes = 1u << 20;

}  // namespace

void PaperSize::SetName(std::u16string_view text)
{
    std::fill(std::begin(name), std::end(name), char16_t(0));
    CopyStringTruncated(name, kNameUnits, text);
}

std::u16string PaperSize::Name() const { return std::u16string(name, BoundedLength(name, kNameUnits)); }

void PaperSize::Read(const uint8_t* record, size_t recordSize)
{
    uint8_t whole[kBytes] = {};
    std::memcpy(whole, record, std::min(recordSize, kBytes));
    ByteReader r(whole, kBytes);
    width = r.F64();
    height = r.F64();
    for (size_t i = 0; i < kNameUnits; ++i) name[i] = char16_t(r.U16());
    name[kNameUnits - 1] = 0;
}

void PaperSizeList::SetFoldersForTesting(std::string f, std::string program)
{
    programFolder_ = std::move(program);
    if (programFolder_.empty()) programFolder_ = "/nonexistent-program-folder/";
    if (!f.empty() && f.back() != '/') f += '/';
    folder = f;
    path = folder + kFileName;
}

bool PaperSizeList::MakePath()
{
    if (!folder.empty()) return fsys::MakeDirectories(folder, 0700);
    const std::string config = appfolders::ConfigFolder();
    if (config.empty()) return false;
    if (!fsys::MakeDirectories(config, 0700)) return false;
    folder = config + "/";
    path = folder + kFileName;
    return true;
}

PaperSizeList::ReadResult PaperSizeList::ReadFile(const std::string& file)
{
    auto bytes = fsys::ReadFileBytes(file, kMaxFileBytes);
    if (!bytes) return fsys::Exists(file) ? ReadResult::Refused : ReadResult::Missing;
    ByteReader r(bytes->data(), bytes->size());
    const uint16_t recordSize = r.U16();
    // A record size of 0 would read "complete" records for ever.
    if (!r.Ok() || recordSize == 0 || recordSize > PaperSize::kBytes) return ReadResult::Refused;
    std::vector<PaperSize> read;
    while (r.Remaining() >= recordSize) {
        const std::span<const uint8_t> record = r.View(recordSize);
        PaperSize p;
        p.Read(record.data(), record.size());
        read.push_back(p);
    }
    sizes = std::move(read);
    return ReadResult::Read;
}

bool PaperSizeList::Load()
{
    if (!MakePath()) return false;
    switch (ReadFile(path)) {
    case ReadResult::Read: return true;
    case ReadResult::Refused: return false;
    case ReadResult::Missing: break;
    }
    std::string program = !programFolder_.empty() ? programFolder_ : ToUtf8(UIResource().ProgramFolder());
    if (program.empty()) return true;
    if (program.back() != '/') program += '/';
    return ReadFile(program + kFileName) != ReadResult::Refused;
}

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

bool PaperSizeList::Save()
{
    if (!MakePath()) return false;
    return fsys::WriteFileBytes(path, Bytes());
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
        if ((p.width == width && p.height == height) || (p.width == height && p.height == width)) return int(i);
    }
    return -1;
}

bool PaperSizeList::Remove(size_t index)
{
    if (index >= sizes.size()) return false;
    sizes.erase(sizes.begin() + long(index));
    return true;
}
