// The real program on a home whose photo database it does not recognise
// (the text an older program left there): the file is set aside whole
// beside the new database, which the first scan then saves, and nothing
// the reader did not read is written over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "ScanSettings.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "shell/catalog/PhotoDatabase.h"
#include "support/TestSupport.h"

namespace photodatabasesetasideendtoendtest {

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(PhotoDatabaseSetAsideEndToEnd, AnUnrecognisedDatabaseIsKeptBesideTheNewOne)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "convert");
    testsupport::ScopedTempDir dir;
    const std::string pictures = dir.File("Pictures");
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    const std::vector<std::string> photos = {pictures + "/one.jpg", pictures + "/two.png"};
    for (const std::string& p : photos) ASSERT_EQ(RunCommand("convert -size 64x48 xc:teal " + ShellQuote(p)), 0);
    endtoend::WriteSettingsScanning(dir, pictures);
    const std::string folder = dir.File(".local/share/Brisvane");
    ASSERT_TRUE(fsys::MakeDirectories(folder));
    const std::string database = folder + "/PhotoScan.db";
    const std::string old = "OLD DB\n";
    ASSERT_TRUE(fsys::WriteFileBytes(database, old.data(), old.size()));

    const std::string log = ShellQuote(dir.File("trace.log"));
    // SIGTERM once the first scan has saved a database of this program's
    // version (its first byte) over the place.
    const std::string script =
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n"
        "bv_log=" + log + "\n" + ShellQuote(endtoend::Program("brisvane")) + " 2>" + log + " & pid=$!\n"
        "await 'the window' 'grep -q \"Folder Init over\" " + log + "'\n"
        "await 'the saved database' '[ \"$(head -c 1 " + ShellQuote(database) + " 2>/dev/null | od -An -tu1 | tr -d \" \")\" = " +
        std::to_string(kPhotoDatabaseVersion) + " ]'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit +
        "grep 'Photo database' " + log + " | sed 's/^/TRACE /'\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
    EXPECT_NE(out.find("TRACE Photo database of another version: kept as " + database + ".bad, a new one started"),
              std::string::npos)
        << out;
    // The old file, every byte, beside the new database.
    const auto kept = fsys::ReadFileBytes(database + ".bad");
    ASSERT_TRUE(kept.has_value()) << out;
    EXPECT_EQ(std::string(kept->begin(), kept->end()), old);
    // The new one lists the photos, read back with the program's reader.
    PhotoDatabase back;
    back.SetFolder(folder);
    ASSERT_EQ(back.Load(), 1);
    EXPECT_FALSE(back.LastLoadSetAside());
    EXPECT_EQ(back.RecordCount(), photos.size());
    CriticalLock hold(back.lock);
    for (const std::string& p : photos) EXPECT_NE(back.Find(FromUtf8(p)), nullptr) << p;
}

}  // namespace photodatabasesetasideendtoendtest
