// The text of a failed save: the file's name first, then the reason the
// error and a look at the path give.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/SaveFailureText.h"
#include "ui/text/TextFormat.h"

// No save is attempted: each case hands over an errno value directly, so a full disk or an I/O
// error needs no real failure.
TEST(SaveFailureText, EachErrorGivesItsReason)
{
    // The program's own text table, whichever tests ran before in this process.
    UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
    // Initialize runs just when the table lacks the key, so a table loaded by an earlier test is
    // reused.
    if (!UIResource().Table().Contains(u"whydiskfull")) {
        ASSERT_EQ(UIResource().Initialize(), 1);
    }
    testsupport::ScopedTempDir dir;
    const std::string locked = dir.File("locked.jpg"), plain = dir.File("plain.jpg");
    ASSERT_TRUE(fsys::WriteFileBytes(locked, std::vector<uint8_t>{1}));
    ASSERT_TRUE(fsys::WriteFileBytes(plain, std::vector<uint8_t>{1}));
    // Mode 0444 takes away write permission for everyone, which is what separates whyreadonly from
    // whynopermission when both files get EACCES.
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    // An error of 0 leaves the path alone to give the reason: a missing folder, a 256-character
    // name, a tab in the name or no name after the last slash.
    const struct {
        std::string path;
        int error;
        const char16_t* key;
    } cases[] = {
        {plain, ENOSPC, u"whydiskfull"},
        {plain, EDQUOT, u"whydiskfull"},
        {plain, EROFS, u"whyreadonlydisk"},
        {plain, EACCES, u"whynopermission"},
        {plain, EPERM, u"whynopermission"},
        {plain, EIO, u"whydiskerror"},
        {plain, 0, u"whyunknown"},
        {locked, EACCES, u"whyreadonly"},
        {locked, 0, u"whyreadonly"},
        {dir.File("gone/x.jpg"), ENOENT, u"whynofolder"},
        {dir.File("gone/x.jpg"), 0, u"whynofolder"},
        {dir.File(std::string(256, 'n')), ENAMETOOLONG, u"whyinvalidname"},
        {dir.File(std::string(256, 'n')), 0, u"whyinvalidname"},
        {dir.File("tab\there.jpg"), 0, u"whyinvalidname"},
        {dir.Path() + "/", 0, u"whyinvalidname"},
    };
    for (const auto& c : cases) {
        // Cutting the path to 100 characters keeps the very long names from flooding the failure
        // output.
        SCOPED_TRACE(c.path.substr(0, 100) + " errno " + std::to_string(c.error));
        EXPECT_EQ(SaveFailureReasonKey(FromUtf8(c.path), c.error), std::u16string_view(c.key));
        const std::u16string text = SaveFailureText(FromUtf8(c.path), c.error);
        EXPECT_NE(text.find(UIText(c.key)), std::u16string::npos) << ToUtf8(text);
        // Searching for an empty string succeeds at position 0, so the check above would pass
        // without this one.
        EXPECT_NE(UIText(c.key), u"") << "the reason has a text";
    }
    // The message names locked.jpg without its folder.
    EXPECT_EQ(SaveFailureText(FromUtf8(locked), 0),
              FormatUIText(u"savefailedwhy", {u"locked.jpg", std::u16string(UIText(u"whyreadonly"))}));
    // With an empty folder, the file name must still appear in the text.
    EXPECT_NE(SettingsNotSavedText(u"", u"jpgsave.set", 0).find(u"jpgsave.set"), std::u16string::npos);
}
