/*
 * Builds the short file name shown for a record and defines the record's constructors, destructor
 * and move assignment.
 */
#include "core/metadata/BatchFileRecord.h"

#include <filesystem>

#include "platform/system/WideString.h"

std::u16string BatchFileRecord::DisplayNameOf(std::u16string_view path)
{
    const std::filesystem::path p(ToUtf8(path));
    std::u16string stem = FromUtf8(p.stem().string());
    // A stem of 38 units stays whole; one of 39 becomes 37 plus two dots.
    if (stem.size() >= 39) stem = stem.substr(0, 37) + u"..";
    return (stem + FromUtf8(p.extension().string())).substr(0, kNameUnits);
}

BatchFileRecord::BatchFileRecord() = default;
BatchFileRecord::~BatchFileRecord() = default;
BatchFileRecord::BatchFileRecord(BatchFileRecord&&) noexcept = default;
BatchFileRecord& BatchFileRecord::operator=(BatchFileRecord&&) noexcept = default;
