/*
 * Turns short descriptions of photos into the byte records of the photo database and loads them
 * into one. Fill empties the database, then passes each TestPhoto through BuildRecord and appends
 * the bytes. A record is a header followed by the path and the tags as 16-bit little-endian units
 * without terminators, so their byte counts in the header are what separates them. Header bytes
 * that are not written stay zero.
 */
#pragma once
// Photo database records built field by field for the catalogue tests and
// the catalogue bench: only the fields the catalogue reads.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/codec/ImageFile.h"
#include "platform/files/ByteStream.h"
#include "shell/catalog/PhotoDatabase.h"

namespace catalogtest {

struct TestPhoto {
    TestPhoto() = default;
    TestPhoto(std::u16string p, std::u16string t = {}, int y = 0, int m = 0, int d = 0, bool withCamera = false,
              uint32_t isoSpeed = 0, uint32_t f10 = 0, uint32_t expNum = 0, uint32_t expDen = 0)
        : path(std::move(p)), tags(std::move(t)), year(y), month(m), day(d), camera(withCamera), iso(isoSpeed),
          fNumber10(f10), exposureNum(expNum), exposureDen(expDen)
    {
    }
    // A photo with a position and nothing else.
    static TestPhoto At(std::u16string p, double lat, double lon)
    {
        TestPhoto photo(std::move(p));
        photo.latitude = lat;
        photo.longitude = lon;
        return photo;
    }

    std::u16string path;
    std::u16string tags;
    int year = 0, month = 0, day = 0;
    bool camera = false;
    uint32_t iso = 0, fNumber10 = 0, exposureNum = 0, exposureDen = 0;
    double latitude = 0, longitude = 0;
    uint16_t width = 640, height = 480;
};

inline std::vector<uint8_t> BuildRecord(const TestPhoto& p)
{
    const size_t length = kPhotoRecordHeaderSize + 2 * (p.path.size() + p.tags.size());
    std::vector<uint8_t> r(length, 0);
    uint8_t* b = r.data();
    StoreLE32(b + kRecMarker, kPhotoRecordMarker);
    // The length shares its 16 bits with the seen flag, so it must stay clear of that bit.
    StoreLE16(b + kRecLength, uint16_t(length | kPhotoRecordSeenBit));
    StoreLE32(b + kRecHash, HashPhotoPath(p.path));
    b[kRecFileType] = uint8_t(GetImageFileType(p.path));
    StoreLE16(b + kRecWidth, p.width);
    StoreLE16(b + kRecHeight, p.height);
    // Bit 0 is the camera flag, bits 1 to 4 the month, 5 to 9 the day and 10 to 23 the year. 15
    // March 2024 with a camera gives 1 + 6 + 480 + 2072576 = 2073063.
    StoreLE32(b + kRecDateBits, (p.camera ? 1u : 0u) | uint32_t(p.month & 0xF) << 1 | uint32_t(p.day & 0x1F) << 5 |
                                    uint32_t(p.year & 0x3FFF) << 10);
    // One byte holds the ISO in steps of 50: 400 becomes 8, and 12800 would be 256 and is held at
    // 255. The wide fields below keep the exact numbers.
    b[kRecIso50] = uint8_t(std::min<uint32_t>(p.iso / 50, 255));
    b[kRecFNumber10] = uint8_t(std::min<uint32_t>(p.fNumber10, 255));
    b[kRecWideFlags] = 1;
    StoreLE32(b + kRecWideIso, p.iso);
    StoreLE32(b + kRecWideFNumber10, p.fNumber10);
    StoreLE32(b + kRecWideExposureNum, p.exposureNum);
    StoreLE32(b + kRecWideExposureDen, p.exposureDen);
    StoreLE16(b + kRecPathBytes, uint16_t(2 * p.path.size()));
    StoreLE16(b + kRecTagBytes, uint16_t(2 * p.tags.size()));
    // The bits of each double are written lowest byte first, whatever the byte order of the host.
    for (const auto& [at, value] : {std::pair{kRecLatitude, p.latitude}, std::pair{kRecLongitude, p.longitude}}) {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(bits >> (8 * i));
    }
    size_t at = kRecPath;
    for (const std::u16string* text : {&p.path, &p.tags})
        for (char16_t c : *text) {
            StoreLE16(b + at, c);
            at += 2;
        }
    return r;
}

inline void Fill(PhotoDatabase& database, const std::vector<TestPhoto>& photos)
{
    database.Clear();
    for (const TestPhoto& p : photos) {
        const std::vector<uint8_t> r = BuildRecord(p);
        database.Append(r.data(), r.size());
    }
}

}  // namespace catalogtest
