/*
 * Turns Unix seconds into the program's date record through the C library's reentrant conversions,
 * in UTC or local time.
 */
#include "platform/system/SystemTime.h"

#include <ctime>

namespace {

SystemTime FromTm(const std::tm& t)
{
    SystemTime s;
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    s.year = static_cast<uint16_t>(t.tm_year + 1900);
    s.month = static_cast<uint16_t>(t.tm_mon + 1);
    s.dayOfWeek = static_cast<uint16_t>(t.tm_wday);
    s.day = static_cast<uint16_t>(t.tm_mday);
    s.hour = static_cast<uint16_t>(t.tm_hour);
    s.minute = static_cast<uint16_t>(t.tm_min);
    s.second = static_cast<uint16_t>(t.tm_sec);
    return s;
}

}  // namespace

SystemTime SystemTimeFromUnixUtc(int64_t seconds)
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // A time that cannot be broken down gives the empty record, for which IsSet is false.
    if (!gmtime_r(&t, &parts)) return {};
    return FromTm(parts);
}

SystemTime SystemTimeFromUnixLocal(int64_t seconds)
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!localtime_r(&t, &parts)) return {};
    return FromTm(parts);
}
