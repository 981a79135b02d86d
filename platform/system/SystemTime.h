#pragma once
// A broken-down date and time record (eight 16-bit fields) as the program's
// records and files keep it.  Year 0 means "no date".
#include <cstdint>

struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;      // 1..12
    uint16_t dayOfWeek = 0;  // 0 = Sunday
    uint16_t day = 0;        // 1..31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;

    bool IsSet() const { return year != 0; }
    bool operator==(const SystemTime&) const = default;
};

// Seconds since 1970 broken down in UTC, or in the local time zone.
SystemTime SystemTimeFromUnixUtc(int64_t seconds);
SystemTime SystemTimeFromUnixLocal(int64_t seconds);
