#pragma once
// The named copy sizes of the batch print ("papersize.set", beside
// config.dat in the settings folder, shared by both programs; a read-only
// copy that we ship in the program folder is read when the user has none):
//   u16 record size (80 when written), then records of that size to the
//   end: f64 width and f64 height in inches, 32 UTF-16 units name.  A
//   shorter record (1..79 bytes) is read zero-padded with its name
//   terminated; a record size of 0 or above 80 refuses the file; a cut last
//   record is left out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialogs/RecordSetFile.h"

struct PaperSize {
    static constexpr size_t kBytes = 80;
    static constexpr size_t kNameUnits = 32;

    double width = 0;   // inches
    double height = 0;
    char16_t name[kNameUnits] = {};

    void SetName(std::u16string_view text);
    std::u16string Name() const;
    double Area() const { return width * height; }
    // A record of recordSize bytes (at most kBytes, the rest zero), the
    // name terminated.
    void Read(const uint8_t* record, size_t recordSize);
};

class PaperSizeList : public RecordSetFile {
public:
    PaperSizeList();
    // Reads the user's file, else the one in the program folder; neither
    // there leaves the list as it is (true).  false, the list unchanged,
    // when the file is refused.
    bool Load() { return RecordSetFile::Load(sizes); }
    // Writes every size through a new file renamed over the old one.
    bool Save() { return RecordSetFile::Save(Bytes()); }
    // Smallest area first; sizes of equal area keep their order.
    void SortByArea();
    // The first size named `name` ignoring letter case, or null.
    PaperSize* FindByName(std::u16string_view name);
    // The first size of width x height in either orientation (exact), or -1.
    int FindSize(double width, double height) const;
    bool Remove(size_t index);
    // The file's bytes for this list.
    std::vector<uint8_t> Bytes() const;

    std::vector<PaperSize> sizes;
};
