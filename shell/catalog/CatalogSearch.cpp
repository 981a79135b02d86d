/*
 * Finds the photos that pass a catalogue node's conditions, and builds the nodes that group photos
 * by time, tag, file type and place. For a listing, FillPhotoList merges the node's conditions
 * once, collects its tag chain once, and tests each record it walks against both. For the tree,
 * GatherCatalogGroups walks the database and the Build functions turn its result into child nodes.
 * Both halves share one encoding of dates and degrees, so a change to PhotoSlotValue must be
 * matched in the criteria built here.
 */
#include "shell/catalog/CatalogSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "core/codec/ImageFile.h"
#include "shell/catalog/CSearchNode.h"
#include "shell/catalog/PhotoDatabase.h"
#include "ui/skin/UITextOr.h"

namespace {

// Given for colour space, metering, flash and ISO when a record has no camera data, so that such a
// photo is not taken for one whose value is 0.
constexpr int64_t kNoCameraValue = 65535;
constexpr int64_t kIsoBoundUnit = 50;

// The words of one node's tag list, folded, with its all-words flag.
struct TagCondition {
    std::vector<std::u16string> words;
    // False means that one matching word is enough.
    bool all = false;
};

// Node words and photo words both pass through here, which is why MatchTagChain can compare them
// with a plain ==.
std::vector<std::u16string> FoldedWords(std::u16string_view text)
{
    char16_t slots[kTagWordSlots][kTagWordUnits];
    const int n = SplitTagWords(text, slots);
    std::vector<std::u16string> words;
    words.reserve(size_t(n));
    for (int i = 0; i < n; ++i) words.push_back(FoldCase(slots[i]));
    return words;
}

// The node's tag conditions and those of its container ancestors, nearest
// first.  Nodes without words are left out: they pass everything.
std::vector<TagCondition> TagChain(const CSearchNode* node)
{
    std::vector<TagCondition> chain;
    for (const CSearchNode* n = node; n;) {
        TagCondition c{FoldedWords(n->criteria.TagWords()), n->criteria.allWords == 1};
        if (!c.words.empty()) chain.push_back(std::move(c));
        const CSearchNode* next = n->Parent();
        // The starting node counts whatever its flags, but an ancestor only while containerFlag is
        // set. The first parent without it ends the chain, even if a container lies further up.
        n = next && next->containerFlag ? next : nullptr;
    }
    return chain;
}

// An empty chain passes every photo, tagged or not; with any condition in the chain, a photo
// without words fails at once.
int MatchTagChain(std::u16string_view photoTags, const std::vector<TagCondition>& chain)
{
    if (chain.empty()) return 1;
    const std::vector<std::u16string> photo = FoldedWords(photoTags);
    if (photo.empty()) return 0;
    auto has = [&](const std::u16string& w) {
        for (const std::u16string& p : photo)
            if (p == w) return true;
        return false;
    };
    for (const TagCondition& c : chain) {
        // The start value is the answer if no word decides. With words sea and sun and a photo
        // tagged only sea, the all-words case starts true and fails on sun, while the other case
        // starts false and passes on sea.
        bool pass = c.all;
        for (const std::u16string& w : c.words) {
            if (c.all && !has(w)) {
                pass = false;
                break;
            }
            if (!c.all && has(w)) {
                pass = true;
                break;
            }
        }
        if (!pass) return 0;
    }
    return 1;
}

bool NeedsText(const SearchCriterion& c) { return c.kind == kCriterionWords; }

int64_t Truncated(double degrees) { return static_cast<int64_t>(degrees * 10000.0); }

// A slot of a kind not listed here sets no condition and is skipped.
bool ActiveKind(int32_t kind)
{
    return kind == kCriterionEqual || kind == kCriterionRange || kind == kCriterionDateRange ||
           kind == kCriterionWords || kind == kCriterionNear;
}

// The numeric slots and the record's two texts.
int MatchRecordSlots(const PhotoRecord& record, const SearchCriteria& block)
{
    // The file name and type are left to MatchNameAndType, because they need the path, which is
    // costlier to get.
    for (int slot = kSlotWidth; slot < SearchCriteria::kSlots; ++slot) {
        const SearchCriterion& c = block.slots[slot];
        if (slot == kSlotUnused || !ActiveKind(c.kind)) continue;
        if (NeedsText(c)) {
            if (slot != kSlotMake && slot != kSlotModel) {
                if (!c.Test(0, nullptr)) return 0;
                continue;
            }
            const std::string raw = slot == kSlotMake ? record.Make() : record.Model();
            std::u16string text;
            // The cast to unsigned char keeps bytes above 127 from being sign-extended where char
            // is signed: 0xE9 becomes U+00E9, not U+FFE9.
            for (const char ch : raw) text += char16_t(static_cast<unsigned char>(ch));
            if (!c.Test(0, &text)) return 0;
            continue;
        }
        const int64_t value = PhotoSlotValue(record, slot);
        const int pass = slot == kSlotIso ? c.TestScaled(value, kIsoBoundUnit) : c.Test(value, nullptr);
        if (!pass) return 0;
    }
    return 1;
}

int MatchNameAndType(std::u16string_view fileName, int fileType, const SearchCriteria& block)
{
    const SearchCriterion& name = block.slots[kSlotFileName];
    if (ActiveKind(name.kind)) {
        const std::u16string text(fileName);
        if (!name.Test(0, &text)) return 0;
    }
    // The type slot is tested without asking ActiveKind, so for an unset slot the answer is
    // whatever Test gives.
    return block.slots[kSlotFileType].Test(fileType, nullptr);
}

}  // namespace

int64_t PhotoSlotValue(const PhotoRecord& record, int slot)
{
    const uint8_t* p = record.Bytes();
    const bool camera = record.HasCameraData();
    switch (slot) {
    case kSlotFileType: return GetImageFileType(record.Path());
    case kSlotWidth: return record.Width();
    case kSlotHeight: return record.Height();
    case kSlotLongSide: return std::max(record.Width(), record.Height());
    case kSlotLandscape: return record.Height() < record.Width() ? 1 : 0;
    case kSlotFileSize: return record.FileSize();
    case kSlotCameraData: return camera ? 1 : 0;
    case kSlotDate:
        // Puts the date into one number that sorts by time: 15 March 2024 gives 20240315. A record
        // without a year gives 0.
        return record.Year() != 0 ? int64_t(record.Year()) * 10000 + record.Month() * 100 + record.Day() : 0;
    case kSlotColorSpace: return camera ? record.ColorSpace() : kNoCameraValue;
    case kSlotMetering: return camera ? record.MeteringMode() : kNoCameraValue;
    case kSlotFlash: return camera ? record.Flash() : kNoCameraValue;
    case kSlotIso: return camera ? int64_t(record.Iso()) : kNoCameraValue;
    case kSlotFNumber: return record.FNumberX10();
    case kSlotExposure: {
        const uint64_t den = record.ExposureDenominator();
        // Exposure time in ten-thousandths of a second, rounded down: 1/125 gives 80 and 1/30
        // gives 333. The numerator is widened to 64 bits before it is multiplied, and a zero
        // denominator gives 0.
        return den == 0 ? 0 : int64_t(uint64_t(record.ExposureNumerator()) * 10000 / den);
    }
    // Byte 88 packs five values: bits 0 to 2, bits 3 and 4, then three single bits. A byte of 0x2A
    // gives 2 here, 1 for the next slot and 1 for bit 5.
    case kSlotLightSource: return p[88] & 7;
    case kSlotExposureMode: return (p[88] >> 3) & 3;
    case kSlotBit5: return (p[88] >> 5) & 1;
    case kSlotBit6: return (p[88] >> 6) & 1;
    case kSlotBit7: return (p[88] >> 7) & 1;
    case kSlotLatitude: return Truncated(record.Latitude());
    case kSlotLongitude: return Truncated(record.Longitude());
    default: return 0;
    }
}

// Looks for the dot only after the last slash, so a dot in a folder name does no harm:
// /a.b/trip.old.jpg gives trip.old. The result is a view into `path` and must not outlive it.
std::u16string_view PhotoFileName(std::u16string_view path)
{
    const size_t slash = path.find_last_of(u'/');
    std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(u'.');
    return dot == std::u16string_view::npos ? name : name.substr(0, dot);
}

// Tests no tag words; a caller that needs them must also ask MatchTagWords.
int MatchPhoto(const PhotoRecord& record, std::u16string_view fileName, int fileType, const SearchCriteria& block)
{
    return MatchNameAndType(fileName, fileType, block) && MatchRecordSlots(record, block) ? 1 : 0;
}

// Collects the chain anew on each call, so a loop over many photos should collect it once, as
// FillPhotoList does.
int MatchTagWords(std::u16string_view photoTags, const CSearchNode* node)
{
    return MatchTagChain(photoTags, TagChain(node));
}

CatalogFillResult FillPhotoList(PhotoDatabase& database, const CSearchNode& node,
                                const std::function<void(int type, const std::u16string& path,
                                                         const PhotoRecord& record)>& add,
                                uint32_t limit, const std::function<void(int percent)>& progress)
{
    SearchCriteria block;
    CSearchNode::CollectCriteria(&node, block);
    const std::vector<TagCondition> chain = TagChain(&node);
    CatalogFillResult result;
    // At least 1, so the percentage below never divides by zero.
    const size_t used = std::max<size_t>(1, database.Used());
    size_t walked = 0;
    int shown = -1;
    database.ForEachRecord([&](PhotoRecord& record) {
        // Counted before any test, so records that fail also move the progress on. With 500 of
        // 2000 bytes walked it reports 25, and the callback runs only when the whole percent
        // changes.
        walked += record.Length();
        if (progress) {
            const int percent = int(walked * 100 / used);
            if (percent != shown) progress(shown = percent);
        }
        // The record's own values first: most records fail there, before
        // any text is made.
        if (!MatchRecordSlots(record, block)) return true;
        const std::u16string path = record.Path();
        const int type = GetImageFileType(path);
        if (!MatchNameAndType(PhotoFileName(path), type, block)) return true;
        if (!chain.empty() && !MatchTagChain(record.Tags(), chain)) return true;
        ++result.matched;
        // The limit stops the listing, not the walk: with a limit of 100 and 250 matches, `listed`
        // ends at 100 and `matched` at 250.
        if (result.listed < limit) {
            ++result.listed;
            if (add) add(type, path, record);
        }
        return true;
    });
    return result;
}

// ------------------------------------------------------------ node groups

CatalogGroups GatherCatalogGroups(PhotoDatabase& database)
{
    CatalogGroups g;
    // Holds positions in g.years, not pointers, because push_back may move the elements.
    std::unordered_map<int, size_t> yearIndex;
    std::unordered_set<std::u16string> seenWords;
    bool seenType[256] = {};
    auto near = [](const std::vector<CatalogGpsPlace>& places, double lat, double lon, double within) {
        for (const CatalogGpsPlace& p : places)
            if (std::fabs(p.latitude - lat) < within && std::fabs(p.longitude - lon) < within) return true;
        return false;
    };
    database.ForEachRecord([&](PhotoRecord& record) {
        if (const int year = record.Year(); year != 0) {
            auto [it, fresh] = yearIndex.try_emplace(year, g.years.size());
            if (fresh) g.years.push_back(CatalogYear{year, 0});
            const int month = record.Month();
            // Month m sets bit m and bit 0 stays unused, so March adds 8. BuildTimeNodes reads the
            // same bits.
            if (month >= 1 && month <= 12) g.years[it->second].months |= uint16_t(1u << month);
        }
        if (record.TagBytes() >= 2) {
            char16_t slots[kTagWordSlots][kTagWordUnits];
            const int n = SplitTagWords(record.Tags(), slots);
            // Words are compared folded but kept as first met: Beach followed by beach leaves only
            // Beach.
            for (int i = 0; i < n; ++i)
                if (seenWords.insert(FoldCase(slots[i])).second) g.tagWords.emplace_back(slots[i]);
        }
        // The mask keeps the index inside seenType; a stored 0xFF is handed on as -1.
        const int type = record.FileType() & 0xFF;
        if (!seenType[type]) {
            seenType[type] = true;
            g.fileTypes.push_back(type == 0xFF ? -1 : type);
        }
        const double lat = record.Latitude(), lon = record.Longitude();
        // A position of exactly 0,0 counts as no position.
        if (lat != 0 || lon != 0) {
            // A place is the point of the first record that was near no earlier one, so the result
            // depends on record order. Latitudes 48.80, 48.85 and 48.95 on one longitude give
            // areas at 48.80 and 48.95, but three spots.
            if (!near(g.areas, lat, lon, 0.1)) g.areas.push_back({lat, lon});
            if (!near(g.spots, lat, lon, 0.02)) g.spots.push_back({lat, lon});
        }
        return true;
    });
    return g;
}

std::u16string GpsCaption(double latitude, double longitude, int decimals)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, decimals == 1 ? "%.1f%c,%.1f%c" : "%.2f%c,%.2f%c", std::fabs(latitude),
                  latitude > 0 ? 'N' : 'S', std::fabs(longitude), longitude > 0 ? 'W' : 'E');
    return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

// The tolerance is in ten-thousandths of a degree, like the slot values: 1000 means 0.1 degree.
SearchCriteria GpsCriteria(double latitude, double longitude, int tolerance)
{
    SearchCriteria c;
    c.slots[kSlotLatitude] = SearchCriterion{kCriterionNear, int32_t(Truncated(latitude)), tolerance, {}};
    c.slots[kSlotLongitude] = SearchCriterion{kCriterionNear, int32_t(Truncated(longitude)), tolerance, {}};
    return c;
}

// ---------------------------------------------------------- generated nodes

namespace {

// The parent holds the new node from AddChild on; callers use the returned pointer only to fill
// the node in. The criteria flag is set by default, so CollectCriteria includes the node.
CSearchNode* AddNode(CSearchNode& parent, std::u16string_view caption, uint8_t criteria = 1)
{
    auto* node = new CSearchNode();
    node->criteriaFlag = criteria;
    node->SetText(caption);
    parent.AddChild(node);
    return node;
}

std::u16string Number(int n)
{
    const std::string s = std::to_string(n);
    // Digits and the minus sign are ASCII, so widening each char gives correct UTF-16.
    return std::u16string(s.begin(), s.end());
}

}  // namespace

// The key also serves as the caption when the skin has no text for it.
const char16_t* MonthKey(int month)
{
    static const char16_t* const keys[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                           u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    return month >= 1 && month <= 12 ? keys[month - 1] : u"";
}

void BuildTimeNodes(CSearchNode& timeRoot, const CatalogGroups& groups)
{
    timeRoot.DeleteChildren();
    for (const CatalogYear& y : groups.years) {
        CSearchNode* year = AddNode(timeRoot, Number(y.year));
        year->icon = timeRoot.icon;
        // For 2024 the range is 20240000 to 20249999, which encloses every month and day of that
        // year.
        year->criteria.slots[kSlotDate] = SearchCriterion{kCriterionDateRange, y.year * 10000, y.year * 10000 + 9999, {}};
        for (int m = 1; m <= 12; ++m) {
            if (!(y.months & (1u << m))) continue;
            CSearchNode* month = AddNode(*year, UITextOr(MonthKey(m), MonthKey(m)));
            month->key = uint32_t(m);
            const int from = y.year * 10000 + m * 100;
            // For March 2024 this is 20240300 to 20240332, so days 1 to 31 lie strictly between
            // the bounds and no month length is needed.
            month->criteria.slots[kSlotDate] = SearchCriterion{kCriterionDateRange, from, from + 32, {}};
        }
    }
    // Years come in the order the records were met, so they are sorted here by caption. The months
    // need no sorting, since the loop above adds them from 1 to 12.
    std::stable_sort(timeRoot.children.begin(), timeRoot.children.end(), [](CTreeNode* a, CTreeNode* b) {
        return FoldCase(a->text) < FoldCase(b->text);
    });
}

void BuildTagNodes(CSearchNode& tagRoot, const CatalogGroups& groups, PixelBuffer8* wordIcon)
{
    tagRoot.DeleteChildren();
    for (const std::u16string& word : groups.tagWords) {
        CSearchNode* node = AddNode(tagRoot, word);
        node->tagFlag = 1;
        node->icon = wordIcon;
        // CollectCriteria leaves tag words out of its result; these take effect through TagChain,
        // which reads them from the node itself.
        node->criteria.SetTagWords(word);
        node->criteria.allWords = 1;
    }
}

void BuildFileTypeNodes(CSearchNode& typeRoot, const CatalogGroups& groups)
{
    typeRoot.DeleteChildren();
    bool other = false;
    for (const int type : groups.fileTypes) {
        if (type == kImageTypeJpeg) {
            AddNode(typeRoot, UITextOr(u"JPGFile", u"JPEG files"))->criteria.slots[kSlotFileType] =
                SearchCriterion{kCriterionEqual, kImageTypeJpeg, 0, {}};
        } else if (type == kImageTypeRaw) {
            AddNode(typeRoot, UITextOr(u"RAWFile", u"RAW files"))->criteria.slots[kSlotFileType] =
                SearchCriterion{kCriterionEqual, kImageTypeRaw, 0, {}};
        } else if (!other) {
            // All remaining types share one node, however many of them were found.
            other = true;
            AddNode(typeRoot, UITextOr(u"OtherType", u"Other files"))->criteria.slots[kSlotFileType] =
                SearchCriterion{kCriterionRange, 2, kImageTypeRaw, {}};
        }
    }
}

void BuildGpsNodes(CSearchNode& gpsRoot, const CatalogGroups& groups,
                   const std::function<std::u16string(const SearchCriteria&)>& nameOf)
{
    gpsRoot.DeleteChildren();
    auto caption = [&](const SearchCriteria& c, double lat, double lon, int decimals) {
        std::u16string name = nameOf ? nameOf(c) : std::u16string();
        // Coordinates stand in when there is no nameOf or when it returns an empty name.
        return name.empty() ? GpsCaption(lat, lon, decimals) : name;
    };
    for (const CatalogGpsPlace& a : groups.areas) {
        const SearchCriteria areaCriteria = GpsCriteria(a.latitude, a.longitude, 1000);
        CSearchNode* area = AddNode(gpsRoot, caption(areaCriteria, a.latitude, a.longitude, 1));
        area->icon = gpsRoot.icon;
        area->criteria = areaCriteria;
        for (const CatalogGpsPlace& s : groups.spots) {
            // Spots are not tied to an area when gathered, so each is tested against the area's
            // own criteria. A spot in reach of two areas is listed under both.
            if (!areaCriteria.slots[kSlotLatitude].Test(Truncated(s.latitude)) ||
                !areaCriteria.slots[kSlotLongitude].Test(Truncated(s.longitude)))
                continue;
            // 200 is 0.02 degree, the same distance that separates spots in GatherCatalogGroups,
            // as 1000 above matches its 0.1 for areas.
            const SearchCriteria spotCriteria = GpsCriteria(s.latitude, s.longitude, 200);
            CSearchNode* spot = AddNode(*area, caption(spotCriteria, s.latitude, s.longitude, 2));
            spot->icon = gpsRoot.icon;
            spot->criteria = spotCriteria;
        }
    }
}
