// Dialog templates, dialogs built from them, their data exchange and their
// modal run, all headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "ui/DialogHarness.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/controls/CSRatioButton.h"
#include "ui/controls/CSStaticText.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteRegistry.h"

namespace dialogspritetest {

namespace {

constexpr int kFixture = 900;

// A small dialog with one control of each kind the toolkit builds itself.
DialogTemplate Fixture(std::vector<DialogTemplateItem> extra = {})
{
    DialogTemplate t;
    t.id = kFixture;
    t.cx = 200;
    t.cy = 100;
    t.pointSize = 8;
    t.face = u"Tahoma";
    t.caption = u"title";
    // The order of the items matters, because tests count on record indexes: "Name:" is record 1,
    // the text 1010 is record 2 and so gets the control id 1002, and the first extra item becomes
    // record 7.
    t.items = {
        Item(1, u"Button", u"OK", 140, 80, 50, 14),
        Item(-1, u"Static", u"Name:", 5, 5, 40, 10),
        Item(1010, u"Static", u"not a key", 50, 5, 140, 10),
        Item(1011, u"Button", u"#CShow next time", 5, 20, 120, 12),
        Item(1012, u"Button", u"#Rchoice", 5, 35, 120, 12),
        Item(1013, u"Button", u"#Xodd", 5, 50, 60, 14),
        Item(1014, u"Button", u"#C", 70, 50, 60, 14),
    };
    for (auto& item : extra) t.items.push_back(item);
    return t;
}

// The program's templates plus the fixture.
void InstallFixture(DialogTemplate fixture = Fixture())
{
    // The new list holds two templates only. The message box is copied out of the installed set
    // before that set is changed, and it has to stay available because UpdateData opens it when it
    // refuses a number. The caller therefore needs a set with that template already installed,
    // which a DialogHarness made earlier in the test provides.
    std::vector<DialogTemplate> list;
    ASSERT_NE(FindDialogTemplate(kMessageBoxTemplate), nullptr);
    list.push_back(*FindDialogTemplate(kMessageBoxTemplate));
    list.push_back(std::move(fixture));
    SetDialogTemplates(std::move(list));
}

// A dialog whose OnInitDialog can refuse, and that binds one value.
class TestDialog : public CDialogSprite {
public:
    // Runs from DoModal, not from Create, so tests that never run the dialog call BindValue
    // themselves. The binding must come before UpdateData(0), which writes the bound value into
    // the control.
    int OnInitDialog() override
    {
        // The text type is tested first because it takes the other overload; any other non-zero
        // type binds the number, and 0 binds nothing. Note that BindValue takes the upper limit
        // before the lower one.
        if (bindType == DataBinding::kText) BindValue(1010, &text);
        else if (bindType) BindValue(1010, &number, bindType, upper, lower);
        UpdateData(0);
        return accept;
    }
    // Returned by OnInitDialog: with 0, DoModal gives up and returns 0 without showing the dialog.
    int accept = 1;
    // A DataBinding type, or 0 for no binding. This and the value fields below must be set before
    // DoModal, which reads them through OnInitDialog.
    int bindType = 0;
    int number = 0;
    int upper = 0, lower = 0;
    std::u16string text;
};

// A null control gives an empty string, so a missing control shows up as a wrong text instead of a
// crash.
std::u16string TextOf(CDialogControl* c)
{
    std::u16string s;
    if (c) c->GetValueText(s, 4096);
    return s;
}

}  // namespace

TEST(DialogTemplates, CompiledFileHoldsTheMessageBox)
{
    const auto bytes = fsys::ReadFileBytes(std::string(BV_APP_DATA_DIR) + "/basic/dialogs.dat");
    ASSERT_TRUE(bytes);
    std::vector<DialogTemplate> list;
    ASSERT_EQ(ParseDialogTemplates(*bytes, list), 1);
    const DialogTemplate* box = nullptr;
    for (const auto& d : list)
        if (d.id == kMessageBoxTemplate) box = &d;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->cx, 292);
    EXPECT_EQ(box->cy, 94);
    EXPECT_EQ(box->caption, u"title");
    EXPECT_EQ(box->face, u"Tahoma");
    EXPECT_EQ(box->pointSize, 8);
    // This has to be an ASSERT: the indexes 3 and 4 used below would run past the end of a shorter
    // list.
    ASSERT_EQ(box->items.size(), 5u);
    const DialogTemplateItem& check = box->items[4];
    EXPECT_EQ(check.id, 1011);
    EXPECT_EQ(check.className, u"Button");
    EXPECT_EQ(check.text, u"#CShow next time");
    EXPECT_EQ(check.x, 62);
    EXPECT_EQ(check.cx, 173);
    EXPECT_EQ(box->items[3].className, u"Static");
    EXPECT_EQ(box->items[3].id, 1010);
}

TEST(DialogTemplates, DamagedFilesAreRefusedWhole)
{
    const auto bytes = fsys::ReadFileBytes(std::string(BV_APP_DATA_DIR) + "/basic/dialogs.dat");
    ASSERT_TRUE(bytes);
    const std::vector<uint8_t>& good = *bytes;
    std::vector<DialogTemplate> list;
    // Every cut of the file is refused, as is a byte too many.
    for (size_t n = 0; n < good.size(); ++n) {
        // n runs from 0 to one byte less than the file, so the empty file is tried as well. A
        // refusal must also leave the list empty, with no templates from the part that did parse.
        EXPECT_EQ(ParseDialogTemplates(std::span(good.data(), n), list), 0) << n;
        EXPECT_TRUE(list.empty());
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_EQ(ParseDialogTemplates(longer, list), 0);
    // Counts and lengths beyond the limits, with the bytes there to back them.
    struct Patch {
        size_t offset;
        uint16_t value;
    } patches[] = {
        {6, 0xFFFF},     // dialog count
        {4, 2},          // version
        {24, 0x0100},    // face length beyond 255 units
    };
    for (const Patch& p : patches) {
        std::vector<uint8_t> bad = good;
        // The low byte goes first, as the file stores it: 0x0100 at offset 24 puts 0 at 24 and 1
        // at 25, which reads back as a length of 256, one beyond the limit.
        bad[p.offset] = static_cast<uint8_t>(p.value);
        bad[p.offset + 1] = static_cast<uint8_t>(p.value >> 8);
        // Adds 131072 zero bytes, room for 65535 units of two bytes, the largest length a 16-bit
        // field can name.
        bad.resize(bad.size() + 0x20000, 0);
        EXPECT_EQ(ParseDialogTemplates(bad, list), 0) << p.offset;
    }
    // The same list that went through all the refusals still takes the good file, so a refusal
    // leaves nothing behind that spoils the next parse.
    EXPECT_EQ(ParseDialogTemplates(good, list), 1);
}

// Each bad source goes into a file of its own, and the parse function of make_dialogs prints one
// word for each. The test then wants no "accepted" and exactly as many "refused" as there are
// sources.
TEST(DialogTemplates, CompilerRefusesWhatTheLoaderWould)
{
    BV_REQUIRE_TOOLS("python3");
    testsupport::ScopedTempDir dir;
    // The limits are probed closely: the caption has 256 characters where 255 is the most, and the
    // width of 40000 would fit an unsigned 16-bit field but is beyond 32767, the largest signed
    // value.
    const std::string bad[] = {
        "1 DIALOG 0, 0, 10, 10\nBEGIN\n  COMBOBOX 5, 1, 1, 1, 1\nEND\n",          // unknown statement
        "1 DIALOG 0, 0, 10, 10\nBEGIN\n  LTEXT \"a\", 5, 1, 1, 1\nEND\n",          // missing size
        "1 DIALOG 0, 0, 10, 10\nBEGIN\n",                                          // no END
        "1 DIALOG 0, 0, 10, 10\nBEGIN\nEND\n1 DIALOG 0, 0, 10, 10\nBEGIN\nEND\n",  // twice
        "1 DIALOG 0, 0, 10, 10\nSTYLE WS_NONSENSE\nBEGIN\nEND\n",                   // unknown style
        "1 DIALOG 0, 0, 10, 10\nCAPTION \"" + std::string(256, 'x') + "\"\nBEGIN\nEND\n",  // too long
        "1 DIALOG 0, 0, 10, 10\nBEGIN\n  LTEXT \"a\", 5, 1, 1, 40000, 1\nEND\n",   // beyond 16 bits
    };
    std::string files;
    for (size_t i = 0; i < std::size(bad); ++i) {
        const std::string path = dir.File("bad" + std::to_string(i) + ".dlg");
        ASSERT_TRUE(fsys::WriteFileBytes(path, bad[i].data(), bad[i].size()));
        // Each path is quoted for the shell and led by a blank, so the whole string can be
        // appended to the command as separate arguments.
        files += " " + testsupport::ShellQuote(path);
    }
    // One interpreter for all of them: each must raise the compiler's error.
    const std::string check =
        "import sys; sys.path.insert(0, sys.argv[1]); import make_dialogs as m\n"
        "for f in sys.argv[2:]:\n"
        "    try:\n"
        "        m.parse(f); print('accepted', f)\n"
        "    except m.TemplateError:\n"
        "        print('refused')\n";
    std::string out;
    // Only TemplateError is caught in the script. Any other exception, such as an index error in
    // the parser, ends the interpreter with an error status and fails here instead of passing for
    // a refusal.
    ASSERT_EQ(testsupport::RunCommand("python3 -c " + testsupport::ShellQuote(check) + " " +
                                          testsupport::ShellQuote(std::string(BV_SOURCE_DIR) + "/assets/dialogs") +
                                          files,
                                      &out),
              0);
    EXPECT_EQ(out.find("accepted"), std::string::npos) << out;
    size_t refused = 0;
    // Searching on from at + 1 finds each word once, as "refused" can't overlap itself. The count
    // catches a file that printed nothing, which the search for "accepted" would miss.
    for (size_t at = out.find("refused"); at != std::string::npos; at = out.find("refused", at + 1)) ++refused;
    EXPECT_EQ(refused, std::size(bad)) << out;
}

TEST(DialogSprite, LayoutFollowsDialogUnitsOfTheTemplateFont)
{
    DialogHarness h;
    InstallFixture();
    TestDialog d;
    ASSERT_EQ(d.Create(kFixture), 1);
    // The width unit depends on the font at hand, so it is measured and only held to a range; the
    // expected places below are computed from it instead of being written as fixed pixels.
    const DialogBaseUnits u = MeasureDialogBaseUnits(u"Tahoma", 8);
    EXPECT_EQ(u.y, 13);  // 8 points at 96 dpi: 11 px, lines of 13
    EXPECT_GE(u.x, 4);
    EXPECT_LE(u.x, 10);
    // The template's client size, plus the title bar; centred in 800 x 600.
    const int w = static_cast<int>(200 * u.x / 4.0 + 0.5), ht = static_cast<int>(100 * u.y / 8.0 + 0.5) + 25;
    // With u.y = 13 the client height is 100 * 13 / 8 = 162.5, rounded to 163, and the title bar
    // makes it 188; the top is then (600 - 188) / 2 = 206.
    EXPECT_EQ(d.GetRect(), Rect::FromSize((800 - w) / 2, (600 - ht) / 2, w, ht));
    // Every control 30 px below its template place.
    const Rect ok = d.GetDlgItem(1)->GetRect();
    // OK has its top at 80 * 13 / 8 + 30 = 160 and a height of 22.75, rounded to 23. Controls move
    // down by 30 while the dialog grows by only 25, so OK ends at 183, 5 pixels above the dialog's
    // bottom edge.
    EXPECT_EQ(ok, Rect::FromSize(static_cast<int>(140 * u.x / 4.0 + 0.5), static_cast<int>(80 * u.y / 8.0 + 0.5) + 30,
                                 static_cast<int>(50 * u.x / 4.0 + 0.5), static_cast<int>(14 * u.y / 8.0 + 0.5)));
    // Record 1 is the "Name:" text: 5 * 13 / 8 = 8.125 becomes 8, plus 30 gives 38. The record
    // keeps the pixel rect, not the template's dialog units.
    EXPECT_EQ(d.records[1].rect.top, static_cast<int>(5 * u.y / 8.0 + 0.5) + 30);
    // The close button at the top right; the dialog hidden until it runs.
    EXPECT_EQ(d.closeButton.GetRect(), Rect(w - 27, 7, w - 7, 27));
    // The same number that DoModal returns when the dialog is cancelled, so a click on the close
    // button and Esc give one result.
    EXPECT_EQ(d.closeButton.id, 2);
    EXPECT_FALSE(d.visible);
    // A non-empty rect is taken as it is.
    TestDialog placed;
    ASSERT_EQ(placed.Create(kFixture, 10, 20, 410, 320), 1);
    EXPECT_EQ(placed.GetRect(), Rect(10, 20, 410, 320));
}

// The start of a button's caption picks the control: "#C" makes a check box and "#R" a
// CSRatioButton, each showing the rest of the text. "#X" is dropped but leaves a plain button, and
// "#C" with nothing after it is no prefix at all, so that button shows it as it stands.
TEST(DialogSprite, CaptionsMakeTheRightControls)
{
    DialogHarness h;
    InstallFixture();
    TestDialog d;
    ASSERT_EQ(d.Create(kFixture), 1);
    EXPECT_EQ(d.title, u"Brisvane");  // "title" is a key
    auto* check = dynamic_cast<CSCheckBox*>(d.GetDlgItem(1011));
    ASSERT_NE(check, nullptr);
    // The first cast alone would also accept a class derived from CSCheckBox, so this one rules
    // out that the "#C" caption made a CSRatioButton.
    EXPECT_EQ(dynamic_cast<CSRatioButton*>(check), nullptr);
    EXPECT_EQ(*check->text, u"Show next time");
    auto* radio = dynamic_cast<CSRatioButton*>(d.GetDlgItem(1012));
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(*radio->text, u"choice");
    auto* odd = dynamic_cast<CSButton*>(d.GetDlgItem(1013));
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(std::u16string(odd->Caption()), u"odd");
    auto* bare = dynamic_cast<CSButton*>(d.GetDlgItem(1014));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(std::u16string(bare->Caption()), u"#C");
    EXPECT_EQ(std::u16string(dynamic_cast<CSButton*>(d.GetDlgItem(1))->Caption()), u"OK");
    EXPECT_EQ(TextOf(d.GetDlgItem(1010)), u"not a key");

    // A caption that is not a key stays as it is.
    DialogTemplate plain = Fixture();
    plain.caption = u"Plain words";
    // Installed under the same id, so the next Create must pick up the new caption; the dialog d
    // above was built before and isn't touched by it.
    InstallFixture(plain);
    TestDialog p;
    ASSERT_EQ(p.Create(kFixture), 1);
    EXPECT_EQ(p.title, u"Plain words");
}

TEST(DialogSprite, ControlIdsComeFromTheTemplateExceptForStaticTexts)
{
    DialogHarness h;
    InstallFixture();
    TestDialog d;
    ASSERT_EQ(d.Create(kFixture), 1);
    // GetDlgItem searches by the id in the template, while the control itself carries another: the
    // text is found as 1010, but its own id is 1000 + 2. Code that gets a static text's id from
    // the control can't look it up by the template's number.
    CDialogControl* text = d.GetDlgItem(1010);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->id, 1002);  // 1000 + its record index
    EXPECT_EQ(d.GetDlgItem(1011)->id, 1011);
    EXPECT_EQ(d.GetDlgItem(4242), nullptr);
    EXPECT_EQ(text->parent, &d);
    EXPECT_TRUE(IsSpriteAlive(text));
}

// Goes through the ways a control can fail its dialog: a class the toolkit doesn't know, a known
// class without a maker, and a maker that returns null. In between, the same template works once a
// maker is registered.
TEST(DialogSprite, UnknownClassesFailAndLaterClassesPlugIn)
{
    DialogHarness h;
    // A class the toolkit has no control for fails the dialog.
    InstallFixture(Fixture({Item(77, u"ComboBox", u"", 5, 65, 50, 12)}));
    {
        TestDialog d;
        EXPECT_EQ(d.Create(kFixture), 0);
    }
    // No such template.
    {
        TestDialog d;
        EXPECT_EQ(d.Create(4711), 0);
    }
    // A toolkit class whose control is not linked in fails the dialog too,
    // with a line in the log, rather than opening without the control ...
    // The slider's maker of other tests is put back at the end.
    struct Restore {
        // Registering hands back the maker that was there before, and the empty one put in its
        // place leaves the slider class without any. The destructor puts the old one back even
        // when a failed ASSERT leaves the test early.
        DialogControlMaker saved = RegisterDialogControlMaker(DialogControlRecord::kSlider, {});
        ~Restore() { RegisterDialogControlMaker(DialogControlRecord::kSlider, std::move(saved)); }
    } restore;
    InstallFixture(Fixture({Item(77, u"msctls_trackbar32", u"", 5, 65, 50, 12)}));
    {
        testsupport::ScopedTempDir logDir;
        CUIResource& res = UIResource();
        res.SetLogFolder(logDir.Path());
        // The log is switched through the text table: with a "logpath" entry in it,
        // UpdateLogSwitch turns the log on, so the entry has to be added before that call.
        res.Table().Add(u"logpath", u"dialogs.log");
        res.Table().Sort();
        res.UpdateLogSwitch();
        // Checked before the dialog is made, so that a log which never opened isn't taken for a
        // missing message later.
        ASSERT_EQ(res.LogOn(), 1);
        TestDialog d;
        EXPECT_EQ(d.Create(kFixture), 0);
        // Back to the shipped texts (no "logpath": no log) for the other tests.
        res.Table().Clear();
        ASSERT_EQ(res.LoadStringTable(), 1);
        // The switch doesn't follow the table by itself: it is worked out again here, after the
        // reload has dropped "logpath".
        res.UpdateLogSwitch();
        std::string log;
        // Reads at most 1 MiB. If there is no file, log stays empty and the search below fails.
        if (auto bytes = fsys::ReadFileBytes(logDir.File("dialogs.log"), 1 << 20)) log.assign(bytes->begin(), bytes->end());
        EXPECT_NE(log.find("no maker for a msctls_trackbar32 control"), std::string::npos) << log;
    }
    // ... and made once its class registers, with the record it came from.
    int made = 0;
    // The fixture's seven items take the indexes 0 to 6, so the added slider is record 7. The
    // lambda refers to the local made and mustn't stay registered after this test, which the
    // Restore object sees to.
    RegisterDialogControlMaker(DialogControlRecord::kSlider,
                               [&](CDialogSprite& dialog, const DialogControlRecord& rec, int index) {
                                   ++made;
                                   EXPECT_EQ(index, 7);
                                   auto* c = new CSStaticText;
                                   // When Create fails, the maker still owns the new control and
                                   // must delete it before it returns null. Both returns are cast
                                   // to CDialogControl* because a lambda without a stated return
                                   // type needs the same one at each return.
                                   if (!c->Create(&dialog, rec.controlId, u"slider", rec.rect.left, rec.rect.top,
                                                  rec.rect.right, rec.rect.bottom)) {
                                       delete c;
                                       return static_cast<CDialogControl*>(nullptr);
                                   }
                                   return static_cast<CDialogControl*>(c);
                               });
    {
        TestDialog d;
        ASSERT_EQ(d.Create(kFixture), 1);
        ASSERT_NE(d.GetDlgItem(77), nullptr);
        EXPECT_EQ(TextOf(d.GetDlgItem(77)), u"slider");
    }
    // Create has to ask the maker once for each record, so one slider in the template means one
    // call.
    EXPECT_EQ(made, 1);
    // A maker that fails fails the dialog.
    RegisterDialogControlMaker(DialogControlRecord::kSlider,
                               [](CDialogSprite&, const DialogControlRecord&, int) { return nullptr; });
    TestDialog d;
    EXPECT_EQ(d.Create(kFixture), 0);
}

TEST(DialogSprite, DoModalEndsOnOkEscEnterQuitAndClose)
{
    enum Input { kClickOk, kEsc, kEnter, kClickClose, kQuit, kWindowClosed };
    struct Case {
        Input input;
        int result;
    } cases[] = {
        {kClickOk, 1}, {kEsc, 2}, {kEnter, 1}, {kClickClose, 2}, {kQuit, 2}, {kWindowClosed, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // A new harness for each case, so that a posted quit or a closed window can't reach the
        // next one. It is declared before the dialog, which is therefore destroyed first, while
        // the harness still exists.
        DialogHarness h;
        InstallFixture();
        TestDialog d;
        ASSERT_EQ(d.Create(kFixture), 1);
        bool sawItOpen = false;
        DialogHarness::Step input;
        switch (c.input) {
        case kClickOk: input = h.ClickControl(d, *d.GetDlgItem(1)); break;
        case kEsc: input = h.Key(VK_ESCAPE); break;
        case kEnter: input = h.Key(VK_RETURN); break;
        case kClickClose: input = h.ClickControl(d, d.closeButton); break;
        case kQuit: input = [&] { h.window.PostQuit(); }; break;
        case kWindowClosed: input = [&] { h.window.queue.Post(WM_CLOSE, 0, 0); }; break;
        }
        // The first step runs inside the modal loop and sees the levels in use: the dialog sits at
        // z 160, and the global level has moved on to 161 for a dialog opened over it. The input
        // comes as a second step, so the state is read before anything can end the run.
        h.Script({[&] { sawItOpen = h.window.Modals().Top() == &d && d.visible && d.z == 160 && g_dialogLevel == 161; },
                  input});
        EXPECT_EQ(d.DoModal(), c.result);
        EXPECT_TRUE(sawItOpen);
        // Taken off the screen and out of every list.
        EXPECT_EQ(h.window.Modals().Count(), 0u);
        // The level must return to where it began, or each dialog run would leave the next one a
        // step higher.
        EXPECT_EQ(g_dialogLevel, 160);
        EXPECT_EQ(d.serial, 0);
        EXPECT_EQ(std::count(h.window.layers.begin(), h.window.layers.end(), &d), 0);
        EXPECT_EQ(d.GetDlgItem(1), nullptr);  // its controls are gone
    }
}

TEST(DialogSprite, RefusedInitShowsNothing)
{
    DialogHarness h;
    InstallFixture();
    TestDialog d;
    d.accept = 0;
    // Create succeeds although the dialog will refuse, since OnInitDialog is asked only in
    // DoModal. Its result 0 differs from the 1 for OK and the 2 for cancel.
    ASSERT_EQ(d.Create(kFixture), 1);
    EXPECT_EQ(d.DoModal(), 0);
    EXPECT_EQ(g_dialogLevel, 160);
    EXPECT_EQ(h.window.Modals().Count(), 0u);
    EXPECT_FALSE(d.visible);
}

TEST(DialogSprite, NestedDialogsStackAndEndInOrder)
{
    DialogHarness h;
    InstallFixture();
    TestDialog outer;
    ASSERT_EQ(outer.Create(kFixture), 1);
    // Start values that the run can't produce, so a step that never ran would show up in the
    // checks at the end.
    int innerResult = -5, innerZ = 0;
    TestDialog inner;
    // Both modal loops draw on one script. The first step blocks in the inner DoModal, which takes
    // the Esc and returns 2; only then does the outer loop go on, find itself on top again and end
    // with 1 on Enter.
    h.Script({
        [&] {
            ASSERT_EQ(inner.Create(kFixture), 1);
            // The z is already fixed by Create: the outer dialog runs at 160 and has raised the
            // level to 161, which the inner one takes.
            innerZ = inner.z;
            innerResult = inner.DoModal();  // runs the rest of the script until it ends
        },
        h.Key(VK_ESCAPE),
        [&] { EXPECT_EQ(h.window.Modals().Top(), &outer); },
        h.Key(VK_RETURN),
    });
    EXPECT_EQ(outer.DoModal(), 1);
    EXPECT_EQ(innerResult, 2);
    EXPECT_EQ(innerZ, 161);
    EXPECT_EQ(g_dialogLevel, 160);
}

// The parser skips leading blanks and stops at the first character that doesn't belong to the
// number, so "  -42xyz" gives -42 and "abc" gives 0. A plain int out of range is held at INT_MAX
// or INT_MIN. An unsigned 4294967295 is stored with the same bits, which read as -1 in an int.
// Bounds are inclusive, so 32768 passes; a refusal quotes the number as typed, 99999999999, and
// not a clamped one.
TEST(DialogSprite, UpdateDataParsesAndChecksNumbers)
{
    struct Case {
        int type;
        const char16_t* typed;
        int lower, upper;
        int ok;
        int stored;
        const char16_t* message;  // the message box text, or null
    } cases[] = {
        {DataBinding::kInt, u"  -42xyz", 0, 0, 1, -42, nullptr},
        {DataBinding::kInt, u"abc", 0, 0, 1, 0, nullptr},
        {DataBinding::kInt, u"99999999999", 0, 0, 1, INT_MAX, nullptr},
        {DataBinding::kInt, u"-99999999999999999999999", 0, 0, 1, INT_MIN, nullptr},
        {DataBinding::kUnsigned, u"-1", 0, 0, 0, 7, u"Please enter a number that is not negative."},
        {DataBinding::kUnsigned, u"4294967295", 0, 0, 1, -1, nullptr},
        {DataBinding::kBounded, u"0", 1, 32768, 0, 7, u"Please enter a number from 1 to 32768 (not 0)."},
        {DataBinding::kBounded, u"40000", 1, 32768, 0, 7, u"Please enter a number from 1 to 32768 (not 40000)."},
        {DataBinding::kBounded, u"99999999999", 1, 32768, 0, 7,
         u"Please enter a number from 1 to 32768 (not 99999999999)."},
        {DataBinding::kBounded, u"32768", 1, 32768, 1, 32768, nullptr},
        {DataBinding::kBounded, u"+1", 1, 32768, 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.typed));
        DialogHarness h;
        InstallFixture();
        TestDialog d;
        ASSERT_EQ(d.Create(kFixture), 1);
        // The upper limit goes before the lower one, the other way round than in the table above.
        d.BindValue(1010, &d.number, c.type, c.upper, c.lower);
        // A marker for the refused cases: their expected value is 7, so a refusal must leave the
        // bound variable alone.
        d.number = 7;
        d.GetDlgItem(1010)->SetValueText(c.typed);
        std::u16string shown;
        // Runs only when a message box opens: whole for a value refused,
        // not at all for one taken.
        const std::vector<DialogHarness::Step> steps{
            [&] {
                if (auto* box = dynamic_cast<CSMessageDlg*>(h.window.Modals().Top())) shown = box->text;
            },
            h.Key(VK_ESCAPE)};
        if (c.message) h.Script(steps);
        else h.ScriptMayEndEarly(steps);
        // For a refused value this call doesn't return until the message box is closed: the box
        // runs its own modal loop, where the script reads the text and sends Esc.
        EXPECT_EQ(d.UpdateData(1), c.ok);
        EXPECT_EQ(d.number, c.stored);
        EXPECT_EQ(shown, c.message ? c.message : u"");
    }
}

TEST(DialogSprite, UpdateDataShowsValuesAndTexts)
{
    DialogHarness h;
    InstallFixture();
    TestDialog d;
    ASSERT_EQ(d.Create(kFixture), 1);
    // The counterpart to the parsing case: an int of -1 bound as unsigned is shown by its 32 bits,
    // as 4294967295.
    int number = -1;
    d.BindValue(1010, &number, DataBinding::kUnsigned, 0, 0);
    ASSERT_EQ(d.UpdateData(0), 1);
    EXPECT_EQ(TextOf(d.GetDlgItem(1010)), u"4294967295");
    // Without this the number's binding would stay on control 1010 next to the text's, and the
    // count below would be 2.
    d.bindings.clear();
    std::u16string text = u"a text";
    d.BindValue(1010, &text);
    d.BindValue(31337, &number, DataBinding::kInt, 0, 0);  // no such control: nothing bound
    EXPECT_EQ(d.bindings.size(), 1u);
    ASSERT_EQ(d.UpdateData(0), 1);
    EXPECT_EQ(TextOf(d.GetDlgItem(1010)), u"a text");
    d.GetDlgItem(1010)->SetValueText(u"changed");
    // The argument sets the direction: 0 writes the variables into the controls, 1 reads the
    // controls back into the variables.
    ASSERT_EQ(d.UpdateData(1), 1);
    EXPECT_EQ(text, u"changed");
}

TEST(DialogSprite, OkWithABadNumberKeepsTheDialogOpen)
{
    DialogHarness h;
    InstallFixture();
    TestDialog d;
    // Set before DoModal, whose OnInitDialog binds the number with these limits and shows the 5.
    d.bindType = DataBinding::kBounded;
    d.lower = 1;
    d.upper = 32768;
    d.number = 5;
    ASSERT_EQ(d.Create(kFixture), 1);
    std::u16string message;
    bool stillOpen = false;
    h.Script({
        [&] { d.GetDlgItem(1010)->SetValueText(u"0"); },
        h.Key(VK_RETURN),  // OK: the range message opens and runs the next steps
        [&] {
            if (auto* box = dynamic_cast<CSMessageDlg*>(h.window.Modals().Top())) message = box->text;
        },
        h.Key(VK_ESCAPE),  // closes the message
        [&] {
            // A result of 0 means that the dialog hasn't been ended: the refused number stopped OK
            // before it set one. With 12 typed in, the next Enter gets through and DoModal returns
            // 1.
            stillOpen = h.window.Modals().Top() == &d && d.result == 0;
            d.GetDlgItem(1010)->SetValueText(u"12");
        },
        h.Key(VK_RETURN),
    });
    EXPECT_EQ(d.DoModal(), 1);
    EXPECT_EQ(message, u"Please enter a number from 1 to 32768 (not 0).");
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(d.number, 12);
}

TEST(DialogSprite, ThePressInTheTitleBandDragsTheDialog)
{
    DialogHarness h;
    InstallFixture();
    TestDialog d;
    ASSERT_EQ(d.Create(kFixture), 1);
    const Rect start = d.GetRect();
    Rect moved, afterCloseDrag;
    // The points are in window coordinates, so callers add the dialog's corner to places inside
    // it. Posting only queues the messages; their effect is read in a later step, once the loop
    // has handled them.
    auto post = [&](uint32_t msg, uint32_t flags, int x, int y) {
        h.window.queue.Post(msg, flags, MakePointParam(x, y));
    };
    h.Script({
        [&] {
            // Pressed at 60, 10 inside the dialog and moved to 90, 30, so the dialog must follow
            // by 30 to the right and 20 down.
            post(WM_LBUTTONDOWN, MK_LBUTTON, start.left + 60, start.top + 10);
            post(WM_MOUSEMOVE, MK_LBUTTON, start.left + 90, start.top + 30);
            post(WM_LBUTTONUP, 0, start.left + 90, start.top + 30);
        },
        [&] { moved = d.GetRect(); },
        [&] {
            // A press on the close button is the button's, not a drag.
            const Rect c = d.closeButton.GetRect();
            // The button's rect is relative to the dialog, which has moved by now, so its new
            // corner is added. No release is posted, so the button isn't clicked and it is the Esc
            // that ends the run.
            post(WM_LBUTTONDOWN, MK_LBUTTON, moved.left + c.left + 5, moved.top + c.top + 5);
            post(WM_MOUSEMOVE, MK_LBUTTON, moved.left + c.left + 50, moved.top + c.top + 50);
        },
        [&] { afterCloseDrag = d.GetRect(); },
        h.Key(VK_ESCAPE),
    });
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(moved, start.Offset(30, 20));
    EXPECT_EQ(afterCloseDrag, moved);
}

TEST(DialogSprite, DialogsAreOpaqueUnlessAskedAndFadeIn)
{
    DialogHarness h;
    InstallFixture();
    auto maxAlpha = [](const PixelBuffer8& b) {
        int m = 0;
        // Takes the highest of the fourth bytes, the opacity, over the whole picture. It shows the
        // limit reached but not pixels below it, which the count further down covers.
        for (size_t i = 0; i < b.count; ++i) m = std::max<int>(m, b.pixels[i * 4 + 3]);
        return m;
    };
    struct Case {
        int w, h, translucent, limit;
    } cases[] = {{400, 300, 0, 255}, {200, 120, 0, 255}, {600, 400, 0, 255}, {600, 400, 1, 220}};
    // The size must not matter: the three opaque cases reach 255 whether small or large, and only
    // the translucent flag lowers the limit, to 220.
    for (const Case& c : cases) {
        TestDialog d;
        ASSERT_EQ(d.Create(kFixture, 0, 0, c.w, c.h), 1);
        d.translucent = c.translucent;
        d.Show(true);
        h.Frame(d);
        ASSERT_NE(d.backBuffer.pixels, nullptr);
        EXPECT_EQ(maxAlpha(d.backBuffer), c.limit) << c.w;
        // Title band and body alike: inside the rounded corners every pixel
        // has the same opacity.
        int other = 0;
        // The margin of 10 pixels on each side leaves out the rounded corners, where the opacity
        // may differ; one differing pixel in the rest fails the case.
        for (int y = 10; y < d.backBuffer.height - 10; ++y)
            for (int x = 10; x < d.backBuffer.width - 10; ++x) other += d.backBuffer.At(x, y)[3] != c.limit;
        EXPECT_EQ(other, 0) << c.w << "x" << c.h;
    }
    // The fade in: opacity follows the clock over 500 ms.
    TestDialog d;
    ASSERT_EQ(d.Create(kFixture), 1);
    d.Show(true);
    // The fade is set up by hand, so that the clock values passed to Render decide the result and
    // no real time is involved.
    d.fadeStart = 2000;
    d.fadeEnd = 2500;
    d.fadeState = 1;
    d.Render(2250);
    // Halfway, 250 of 500 ms, the opacity is 255 * 250 / 500 = 127.5, cut to 127. At 2500 it is
    // full and the state goes back to 0, which ends the fade.
    EXPECT_EQ(d.opacity, 127);
    d.Render(2500);
    EXPECT_EQ(d.opacity, 255);
    EXPECT_EQ(d.fadeState, 0);
    // A closed dialog at the end of its fade is not shown again.
    d.fadeState = 1;
    // Any result other than 0 marks the dialog as closed. The fade state is set again because the
    // frame at 2500 cleared it, and 2600 lies past the end, where an open dialog would get 255.
    d.result = 1;
    d.Render(2600);
    EXPECT_EQ(d.opacity, 0);
}

TEST(DialogSprite, WithAnimationsTheRunStartsAFadeAndEndsWithTheWindowFade)
{
    struct FadeWindow : ProbeWindow {
        using ProbeWindow::ProbeWindow;
        // Records the rect instead of fading, so the test can see that the closing dialog asked
        // its window for the fade, how often and where.
        void FadeOutRect(const Rect& r, const PixelBuffer8*) override { faded.push_back(r); }
        std::vector<Rect> faded;
    };
    FakeWindowBackend backend;
    DialogHarness h;  // the resources; its window is not used
    FadeWindow w(&backend);
    ASSERT_EQ(w.OnCreate(), 1);
    ASSERT_EQ(w.OnInitDialog(false), 1);
    w.RenderFrame(1000);
    InstallFixture();
    // Has to be on before DoModal, which decides there whether the dialog fades in.
    g_animationOn = 1;
    TestDialog d;
    ASSERT_EQ(d.Create(kFixture), 1);
    int stateDuring = -1, opacityDuring = -1;
    // Called when the window handles the probe message, which is posted before the run and so
    // handled inside the modal loop. It reads the fade at its very start, state 1 with opacity 0,
    // and then cancels, which gives the result 2.
    w.onProbe = [&] {
        stateDuring = d.fadeState;
        opacityDuring = d.opacity;
        d.OnCancel();
    };
    w.queue.Post(ProbeWindow::kProbe, 0, 0);
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(stateDuring, 1);
    EXPECT_EQ(opacityDuring, 0);
    // One closing asks for one fade. The ASSERT also guards the index 0 below, and the rect must
    // be the dialog's own, which can still be read after the run.
    ASSERT_EQ(w.faded.size(), 1u);
    EXPECT_EQ(w.faded[0], d.GetRect());
    w.OnDestroy();
}

}  // namespace dialogspritetest
