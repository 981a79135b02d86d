/*
 * Keeps the names given to map positions in a small binary file and finds the one that fits a tree
 * node. Loading fills the record list from the user's file or, when that is absent, from the
 * program folder's copy; saving writes to the user's file alone. Lookup and naming share one
 * search, so a rename changes the very record that supplies the name. Renaming a node goes through
 * prompt, record, file and caption in that order.
 */
#include "shell/catalog/GpsNameList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/files/AppFolders.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "shell/catalog/CSearchNode.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/CUIResource.h"

namespace {

constexpr const char* kFileName = "gpsname.set";

}  // namespace

std::u16string GpsNameRecord::Name() const { return std::u16string(name, BoundedLength(name, kNameUnits)); }

void GpsNameRecord::SetName(std::u16string_view text)
{
    std::fill(std::begin(name), std::end(name), u'\0');
    // At most 31 units are copied, so the last unit keeps the zero from the fill and the name
    // stays terminated.
    std::copy_n(text.begin(), std::min(text.size(), kNameUnits - 1), name);
}

void GpsNameRecord::Write(ByteWriter& out) const
{
    latitude.Write(out);
    longitude.Write(out);
    for (char16_t c : name) out.U16(c);
}

// Truncation goes toward zero: 48.85837 gives 488583 and -0.12345 gives -1234. The finite test and
// the clamp come before the cast, because converting a NaN or a double outside the int32_t range
// is undefined.
SearchCriterion MakeGpsCriterion(double degrees, int32_t tolerance)
{
    SearchCriterion c;
    c.kind = kCriterionNear;
    const double scaled = std::trunc(degrees * 10000.0);
    c.a = std::isfinite(scaled) ? int32_t(std::clamp(scaled, -2147483648.0, 2147483647.0)) : 0;
    c.b = tolerance;
    return c;
}

void GpsNameList::SetFoldersForTesting(std::string folder, std::string programFolder)
{
    testFolders_ = true;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    path = folder + kFileName;
    programFolder_ = std::move(programFolder);
}

// Once `path` is set, by an earlier call or by a test, only its folder is made again if needed;
// the settings folder is not asked for a second time.
int GpsNameList::GetGpsNamesPath()
{
    if (!path.empty()) return fsys::MakeDirectories(fsys::DirectoryOf(path), 0700) ? 1 : 0;
    const std::string folder = appfolders::ConfigFolder();
    if (folder.empty() || !fsys::MakeDirectories(folder, 0700)) return 0;
    path = appfolders::ConfigFile(kFileName);
    return 1;
}

int GpsNameList::ReadFile(const std::string& file)
{
    if (!fsys::Exists(file)) return -1;
    const auto bytes = fsys::ReadFileBytes(file, kMaxFileBytes);
    if (!bytes) return 0;
    return ReadBytes(bytes->data(), bytes->size());
}

int GpsNameList::ReadBytes(const uint8_t* data, size_t size)
{
    if (size > kMaxFileBytes) return 0;
    ByteReader r(data, size);
    const uint16_t recordSize = r.U16();
    // A size of 0 would read nothing forever; one above the record's would
    // run past it.
    if (!r.Ok() || recordSize == 0 || recordSize > GpsNameRecord::kBytes) return 0;
    std::vector<GpsNameRecord> read;
    // A tail shorter than one record is ignored. With a record size of 300 the two conditions take
    // 280 bytes and the name gets 10 units; the zeroed rest of `raw` terminates it.
    while (r.Remaining() >= recordSize) {
        uint8_t raw[GpsNameRecord::kBytes] = {};
        r.Bytes(raw, recordSize);
        ByteReader rec(raw, sizeof raw);
        GpsNameRecord g;
        g.latitude.Read(rec);
        g.longitude.Read(rec);
        for (char16_t& c : g.name) c = rec.U16();
        g.name[GpsNameRecord::kNameUnits - 1] = 0;  // a name is never read past its field
        read.push_back(g);
    }
    records = std::move(read);
    return 1;
}

std::vector<uint8_t> GpsNameList::Bytes() const
{
    ByteWriter w;
    w.U16(uint16_t(GpsNameRecord::kBytes));
    for (const GpsNameRecord& g : records) g.Write(w);
    return std::move(w.Data());
}

int GpsNameList::Load()
{
    if (!GetGpsNamesPath()) return 0;
    const int own = ReadFile(path);
    // Only a missing file (-1) leads on to the program folder's copy; a refused one (0) ends the
    // load here.
    if (own >= 0) return own;
    std::string program = testFolders_ ? programFolder_ : ToUtf8(UIResource().ProgramFolder());
    if (program.empty()) return 1;
    if (program.back() != '/') program += '/';
    return ReadFile(program + kFileName) == 0 ? 0 : 1;
}

int GpsNameList::Save()
{
    if (!GetGpsNamesPath()) return 0;
    const std::vector<uint8_t> bytes = Bytes();
    AtomicFile file;
    if (!file.Open(path, 0600)) return 0;
    if (!file.Write(bytes.data(), bytes.size())) return 0;
    return file.Commit() ? 1 : 0;
}

int GpsNameList::Find(const SearchCriterion& latitude, const SearchCriterion& longitude) const
{
    const auto near = [](const SearchCriterion& stored, const SearchCriterion& node) {
        // The difference is taken in 64 bits, since two int32_t extremes would overflow. The test
        // is strict: with tolerance 1000, a stored 488583 matches 489582 but not 489583.
        return std::llabs(int64_t(stored.a) - int64_t(node.a)) < int64_t(stored.b);
    };
    for (size_t i = 0; i < records.size(); ++i) {
        const GpsNameRecord& g = records[i];
        // Equal tolerances are required so that an area's name is never given to a spot at the
        // same place, or the reverse.
        if (g.latitude.b != latitude.b || g.longitude.b != longitude.b) continue;
        if (near(g.latitude, latitude) && near(g.longitude, longitude)) return int(i);
    }
    return -1;
}

std::u16string GpsNameList::NameFor(const SearchCriterion& latitude, const SearchCriterion& longitude) const
{
    const int i = Find(latitude, longitude);
    return i < 0 ? std::u16string() : records[size_t(i)].Name();
}

// A record that already names the node keeps its own stored position; only its name changes, so
// the node's position is not written into it.
int GpsNameList::SetName(const SearchCriterion& latitude, const SearchCriterion& longitude, std::u16string_view name)
{
    int i = Find(latitude, longitude);
    if (i < 0) {
        GpsNameRecord g;
        g.latitude = latitude;
        g.longitude = longitude;
        records.push_back(g);
        i = int(records.size() - 1);
    }
    records[size_t(i)].SetName(name);
    return i;
}

int RenameGpsNode(CSearchNode* node, GpsNameList& names, const GpsNamePrompt& ask)
{
    if (!node) return 0;
    const SearchCriterion& latitude = node->criteria.slots[kSlotLatitude];
    const SearchCriterion& longitude = node->criteria.slots[kSlotLongitude];
    if (latitude.kind != kCriterionNear || longitude.kind != kCriterionNear) return 0;
    std::u16string caption;
    {
        // The tree lock covers only the copy of the caption, so it is not held while the prompt
        // waits for the user.
        CriticalLock g(TreeNodeLock());
        caption = node->text;
    }
    char16_t initial[GpsNameRecord::kNameUnits];
    CopyStringTruncated(initial, GpsNameRecord::kNameUnits, std::u16string_view(caption));
    std::u16string name(initial, BoundedLength(initial, GpsNameRecord::kNameUnits));
    const bool confirmed =
        ask ? ask(name)
            : PromptForText(name, int(GpsNameRecord::kNameUnits - 1), UIText(u"RenameGPS"), UIText(u"RenameGPSTip"),
                            -1, -1) == 1;
    if (!confirmed) return 0;
    const int index = names.SetName(latitude, longitude, name);
    names.Save();  // a failed save keeps the name until the next start
    // The caption comes from the stored record, so it shows the name as cut to the field.
    node->SetText(names.records[size_t(index)].Name());
    return 1;
}

GpsNameList& ProgramGpsNames()
{
    // Both statics are initialised once, in this order, so the list is loaded before the first
    // caller gets it.
    static GpsNameList names;
    static const bool loaded = (names.Load(), true);
    (void)loaded;
    return names;
}
