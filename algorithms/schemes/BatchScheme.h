#pragma once
// A batch scheme: an ordered list of replayable steps, read from and written
// to a scheme file (".bvscm").  The file is a run of records up to its end,
// little-endian, no header:
//     u32 L = N + 6 (at most 65,536)   u16 step id   u32 N   N parameter bytes
// The reader stops at the first record that is cut, too long, shorter than 6
// or whose N does not fit in its L, keeping the steps before it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The longest record a scheme file may hold (the bytes after its length).
inline constexpr uint32_t kMaxSchemeRecord = 0x10000;
// The largest parameter byte count that fits in one record.
inline constexpr uint32_t kMaxSchemeParams = kMaxSchemeRecord - 6;
// The most steps one file loads; a file of more is read up to here.
inline constexpr size_t kMaxSchemeSteps = 65536;

// One step: its id and its stored parameter bytes, exactly as long as stored.
struct SchemeStep {
    uint16_t id = 0;
    std::vector<uint8_t> params;
};

class BatchScheme {
public:
    std::vector<SchemeStep> steps;
    // The file's full path (empty for a scheme built in memory).
    std::u16string path;
    // The file's base name without folder and extension.
    std::u16string name;
    // Nonzero when this entry stands for a folder of schemes; running it
    // does nothing.
    int32_t folderFlag = 0;

    // Appends the steps of the file to this scheme and sets path and name
    // and clears the folder flag.  0, changing nothing, when the file cannot
    // be opened or is not a regular file; otherwise 1, also when a damaged
    // record ended the reading early.
    int Load(const std::string& filePath);
    int Load(const std::u16string& filePath);
    void ClearSteps() { steps.clear(); }
};

// The bytes of a scheme file holding these steps.  False (out untouched)
// for a nested-scheme step (a written scheme never names other files) and
// for a step with more than kMaxSchemeParams bytes.  A resize step's block
// is written through its own block writer: its document slot is 0.
bool EncodeSchemeFile(std::span<const SchemeStep> steps, std::vector<uint8_t>* out);
// Writes a scheme file through a new file renamed over the old one.  False,
// leaving any old file as it was, when the steps cannot be encoded or the
// write fails.
bool SaveSchemeFile(const std::string& filePath, std::span<const SchemeStep> steps);
