// Cut and paste of files through the X clipboard, with xclip as the other
// program.  Skipped when Xvfb or xclip is missing.
#include <gtest/gtest.h>

#include "platform/clipboard/ClipboardCodecs.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/ClipboardPeer.h"
#include "support/TestSupport.h"
#include "ui/controls/ClipboardHelpers.h"

namespace clipboardpastex11test {

using testsupport::ScopedTempDir;

namespace {

using X11FilePaste = ClipboardPeerTest;

// Void, as ASSERT_TRUE needs in a helper.
void Write(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(fsys::WriteFileBytes(path, text.data(), text.size()));
}

}  // namespace

TEST_F(X11FilePaste, CutThenPasteMovesBothFilesOnce)
{
    ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("from")) && fsys::MakeDirectories(dir.File("to")) &&
                fsys::MakeDirectories(dir.File("again")));
    // The same move is run with the list set by the helpers and with one offered by xclip. Both
    // rounds share the directory, so the sources are written anew each time.
    for (bool fromOtherProgram : {false, true}) {
        SCOPED_TRACE(fromOtherProgram ? "list from xclip" : "list from us");
        // The space and the non-ASCII mark check that names survive the encoding of the list.
        const std::vector<std::string> files{dir.File("from/1 a.jpg"), dir.File("from/2 ✓.jpg")};
        Write(files[0], "one");
        Write(files[1], "two");
        if (fromOtherProgram) {
            // true marks the list as cut, the opposite sense of the 0 passed to SetClipboardFiles
            // below; the two must give the same text.
            const std::string list = EncodeCopiedFiles(files, true);
            Write(dir.File("list"), list);
            ASSERT_TRUE(XclipIn(dir.File("list"), "x-special/gnome-copied-files"));
        } else {
            ASSERT_EQ(SetClipboardFiles(files, 0), 1);
            std::string seen;
            ASSERT_EQ(XclipOut("x-special/gnome-copied-files", &seen), 0);
            EXPECT_EQ(seen, EncodeCopiedFiles(files, true));
        }
        // More than the 20-byte header, so names are present.
        EXPECT_GT(GetClipboardDataSize(CF_HDROP), 20);
        // No overwrite callback is given, so the target directory must hold neither name.
        ASSERT_EQ(PasteClipboardFiles(FromUtf8(dir.File("to")), nullptr), 1);
        EXPECT_FALSE(fsys::Exists(files[0]) || fsys::Exists(files[1]));
        EXPECT_EQ(*fsys::ReadFileBytes(dir.File("to/1 a.jpg")), (std::vector<uint8_t>{'o', 'n', 'e'}));
        EXPECT_TRUE(fsys::Exists(dir.File("to/2 ✓.jpg")));
        // The list is gone: a second paste does nothing.
        EXPECT_EQ(GetClipboardDataSize(CF_HDROP), 0);
        EXPECT_EQ(PasteClipboardFiles(FromUtf8(dir.File("again")), nullptr), 0);
        EXPECT_FALSE(fsys::Exists(dir.File("again/1 a.jpg")));
        // Empties the target for the next round, which moves files of the same names there.
        ASSERT_EQ(::system(("rm -f " + testsupport::ShellQuote(dir.File("to")) + "/*").c_str()), 0);
    }
}

}  // namespace clipboardpastex11test
