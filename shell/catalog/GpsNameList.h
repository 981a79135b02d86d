#pragma once
// The names the user gave to places of the catalogue tree's GPS nodes, kept
// in "gpsname.set" (shared by Brisvane and Tessivar) in the settings folder
// (platform/files/AppFolders), with the program folder's copy read when the user
// has none.  Little-endian:
//   u16 record size (344 when written), then records of that size to the end
//   of the file; a shorter size reads each record into the first bytes of a
//   zeroed 344-byte record.  A size of 0 or of 345 and more refuses the file.
//   GpsNameRecord, 344 bytes:
//     0    latitude condition (SearchCriterion, kind 6: A = degrees x 10,000,
//          B = the tolerance: 1,000 for an area node, 200 for a spot node)
//     140  longitude condition, the same
//     280  name, 32 UTF-16 units; read with a terminator in its last unit
//
// A node takes the name of the first record whose two tolerances equal the
// node's and whose two positions lie less than the tolerance from the node's.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/catalog/SearchCriteria.h"

struct GpsNameRecord {
    static constexpr size_t kBytes = 344;
    static constexpr size_t kNameUnits = 32;

    SearchCriterion latitude;
    SearchCriterion longitude;
    char16_t name[kNameUnits] = {};

    // The name up to its terminator.
    std::u16string Name() const;
    // Stores a name cut to 31 units; the rest of the field is zeroed.
    void SetName(std::u16string_view text);
    void Write(ByteWriter& out) const;
};

// Tolerances of the GPS nodes, in 1/10,000 degree.
constexpr int32_t kGpsAreaTolerance = 1000;
constexpr int32_t kGpsSpotTolerance = 200;

// The condition of a GPS node on one coordinate: kind 6, A = degrees x
// 10,000 truncated, B = tolerance.
SearchCriterion MakeGpsCriterion(double degrees, int32_t tolerance);

class GpsNameList {
public:
    static constexpr uint64_t kMaxFileBytes = 8u << 20;

    // Forms the path of the user's file once: 1 when known, 0 when the
    // settings folder cannot be had.
    int GetGpsNamesPath();
    // Reads the user's file, else the program folder's; neither there leaves
    // the list as it was (1).  0 when the path cannot be formed or the file
    // is refused (record size 0 or 345 and more, larger than kMaxFileBytes,
    // unreadable); the list then stays as it was.
    int Load();
    // Writes every record (size 344) into the user's file through a new file
    // renamed over the old one, so a failed save leaves the old file.  1 when
    // written.
    int Save();
    // The index of the first record that names a node with these two
    // conditions (the node's slots 23 and 24), or -1.
    int Find(const SearchCriterion& latitude, const SearchCriterion& longitude) const;
    // The stored name of such a node, or "" when none names it.
    std::u16string NameFor(const SearchCriterion& latitude, const SearchCriterion& longitude) const;
    // Names a node: the record that names it gets the new name, else a record
    // of the node's two conditions is appended.  The record's index.
    int SetName(const SearchCriterion& latitude, const SearchCriterion& longitude, std::u16string_view name);

    // The file's bytes into the list: 1 read, 0 refused (the list then stays
    // as it was).
    int ReadBytes(const uint8_t* data, size_t size);
    // The list as the file holds it (record size 344).
    std::vector<uint8_t> Bytes() const;

    // For tests: the user's folder and the program folder to use.
    void SetFoldersForTesting(std::string folder, std::string programFolder);

    std::vector<GpsNameRecord> records;  // in file order
    std::string path;                    // the user's file; empty until formed

private:
    // -1 the file is not there, 0 refused, 1 read.
    int ReadFile(const std::string& file);
    std::string programFolder_;
    bool testFolders_ = false;
};

class CSearchNode;

// Asks for a place's name: `name` holds the initial text and receives the
// answer; true when the user confirmed.
using GpsNamePrompt = std::function<bool(std::u16string& name)>;

// Names a GPS node: asks for the name (at most 31 units, the node's caption
// as the initial text; unset `ask`: the one-line prompt titled "RenameGPS"
// with "RenameGPSTip"), stores it for the node's two conditions, saves the
// file and gives the node its new caption.  1 when named, 0 for no GPS
// node or a cancelled prompt.
int RenameGpsNode(CSearchNode* node, GpsNameList& names, const GpsNamePrompt& ask = {});
// The program's one list ("gpsname.set"), read on first use.
GpsNameList& ProgramGpsNames();
