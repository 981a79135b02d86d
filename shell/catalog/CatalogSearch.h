#pragma once
// The catalogue tree's work on the photo database, as plain functions that
// the search page and the tests share: testing a record against a node's
// conditions, filling a list from the matching records, and gathering what
// the generated nodes are built from (years and months, tag words, file
// types, GPS areas and spots).  Each walk goes once over the records in
// place (PhotoDatabase::ForEachRecord, under the database's lock).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/catalog/SearchCriteria.h"

class CSearchNode;
class PixelBuffer8;
class PhotoDatabase;
class PhotoRecord;

// The value a record gives a numeric slot (the SearchSlot table): the
// shooting date counts whenever its year is not 0; slots 11 to 14 give 65535
// without camera data; ISO, f-number and exposure are read at full width
// (exposure as numerator x 10,000 / denominator).
int64_t PhotoSlotValue(const PhotoRecord& record, int slot);

// The file name of a path without folder and extension.
std::u16string_view PhotoFileName(std::u16string_view path);

// 1 when a photo passes every slot of a block: slot 0 against the file name,
// slot 1 against the file type, the others against the record's values.
// Slot 14 holds its bounds in units of 50 and is compared with the ISO
// itself; slot 22 is never tested.
int MatchPhoto(const PhotoRecord& record, std::u16string_view fileName, int fileType, const SearchCriteria& block);

// 1 when a photo's tag text satisfies the tag words of the node and of its
// container ancestors (all words or any one, without regard to case).
int MatchTagWords(std::u16string_view photoTags, const CSearchNode* node);

struct CatalogFillResult {
    uint32_t listed = 0;   // photos handed to the list
    uint32_t matched = 0;  // photos that passed, listed or not
};

constexpr uint32_t kCatalogListLimit = 512;

// Walks the records in stored order and hands each photo that passes the
// node's collected conditions and tag words to `add` (file type by
// extension, path, the record: valid during the call only, under the
// database's lock), at most `limit` of them; the walk goes on counting the
// matches past the limit.  `progress` (optional) gets the percentage of the
// used bytes walked.
CatalogFillResult FillPhotoList(PhotoDatabase& database, const CSearchNode& node,
                                const std::function<void(int type, const std::u16string& path,
                                                         const PhotoRecord& record)>& add,
                                uint32_t limit = kCatalogListLimit,
                                const std::function<void(int percent)>& progress = {});

// --- What the generated nodes are built from --------------------------------

struct CatalogYear {
    int year = 0;
    uint16_t months = 0;  // bit m for month m (1 to 12)
};
struct CatalogGpsPlace {
    double latitude = 0, longitude = 0;  // of the first photo of the group
};
struct CatalogGroups {
    std::vector<CatalogYear> years;         // in order of first appearance
    std::vector<std::u16string> tagWords;   // distinct without regard to case, first appearance
    std::vector<int> fileTypes;             // distinct codes, first appearance
    std::vector<CatalogGpsPlace> areas;     // within 0.1 degree in both
    std::vector<CatalogGpsPlace> spots;     // within 0.02 degree in both
};

// One walk over the records gathering every group of the generated nodes.
// Dates count whenever their year is not 0; GPS places come from every
// record with a position (latitude or longitude not 0).
CatalogGroups GatherCatalogGroups(PhotoDatabase& database);

// "%.1f%c,%.1f%c" (decimals 1) or "%.2f%c,%.2f%c" (decimals 2): N or S, then
// W when the stored longitude is above 0, else E.
std::u16string GpsCaption(double latitude, double longitude, int decimals);
// The conditions of a GPS node: slots 23 and 24, kind 6, the position x
// 10,000 (truncated) with the tolerance.
SearchCriteria GpsCriteria(double latitude, double longitude, int tolerance);

// --- The generated nodes ----------------------------------------------------

// Under the time root: a year node per year (sorted by caption) with a
// month node per month, sorted by month.
void BuildTimeNodes(CSearchNode& timeRoot, const CatalogGroups& groups);
// Under the tag root: one tag-word node per word, in order.
void BuildTagNodes(CSearchNode& tagRoot, const CatalogGroups& groups, PixelBuffer8* wordIcon = nullptr);
// Under the file-type root: JPEG (1), RAW (8) and one node for any other.
void BuildFileTypeNodes(CSearchNode& typeRoot, const CatalogGroups& groups);
// Under the GPS root: an area node per area, under it the spots that pass
// the area's conditions.  `nameOf` (optional) gives a stored name for a
// node's conditions, or "" for the formatted position.
void BuildGpsNodes(CSearchNode& gpsRoot, const CatalogGroups& groups,
                   const std::function<std::u16string(const SearchCriteria&)>& nameOf = {});
// The text key of a month (1 to 12): "Jan" ... "Dec".
const char16_t* MonthKey(int month);
