#pragma once
// The settings files of named records the output dialogs keep (the JPEG
// presets, the batch print's paper sizes): a u16 record size, then records
// of that size to the end.  The user's file lives in the settings folder
// (shared by both programs); when it is missing, the read-only copy we ship
// in the program folder is read.  A record size of 0 or above the record's
// own size refuses the file (and leaves the list as it was); a shorter
// record is handed over as it is (the record reads it zero-padded); a cut
// last record is left out.  Saving writes a new file renamed over the old.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class RecordSetFile {
public:
    // `fileName` in the settings folder; a file above `maxFileBytes` is
    // refused.
    RecordSetFile(const char* fileName, uint64_t maxFileBytes) : fileName_(fileName), maxFileBytes_(maxFileBytes) {}

    // The settings folder (created when missing) and the file in it.  false
    // when the folder cannot be had.
    bool MakePath();
    // For tests: use these folders instead of the settings and program ones.
    void SetFoldersForTesting(std::string folder, std::string programFolder);

    // Reads the user's file, else the program folder's copy, into `records`
    // (each made by Record::Read(bytes, size), at most Record::kBytes).
    // Neither file there leaves `records` as they are (true); a refused file
    // leaves them too (false).
    template <class Record>
    bool Load(std::vector<Record>& records)
    {
        if (!MakePath()) return false;
        for (const std::string& file : {path, ProgramCopy()}) {
            if (file.empty()) continue;
            std::vector<uint8_t> bytes;
            size_t size = 0;
            switch (ReadRecords(file, Record::kBytes, bytes, size)) {
            case ReadResult::Refused: return false;
            case ReadResult::Missing: continue;
            case ReadResult::Read: break;
            }
            std::vector<Record> read;
            for (size_t at = 2; size <= bytes.size() - at; at += size) {
                Record r;
                r.Read(bytes.data() + at, size);
                read.push_back(r);
            }
            records = std::move(read);
            return true;
        }
        return true;
    }
    // Writes `bytes` (the record size, then the records) through a new file
    // renamed over the old one.
    bool Save(const std::vector<uint8_t>& bytes);

    std::string folder;  // ends in '/'; empty until MakePath ran
    std::string path;

private:
    enum class ReadResult { Missing, Refused, Read };
    // The file's bytes and its record size, checked (1..maxRecordBytes).
    ReadResult ReadRecords(const std::string& file, size_t maxRecordBytes, std::vector<uint8_t>& bytes,
                           size_t& recordSize) const;
    // The program folder's copy, or empty.
    std::string ProgramCopy() const;

    const char* fileName_;
    uint64_t maxFileBytes_;
    std::string programFolder_;
    bool testFolders_ = false;
};
