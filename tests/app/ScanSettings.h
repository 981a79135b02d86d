// The settings of a user whose photo scan covers one folder, written into a
// test home through the program's own settings code, for the end-to-end
// tests that start the real program on that home.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "support/TestSupport.h"

namespace endtoend {

inline void WriteSettingsScanning(const testsupport::ScopedTempDir& dir, const std::string& folder)
{
    ResetApplicationDataForTesting();
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", dir.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.Path() + "/.config").c_str(), 1);
    setenv("TMPDIR", dir.File("tmp").c_str(), 1);
    fsys::MakeDirectories(dir.File("tmp"));
    tempfolder::ResetForTesting();
    registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
    ASSERT_EQ(InitApplicationData(), 1);
    ScanFolder f;
    CopyStringTruncated(f.path, kPathUnits, std::u16string_view(FromUtf8(folder)));
    AppData().SetScanFolders({f});
    ASSERT_EQ(SaveAppConfig(), 1);
    ResetApplicationDataForTesting();
    unsetenv("XDG_CONFIG_HOME");
    testsupport::RestoreTestTmpdir();
    tempfolder::ResetForTesting();
    setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace endtoend
