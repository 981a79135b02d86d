#pragma once
// The named crop ratios of the lock-ratio dialog, kept in "lockratio.set":
//   u16 record size (72 when written), then records of that size to the end:
//   64 bytes name (32 UTF-16 units, zero-terminated), i32 width, i32 height.
// A shorter record is read zero-padded; a record size of 73 or more rejects
// the file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RatioPreset {
    char16_t name[32] = {};
    int32_t width = 0;
    int32_t height = 0;
};

class RatioPresetList {
public:
    // The program's settings folder (appfolders::ConfigFolder, created
    // when missing); once per list.  false when it cannot be had.
    bool MakePath();
    // Reads the user's file, else the one beside the program; neither there
    // leaves the list unchanged (true).  false for a record size of 73 or
    // more.  A record size of 0 gives an empty list; records whose width or
    // height is not positive are left out.
    bool Load();
    // Writes every preset (record size 72) through a new file renamed over
    // the old one.  false when it cannot be written.
    bool Save();
    // The first preset named exactly `name`, or null.
    RatioPreset* FindByName(std::u16string_view name);
    // Sorts by name in ordinal UTF-16 order.
    void SortByName();

    // For tests: use this folder (and this program folder) instead.
    void SetFoldersForTesting(std::string folder, std::string programFolder);

    std::vector<RatioPreset> presets;
    std::string folder;  // ends in '/'; empty until MakePath ran
    std::string path;

private:
    bool ReadFile(const std::string& file, bool* opened);
    std::string programFolder_;
    bool testFolders_ = false;
};
