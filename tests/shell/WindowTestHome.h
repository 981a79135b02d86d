// The private home a main-window test runs in: settings, the temporary
// folder (and, when asked, the data folder) inside the test's own folder,
// no temporary-space check, animations off; and putting it all back.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/files/TempFolder.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "support/TestSupport.h"
#include "ui/skin/BlendTables.h"
#include "ui/sprites/AnimationSwitch.h"

namespace windowtest {

// `home`: the folder HOME names, made when missing (the test's folder when
// empty).  `ownDataFolder`: XDG_DATA_HOME inside the test's folder too.
// The caller then runs InitApplicationData.
inline void PrepareHome(const testsupport::ScopedTempDir& dir, const std::string& home = {},
                        bool ownDataFolder = false)
{
    g_animationOn = 0;
    InitBlendTables();
    ResetApplicationDataForTesting();
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    if (ownDataFolder) setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    const std::string homePath = home.empty() ? dir.Path() : dir.File(home);
    setenv("HOME", homePath.c_str(), 1);
    setenv("TMPDIR", dir.File("tmp").c_str(), 1);
    CBrisvaneDlg::tempSpaceForTesting = 0;
    fsys::MakeDirectories(dir.File("tmp"));
    fsys::MakeDirectories(homePath);
    tempfolder::ResetForTesting();
    registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
}

// After the window has gone.
inline void RestoreHome(bool ownDataFolder = false)
{
    DeleteTempFiles();
    ResetApplicationDataForTesting();
    testsupport::RestoreTestTmpdir();
    if (ownDataFolder) unsetenv("XDG_DATA_HOME");
    CBrisvaneDlg::tempSpaceForTesting.reset();
    tempfolder::ResetForTesting();
    g_animationOn = 1;
}

}  // namespace windowtest
