// The catalogue dialog on the program's template: what the user sets in the
// rows becomes the block's bytes (tables of cases), typed ranges include
// their "To", a catalogue opened again shows what it holds and OK keeps it
// byte for byte, invalid ranges and missing conditions or names are said,
// and dates of any length are read safely.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/WideString.h"
#include "shell/catalog/CAddCatalogDlg.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/DialogControls.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/TextFormat.h"

namespace {

using Dlg = CAddCatalogDlg;

// Dates are packed as year * 10000 + month * 100 + day, so 2013-05-04 is 20130504. A date without
// a day keeps 00 there and stands for the whole month; 0 means the text is no date.
TEST(CatalogueDates, ParseDateTable)
{
    // The accepted years run from 1980 to 2100, with both limits tested from either side. A bare
    // year is refused, and so is a month followed by something that is not a number, although
    // "2013-05" alone would pass. The 300-character rows show that the value decides and not the
    // digit count: 300 zeros before a 4 still give day 4, while 300 ones give 0.
    const struct {
        std::u16string text;
        int32_t date;
    } cases[] = {
        {u"2013-05", 20130500},
        {u"2013/1/1", 20130101},
        {u"2013 12 31", 20131231},
        {u"2013--05__04", 20130504},  // runs of separators count as one
        {u"  2013:5\\4  ", 20130504},
        {u"2013-05-04 12:30", 20130504},  // a fourth number is not read
        {u"1980-01-01", 19800101},
        {u"2100-12-31", 21001231},
        {u"1979-12-31", 0},
        {u"2101-01-01", 0},
        {u"2013-13-01", 0},
        {u"2013-00-01", 0},
        {u"2013-01-32", 0},
        {u"2013", 0},
        {u"", 0},
        {u"2013.05.04", 0},
        {u"2013-05-x", 0},
        {std::u16string(300, u'9'), 0},
        {u"2013-05-" + std::u16string(300, u'0') + u"4", 20130504},
        {u"2013-" + std::u16string(300, u'1'), 0},
        {std::u16string(250, u'-') + u"2013-05-04", 20130504},
    };
    // The text is cut to 40 units so that a failing long row stays readable in the output.
    for (const auto& c : cases) EXPECT_EQ(Dlg::ParseDate(c.text), c.date) << ToUtf8(c.text.substr(0, 40));
}

// Stored ranges leave out their upper end, so a typed "To" is moved on by one day when stored and
// back by one when shown. The two functions must therefore undo each other, which the loop checks
// for each pair.
TEST(CatalogueDates, NextAndPreviousDay)
{
    // A day of 00 steps by whole months: 20130500 goes to 20130600, and 20131200 rolls over to
    // 20140100. The February rows cover a common year and a leap year.
    const struct {
        int32_t date, next;
    } cases[] = {
        {20130101, 20130102}, {20131231, 20140101}, {20130228, 20130301}, {20120228, 20120229},
        {20120229, 20120301}, {20130430, 20130501}, {20130500, 20130600}, {20131200, 20140100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Dlg::NextDay(c.date), c.next) << c.date;
        EXPECT_EQ(Dlg::PreviousDay(c.next), c.date) << c.next;
    }
    // 0 stays 0, and a date with month 13 gives 0 instead of a neighbouring day.
    EXPECT_EQ(Dlg::NextDay(0), 0);
    EXPECT_EQ(Dlg::PreviousDay(20131301), 0);
    EXPECT_EQ(Dlg::FormatDate(20130500), u"2013-05");
    EXPECT_EQ(Dlg::FormatDate(20130504), u"2013-05-04");
}

struct AddCatalogDlgTest : ::testing::Test {
    // The list's hooks are global, so they are replaced before a dialog exists. With both of them
    // empty, the list neither complains nor pops up a menu; Choose sends the menu's answer itself.
    void SetUp() override
    {
        RegisterToolkitDialogControls();
        g_propertyListHooks.complain = [](const std::u16string&) {};
        g_propertyListHooks.popupChoices = [](CSPropertyList*, const std::vector<PropOption>&, int, int) {};
    }
    // Puts the default hooks back, so that the lambdas set here do not reach other tests in the
    // same process.
    void TearDown() override { g_propertyListHooks = {}; }

    // Prepares a dialog without running it modally. The block and the name have to be set before
    // OnInitDialog, which fills the rows from them. Messages go to "said" instead of the screen.
    void Open(Dlg& d, const SearchCriteria& block = {}, std::u16string name = u"Holiday")
    {
        d.criteria = block;
        d.name = std::move(name);
        d.say = [this](const std::u16string& text, int) { said.push_back(text); };
        ASSERT_EQ(1, d.Create(Dlg::kTemplateId));
        ASSERT_EQ(1, d.OnInitDialog());
        // The items lie in groups, and only rows of open groups are listed. RowOf could not find
        // them otherwise, so the rows are built again after opening.
        for (CTreeNode* g : d.rootItem.children) g->expanded = 1;
        d.list.RebuildRows();
    }
    // Gives the current row of an item, or -1 when it is not listed. The rows are rebuilt first
    // because an earlier choice may have changed them; use the result before the next rebuild.
    static int RowOf(Dlg& d, int32_t id)
    {
        d.list.RebuildRows();
        for (int r = 0; r < d.list.RowCount(); ++r)
            if (const CPropItem* item = d.list.ItemOfRow(r); item && item->Id() == id) return r;
        return -1;
    }
    // Picks an option as the list's menu does; the dialog hears of it.
    static void Choose(Dlg& d, int32_t id, int32_t value)
    {
        const int row = RowOf(d, id);
        ASSERT_GE(row, 0) << id;
        d.list.BeginEdit(row);
        // A closed row does not enter this mode, so a case that forgets to switch its range on
        // fails here with the row's id.
        ASSERT_EQ(d.list.editMode, CSPropertyList::kChoiceMenu) << "row " << id << " is not open for a choice";
        SpriteMessage m;
        m.id = SPM_MENU_COMMAND;
        // The command carries the option's value shifted by kChoiceIdBase, not its position in the
        // menu.
        m.wParam = value + CSPropertyList::kChoiceIdBase;
        d.list.OnSpriteMessage(m);
        d.UpdateRangeFields();  // what SPM_PROPERTY_CHANGED does
    }
    // Types a value into a row's edit field and commits it as the list does.
    static void Type(Dlg& d, int32_t id, const std::u16string& text)
    {
        const int row = RowOf(d, id);
        ASSERT_GE(row, 0) << id;
        d.list.BeginEdit(row);
        ASSERT_EQ(d.list.editMode, CSPropertyList::kEditBox) << "row " << id << " is not open for typing";
        d.list.editBox.SetText(text);
        // CommitEdit gives 1 when the text was taken over. The check keeps a refused text from
        // showing up only later as a wrong block.
        ASSERT_EQ(1, d.list.CommitEdit()) << id;
        // Row -1 ends the editing, so no field is still open when the next step or OK comes.
        d.list.BeginEdit(-1);
    }
    static SearchCriterion Slot(int32_t kind, int32_t a, int32_t b, std::u16string_view text = {})
    {
        SearchCriterion c;
        c.kind = kind;
        c.a = a;
        c.b = b;
        c.SetText(text);
        return c;
    }
    std::vector<std::u16string> said;
    DialogHarness h;
};

// One step of a case: a choice (option >= 0) or a typed text.
struct Input {
    // The item the step acts on, as one of the dialog's item ids.
    int32_t id;
    int32_t option;
    std::u16string text;
};
// Options start at 0, so Typed marks its steps with -1 and the loops choose between Choose and
// Type by the sign.
Input Pick(int32_t id, int32_t option) { return {id, option, {}}; }
Input Typed(int32_t id, std::u16string text) { return {id, -1, std::move(text)}; }

// Each case fills a fresh dialog, presses OK and compares the whole block. Numeric ranges are
// stored half-open, as the first value and one past the last.
TEST_F(AddCatalogDlgTest, RowsBecomeTheBlocksBytes)
{
    struct Case {
        const char* what;
        std::vector<Input> inputs;
        // Only the slots that should be filled; the rest stay at their defaults in the expected
        // block.
        std::vector<std::pair<int, SearchCriterion>> slots;
        std::u16string tagWords = {};
        int32_t allWords = 0;
    };
    // The inputs run in order, and a switch must come before the rows it opens. ISO 100 to 1600
    // becomes 100 / 50 = 2 and 1600 / 50 + 1 = 33. For exposure, 10000 / 500 = 20 and 10000 / 30 =
    // 333, plus one 334. "Other types" is 2 up to but not including 8, so it leaves out both JPEG
    // (1) and RAW (8).
    const Case cases[] = {
        {"a year typed two ways includes 31 December",
         {Pick(Dlg::kTimeRange, 1), Typed(Dlg::kTimeFrom, u"2013/1/1"), Typed(Dlg::kTimeTo, u"2013 12 31")},
         {{kSlotDate, Slot(kCriterionDateRange, 20130101, 20140101)}}},
        {"From equal to To is one day",
         {Pick(Dlg::kTimeRange, 1), Typed(Dlg::kTimeFrom, u"2013-01-01"), Typed(Dlg::kTimeTo, u"2013-01-01")},
         {{kSlotDate, Slot(kCriterionDateRange, 20130101, 20130102)}}},
        {"a month without its day is the whole month",
         {Pick(Dlg::kTimeRange, 1), Typed(Dlg::kTimeFrom, u"2015-03"), Typed(Dlg::kTimeTo, u"2015-03")},
         {{kSlotDate, Slot(kCriterionDateRange, 20150300, 20150400)}}},
        {"ISO 100 to 1600 in units of 50, 1600 included",
         {Pick(Dlg::kHaveExif, 2), Pick(Dlg::kIsoRange, 1), Typed(Dlg::kIsoFrom, u"100"), Typed(Dlg::kIsoTo, u"1600")},
         {{kSlotCameraData, Slot(kCriterionEqual, 1, 0)}, {kSlotIso, Slot(kCriterionRange, 2, 33)}}},
        {"exposure 1/500 to 1/30 in 1/10,000 s, 1/30 included; no f-number",
         {Pick(Dlg::kHaveExif, 2), Pick(Dlg::kShutterRange, 1), Typed(Dlg::kShutterFrom, u"1/500"),
          Typed(Dlg::kShutterTo, u"1/30")},
         {{kSlotCameraData, Slot(kCriterionEqual, 1, 0)}, {kSlotExposure, Slot(kCriterionRange, 20, 334)}}},
        {"f/2.8 to f/8 in tenths",
         {Pick(Dlg::kHaveExif, 2), Pick(Dlg::kFNumberRange, 1), Typed(Dlg::kFNumberFrom, u"2.8"),
          Typed(Dlg::kFNumberTo, u"8")},
         {{kSlotCameraData, Slot(kCriterionEqual, 1, 0)}, {kSlotFNumber, Slot(kCriterionRange, 28, 81)}}},
        {"camera texts and flash only with camera data",
         {Pick(Dlg::kHaveExif, 2), Typed(Dlg::kMaker, u"Canon"), Typed(Dlg::kModel, u"EOS"), Pick(Dlg::kFlash, 1)},
         {{kSlotCameraData, Slot(kCriterionEqual, 1, 0)},
          {kSlotMake, Slot(kCriterionWords, 0, 0, u"Canon")},
          {kSlotModel, Slot(kCriterionWords, 0, 0, u"EOS")},
          {kSlotFlash, Slot(kCriterionEqual, 0, 0)}}},
        {"photos without camera data", {Pick(Dlg::kHaveExif, 1)}, {{kSlotCameraData, Slot(kCriterionEqual, 0, 0)}}},
        {"the second orientation alone", {Pick(Dlg::kShape, 5)}, {{kSlotLandscape, Slot(kCriterionEqual, 1, 0)}}},
        {"the first orientation alone", {Pick(Dlg::kShape, 4)}, {{kSlotLandscape, Slot(kCriterionEqual, 0, 0)}}},
        {"a height range",
         {Pick(Dlg::kShape, 2), Typed(Dlg::kShapeFrom, u"100"), Typed(Dlg::kShapeTo, u"200")},
         {{kSlotHeight, Slot(kCriterionRange, 100, 201)}}},
        {"the longer side",
         {Pick(Dlg::kShape, 3), Typed(Dlg::kShapeFrom, u"1000"), Typed(Dlg::kShapeTo, u"1000")},
         {{kSlotLongSide, Slot(kCriterionRange, 1000, 1001)}}},
        {"file length", {Pick(Dlg::kLengthRange, 1), Typed(Dlg::kLengthFrom, u"0"), Typed(Dlg::kLengthTo, u"5000")},
         {{kSlotFileSize, Slot(kCriterionRange, 0, 5001)}}},
        {"RAW files", {Pick(Dlg::kFileType, 8)}, {{kSlotFileType, Slot(kCriterionEqual, 8, 0)}}},
        {"JPEG files", {Pick(Dlg::kFileType, 1)}, {{kSlotFileType, Slot(kCriterionEqual, 1, 0)}}},
        {"the other types", {Pick(Dlg::kFileType, Dlg::kOtherTypes)}, {{kSlotFileType, Slot(kCriterionRange, 2, 8)}}},
        {"file name words", {Typed(Dlg::kFileName, u"sun sea")}, {{kSlotFileName, Slot(kCriterionWords, 0, 0, u"sun sea")}}},
        {"every tag word", {Typed(Dlg::kTagWords, u"a b"), Pick(Dlg::kTagAllWords, 1)}, {}, u"a b", 1},
        {"any tag word", {Typed(Dlg::kTagWords, u"Straße")}, {}, u"Straße", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dlg d;
        Open(d);
        for (const Input& in : c.inputs) {
            if (in.option >= 0) Choose(d, in.id, in.option);
            else Type(d, in.id, in.text);
        }
        d.OnOK();
        EXPECT_TRUE(said.empty()) << (said.empty() ? "" : ToUtf8(said[0]));
        // "said" belongs to the fixture and outlives the dialog, so one case's message must not
        // count against the next.
        said.clear();
        EXPECT_EQ(d.result, 1);
        SearchCriteria expected;
        for (const auto& [slot, criterion] : c.slots) expected.slots[slot] = criterion;
        expected.SetTagWords(c.tagWords);
        expected.allWords = c.allWords;
        // Comparing all bytes also catches a slot that was filled without being asked for.
        EXPECT_EQ(d.criteria.ToBytes(), expected.ToBytes());
        EXPECT_EQ(d.name, u"Holiday");
    }
}

// The way back from block to rows. The shown "To" is one step below the stored end: 20140101
// appears as 2013-12-31, ISO 33 as (33 - 1) * 50 = 1600 and f-number 81 as 8. OK then adds the
// step again.
TEST_F(AddCatalogDlgTest, ACatalogueOpenedAgainShowsWhatItHoldsAndOkKeepsIt)
{
    SearchCriteria block;
    block.slots[kSlotHeight] = Slot(kCriterionRange, 100, 201);
    block.slots[kSlotDate] = Slot(kCriterionDateRange, 20130101, 20140101);
    block.slots[kSlotCameraData] = Slot(kCriterionEqual, 1, 0);
    block.slots[kSlotIso] = Slot(kCriterionRange, 2, 33);
    block.slots[kSlotExposure] = Slot(kCriterionRange, 20, 334);
    block.slots[kSlotFNumber] = Slot(kCriterionRange, 28, 81);
    block.slots[kSlotFileType] = Slot(kCriterionRange, 2, 8);
    block.SetTagWords(u"beach");
    block.allWords = 1;
    Dlg d;
    Open(d, block, u"Summer");
    const struct {
        int32_t id;
        std::u16string shown;
    } rows[] = {
        {Dlg::kShape, u"Height"},       {Dlg::kShapeFrom, u"100"},      {Dlg::kShapeTo, u"200"},
        {Dlg::kTimeFrom, u"2013-01-01"}, {Dlg::kTimeTo, u"2013-12-31"}, {Dlg::kIsoFrom, u"100"},
        {Dlg::kIsoTo, u"1600"},          {Dlg::kShutterFrom, u"1/500"}, {Dlg::kShutterTo, u"1/30"},
        {Dlg::kFNumberFrom, u"2.8"},     {Dlg::kFNumberTo, u"8"},       {Dlg::kTagWords, u"beach"},
        {Dlg::kFileType, u"Other types"},
    };
    for (const auto& r : rows) {
        const CPropItem* item = d.FindItem(r.id);
        ASSERT_NE(item, nullptr) << r.id;
        EXPECT_EQ(CSPropertyList::ValueTextOf(*item), r.shown) << r.id;
        // The range rows must be open at once, without the user choosing their switch again.
        EXPECT_EQ(item->editable, 1) << r.id;
    }
    EXPECT_EQ(d.FindItem(Dlg::kHaveExif)->option, 2);
    EXPECT_EQ(d.FindItem(Dlg::kTagAllWords)->option, 1);
    d.OnOK();
    EXPECT_TRUE(said.empty()) << (said.empty() ? "" : ToUtf8(said[0]));
    EXPECT_EQ(d.result, 1);
    // A rounding difference in any conversion would show here: exposure 334 is shown as 1/30 and
    // has to come back as 334.
    EXPECT_EQ(d.criteria.ToBytes(), block.ToBytes());
    EXPECT_EQ(d.name, u"Summer");
}

TEST_F(AddCatalogDlgTest, RowsOpenOnlyWhenTheirChoiceIsOn)
{
    Dlg d;
    Open(d);
    // With nothing chosen, these rows are closed, among them the ISO switch itself, which depends
    // on the camera data choice.
    for (int32_t id : {Dlg::kLengthFrom, Dlg::kShapeTo, Dlg::kTimeFrom, Dlg::kMaker, Dlg::kIsoRange, Dlg::kIsoFrom})
        EXPECT_EQ(d.FindItem(id)->editable, 0) << id;
    Choose(d, Dlg::kHaveExif, 2);
    EXPECT_EQ(d.FindItem(Dlg::kMaker)->editable, 1);
    EXPECT_EQ(d.FindItem(Dlg::kIsoRange)->editable, 1);
    // The ISO limits need two switches: camera data, and then the ISO range. One alone leaves them
    // closed.
    EXPECT_EQ(d.FindItem(Dlg::kIsoFrom)->editable, 0);
    Choose(d, Dlg::kIsoRange, 1);
    EXPECT_EQ(d.FindItem(Dlg::kIsoFrom)->editable, 1);
    Choose(d, Dlg::kHaveExif, 0);
    // Taking camera data away closes the limits too, although the ISO range was switched on just
    // before.
    EXPECT_EQ(d.FindItem(Dlg::kIsoFrom)->editable, 0);
    // The camera values are not stored without camera data.
    Choose(d, Dlg::kShape, 5);
    // The orientation chosen above gives the block one condition; without any, OK would refuse and
    // the ISO check below would prove nothing.
    d.OnOK();
    EXPECT_EQ(d.criteria.slots[kSlotIso].kind, kCriterionNone);
    // The name takes file-name characters only, at most 30.
    auto* edit = dynamic_cast<CSEditSprite*>(d.GetDlgItem(Dlg::kNameEditId));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->filterMode, kEditFilterName);
    EXPECT_EQ(edit->maxLength, Dlg::kNameChars);
}

TEST_F(AddCatalogDlgTest, RefusalsSayWhatIsWrongAndKeepTheDialogOpen)
{
    struct Case {
        const char* what;
        std::vector<Input> inputs;
        std::u16string name;
        std::u16string message;
    };
    // Builds the expected range message, which names the faulty setting by its translated text.
    const auto range = [](const char16_t* key) { return FormatUIText(u"ErrorPropSet", {FormatArg(UIText(key))}); };
    // Each case has one fault only, so the single message expected is unambiguous: the case
    // without conditions has a name, and the one without a name has a condition.
    const Case cases[] = {
        {"nothing set", {}, u"Empty", std::u16string(UIText(u"NoCondition"))},
        {"no name", {Pick(Dlg::kShape, 5)}, u"", std::u16string(UIText(u"NameNotSet"))},
        {"ISO the wrong way round",
         {Pick(Dlg::kHaveExif, 2), Pick(Dlg::kIsoRange, 1), Typed(Dlg::kIsoFrom, u"1600"), Typed(Dlg::kIsoTo, u"100")},
         u"x", range(u"exifISO")},
        {"a date that is none",
         {Pick(Dlg::kTimeRange, 1), Typed(Dlg::kTimeFrom, u"2013-13-01"), Typed(Dlg::kTimeTo, u"2014-01-01")},
         u"x", range(u"TimeRange")},
        {"dates the wrong way round",
         {Pick(Dlg::kTimeRange, 1), Typed(Dlg::kTimeFrom, u"2014-01-02"), Typed(Dlg::kTimeTo, u"2014-01-01")},
         u"x", range(u"TimeRange")},
        {"a range switched on but left empty", {Pick(Dlg::kLengthRange, 1)}, u"x", range(u"Filelength")},
        {"a width range the wrong way round",
         {Pick(Dlg::kShape, 1), Typed(Dlg::kShapeFrom, u"20"), Typed(Dlg::kShapeTo, u"10")}, u"x", range(u"FileShape")},
        {"exposure the wrong way round",
         {Pick(Dlg::kHaveExif, 2), Pick(Dlg::kShutterRange, 1), Typed(Dlg::kShutterFrom, u"1/30"),
          Typed(Dlg::kShutterTo, u"1/500")},
         u"x", range(u"exifShutter")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dlg d;
        Open(d, {}, c.name);
        for (const Input& in : c.inputs) {
            if (in.option >= 0) Choose(d, in.id, in.option);
            else Type(d, in.id, in.text);
        }
        // Set after Open, which assigns the whole block. No row holds this flash value, so it
        // survives only if a refusal leaves the block alone. The first case also shows that
        // conditions are counted from the rows, since this slot does not prevent "NoCondition".
        d.criteria.slots[kSlotFlash] = Slot(kCriterionEqual, 1, 0);  // left as it was on a refusal
        d.OnOK();
        EXPECT_EQ(d.result, 0);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], c.message);
        EXPECT_EQ(d.criteria.slots[kSlotFlash].kind, kCriterionEqual);
        said.clear();
    }
}

TEST_F(AddCatalogDlgTest, ALongNameComesBackAsCatalogueFilesKeepIt)
{
    Dlg d;
    Open(d, {}, std::u16string(35, u'n'));
    Choose(d, Dlg::kShape, 4);
    d.OnOK();
    EXPECT_EQ(d.result, 1);
    // 35 characters come back as 29 and two dots, 31 in all.
    EXPECT_EQ(d.name, std::u16string(29, u'n') + u"..");
}

TEST_F(AddCatalogDlgTest, TheDialogHearsItsListAndOkClosesIt)
{
    // Run modally: a choice made in the list reaches the dialog as
    // SPM_PROPERTY_CHANGED, which opens the rows it switches on.
    SearchCriteria block;
    std::u16string name = u"Trip";
    Dlg d;
    d.criteria = block;
    d.name = name;
    d.say = [this](const std::u16string& text, int) { said.push_back(text); };
    ASSERT_EQ(1, d.Create(Dlg::kTemplateId));
    // DoModal does not return until the dialog closes, so the steps are queued before it and run
    // in order inside it.
    h.Script({
        [&] { Choose(d, Dlg::kTimeRange, 1); },
        [&] {
            EXPECT_EQ(d.FindItem(Dlg::kTimeFrom)->editable, 1);
            Type(d, Dlg::kTimeFrom, u"2015-12-01");
            Type(d, Dlg::kTimeTo, u"2015-12-31");
        },
        [&] {
            // The layout: the list between the name and the buttons.
            const Rect list = d.list.GetRect(), ok = d.GetDlgItem(1)->GetRect();
            const Rect edit = d.GetDlgItem(Dlg::kNameEditId)->GetRect();
            EXPECT_GT(list.top, edit.bottom);
            EXPECT_LT(list.bottom, ok.top);
            EXPECT_LE(d.GetDlgItem(Dlg::kNameLabelId)->GetRect().right, edit.left);
        },
        h.ClickControl(d, *d.GetDlgItem(1)),
    });
    EXPECT_EQ(d.DoModal(), 1);
    EXPECT_TRUE(said.empty());
    // The typed 31 December is included, so the stored end moves into the next year: 20151231
    // becomes 20160101.
    EXPECT_EQ(d.criteria.slots[kSlotDate], Slot(kCriterionDateRange, 20151201, 20160101));
}

}  // namespace

namespace {

TEST_F(AddCatalogDlgTest, TheRunnerWritesBackOnlyOnOk)
{
    SearchCriteria block;
    block.slots[kSlotLandscape].kind = kCriterionEqual;
    block.slots[kSlotLandscape].a = 1;
    block.slots[kSlotDate].kind = kCriterionDateRange;
    block.slots[kSlotDate].a = 20150300;
    block.slots[kSlotDate].b = 20150400;
    // The month range uses day 00 on both ends. It is shown as 2015-03 to 2015-03 and must return
    // from OK as 20150300 and 20150400.
    const std::vector<uint8_t> before = block.ToBytes();
    std::u16string name = u"March";

    // Escape: nothing changes, also after edits in the dialog.
    SearchCriteria changed = block;
    // The caller's value differs from the 1 that the step writes into the dialog, so a write-back
    // on Escape would be noticed.
    changed.slots[kSlotLandscape].a = 0;
    std::u16string nameShown;
    h.Script({[&] {
                  // The runner creates the dialog itself, so the test can reach it only as the
                  // topmost modal window.
                  auto* d = dynamic_cast<Dlg*>(h.window.Modals().Top());
                  ASSERT_NE(d, nullptr);
                  nameShown = d->name;
                  d->name = u"April";
                  d->criteria.slots[kSlotLandscape].a = 1;
              },
              h.Key(VK_ESCAPE)});
    // Escape gives 2, and neither the block nor the name of the caller takes the edits.
    EXPECT_EQ(RunAddCatalogDialog(nullptr, changed, name), 2);
    EXPECT_EQ(nameShown, u"March") << "the dialog ran with the given name";
    EXPECT_EQ(changed.slots[kSlotLandscape].a, 0);
    EXPECT_EQ(name, u"March");

    // Enter: OK on what the dialog showed, which is what it was given.
    h.Script({h.Key(VK_RETURN)});
    EXPECT_EQ(RunAddCatalogDialog(nullptr, block, name), 1);
    EXPECT_EQ(block.ToBytes(), before);
    EXPECT_EQ(name, u"March");
}

}  // namespace
