// The file chooser: filter texts, typed paths, places and listings as plain
// functions, then the dialog headless (typed names, the overwrite question,
// missing folders, several files, folder mode, sorting, hidden files, a big
// folder, remembered folders) and the scripted answers tests use.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ui/DialogHarness.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "support/TestSupport.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSFileDialog.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/controls/CSStaticText.h"
#include "ui/views/CSTree.h"
#include "ui/sprites/SpriteRegistry.h"

namespace filedialogtest {

namespace {

using testsupport::ScopedTempDir;

std::u16string U(const std::string& s) { return FromUtf8(s); }

// A time of 0 leaves the file with the time of its creation; any other value becomes both its
// access and its modification time, in whole seconds.
void Touch(const std::string& path, int64_t mtime = 0)
{
    // The temporary stream is closed at the end of this statement, so the byte is on its way to
    // the file before utimes runs. A stream still open could write later and replace the chosen
    // time.
    std::ofstream(path) << "x";
    if (mtime) {
        const timeval times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
        ::utimes(path.c_str(), times);
    }
}

// Sorted by UTF-16 code unit, so a comparison does not depend on the order ListFolder returns.
// Dots come before capitals and capitals before small letters, which is why expected lists read
// ".cache/", "Alps.PNG", "beach.jpg". A folder carries a slash to tell it from a file of the same
// name.
std::vector<std::u16string> Names(const std::vector<FolderEntry>& entries)
{
    std::vector<std::u16string> names;
    for (const FolderEntry& e : entries) names.push_back(e.name + (e.folder ? u"/" : u""));
    std::sort(names.begin(), names.end());
    return names;
}

// HOME and the settings store pointed into a temporary folder for a test.
class ScopedHome {
public:
    explicit ScopedHome(const std::string& home)
    {
        // The text is copied at once, because the setenv below may invalidate the pointer getenv
        // returned.
        if (const char* h = std::getenv("HOME")) old_ = h;
        ::setenv("HOME", home.c_str(), 1);
        oldUser_ = registry::UserStorePath();
        oldMachine_ = registry::MachineStorePath();
        registry::SetStorePathsForTesting(home + "/registry.ini", home + "/machine.ini");
    }
    // The tests declare this object after their temporary folder, so HOME and the store paths are
    // put back before that folder object is destroyed.
    ~ScopedHome()
    {
        ::setenv("HOME", old_.c_str(), 1);
        registry::SetStorePathsForTesting(oldUser_, oldMachine_);
    }

private:
    std::string old_, oldUser_, oldMachine_;
};

// Null when nothing is open or when another kind of modal, such as a message box or the filter
// menu, lies on top. The steps use that to tell which of them has the input.
CSFileDialog* Chooser(DialogHarness& h) { return dynamic_cast<CSFileDialog*>(h.window.Modals().Top()); }
CSMessageDlg* OpenBox(DialogHarness& h) { return dynamic_cast<CSMessageDlg*>(h.window.Modals().Top()); }

// Steps of the scripts.
DialogHarness::Step Type(DialogHarness& h, std::u16string text)
{
    // The step runs later, inside ChooseFiles, so the text is held by copy and the dialog is
    // looked up at that moment; it does not exist yet while the script is being built. A failed
    // ASSERT leaves this step, not the whole test.
    return [&h, text] {
        CSFileDialog* d = Chooser(h);
        ASSERT_NE(d, nullptr);
        d->SetPathText(text);
    };
}

// Compares the last part of the item's path rather than its label. The index holds for the present
// listing, so look it up again after a folder change, a new filter or a new sorting; -1 means the
// name is not listed.
int IndexOf(CSFileDialog& d, const std::u16string& name)
{
    for (size_t i = 0; i < d.list->ItemCount(); ++i)
        if (NameOfPath(d.list->PhotoItemAt(static_cast<int>(i))->path) == name) return static_cast<int>(i);
    return -1;
}

// The default mode replaces the selection; kSelectToggle is passed for a second file that should
// join the first. The index is looked up when the step runs, and a missing name fails here instead
// of passing -1 to the list.
DialogHarness::Step Select(DialogHarness& h, std::u16string name, int mode = kSelectOnly)
{
    return [&h, name, mode] {
        CSFileDialog* d = Chooser(h);
        ASSERT_NE(d, nullptr);
        const int i = IndexOf(*d, name);
        ASSERT_GE(i, 0) << ToUtf8(name);
        d->list->SelectItem(i, mode);
    };
}

// The labels of the listed items, in their order.
std::vector<std::u16string> Listed(CSFileDialog& d)
{
    // Unlike Names, this keeps the order of the list and adds no slash, since the sorting tests
    // compare the order itself.
    std::vector<std::u16string> names;
    for (size_t i = 0; i < d.list->ItemCount(); ++i) names.push_back(d.list->ItemAt(static_cast<int>(i))->text);
    return names;
}

// A folder of test files: photos, a text file, a sub-folder, hidden ones.
struct Folder {
    // The times are picked so that sorting by date differs from sorting by name: by name the
    // pictures run Alps, beach, old; by date, newest first, they run Alps (1700000000), old
    // (1650000000), beach (1600000000).
    Folder()
    {
        fsys::MakeDirectories(dir.File("sub"));
        fsys::MakeDirectories(dir.File(".cache"));
        Touch(dir.File("beach.jpg"), 1600000000);
        Touch(dir.File("Alps.PNG"), 1700000000);
        Touch(dir.File("notes.txt"), 1500000000);
        Touch(dir.File(".secret.jpg"));
        Touch(dir.File("old.jpg"), 1650000000);
    }
    // Without a name this is the folder itself, with no slash at the end, so callers add "/"
    // before a name of their own.
    std::u16string Path(const std::string& name = "") const { return U(name.empty() ? dir.Path() : dir.File(name)); }
    ScopedTempDir dir;
};

}  // namespace

// ---------------------------------------------------------------- plain functions

TEST(FileChooserFilters, FilterTextsArePartedIntoNamesAndPatterns)
{
    // A text is read as pairs of a name and its patterns, parted by bars, with semicolons between
    // patterns. In the second row the bare ".png" comes back as "*.png".
    struct Case {
        std::u16string text;
        std::vector<std::pair<std::u16string, std::vector<std::u16string>>> filters;
    } cases[] = {
        {u"JPEG files|*.jpg;*.jpeg|PNG|*.png||", {{u"JPEG files", {u"*.jpg", u"*.jpeg"}}, {u"PNG", {u"*.png"}}}},
        {u"PNG(*.png)|.png|PSD(*.psd)|.psd||", {{u"PNG(*.png)", {u"*.png"}}, {u"PSD(*.psd)", {u"*.psd"}}}},
        {u"All|*.*", {{u"All", {u"*.*"}}}},                // no closing bars
        {u"A|*.a||B|*.b||", {{u"A", {u"*.a"}}}},           // nothing after "||"
        {u"Odd| ; *.x ;", {{u"Odd", {u"*.x"}}}},           // empty patterns dropped
        {u"Empty||", {}},                                  // a name without patterns
        {u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        const std::vector<FileFilter> got = ParseFileFilter(c.text);
        // Stops the test on a wrong count, because the loop below indexes both vectors by the same
        // number.
        ASSERT_EQ(got.size(), c.filters.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.filters[i].first);
            EXPECT_EQ(got[i].patterns, c.filters[i].second);
        }
    }
}

TEST(FileChooserFilters, PatternsAndTheExtensionATypedNameGets)
{
    // The rows fix three rules: case is ignored, the pattern must cover the whole name ("a?" takes
    // "ab" but not "abc"), and "*.*" also takes a name without a dot.
    struct Match {
        const char16_t* name;
        const char16_t* pattern;
        bool matches;
    } matches[] = {
        {u"IMG_001.JPG", u"*.jpg", true}, {u"a.jpeg", u"*.jpg", false},   {u"a.b.png", u"*.png", true},
        {u"noext", u"*.*", true},         {u"ab", u"a?", true},           {u"abc", u"a?", false},
        {u"x.bvscm", u"*.bvscm", true},   {u"x.bvscm.bak", u"*.bvscm", false}, {u"", u"*", true},
    };
    for (const Match& m : matches)
        EXPECT_EQ(MatchesFilePattern(m.name, m.pattern), m.matches) << ToUtf8(m.name) << " " << ToUtf8(m.pattern);

    // The rows below hold pointers into this vector, so it must outlive them and must not be
    // changed while they are in use.
    const std::vector<FileFilter> f = ParseFileFilter(u"PNG|*.png|All|*.*|JPEG|*.jp*;*.jpg|Two|*.tar.gz||");
    struct Ext {
        const FileFilter* filter;
        // Used when the filter gives no plain extension. "*.jp*" has a wildcard in its extension,
        // so that row falls back to "bvoc" although "*.jpg" follows in the same filter. A leading
        // dot is dropped: ".mpo" adds "mpo".
        const char16_t* defaultExtension;
        const char16_t* added;
    } exts[] = {
        {&f[0], u"jpg", u"png"},  // the chosen filter's own extension wins
        {&f[1], u"jpg", u"jpg"},  // "*.*" names none
        {&f[2], u"bvoc", u"bvoc"}, {&f[3], u"", u""}, {nullptr, u".mpo", u"mpo"}, {nullptr, u"", u""},
    };
    for (const Ext& e : exts) EXPECT_EQ(ExtensionToAdd(e.filter, e.defaultExtension), e.added);
    EXPECT_EQ(ExtensionOf(u"a.jpg"), u"jpg");
    // A dot at the very start marks a hidden name, not an extension, and a dot at the very end
    // leaves nothing behind it.
    EXPECT_EQ(ExtensionOf(u".hidden"), u"");
    EXPECT_EQ(ExtensionOf(u"photo."), u"");
}

TEST(FileChooserPaths, TypedPathsAreReadAgainstTheCurrentFolder)
{
    // Relative names are joined to the current folder and then tidied: "../x.png" in "/pics/sub"
    // drops "sub" and gives "/pics/x.png". Going up past the root stays at the root, as
    // "../../../.." from "/a/b" shows.
    struct Case {
        const char16_t* typed;
        const char16_t* current;
        const char16_t* resolved;
    } cases[] = {
        {u"photo.jpg", u"/pics", u"/pics/photo.jpg"},
        {u"sub/photo.jpg", u"/pics", u"/pics/sub/photo.jpg"},
        {u"../x.png", u"/pics/sub", u"/pics/x.png"},
        {u"~/a.jpg", u"/pics", u"/home/me/a.jpg"},
        {u"~", u"/pics", u"/home/me"},
        {u"~other", u"/pics", u"/pics/~other"},  // only the own home
        {u"/abs//b/./c.jpg", u"/pics", u"/abs/b/c.jpg"},
        {u"../../../..", u"/a/b", u"/"},
        {u"./", u"/pics", u"/pics"},
    };
    // The home folder is handed in as an argument, so these rows need no ScopedHome.
    for (const Case& c : cases) EXPECT_EQ(ResolveTypedPath(c.typed, c.current, u"/home/me"), c.resolved) << ToUtf8(c.typed);

    // Quotes part several names; text without quotes is one name, trimmed at its ends but keeping
    // the spaces inside. A quote left open runs to the end of the text.
    EXPECT_EQ(SplitTypedNames(u"\"a.jpg\" \"b c.jpg\""), (std::vector<std::u16string>{u"a.jpg", u"b c.jpg"}));
    EXPECT_EQ(SplitTypedNames(u"  name with space.jpg "), (std::vector<std::u16string>{u"name with space.jpg"}));
    EXPECT_EQ(SplitTypedNames(u"\"a.jpg\" \"open"), (std::vector<std::u16string>{u"a.jpg", u"open"}));
    EXPECT_TRUE(SplitTypedNames(u"   ").empty());
    EXPECT_EQ(FolderOfPath(u"/a"), u"/");
    EXPECT_EQ(NameOfPath(u"/a/b.jpg"), u"b.jpg");
}

TEST(FileChooserPlaces, MountedVolumesAndProvidedPlaces)
{
    // Lines in the form of the system's mount table, where a space in a path is written as the
    // octal code \040. The rows to be left out are the root, /proc, the bare /mnt, a line without
    // a second field, and /media2/x, which would pass a plain prefix test for "/media".
    const std::string mounts =
        "/dev/sda1 / ext4 rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/sdb1 /media/me/USB\\040STICK vfat rw 0 0\n"
        "/dev/sdc1 /run/media/me/CARD exfat rw 0 0\n"
        "/dev/sdd1 /mnt/data ext4 rw 0 0\n"
        "tmpfs /mnt tmpfs rw 0 0\n"
        "/dev/sde1 /media2/x ext4 rw 0 0\n"
        "broken-line\n";
    // The volumes come back in the order of their lines, with the coded space decoded.
    EXPECT_EQ(MountedVolumes(mounts),
              (std::vector<std::u16string>{u"/media/me/USB STICK", u"/run/media/me/CARD", u"/mnt/data"}));

    ScopedTempDir home, favourite;
    fsys::MakeDirectories(home.File("Pictures"));
    ScopedHome scope(home.Path());
    // The callback refers to home and favourite, so it has to be removed while both still exist;
    // the handle is what removes it. It offers a good folder, a missing one and a second entry for
    // home.
    const int handle = AddFilePlacesProvider([&](std::vector<FilePlace>& places) {
        places.push_back({u"Favourite", U(favourite.Path())});
        places.push_back({u"Gone", U(favourite.File("missing"))});
        places.push_back({u"Again", U(home.Path())});
    });
    // Gathers the places afresh on each call, so the same helper shows the list with the provider
    // and without it.
    auto paths = [] {
        std::vector<std::u16string> p;
        for (const FilePlace& place : GatherFilePlaces()) p.push_back(place.path);
        return p;
    };
    const std::vector<std::u16string> with = paths();
    // Home, Pictures and the provided favourite make three. This is a lower bound and the checks
    // below count single paths, so further places on the machine running the test do no harm. It
    // also guards the two index accesses that follow.
    ASSERT_GE(with.size(), 3u);
    EXPECT_EQ(with[0], U(home.Path()));
    EXPECT_EQ(with[1], U(home.File("Pictures")));
    EXPECT_EQ(std::count(with.begin(), with.end(), U(favourite.Path())), 1);
    EXPECT_EQ(std::count(with.begin(), with.end(), U(home.Path())), 1);  // repeated path left out
    EXPECT_EQ(std::count(with.begin(), with.end(), U(favourite.File("missing"))), 0);
    EXPECT_EQ(std::count(with.begin(), with.end(), U(home.File("Desktop"))), 0);  // no such folder
    // After this the same call must no longer show the favourite, which proves that places are
    // asked for anew and not kept from the first time.
    RemoveFilePlacesProvider(handle);
    const std::vector<std::u16string> without = paths();
    EXPECT_EQ(std::count(without.begin(), without.end(), U(favourite.Path())), 0);
}

TEST(FileChooserListing, FoldersAndMatchingFilesHiddenOnlyWhenAsked)
{
    Folder f;
    // Patterns apply to files alone: "sub/" is in every row though no pattern matches it. No
    // patterns at all means all files, and with files switched off the patterns have no effect.
    struct Case {
        std::vector<std::u16string> patterns;
        bool hidden, files;
        std::vector<std::u16string> names;
    } cases[] = {
        {{}, false, true, {u"Alps.PNG", u"beach.jpg", u"notes.txt", u"old.jpg", u"sub/"}},
        {{u"*.jpg", u"*.png"}, false, true, {u"Alps.PNG", u"beach.jpg", u"old.jpg", u"sub/"}},
        {{u"*.jpg"}, true, true, {u".cache/", u".secret.jpg", u"beach.jpg", u"old.jpg", u"sub/"}},
        {{u"*.jpg"}, false, false, {u"sub/"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Names(ListFolder(f.Path(), c.patterns, c.hidden, c.files)), c.names);
    // A folder that cannot be found gives an empty list, not an error the caller would have to
    // catch.
    EXPECT_TRUE(ListFolder(f.Path("nothing-here"), {}, false, true).empty());
}

TEST(FileChooserListing, WithoutTimesTheSameEntriesAreListedAndLinksFollowed)
{
    Folder f;
    // Links, a dangling link and a pipe: the kinds the folder's own listing
    // does not settle without a look at the entry.
    ASSERT_EQ(::symlink(f.dir.File("sub").c_str(), f.dir.File("linked-sub").c_str()), 0);
    ASSERT_EQ(::symlink(f.dir.File("beach.jpg").c_str(), f.dir.File("linked.jpg").c_str()), 0);
    // This link and the pipe below have names that match "*.jpg", so their absence from the
    // expected list further down comes from their kind and not from the pattern.
    ASSERT_EQ(::symlink(f.dir.File("gone.jpg").c_str(), f.dir.File("dangling.jpg").c_str()), 0);
    ASSERT_EQ(::mkfifo(f.dir.File("pipe.jpg").c_str(), 0600), 0);
    for (const bool hidden : {false, true}) {
        const std::vector<FolderEntry> timed = ListFolder(f.Path(), {}, hidden, true);
        // The last argument turns the times off. The entries must be the same as with times, but
        // each one then reports 0 as its modification time.
        const std::vector<FolderEntry> plain = ListFolder(f.Path(), {}, hidden, true, false);
        EXPECT_EQ(Names(plain), Names(timed));
        for (const FolderEntry& e : plain) EXPECT_EQ(e.modified, 0) << ToUtf8(e.name);
    }
    // A link is judged by what it points to: linked-sub counts as a folder and so passes the file
    // pattern, while linked.jpg has to match it like a file.
    EXPECT_EQ(Names(ListFolder(f.Path(), {u"*.jpg"}, false, true, false)),
              (std::vector<std::u16string>{u"beach.jpg", u"linked-sub/", u"linked.jpg", u"old.jpg", u"sub/"}));
    const std::vector<FolderEntry> timed = ListFolder(f.Path(), {u"beach.jpg"}, false, true);
    // Searched for by name, because folders are listed whatever the pattern is and the first entry
    // need not be the file.
    const auto beach = std::find_if(timed.begin(), timed.end(), [](const FolderEntry& e) { return e.name == u"beach.jpg"; });
    ASSERT_NE(beach, timed.end());
    EXPECT_EQ(beach->modified, 1600000000);
}

// ---------------------------------------------------------------- the dialog

TEST(FileChooserDialog, SaveTypedNames)
{
    Folder f;
    ScopedHome scope(f.dir.Path());
    // Made read-only by the next line: the folder can be entered and listed but takes no new file.
    // It gets its write permission back at the end of the test.
    fsys::MakeDirectories(f.dir.File("locked"));
    ::chmod(f.dir.File("locked").c_str(), 0555);
    // Permission bits do not stop root, so the row for "locked" expects an answer there and a
    // complaint for other users.
    const bool root = ::geteuid() == 0;
    // What follows Enter: an answer straight away, a complaint, or the overwrite question with the
    // reply the script gives. For "old" with the default "jpg", the name becomes old.jpg, that
    // file exists, the question appears, and Yes returns it.
    enum Then { kAnswered, kComplains, kAsksNo, kAsksYes, kAsksClosed };
    struct Case {
        std::u16string typed;
        std::u16string filter;
        int filterIndex;
        std::u16string defaultExtension;
        Then then;
        std::string expected;  // the answer, or the place the message names
    } cases[] = {
        {u"new", u"", 0, u"jpg", kAnswered, "new.jpg"},
        {u"new", u"PNG|*.png|JPEG|*.jpg;*.jpeg||", 0, u"jpg", kAnswered, "new.png"},
        {u"new", u"PNG|*.png|JPEG|*.jpg;*.jpeg||", 1, u"bvoc", kAnswered, "new.jpg"},
        {u"new", u"All|*.*||", 0, u"", kAnswered, "new"},
        {u"new.tif", u"", 0, u"jpg", kAnswered, "new.tif"},
        {u"new.", u"", 0, u"jpg", kAnswered, "new.jpg"},
        {u"Mum's photo: 1", u"", 0, u"jpg", kAnswered, "Mum's photo: 1.jpg"},
        {std::u16string(256, u'n'), u"", 0, u"", kComplains, std::string(256, 'n')},
        {u"sub/inner", u"", 0, u"bvoc", kAnswered, "sub/inner.bvoc"},
        {u"~/sub/../tilde.png", u"", 0, u"", kAnswered, "tilde.png"},
        {U(f.dir.File("sub")) + u"/abs", u"", 0, u"mpo", kAnswered, "sub/abs.mpo"},
        {u"missing/x.jpg", u"", 0, u"", kComplains, "missing"},
        {u"old.jpg", u"", 0, u"jpg", kAsksNo, "old.jpg"},
        {u"old", u"", 0, u"jpg", kAsksYes, "old.jpg"},
        {u"old.jpg", u"", 0, u"", kAsksClosed, "old.jpg"},  // a closed question keeps the file
        {u"locked/x.jpg", u"", 0, u"", root ? kAnswered : kComplains, root ? "locked/x.jpg" : "locked"},
    };
    // Each case gets its own window and script, but the folder is shared. Several rows answer
    // "new.jpg" without a question, which holds because choosing a name does not create the file.
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.typed) + " " + ToUtf8(c.filter));
        DialogHarness h;
        FileRequest request;
        request.mode = kFileSave;
        // No such file exists; the path is parted into the folder to show and the name offered in
        // the text field, which startText checks.
        request.initialPath = f.Path() + u"/start.jpg";
        request.filter = c.filter;
        request.filterIndex = c.filterIndex;
        request.defaultExtension = c.defaultExtension;
        // These are filled by steps while ChooseFiles runs and read after it returns, so they live
        // outside the steps.
        std::u16string message;
        bool stayedOpen = false;
        std::u16string startText;
        std::vector<DialogHarness::Step> steps = {
            [&] { startText = Chooser(h)->PathText(); },
            Type(h, c.typed),
            h.Key(VK_RETURN),
        };
        // A further step is needed just where a message box opens. Without one to answer it, the
        // box would stay on top of the chooser.
        if (c.then != kAnswered) {
            steps.push_back([&] {
                CSMessageDlg* box = OpenBox(h);
                ASSERT_NE(box, nullptr);
                message = box->text;
                // Setting the result is how the script presses a button. The closed state is tried
                // apart from No, since both must leave the existing file alone.
                box->result = c.then == kAsksYes      ? kMessageYes
                              : c.then == kAsksNo     ? kMessageNo
                              : c.then == kAsksClosed ? kMessageClosed
                                                      : kMessageOK;
            });
            // Yes answers the chooser, which closes; any other answer keeps it.
            if (c.then != kAsksYes) steps.push_back([&] { stayedOpen = Chooser(h) != nullptr; });
        }
        h.Script(steps);
        // Blocks until the dialog ends; the scripted steps run inside this call.
        const FileAnswer a = ChooseFiles(request);
        EXPECT_EQ(startText, u"start.jpg");
        if (c.then == kAnswered || c.then == kAsksYes) {
            EXPECT_EQ(a.result, kFileChosen);
            EXPECT_EQ(a.paths, (std::vector<std::u16string>{U(f.dir.File(c.expected))}));
            EXPECT_EQ(a.filterIndex, c.filterIndex);
        } else {
            EXPECT_TRUE(stayedOpen);
            EXPECT_EQ(a.result, kFileCancelled);  // closed by the script's end
            EXPECT_TRUE(a.paths.empty());
        }
        if (c.then != kAnswered) {
            // The message must name the full path at fault. For "missing/x.jpg" that is the folder
            // "missing", not the file, and for a name of 256 characters it is the name itself.
            EXPECT_NE(message.find(U(f.dir.File(c.expected))), std::u16string::npos) << ToUtf8(message);
        }
        EXPECT_EQ(h.window.Modals().Count(), 0u);
    }
    ::chmod(f.dir.File("locked").c_str(), 0755);
}

TEST(FileChooserDialog, OpenByClickKeysAndTypedPaths)
{
    Folder f;
    ScopedHome scope(f.dir.Path());
    // Gives the otherwise empty sub-folder one file, which the rows for quoted names and for
    // activation open.
    Touch(f.dir.File("sub/inner.jpg"));
    struct Case {
        int mode;
        std::u16string filter;
        // A plain function pointer, since the lambdas capture nothing: steps refer to a harness,
        // and that is created later, once for each case.
        std::vector<DialogHarness::Step> (*steps)(DialogHarness&);
        std::vector<std::string> expected;  // empty: cancelled
    } cases[] = {
        // A click on a file and Enter.
        {kFileOpenOne, u"", [](DialogHarness& h) { return std::vector{Select(h, u"beach.jpg"), h.Key(VK_RETURN)}; },
         {"beach.jpg"}},
        // Open-several keeps every selected file; open-one keeps the last one.
        {kFileOpenSeveral, u"",
         [](DialogHarness& h) {
             // The answer is compared in order, so the selected files must come back as beach.jpg,
             // then old.jpg.
             return std::vector{Select(h, u"beach.jpg"), Select(h, u"old.jpg", kSelectToggle), h.Key(VK_RETURN)};
         },
         {"beach.jpg", "old.jpg"}},
        {kFileOpenOne, u"",
         [](DialogHarness& h) {
             // The same steps as in the case before; the mode alone makes the second selection
             // replace the first.
             return std::vector{Select(h, u"beach.jpg"), Select(h, u"old.jpg", kSelectToggle), h.Key(VK_RETURN)};
         },
         {"old.jpg"}},
        // Several names typed in quotes.
        {kFileOpenSeveral, u"",
         [](DialogHarness& h) { return std::vector{Type(h, u"\"notes.txt\" \"sub/inner.jpg\""), h.Key(VK_RETURN)}; },
         {"notes.txt", "sub/inner.jpg"}},
        // A folder typed, then a name in it; Backspace goes back up.
        {kFileOpenOne, u"",
         [](DialogHarness& h) {
             // The last name proves the way back up: sub holds no old.jpg, so had Backspace not
             // left it, the name would have been refused.
             return std::vector{Type(h, u"sub"), h.Key(VK_RETURN), h.Key(VK_BACK), Type(h, u"old.jpg"), h.Key(VK_RETURN)};
         },
         {"old.jpg"}},
        // A place opens its folder (home is the first).
        {kFileOpenOne, u"",
         [](DialogHarness& h) {
             // ScopedHome makes the test folder the home folder, so row 0 leads from sub back to
             // where old.jpg lies.
             auto home = [&h] { Chooser(h)->placesList->SelectRow(0, 1, 0); };
             // The element type is spelled out because the lambda and the steps differ in type,
             // and the compiler could not deduce one for the vector.
             return std::vector<DialogHarness::Step>{Type(h, u"sub"), h.Key(VK_RETURN), home, Type(h, u"old.jpg"),
                                                     h.Key(VK_RETURN)};
         },
         {"old.jpg"}},
        // A double click (activation) on a folder opens it; on a file answers.
        {kFileOpenOne, u"",
         [](DialogHarness& h) {
             auto activate = [&h](std::u16string name) {
                 // Posts the message the list sends on a double click. The index is looked up when
                 // the step runs, so for inner.jpg it refers to the listing of sub that the first
                 // activation opened.
                 return [&h, name] { Chooser(h)->PostSpriteMessage(SPM_LIST_ACTIVATE, IndexOf(*Chooser(h), name), 0, Chooser(h)->list); };
             };
             return std::vector<DialogHarness::Step>{activate(u"sub"), activate(u"inner.jpg")};
         },
         {"sub/inner.jpg"}},
        // A name without its extension finds the file with the default one.
        {kFileOpenOne, u"Photos|*.jpg||", [](DialogHarness& h) { return std::vector{Type(h, u"beach"), h.Key(VK_RETURN)}; },
         {"beach.jpg"}},
        // A missing file is refused with a message; Esc then cancels.
        {kFileOpenOne, u"",
         [](DialogHarness& h) {
             // Enter puts the message box on top, the next step answers it, and the step after
             // that checks that the chooser is back before Esc reaches it.
             return std::vector<DialogHarness::Step>{Type(h, u"nothing.jpg"), h.Key(VK_RETURN),
                                                     [&h] { ASSERT_NE(OpenBox(h), nullptr); OpenBox(h)->result = kMessageOK; },
                                                     [&h] { ASSERT_NE(Chooser(h), nullptr); }, h.Key(VK_ESCAPE)};
         },
         {}},
        // Typing a letter in the list selects the next name starting with it.
        {kFileOpenOne, u"",
         [](DialogHarness& h) {
             // The character goes through the window's queue like a real key press. Among the
             // listed names old.jpg is the one that starts with "o", so Enter answers with it.
             return std::vector<DialogHarness::Step>{[&h] { h.window.queue.Post(WM_CHAR, 'o', 1); }, h.Key(VK_RETURN)};
         },
         {"old.jpg"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.expected.empty() ? "cancel" : c.expected.back());
        DialogHarness h;
        FileRequest request;
        request.mode = c.mode;
        // A folder here, not a file in it, so the chooser starts inside it.
        request.initialPath = f.Path();
        request.filter = c.filter;
        h.Script(c.steps(h));
        const FileAnswer a = ChooseFiles(request);
        std::vector<std::u16string> expected;
        for (const std::string& e : c.expected) expected.push_back(U(f.dir.File(e)));
        EXPECT_EQ(a.result, expected.empty() ? kFileCancelled : kFileChosen);
        EXPECT_EQ(a.paths, expected);
    }
}

TEST(FileChooserDialog, PatternsFiltersSortingAndHiddenFiles)
{
    Folder f;
    ScopedHome scope(f.dir.Path());
    DialogHarness h;
    FileRequest request;
    request.initialPath = f.Path() + u"/*.jpg";  // a pattern in the name
    request.filter = u"Pictures|*.jpg;*.png|Text|*.txt||";
    using List = std::vector<std::u16string>;
    // One snapshot for each stage. The steps share one dialog, so the order matters: every stage
    // starts from the filter, sorting and hidden setting the earlier ones left.
    List byPattern, byFilter, nextFilter, byDate, withHidden, typedPattern;
    h.Script({
        [&] { byPattern = Listed(*Chooser(h)); },
        [&] { Chooser(h)->ChooseFilter(0); byFilter = Listed(*Chooser(h)); },
        [&] { Chooser(h)->OnCommand(CSFileDialog::kFilterButton); },  // the filter menu
        h.Key(VK_DOWN),
        h.Key(VK_DOWN),
        h.Key(VK_RETURN),
        [&] {  // the menu closes in its frames, then tells the dialog
            // The chooser is not the top modal until the menu has gone, so frames are drawn for
            // whatever is on top until then. The limit of 20 turns a menu that stays open into a
            // failed check in the next step instead of an endless loop.
            for (int i = 0; i < 20 && !Chooser(h); ++i) h.Frame(*h.window.Modals().Top());
        },
        [&] {
            ASSERT_NE(Chooser(h), nullptr);
            nextFilter = Listed(*Chooser(h));
        },
        [&] { Chooser(h)->ChooseFilter(0); Chooser(h)->OnCommand(CSFileDialog::kSortDateButton); byDate = Listed(*Chooser(h)); },
        [&] { Chooser(h)->OnCommand(CSFileDialog::kSortNameButton); Chooser(h)->SetShowHidden(true); withHidden = Listed(*Chooser(h)); },
        Type(h, u"*.PNG"),
        h.Key(VK_RETURN),
        [&] { typedPattern = Listed(*Chooser(h)); },
        h.Key(VK_ESCAPE),
    });
    EXPECT_EQ(ChooseFiles(request).result, kFileCancelled);
    // The pattern in the initial path goes before the first filter, which would have listed
    // Alps.PNG as well.
    EXPECT_EQ(byPattern, (List{u"sub", u"beach.jpg", u"old.jpg"}));
    // Choosing a filter drops that pattern, and "*.png" takes Alps.PNG because case is ignored.
    EXPECT_EQ(byFilter, (List{u"sub", u"Alps.PNG", u"beach.jpg", u"old.jpg"}));
    EXPECT_EQ(nextFilter, (List{u"sub", u"notes.txt"}));
    EXPECT_EQ(byDate, (List{u"sub", u"Alps.PNG", u"old.jpg", u"beach.jpg"}));  // newest first, folders first
    EXPECT_EQ(withHidden, (List{u".cache", u"sub", u".secret.jpg", u"Alps.PNG", u"beach.jpg", u"old.jpg"}));
    // The typed pattern narrows the files and keeps the dialog open. Hidden entries are still
    // switched on from the stage before, so .cache stays while .secret.jpg goes.
    EXPECT_EQ(typedPattern, (List{u".cache", u"sub", u"Alps.PNG"}));
}

TEST(FileChooserDialog, AFilterMenuStillOpenGoesWithTheDialog)
{
    Folder f;
    ScopedHome scope(f.dir.Path());
    DialogHarness h;
    FileRequest request;
    request.initialPath = f.Path();
    request.filter = u"Pictures|*.jpg|Text|*.txt||";
    bool menuOpen = false;
    // The first step leaves the menu open on top of the chooser, and the second ends the message
    // loop in that state, so both have to be taken down together.
    h.Script({[&] {
                  Chooser(h)->OnCommand(CSFileDialog::kFilterButton);
                  menuOpen = dynamic_cast<CSMenu*>(h.window.Modals().Top()) != nullptr;
              },
              [&] { h.window.PostQuit(); }});
    EXPECT_EQ(ChooseFiles(request).result, kFileCancelled);
    EXPECT_TRUE(menuOpen);
    EXPECT_EQ(h.window.Modals().Count(), 0u);
    // The window keeps its layers apart from the modal stack, so an empty stack alone would not
    // show that the menu left this list too.
    for (CSprite* layer : h.window.layers) EXPECT_TRUE(IsSpriteAlive(layer));  // no freed menu left behind
}

TEST(FileChooserDialog, FolderModeShowsAndAnswersTheChosenFolder)
{
    Folder f;
    ScopedHome scope(f.dir.Path());
    fsys::MakeDirectories(f.dir.File("sub/deeper"));
    struct Case {
        // A path below the test folder, or empty for a request without a start path. A folder that
        // does not exist falls back to the nearest one that does: "sub/deeper/gone" answers
        // "sub/deeper".
        std::u16string initial;
        std::vector<DialogHarness::Step> (*steps)(DialogHarness&);
        std::string expected;
    } cases[] = {
        {u"sub", [](DialogHarness& h) { return std::vector{h.Key(VK_RETURN)}; }, "sub"},
        {u"sub", [](DialogHarness& h) { return std::vector{h.Key(VK_BACK), h.Key(VK_RETURN)}; }, ""},
        {u"sub/deeper/gone", [](DialogHarness& h) { return std::vector{h.Key(VK_RETURN)}; }, "sub/deeper"},
        {u"", [](DialogHarness& h) { return std::vector{Type(h, u"sub/deeper"), h.Key(VK_RETURN)}; }, "sub/deeper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.initial));
        DialogHarness h;
        FileRequest request;
        request.mode = kFileChooseFolder;
        // With no start path the typed "sub/deeper" is read against the home folder, which
        // ScopedHome has set to the test folder.
        request.initialPath = c.initial.empty() ? std::u16string() : f.Path() + u"/" + c.initial;
        std::u16string shown;
        std::vector<std::u16string> listed;
        std::vector<DialogHarness::Step> steps = {[&] {
            shown = Chooser(h)->PathText();
            listed = Listed(*Chooser(h));
        }};
        // The snapshot step goes first, so it sees the dialog before the case's own keys change
        // it.
        for (auto& s : c.steps(h)) steps.push_back(s);
        h.Script(steps);
        const FileAnswer a = ChooseFiles(request);
        const std::u16string expected = c.expected.empty() ? f.Path() : U(f.dir.File(c.expected));
        EXPECT_EQ(a.result, kFileChosen);
        EXPECT_EQ(a.paths, (std::vector<std::u16string>{expected}));
        if (c.initial == u"sub") {
            EXPECT_EQ(shown, f.Path(ToUtf8(c.initial)));                  // the preselected folder
            // The list holds sub and not deeper, so the parent folder is on show with the start
            // folder preselected in it.
            EXPECT_EQ(listed, (std::vector<std::u16string>{u"sub"}));  // folders only
        }
    }
}

TEST(FileChooserDialog, TheLastFolderOfAKindIsRemembered)
{
    Folder f;
    // The store file lies in the new temporary folder, so no folder remembered by an earlier run
    // can decide where the dialog starts.
    ScopedHome scope(f.dir.Path());
    FileRequest request;
    request.mode = kFileSave;
    request.initialPath = f.Path() + u"/photo.jpg";
    request.rememberKey = u"SaveJPG";
    {
        // Its own block, so that this window is gone before the next harness is made.
        DialogHarness h;
        h.Script({Type(h, u"sub/first.jpg"), h.Key(VK_RETURN)});
        EXPECT_EQ(ChooseFiles(request).paths, (std::vector<std::u16string>{U(f.dir.File("sub/first.jpg"))}));
    }
    char16_t stored[512] = {};
    // What is stored under the request's key is the folder of the answer, sub, without the file
    // name.
    EXPECT_EQ(ReadRegistryString(kLastPathSection, u"SaveJPG", u"", stored, 512, 1), 1);
    EXPECT_EQ(std::u16string(stored), U(f.dir.File("sub")));
    // The next request of the kind starts there with its own name; another kind does not.
    for (const char16_t* key : {u"SaveJPG", u"SavePNG"}) {
        DialogHarness h;
        request.rememberKey = key;
        std::u16string folder, name;
        h.Script({[&] { folder = Chooser(h)->folder; name = Chooser(h)->PathText(); }, h.Key(VK_ESCAPE)});
        EXPECT_EQ(ChooseFiles(request).result, kFileCancelled);
        // For the known key the remembered folder goes before the one in initialPath. SavePNG has
        // nothing stored and starts in the folder of initialPath.
        EXPECT_EQ(folder, std::u16string(key) == u"SaveJPG" ? U(f.dir.File("sub")) : f.Path());
        EXPECT_EQ(name, u"photo.jpg");
    }
}

TEST(FileChooserDialog, ABigFolderListsItsNamesAndAsksOnlyForVisibleThumbnails)
{
    ScopedTempDir dir;
    ScopedHome scope(dir.Path());
    constexpr int kFiles = 2000;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        // The number is padded to four digits, so that order by name equals order by number and
        // the first and last items are known: img0000.jpg and img1999.jpg.
        std::snprintf(name, sizeof name, "img%04d.jpg", i);
        Touch(dir.File(name));
    }
    DialogHarness h;
    FileRequest request;
    request.initialPath = U(dir.Path());
    size_t listed = 0, requested = 0;
    std::u16string first, last;
    h.Script({[&] {
                  CSFileDialog* d = Chooser(h);
                  ASSERT_NE(d, nullptr);
                  listed = d->list->ItemCount();
                  first = d->list->ItemAt(0)->text;
                  last = d->list->ItemAt(static_cast<int>(listed) - 1)->text;
                  // The count below is taken right after this frame, before End scrolls the list
                  // and brings other items into view.
                  h.Frame(*d);  // one frame draws the visible items only
                  // Adds up the flags of all items, so the sum is the number of thumbnails asked
                  // for so far.
                  for (size_t i = 0; i < listed; ++i) requested += d->list->PhotoItemAt(static_cast<int>(i))->requested;
              },
              h.Key(VK_END), [&] { h.Frame(*Chooser(h)); }, h.Key(VK_RETURN)});
    const FileAnswer a = ChooseFiles(request);
    EXPECT_EQ(listed, static_cast<size_t>(kFiles));
    EXPECT_EQ(first, u"img0000.jpg");
    EXPECT_EQ(last, u"img1999.jpg");
    // Thumbnails are asked of the loader threads for what the list shows.
    EXPECT_GT(requested, 0u);
    // A generous limit for one screen of items. A list that asked for everything would reach 2000.
    EXPECT_LT(requested, 100u);
    // No name was typed: End moved the selection to the last item and Enter answered with it.
    EXPECT_EQ(a.paths, (std::vector<std::u16string>{U(dir.File("img1999.jpg"))}));
}

// ---------------------------------------------------------------- scripted answers

TEST(FileChooserScript, AnswersInOrderThenCancelsAndKeepsTheRequests)
{
    {
        // While this object lives, ChooseFiles takes its answers from here in order and needs no
        // window.
        ScriptedFileChooser script({ScriptedFileChooser::Paths({u"/a.jpg", u"/b.jpg"}), ScriptedFileChooser::Cancel()});
        FileRequest r;
        r.mode = kFileOpenSeveral;
        r.filter = u"AllSupportFile";
        EXPECT_EQ(ChooseFiles(r).paths, (std::vector<std::u16string>{u"/a.jpg", u"/b.jpg"}));
        r.mode = kFileSave;
        EXPECT_FALSE(ChooseFiles(r).Chosen());
        EXPECT_FALSE(ChooseFiles(r).Chosen());  // the script ran out
        // The call made after the answers ran out is recorded as well.
        ASSERT_EQ(script.requests.size(), 3u);
        // The same request object was changed between the calls, so this holds because the script
        // keeps a copy of each request and not a reference to it.
        EXPECT_EQ(script.requests[0].mode, kFileOpenSeveral);
        EXPECT_EQ(script.requests[1].mode, kFileSave);
    }
    // Without a script and without a window the chooser cannot be shown.
    CRenderWindow* saved = g_renderWindow.exchange(nullptr);
    // An EXPECT and not an ASSERT, so that the window pointer is put back below even when this
    // check fails.
    EXPECT_EQ(ChooseFiles(FileRequest{}).result, kFileNotShown);
    g_renderWindow = saved;
}

}  // namespace filedialogtest
