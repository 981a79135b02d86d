/*
 * Finds, reads and checks a file whose first two bytes give its record size, and writes such a
 * file back. MakePath fills folder and path for both Load and Save; ReadRecords then serves Load
 * once for the user's file and, where that is missing, once for ProgramCopy.
 */
#include "ui/dialogs/RecordSetFile.h"

#include "platform/files/AppFolders.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"

void RecordSetFile::SetFoldersForTesting(std::string f, std::string program)
{
    testFolders_ = true;
    programFolder_ = std::move(program);
    if (!f.empty() && f.back() != '/') f += '/';
    folder = f;
    path = folder + fileName_;
}

bool RecordSetFile::MakePath()
{
    // A folder set by an earlier call or by a test is kept; it is only made again if missing.
    if (!folder.empty()) return fsys::MakeDirectories(folder, 0700);
    const std::string config = appfolders::ConfigFolder();
    if (config.empty()) return false;
    if (!fsys::MakeDirectories(config, 0700)) return false;
    folder = config + "/";
    path = folder + fileName_;
    return true;
}

RecordSetFile::ReadResult RecordSetFile::ReadRecords(const std::string& file, size_t maxRecordBytes,
                                                     std::vector<uint8_t>& bytes, size_t& recordSize) const
{
    auto read = fsys::ReadFileBytes(file, maxFileBytes_);
    // Missing lets Load go on to the next file, while a file that exists but cannot be read stops
    // it.
    if (!read) return fsys::Exists(file) ? ReadResult::Refused : ReadResult::Missing;
    if (read->size() < 2) return ReadResult::Refused;
    // Low byte first: bytes 72 and 0 give 72.
    recordSize = size_t((*read)[0]) | size_t((*read)[1]) << 8;
    // A record size of 0 would read "complete" records for ever.
    if (recordSize == 0 || recordSize > maxRecordBytes) return ReadResult::Refused;
    bytes = std::move(*read);
    return ReadResult::Read;
}

std::string RecordSetFile::ProgramCopy() const
{
    std::string program = testFolders_ ? programFolder_ : ToUtf8(UIResource().ProgramFolder());
    if (program.empty()) return {};
    if (program.back() != '/') program += '/';
    return program + fileName_;
}

bool RecordSetFile::Save(const std::vector<uint8_t>& bytes)
{
    if (!MakePath()) return false;
    return fsys::WriteFileBytes(path, bytes);
}
