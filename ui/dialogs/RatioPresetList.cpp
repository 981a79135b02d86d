/*
 * Keeps a list of named width and height pairs in a settings file of fixed-size records. Load and
 * Save both go through MakePath, which settles the folder and the file path on first use. Load
 * reads the user's own file and turns to the one in the program folder only when the first cannot
 * be opened.
 */
#include "ui/dialogs/RatioPresetList.h"

#include <algorithm>

#include "platform/files/AppFolders.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"

namespace {

// A name of 32 UTF-16 units takes 64 bytes, and two 32-bit numbers take 8.
constexpr size_t kRecordBytes = 72;
constexpr uint64_t kMaxFileBytes = 4u << 20;

std::u16string_view NameOf(const RatioPreset& p)
{
    return {p.name, BoundedLength(p.name, 32)};
}

}  // namespace

void RatioPresetList::SetFoldersForTesting(std::string f, std::string program)
{
    testFolders_ = true;
    folder.clear();
    path.clear();
    programFolder_ = std::move(program);
    if (!f.empty() && f.back() != '/') f += '/';
    folder = f;
    path = folder + "lockratio.set";
}

bool RatioPresetList::MakePath()
{
    if (!folder.empty()) return fsys::MakeDirectories(folder, 0700);
    // The program's own settings folder, as for every other settings file.
    const std::string config = appfolders::ConfigFolder();
    if (config.empty()) return false;
    folder = config + "/";
    if (!fsys::MakeDirectories(folder, 0700)) {
        // Cleared so that the next call starts over; a folder left set would skip the assignment
        // of path.
        folder.clear();
        return false;
    }
    path = appfolders::ConfigFile("lockratio.set");
    return true;
}

bool RatioPresetList::ReadFile(const std::string& file, bool* opened)
{
    auto bytes = fsys::ReadFileBytes(file, kMaxFileBytes);
    *opened = bytes.has_value();
    // An unopened file counts as success and leaves presets as they were; `opened` tells the
    // caller the difference.
    if (!bytes) return true;
    ByteReader r(bytes->data(), bytes->size());
    const uint16_t recordSize = r.U16();
    if (!r.Ok()) {
        presets.clear();
        return true;
    }
    if (recordSize > kRecordBytes) return false;
    presets.clear();
    if (recordSize == 0) return true;  // nothing could ever be read from it
    while (r.Remaining() >= recordSize) {
        // Zeroed for each record, so fields beyond a shorter record read as 0. With 68 bytes the
        // height is missing, and the size test below drops the preset.
        uint8_t record[kRecordBytes] = {};
        r.Bytes(record, recordSize);
        ByteReader rec(record, kRecordBytes);
        RatioPreset p;
        const std::u16string name = rec.FixedU16(32);
        CopyStringTruncated(p.name, 32, std::u16string_view(name));
        p.width = rec.I32();
        p.height = rec.I32();
        if (p.width > 0 && p.height > 0) presets.push_back(p);
    }
    return true;
}

bool RatioPresetList::Load()
{
    if (!MakePath()) return false;
    bool opened = false;
    if (!ReadFile(path, &opened)) return false;
    // A list saved empty still opens, so the program's presets do not come back after the user
    // removed them all.
    if (opened) return true;
    std::string program = testFolders_ ? programFolder_ : ToUtf8(UIResource().ProgramFolder());
    if (program.empty()) return true;
    if (program.back() != '/') program += '/';
    return ReadFile(program + "lockratio.set", &opened);
}

bool RatioPresetList::Save()
{
    if (!MakePath()) return false;
    ByteWriter w;
    w.U16(kRecordBytes);
    for (const RatioPreset& p : presets) {
        w.FixedU16(NameOf(p), 32);
        w.I32(p.width);
        w.I32(p.height);
    }
    return fsys::WriteFileBytes(path, w.Data());
}

RatioPreset* RatioPresetList::FindByName(std::u16string_view name)
{
    // The pointer goes into presets, so adding, removing or sorting entries makes it stale or lets
    // it show another preset.
    for (RatioPreset& p : presets)
        if (NameOf(p) == name) return &p;
    return nullptr;
}

void RatioPresetList::SortByName()
{
    // Names compare by code unit, which puts "Z" before "a". Equal names keep their order, so
    // FindByName still finds the same one first.
    std::stable_sort(presets.begin(), presets.end(),
                     [](const RatioPreset& a, const RatioPreset& b) { return NameOf(a) < NameOf(b); });
}
