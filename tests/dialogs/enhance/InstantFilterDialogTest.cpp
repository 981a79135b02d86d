// The instant filter dialog on Schemes folders made by each test: what the
// list shows and how its folders lead up and down, OK and Cancel, the
// nested-scheme step OK writes (its path block, replayable only at full
// strength, replayed by the runner to the same pixels), and schemes that
// name themselves, each other or a file outside the folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "algorithms/steps/SchemeNesting.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/schemes/BatchScheme.h"
#include "algorithms/schemes/CAutomationScheme.h"
#include "algorithms/schemes/SchemeFolders.h"
#include "dialogs/FilterDialogSteps.h"
#include "dialogs/enhance/CInstantFilterDlg.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/CSMessageDlg.h"

namespace instantfilterdialogtest {

namespace {

// Builds one scheme record, low bytes first: u32 block size, u16 step id, u32 parameter length,
// then the parameters. The block size counts the id and the length field but not itself, hence the
// + 6: twelve parameter bytes give a block size of 18 and 22 bytes in all. A scheme file in these
// tests is one such record with no header around it.
std::vector<uint8_t> Record(uint16_t id, const std::vector<uint8_t>& params)
{
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(static_cast<uint32_t>(params.size() + 6));
    out.push_back(static_cast<uint8_t>(id));
    out.push_back(static_cast<uint8_t>(id >> 8));
    put32(static_cast<uint32_t>(params.size()));
    out.insert(out.end(), params.begin(), params.end());
    return out;
}

// Brightness and contrast: u16 12, u16 0, i32 brightness, i32 contrast.
std::vector<uint8_t> Brighter(int32_t brightness)
{
    // The zeroed buffer supplies the second u16 and the high byte of the first, so only the 12 and
    // the two integers are written. Contrast is the same 10 in every file; only brightness differs
    // between them.
    std::vector<uint8_t> b(12, 0);
    b[0] = 12;
    std::memcpy(&b[4], &brightness, 4);
    const int32_t contrast = 10;
    std::memcpy(&b[8], &contrast, 4);
    return Record(STEP_BRIGHTNESS_CONTRAST, b);
}

// A scheme of one step that runs another scheme. The path goes in as UTF-16 through the same
// writer the dialog's own step is compared with, so tests can make a scheme point at itself, at
// another or outside the folders.
std::vector<uint8_t> Nested(const std::string& path) { return Record(STEP_SCHEME, WriteSchemePath(FromUtf8(path))); }

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Binary mode keeps the bytes as they are, and the stream's destructor closes the file, so it
    // is complete on disk when the call returns.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Resolves links in the temporary folder's path, so that paths built from it can be compared as
// text with resolved ones. A path that cannot be resolved comes back unchanged.
std::string Real(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// The user's and the shipped Schemes folders of one test.
struct SchemeTree {
    // Makes both folders and points SchemeFolders at them. That setting is shared by the whole
    // process, so a test builds its SchemeTree before the dialog that reads it. The argument order
    // is shipped first, then user.
    SchemeTree()
    {
        user = Real(dir.Path()) + "/user";
        shipped = Real(dir.Path()) + "/shipped";
        ::mkdir(user.c_str(), 0700);
        ::mkdir(shipped.c_str(), 0700);
        SchemeFolders::SetFoldersForTesting(shipped, user);
    }
    // Takes the test folders out of the shared setting. The destructor body runs before the
    // members are destroyed, so SchemeFolders stops naming the paths before `dir` goes.
    ~SchemeTree() { SchemeFolders::SetFoldersForTesting(std::string(), std::string()); }
    testsupport::ScopedTempDir dir;
    std::string user, shipped;
};

// The names in entry order, so a comparison checks the sorting as well as the contents.
std::vector<std::u16string> Names(const CInstantFilterDlg& d)
{
    std::vector<std::u16string> out;
    for (const auto& e : d.entries) out.push_back(e->name);
    return out;
}

// Returns the first match or -1. With two entries of one name the earlier one wins: in the first
// test "b" stands at 4 and 5, and 4 is returned, which is how that test finds the user's copy.
int IndexOf(const CInstantFilterDlg& d, const std::u16string& name)
{
    for (size_t i = 0; i < d.entries.size(); ++i)
        if (d.entries[i]->name == name) return static_cast<int>(i);
    return -1;
}

// Selects the list item of entry `name` as a click does (the list tells
// the dialog).
void Select(CInstantFilterDlg& d, const std::u16string& name)
{
    const int entry = IndexOf(d, name);
    // A fatal assertion in a helper returns from the helper only; the script step that called it
    // goes on.
    ASSERT_GE(entry, 0) << ToUtf8(name);
    // An item carries its entry's index in `value`, so the item is looked up by that value and not
    // by its position in the list.
    for (size_t i = 0; i < d.list.items.size(); ++i)
        if (d.list.items[i]->value == entry) d.list.SelectItem(static_cast<int>(i), kSelectOnly);
}

// A layer of distinct pixels, so a replay to "the same pixels" means
// something.
void PaintGradient(AlgorithmDialogHarness& h)
{
    // The values stay within 16 bits on the harness's 20 x 10 layer: red ends at 2000 + 3000 x 19
    // = 59000, green at 4000 + 5000 x 9 = 49000, and blue falls to 60000 - 2500 x 19 = 12500. A
    // larger layer would wrap them.
    PixelBuffer16* image = h.doc.GetActiveLayerImage();
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            uint16_t* p = image->Row(y) + 4 * x;
            p[0] = static_cast<uint16_t>(2000 + 3000 * x);
            p[1] = static_cast<uint16_t>(4000 + 5000 * y);
            p[2] = static_cast<uint16_t>(60000 - 2500 * x);
            p[3] = 65535;
        }
}

std::vector<uint16_t> Pixels(const PixelBuffer16& image)
{
    // `count` is in pixels and each has four channels, hence the factor. The result is a copy, so
    // it still holds the old values after the dialog changes the layer.
    return std::vector<uint16_t>(image.pixels, image.pixels + image.count * 4);
}

}  // namespace

// Fills both folders with things to list and things to leave out, then walks the list from inside
// the running dialog. The top list, `top`, is compared again after each way back, so a step that
// left the list altered would show.
TEST(InstantFilterDialog, ListsFoldersBeforeSchemesAndLeadsUpAndDown)
{
    RunningAlgorithmThread thread;
    SchemeTree tree;
    const std::string u = tree.user, s = tree.shipped;
    // Parents come before children, because mkdir makes one level at a time.
    for (const char* folder : {"/.hidden", "/Sub", "/Sub/Inner", "/Sub/Inner/Deep", "/alpha"})
        ::mkdir((u + folder).c_str(), 0700);
    // "Sub" exists in both trees and must appear as one folder holding the contents of both.
    for (const char* folder : {"/Sub", "/Sub/Shipped inner", "/Zeta"}) ::mkdir((s + folder).c_str(), 0700);
    WriteFile(u + "/b.bvscm", Brighter(10));
    // The extension is matched without regard to case, so this one is listed. The names beginning
    // with a dot and the .txt file are not.
    WriteFile(u + "/Capital.BVSCM", Brighter(20));
    WriteFile(u + "/.dot.bvscm", Brighter(20));
    WriteFile(u + "/notes.txt", {1, 2, 3});
    WriteFile(u + "/.hidden/h.bvscm", Brighter(20));
    WriteFile(s + "/a.bvscm", Brighter(5));
    WriteFile(s + "/b.bvscm", Brighter(6));  // the user's "b" comes first
    WriteFile(u + "/Sub/d.bvscm", Brighter(30));
    WriteFile(s + "/Sub/e.bvscm", Brighter(30));
    WriteFile(u + "/Sub/Inner/f.bvscm", Brighter(30));
    ::mkfifo((u + "/pipe.bvscm").c_str(), 0600);
    // The target is never created, so the link has nothing to resolve to and must stay out of the
    // list.
    ASSERT_EQ(::symlink((u + "/gone.bvscm").c_str(), (u + "/dangling.bvscm").c_str()), 0);
    // Links leading out of the folders are not listed.
    const std::string outside = Real(tree.dir.Path()) + "/outside";
    ::mkdir(outside.c_str(), 0700);
    WriteFile(outside + "/o.bvscm", Brighter(40));
    // One link to a folder and one to a file, since each kind has to be kept out. "Out" is tried
    // again below by asking for it directly.
    ASSERT_EQ(::symlink(outside.c_str(), (u + "/Out").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/o.bvscm").c_str(), (u + "/escape.bvscm").c_str()), 0);
    // A link that stays inside is followed.
    ASSERT_EQ(::symlink((s + "/a.bvscm").c_str(), (u + "/linked.bvscm").c_str()), 0);
    // A scheme the user may not read (root reads everything).
    const bool canLockOut = ::geteuid() != 0;
    // With mode 0 an ordinary user cannot open the file and it is not listed; for root the mode
    // has no effect and the entry appears.
    WriteFile(u + "/locked.bvscm", Brighter(20));
    ::chmod((u + "/locked.bvscm").c_str(), 0);

    AlgorithmDialogHarness h;
    CInstantFilterDlg d;
    ASSERT_EQ(d.Create(CInstantFilterDlg::kTemplateId), 1);
    using V = std::vector<std::u16string>;
    // Folders come first, then schemes, each group sorted without regard to case: "Capital"
    // follows "b", where a plain byte order would put it before "a". "b" appears twice because
    // equal names from the two trees are both kept.
    V top = {u"alpha", u"Sub", u"Zeta", u"a", u"b", u"b", u"Capital", u"linked"};
    // "locked" sorts after "linked", so adding it at the end keeps the expected order.
    if (!canLockOut) top.push_back(u"locked");
    // The script is only stored here; its steps run inside DoModal. Escape and the wait for a
    // result come last, so the dialog closes even when an assertion has ended the first step
    // early.
    h.Script({[&] {
                  EXPECT_EQ(Names(d), top);
                  // The user's "b" first, and every scheme with its file.
                  const int b = IndexOf(d, u"b");
                  ASSERT_GE(b, 0);
                  // The names are equal, so only the path tells which of the two files came first.
                  EXPECT_EQ(d.entries[static_cast<size_t>(b)]->scheme.path, FromUtf8(u + "/b.bvscm"));
                  EXPECT_EQ(d.list.ItemCount(), d.entries.size());
                  EXPECT_EQ(d.chosenPath, u"");
                  // Opening a folder: ".." first, both folders' contents.
                  d.ChooseEntry(IndexOf(d, u"Sub"), true);
                  // "Inner" and "d" come from the user's tree, "Shipped inner" and "e" from the
                  // shipped one; each group is sorted across both.
                  EXPECT_EQ(Names(d), (V{u"..", u"Inner", u"Shipped inner", u"d", u"e"}));
                  EXPECT_EQ(d.currentFolder, "Sub");
                  d.ChooseEntry(IndexOf(d, u"Inner"), true);
                  // "Inner" exists in the user's tree only, and opening it works although the
                  // shipped tree has no such folder.
                  EXPECT_EQ(Names(d), (V{u"..", u"Deep", u"f"}));
                  EXPECT_EQ(d.currentFolder, "Sub/Inner");
                  // ".." leads to the parent, and from a direct sub-folder to the top.
                  d.ChooseEntry(IndexOf(d, u".."), true);
                  EXPECT_EQ(d.currentFolder, "Sub");
                  d.ChooseEntry(IndexOf(d, u".."), true);
                  EXPECT_EQ(d.currentFolder, "");
                  EXPECT_EQ(Names(d), top);
                  // A single click on a folder does nothing.
                  d.ChooseEntry(IndexOf(d, u"Sub"), false);
                  // The second argument tells a double click from a single one; with false the
                  // folder stays closed.
                  EXPECT_EQ(d.currentFolder, "");
                  // A folder that is not (or no longer) there keeps the list.
                  EXPECT_FALSE(d.FillList("Out"));
                  // The path would lead to a folder that exists, yet it is refused because of the
                  // ".." in it. Going up works through the ".." entry instead.
                  EXPECT_FALSE(d.FillList("Sub/../Sub"));
                  EXPECT_FALSE(d.FillList("Missing"));
                  EXPECT_EQ(Names(d), top);
                  // Without Schemes folders the list is empty, with no "..".
                  SchemeFolders::SetFoldersForTesting(s + "/missing", u + "/missing");
                  // The top level succeeds even when neither folder exists, unlike a missing
                  // sub-folder, which returns false and keeps the old list. Here the old entries
                  // are cleared.
                  EXPECT_TRUE(d.FillList(std::string()));
                  EXPECT_TRUE(d.entries.empty());
                  EXPECT_EQ(d.list.ItemCount(), 0u);
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
}

// One scheme that can be drawn stands among five that must be refused. The pictures are made on
// timer ticks, so the script first looks at the list before any tick, then drives the ticks and
// finally checks each entry's outcome.
TEST(InstantFilterDialog, PicturesComeOneATickAndRefusedSchemesKeepTheDefault)
{
    RunningAlgorithmThread thread;
    SchemeTree tree;
    const std::string u = tree.user;
    WriteFile(u + "/good.bvscm", Brighter(30));
    // The shortest loop: the scheme's only step runs the scheme itself. "ping" and "pong" make a
    // loop of two, which a check of a file against its own name alone would not notice.
    WriteFile(u + "/self.bvscm", Nested(u + "/self.bvscm"));
    WriteFile(u + "/ping.bvscm", Nested(u + "/pong.bvscm"));
    WriteFile(u + "/pong.bvscm", Nested(u + "/ping.bvscm"));
    const std::string outside = Real(tree.dir.Path()) + "/elsewhere.bvscm";
    // The scheme itself is valid and lies beside the two folders, so its location is the only
    // thing that can have it refused.
    WriteFile(outside, Brighter(30));
    WriteFile(u + "/outside.bvscm", Nested(outside));
    // The text "ab" in UTF-16 without the closing zero unit that a path block ends with.
    WriteFile(u + "/unterminated.bvscm", Record(STEP_SCHEME, {u'a', 0, u'b', 0}));

    AlgorithmDialogHarness h;
    CInstantFilterDlg d;
    ASSERT_EQ(d.Create(CInstantFilterDlg::kTemplateId), 1);
    std::vector<int> pendingSeen;
    h.Script({[&] {
                  // Shown at once with the default pictures, the timer on.
                  EXPECT_EQ(d.PendingPictures(), 6);
                  EXPECT_GT(d.framePeriod.load(), 0);
                  for (CListItem* item : d.list.items) EXPECT_EQ(item->icon.pixels, nullptr);
                  EXPECT_EQ(d.previewSource.width, 200);  // the 20 x 10 layer at 200 px
                  EXPECT_EQ(d.previewSource.height, 100);
              },
              WaitFor(h,
                      [&] {
                          // The count is noted before the tick is posted, so neighbouring values
                          // show what happened between two polls.
                          pendingSeen.push_back(d.PendingPictures());
                          // Posting the timer message moves the pictures on without waiting for
                          // the real period. The wait ends only when nothing is pending and the
                          // timer has been switched off as well.
                          d.PostSpriteMessage(SPM_DIALOG_TIMER, 2, 0, nullptr);
                          return d.PendingPictures() == 0 && d.framePeriod.load() == 0;
                      }),
              [&] {
                  // One picture a tick.
                  for (size_t i = 1; i < pendingSeen.size(); ++i) EXPECT_LE(pendingSeen[i - 1] - pendingSeen[i], 1);
                  for (size_t i = 0; i < d.entries.size(); ++i) {
                      const auto& e = *d.entries[i];
                      CListItem* item = nullptr;
                      for (CListItem* it : d.list.items)
                          if (it->value == static_cast<int32_t>(i)) item = it;
                      ASSERT_NE(item, nullptr);
                      // `picture` ends as 1 for a scheme that was drawn and -1 for a refused one.
                      // A refused scheme no longer counts as pending, so it does not keep the
                      // timer running.
                      if (e.name == u"good") {
                          EXPECT_EQ(e.picture, 1);
                          ASSERT_NE(item->icon.pixels, nullptr);
                          EXPECT_EQ(item->icon.width, 200);
                      } else {
                          EXPECT_EQ(e.picture, -1) << ToUtf8(e.name);
                          EXPECT_EQ(item->icon.pixels, nullptr) << ToUtf8(e.name);
                          // The address is compared: refused items share the dialog's one scheme
                          // picture and have none of their own.
                          EXPECT_EQ(item->placeholder, &d.schemePicture);
                      }
                  }
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
}

TEST(InstantFilterDialog, OKWithoutASchemeStaysAndCancelRestores)
{
    RunningAlgorithmThread thread;
    SchemeTree tree;
    WriteFile(tree.user + "/bright.bvscm", Brighter(40));
    AlgorithmDialogHarness h;
    // With no selection the filter's effect is not confined to a part of the layer.
    h.doc.selection.Free();
    PaintGradient(h);
    const std::vector<uint16_t> opening = Pixels(*h.doc.GetActiveLayerImage());
    const size_t stepsBefore = h.history.steps.size();
    CInstantFilterDlg d;
    ASSERT_EQ(d.Create(CInstantFilterDlg::kTemplateId), 1);
    // Starts at a value the dialog does not give here, so the check for 0 also fails if the step
    // never ran.
    int resultAfterOK = -1;
    bool previewed = false;
    h.Script({[&] { d.OnOK(); },
              [&] {
                  // Read in the step after OnOK, when the call has returned. A result of 0 means
                  // that the dialog is still open.
                  resultAfterOK = d.result.load();
                  Select(d, u"bright");
              },
              NothingPendingAndOnTheLayer(h, d),
              [&] { previewed = Pixels(*h.doc.GetActiveLayerImage()) != opening; }, h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_NE(d.DoModal(), 1);
    EXPECT_EQ(resultAfterOK, 0) << "OK without a scheme keeps the dialog open";
    EXPECT_TRUE(previewed) << "the chosen scheme showed on the layer before Cancel";
    EXPECT_EQ(Pixels(*h.doc.GetActiveLayerImage()), opening);
    EXPECT_EQ(h.history.steps.size(), stepsBefore);
}

// A scheme step stores the path and nothing about strength. At 100 the path is enough to repeat
// the result; at 40 a replay would apply the scheme in full and give other pixels, so OK must
// write a step without parameters.
TEST(InstantFilterDialog, FullStrengthIsReplayedToTheSamePixelsAndLessIsAPlainStep)
{
    struct Case {
        int strength;
        bool replayable;
    };
    for (const Case c : {Case{100, true}, Case{40, false}}) {
        SCOPED_TRACE(c.strength);
        RunningAlgorithmThread thread;
        SchemeTree tree;
        // The scheme's full path exactly 100 characters long.
        const size_t fixed = tree.user.size() + 1 + std::strlen(".bvscm");
        // Needed before the subtraction below: both sides are unsigned, so a folder path that is
        // too long would wrap round to a huge name length.
        ASSERT_LT(fixed, 100u) << "the test's folder path is too long";
        const std::string name(100 - fixed, 'n');
        const std::string path = tree.user + "/" + name;
        WriteFile(path + ".bvscm", Brighter(25));
        ASSERT_EQ((path + ".bvscm").size(), 100u);
        AlgorithmDialogHarness h;
        h.doc.selection.Free();
        PaintGradient(h);
        PixelBuffer16 opening;
        // A full copy of the layer before the dialog opens; the replay further down starts from
        // it, because by then the layer itself holds the result.
        ASSERT_EQ(opening.CopyFrom(h.doc.GetActiveLayerImage()), 1);
        CInstantFilterDlg d;
        ASSERT_EQ(d.Create(CInstantFilterDlg::kTemplateId), 1);
        h.Script({[&] {
                      auto* slider = dynamic_cast<CSSlider*>(d.GetDlgItem(CInstantFilterDlg::kStrengthSlider));
                      ASSERT_NE(slider, nullptr);
                      EXPECT_EQ(slider->value, 100);
                      // The strength is set before the scheme is selected, so the run that the
                      // selection starts already uses it.
                      slider->SetValue(c.strength, 0);
                      Select(d, FromUtf8(name));
                  },
                  NothingPendingAndOnTheLayer(h, d), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
        ASSERT_EQ(d.DoModal(), 1);
        const HistoryStep& step = h.history.steps.back();
        // Named by the scheme itself (cut to the history's 31 characters).
        EXPECT_EQ(std::u16string(step.name).substr(0, 29), FromUtf8(name.substr(0, 29)));
        EXPECT_TRUE(step.nameKey.empty());
        EXPECT_EQ(step.hasParameters, c.replayable ? 1 : 0);
        const PixelBuffer16& layer = *h.doc.GetActiveLayerImage();
        // Without a visible change the replay check below would pass for a scheme that did
        // nothing.
        EXPECT_NE(Pixels(layer), Pixels(opening));
        if (!c.replayable) {
            EXPECT_EQ(step.paramLength, 0u);
            continue;
        }
        EXPECT_EQ(step.stepId, STEP_SCHEME);
        // 100 characters at two bytes each make 200, and the closing zero unit adds two.
        ASSERT_EQ(step.paramLength, 202u);
        std::u16string read;
        ASSERT_TRUE(ParseSchemePath(std::span<const uint8_t>(step.Parameters(), step.paramLength), &read));
        EXPECT_EQ(read, FromUtf8(path + ".bvscm"));
        // The runner replays the step as a batch does: the same pixels.
        BatchScheme replay;
        // The parameters are copied, so the replayed step owns its bytes and does not refer to the
        // history.
        replay.steps.push_back(SchemeStep{STEP_SCHEME, std::vector<uint8_t>(step.Parameters(),
                                                                            step.Parameters() + step.paramLength)});
        CAutomationScheme runner;
        PixelBuffer16 replayed;
        // The runner reads `opening` and writes `replayed`; the images must be set before Run. The
        // layer is not touched, so it can serve as the expected result.
        runner.SetImages(&opening, &replayed, &replay);
        ASSERT_EQ(runner.Run(), 1);
        EXPECT_EQ(Pixels(replayed), Pixels(layer));
    }
}

// Two schemes whose preview must fail: one that runs itself and one whose result no longer has the
// layer's size. Each has to raise a message box, leave the layer as it was and leave the dialog
// usable for the next choice.
TEST(InstantFilterDialog, RefusedOrResizingSchemesFailTheirPreviewAndLeaveTheLayer)
{
    RunningAlgorithmThread thread;
    SchemeTree tree;
    const std::string u = tree.user;
    WriteFile(u + "/self.bvscm", Nested(u + "/self.bvscm"));
    WriteFile(u + "/turn.bvscm", Record(STEP_ROTATE_RIGHT, {}));  // 20 x 10 becomes 10 x 20
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    PaintGradient(h);
    const std::vector<uint16_t> opening = Pixels(*h.doc.GetActiveLayerImage());
    CInstantFilterDlg d;
    ASSERT_EQ(d.Create(CInstantFilterDlg::kTemplateId), 1);
    // True while a message box is the topmost modal window, so the script can tell the box from
    // the filter dialog beneath it.
    auto shown = [&h] { return dynamic_cast<CSMessageDlg*>(h.window.Modals().Top()) != nullptr; };
    int boxes = 0;
    std::vector<DialogHarness::Step> steps;
    for (const char16_t* name : {u"self", u"turn"}) {
        // `name` is captured by value because the steps run after this loop has ended. What the
        // other steps hold by reference lives until DoModal returns.
        steps.push_back([&d, name] { Select(d, name); });
        steps.push_back(WaitFor(h, shown));
        steps.push_back([&] { ++boxes; });
        // The box is on top at this point, so Return closes the box and not the filter dialog.
        steps.push_back(h.Key(VK_RETURN));
        // Waits for the thread as well as the box, so that no run is still working when the layer
        // is compared.
        steps.push_back(WaitFor(h, [&] { return !shown() && !GetAlgorithmThread().IsBusy(); }));
        steps.push_back([&] {
            EXPECT_TRUE(d.lastRunFailed);
            EXPECT_FALSE(d.layerChanged);
            EXPECT_EQ(Pixels(*h.doc.GetActiveLayerImage()), opening);
        });
    }
    steps.push_back(h.Key(VK_ESCAPE));
    steps.push_back(WaitFor(h, [&] { return d.result != 0; }));
    h.Script(steps);
    d.DoModal();
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(Pixels(*h.doc.GetActiveLayerImage()), opening);
}

// 192 is twice the usual 96 dots per inch, which makes the list's density 2. Pictures must then
// hold twice the pixels, whether they are a scheme's own or a folder's placeholder.
TEST(InstantFilterDialog, AtDisplayScaleTwoTheListDrawsItsPicturesAtDevicePixels)
{
    RunningAlgorithmThread thread;
    SchemeTree tree;
    ::mkdir((tree.user + "/Folder").c_str(), 0700);
    WriteFile(tree.user + "/bright.bvscm", Brighter(30));
    AlgorithmDialogHarness h(192);
    CInstantFilterDlg d;
    ASSERT_EQ(d.Create(CInstantFilterDlg::kTemplateId), 1);
    h.Script({WaitFor(h,
                      [&] {
                          d.PostSpriteMessage(SPM_DIALOG_TIMER, 2, 0, nullptr);
                          return d.PendingPictures() == 0;
                      }),
              [&] {
                  ASSERT_EQ(d.list.density, 2);
                  // The folder and the scheme, so the loop below meets both kinds of picture.
                  ASSERT_EQ(d.list.items.size(), 2u);
                  const int size = CListSprite::PictureSizeOfMode(kListViewThumbnails);
                  for (CListItem* item : d.list.items) {
                      SCOPED_TRACE(ToUtf8(item->text));
                      if (!item->icon.pixels) {
                          // The folder: its own dense picture, not the 1x one enlarged.
                          ASSERT_NE(item->densePlaceholder, nullptr);
                          EXPECT_EQ(item->densePlaceholder->width, 2 * item->placeholder->width);
                      }
                      PixelBuffer8* shown = item->GetScaledImage(size, true, 2);
                      ASSERT_NE(shown, nullptr);
                      // Pictures keep their proportions, so the longer side is the one measured
                      // against the doubled cell size.
                      EXPECT_EQ(std::max(shown->width, shown->height), 2 * size);
                  }
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
}

}  // namespace instantfilterdialogtest
