/*
 * Checks the property list from adding values to editing them. The AddProp methods put items under
 * a root node owned by the fixture, BeginEdit with a row opens an editor for that item, and
 * BeginEdit(-1) closes it and commits what was typed. An accepted value is posted to the parent as
 * a change message, while a refused one leaves the item alone and goes to the complaint hook. The
 * hooks are global and write to global lists, so each test sets them up afresh and clears them
 * afterwards.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include "ui/ControlHarness.h"
#include "ui/views/CSPropertyList.h"
#include "ui/text/TextFormat.h"

namespace {

// Filled by the hooks in place of message boxes and menus. They outlive the fixture, so SetUp
// empties them to keep one test's entries out of the next.
std::vector<std::u16string> g_complaints;
std::vector<std::vector<PropOption>> g_popups;

struct PropertyListTest : ::testing::Test {
    void SetUp() override
    {
        g_complaints.clear();
        g_popups.clear();
        g_propertyListHooks.complain = [](const std::u16string& m) { g_complaints.push_back(m); };
        // Records the options and opens nothing, so a test that wants a pick has to send the menu
        // command itself.
        g_propertyListHooks.popupChoices = [](CSPropertyList*, const std::vector<PropOption>& c, int, int) {
            g_popups.push_back(c);
        };
        harness.MakeParent();
        ASSERT_EQ(list.Create(&harness.parent, &harness.window, 7, 1, Rect::FromSize(0, 0, 300, 200)), 1);
        harness.parent.AddChild(&list);
        list.SetPosition(0, 0, 300, 200);
        list.SetRoot(&root);
    }
    void TearDown() override
    {
        // An editor left open is closed first, while the list still has its parent and the
        // recording hooks are in place. The hooks are reset last, as they would otherwise carry
        // over to whatever runs next.
        list.BeginEdit(-1);
        harness.parent.RemoveChild(&list);
        g_propertyListHooks = {};
    }
    // Needs at least one item under the root. The cast holds because the tests add nothing but
    // property items there.
    CPropItem* Last() { return static_cast<CPropItem*>(root.children.back()); }
    int LastRow()
    {
        // Items added since the last rebuild have no row yet, so the rows are rebuilt before the
        // last index is taken.
        list.RebuildRows();
        return list.RowCount() - 1;
    }
    std::vector<SpriteMessage> Changes()
    {
        // Pumps, picks out the change messages and then empties the whole list, so each call
        // returns what has happened since the one before. Messages of other kinds are thrown away
        // too.
        harness.Pump();
        std::vector<SpriteMessage> out;
        for (const SpriteMessage& m : harness.parent.received)
            if (m.id == SPM_PROPERTY_CHANGED) out.push_back(m);
        harness.parent.received.clear();
        return out;
    }
    // Opens the last item's editor, types text and commits with BeginEdit(-1).
    void TypeInto(const std::u16string& text)
    {
        Last()->editable = 1;
        list.BeginEdit(LastRow());
        ASSERT_EQ(list.editMode, CSPropertyList::kEditBox);
        ASSERT_EQ(list.activeEditor, &list.editBox);
        list.editBox.SetText(text);
        list.BeginEdit(-1);
        // The editor closes whether the text was accepted or refused, so this holds for both
        // outcomes.
        EXPECT_EQ(list.currentItem, nullptr);
    }

    ControlHarness harness;
    // The list is declared after the root it points to and is therefore destroyed before it.
    CTreeNode root;
    CSPropertyList list;
};

TEST_F(PropertyListTest, AddedValuesAreFormattedExactly)
{
    // The third field is the day of the week and the fourth the day of the month, so 6 is left out
    // of the text and 4 appears as 04.
    SystemTime afterMidnight{2013, 5, 6, 4, 0, 30, 15, 0};
    SystemTime afternoon{2013, 5, 6, 4, 13, 5, 9, 0};
    ASSERT_EQ(list.AddPropDate(1, afterMidnight, u"Taken", nullptr, false), 1);
    EXPECT_EQ(Last()->valueText, u"2013-05-04 00:30:15");
    ASSERT_EQ(list.AddPropDate(2, afternoon, u"Taken", nullptr, false), 1);
    EXPECT_EQ(Last()->valueText, u"2013-05-04 13:05:09");

    const struct {
        int32_t num, den;
        const char16_t* shown;
    } rationals[] = {{28, 10, u"2.8"}, {10, 600, u"1/60"}, {0, 1, u"0"}, {1, 8000, u"1/8000"}, {57, 20, u"2.85"}};
    for (const auto& c : rationals) {
        ASSERT_EQ(list.AddPropRational(3, u"Exposure", nullptr, false, c.num, c.den), 1);
        EXPECT_EQ(Last()->valueText, c.shown) << c.num << "/" << c.den;
        // Shortening a fraction is a matter of display: 10/600 is shown as 1/60 but keeps the
        // numerator 10 it was given.
        EXPECT_EQ(Last()->rational.numerator, c.num);
    }

    // 4000000000 is above the largest signed 32-bit number and would come out negative if it were
    // formatted as one.
    ASSERT_EQ(list.AddPropUInt(4, 4000000000u, u"Big", nullptr, 0, false), 1);
    EXPECT_EQ(Last()->valueText, u"4000000000");
    ASSERT_EQ(list.AddPropInt(5, -17, u"Bias", nullptr, 0, false), 1);
    EXPECT_EQ(Last()->valueText, u"-17");
    EXPECT_EQ(Last()->Id(), 5);
    EXPECT_EQ(Last()->text, u"Bias");
    EXPECT_EQ(Last()->parent, &root);
}

// Each type has its own idea of empty: a number equal to the given empty value (7 and 7, -1 and
// -1), an empty text, a zero date, a choice that is not among the options, a zero denominator. The
// last argument or flag forces the item in, with hasValue at 0 and the text Unknown.
TEST_F(PropertyListTest, EmptyValuesAreSkippedUnlessForcedThenUnknown)
{
    EXPECT_EQ(list.AddPropUInt(1, 7, u"a", nullptr, 7, false), 0);
    EXPECT_EQ(list.AddPropInt(1, -1, u"a", nullptr, -1, false), 0);
    EXPECT_EQ(list.AddPropText(1, u"", u"a", nullptr, false), 0);
    EXPECT_EQ(list.AddPropDate(1, SystemTime{}, u"a", nullptr, false), 0);
    EXPECT_EQ(list.AddPropChoice(1, u"a", u"x^1", -1, nullptr, false), 0);
    EXPECT_EQ(list.AddPropRational(1, u"a", nullptr, false, 5, 0), 0);
    EXPECT_TRUE(root.children.empty());

    ASSERT_EQ(list.AddPropUInt(1, 7, u"a", nullptr, 7, true), 1);
    EXPECT_EQ(Last()->hasValue, 0);
    EXPECT_EQ(CSPropertyList::ValueTextOf(*Last()), UIText(u"Unknown"));
    ASSERT_EQ(list.AddPropRational(1, u"a", nullptr, true, 5, 0), 1);
    EXPECT_EQ(CSPropertyList::ValueTextOf(*Last()), UIText(u"Unknown"));
    ASSERT_EQ(list.AddPropChoice(1, u"a", u"x^1", -1, nullptr, true), 1);
    EXPECT_EQ(CSPropertyList::ValueTextOf(*Last()), UIText(u"Unknown"));
}

// Builds the complaint expected for a number outside the limits, from the same text resource, so
// the test does not depend on the language.
std::u16string Range(int lowest, int highest, int typed)
{
    return FormatUIText(u"dlgUpdateRange", {lowest, highest, typed});
}

TEST_F(PropertyListTest, CommitValidatesAndReportsOnlyAcceptedValues)
{
    // Two complaints are told apart: text that is no number, and a number outside the limits. An
    // unsigned -5 gets the second, so it is read with its sign before the range is checked. The
    // overlong signed number is reported as 2147483647, the most an int can hold.
    const std::u16string notNumber(UIText(u"propUpdateErr"));
    const struct {
        int kind;  // 1 unsigned, 3 signed, 4 rational, 6 text
        const char16_t* typed;
        const char16_t* stored;  // null: refused, old value kept
        std::u16string message;
    } cases[] = {
        {1, u"", u"0", u""},
        {1, u"+12", u"12", u""},
        {1, u"-5", nullptr, Range(0, 16777214, -5)},
        {1, u"16777215", nullptr, Range(0, 16777214, 16777215)},
        {3, u"-2147483647", u"-2147483647", u""},
        {3, u"9999999999999999", nullptr, Range(-2147483647, 2147483647, 2147483647)},  // as long as the field takes
        {3, u"12x", nullptr, notNumber},
        {3, u"-", nullptr, notNumber},
        {4, u"1/60", u"1/60", u""},
        {4, u"1/8000", u"1/8000", u""},
        {4, u"2.85", u"2.85", u""},
        {4, u"5/0", nullptr, notNumber},
        {4, u".", nullptr, notNumber},
        {6, u"Harbour at dusk", u"Harbour at dusk", u""},
    };
    for (const auto& c : cases) {
        // Narrows the text unit by unit, which is enough for the plain ASCII texts of the table.
        SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
        g_complaints.clear();
        // Each kind starts with a value shown as 3, the fraction being 3/1, so a refusal can be
        // checked against the same old text for all of them.
        switch (c.kind) {
        case 1: list.AddPropUInt(9, 3, u"n", nullptr, 0, false); break;
        case 3: list.AddPropInt(9, 3, u"n", nullptr, 0, false); break;
        case 4: list.AddPropRational(9, u"n", nullptr, false, 3, 1); break;
        default: list.AddPropText(9, u"3", u"n", nullptr, false); break;
        }
        CPropItem* item = Last();
        TypeInto(c.typed);
        const auto changes = Changes();
        if (c.stored) {
            EXPECT_EQ(item->valueText, c.stored);
            EXPECT_TRUE(g_complaints.empty());
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_EQ(changes[0].wParam, 9);
            // The message carries a serial and not a pointer, and FromSerial turns it back into
            // the item.
            EXPECT_EQ(CTreeNode::FromSerial(changes[0].lParam), item);
        } else {
            EXPECT_EQ(item->valueText, u"3");
            EXPECT_TRUE(changes.empty()) << "a refused value is not reported as a change";
            ASSERT_EQ(g_complaints.size(), 1u);
            EXPECT_EQ(g_complaints[0], c.message);
        }
    }
}

// Going through a decimal would turn 1/60 into something like 0.0167; the two typed numbers have
// to be stored as they are.
TEST_F(PropertyListTest, TypedFractionKeepsItsExactValue)
{
    list.AddPropRational(1, u"Exposure", nullptr, false, 1, 125);
    TypeInto(u"1/60");
    EXPECT_EQ(Last()->rational.numerator, 1);
    EXPECT_EQ(Last()->rational.denominator, 60);
}

TEST_F(PropertyListTest, LongTextIsCutToTheValueBuffer)
{
    list.AddPropText(1, std::u16string(400, u'a'), u"Note", nullptr, false);
    EXPECT_EQ(Last()->valueText.size(), CPropItem::kValueUnits - 1);
    Last()->editable = 1;
    list.BeginEdit(LastRow());
    EXPECT_EQ(list.editBox.maxLength, 255);
    list.editBox.SetText(std::u16string(600, u'b'));
    // Reads back what the field kept of the 600 characters, so the check holds whatever the field
    // cuts by itself. The item then takes at most kValueUnits - 1 of them.
    const std::u16string inField = list.editBox.GetText();
    list.BeginEdit(-1);
    EXPECT_LE(Last()->valueText.size(), CPropItem::kValueUnits - 1);
    EXPECT_EQ(Last()->valueText, inField.substr(0, CPropItem::kValueUnits - 1));
}

// Three separate reasons give no editor: limits of its own (1 to 100), an owner that did not set
// editable, and an item that is editable but disabled. Closing afterwards must report no change.
TEST_F(PropertyListTest, NoEditorForCustomRangeDisabledOrReadOnlyItems)
{
    list.AddPropInt(1, 5, u"Quality", nullptr, 0, false);
    Last()->minValue = 1;
    Last()->maxValue = 100;
    Last()->editable = 1;
    list.BeginEdit(LastRow());
    EXPECT_EQ(list.editMode, CSPropertyList::kNotEditable);
    EXPECT_EQ(list.activeEditor, nullptr);
    EXPECT_FALSE(list.editBox.visible);

    list.AddPropText(2, u"x", u"Name", nullptr, false);
    list.BeginEdit(LastRow());  // not made editable by its owner
    EXPECT_EQ(list.activeEditor, nullptr);
    Last()->editable = 1;
    Last()->enabled = 0;
    list.BeginEdit(LastRow());
    EXPECT_EQ(list.activeEditor, nullptr);
    list.BeginEdit(-1);
    EXPECT_TRUE(Changes().empty());
}

// The item goes away while its editor is open with changed text. The commit must then neither
// write to the deleted item nor post a change for it.
TEST_F(PropertyListTest, ItemDeletedDuringEditIsNotFollowed)
{
    list.AddPropText(1, u"x", u"Name", nullptr, false);
    Last()->editable = 1;
    list.BeginEdit(LastRow());
    ASSERT_EQ(list.activeEditor, &list.editBox);
    list.editBox.SetText(u"changed");
    root.DeleteChildren();
    list.RebuildRows();
    list.BeginEdit(-1);
    EXPECT_TRUE(Changes().empty());
    EXPECT_EQ(list.currentItem, nullptr);
}

TEST_F(PropertyListTest, ChoiceOpensOptionsAndStoresThePick)
{
    // Options are separated by a bar, and each is a text and a value joined by ^. The fourth
    // repeats the value 1 and is dropped, which leaves Off, On and the separator at index 2.
    ASSERT_EQ(list.AddPropChoice(4, u"Flash", u"Off^0|On^1|-^-1000|On again^1", 0, nullptr, false), 1);
    CPropItem* item = Last();
    EXPECT_EQ(CSPropertyList::ValueTextOf(*item), u"Off");
    item->editable = 1;
    list.BeginEdit(LastRow());
    EXPECT_EQ(list.editMode, CSPropertyList::kChoiceMenu);
    ASSERT_EQ(g_popups.size(), 1u);
    ASSERT_EQ(g_popups[0].size(), 3u) << "a repeated value is offered once";
    EXPECT_EQ(g_popups[0][2].value, CPropItem::kSeparatorValue);

    SpriteMessage pick;
    pick.id = SPM_MENU_COMMAND;
    pick.wParam = CSPropertyList::kChoiceIdBase + 1;
    list.OnSpriteMessage(pick);
    EXPECT_EQ(item->option, 1);
    EXPECT_EQ(CSPropertyList::ValueTextOf(*item), u"On");
    const auto changes = Changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].wParam, 4);

    // A pick that matches no option changes nothing.
    list.BeginEdit(LastRow());
    // There is no option 7, so the pick is ignored: the option stays at 1 and the parent hears
    // nothing.
    pick.wParam = CSPropertyList::kChoiceIdBase + 7;
    list.OnSpriteMessage(pick);
    EXPECT_EQ(item->option, 1);
    EXPECT_TRUE(Changes().empty());
}

// The first click outside an open field just commits and closes it; opening another item takes a
// second click. At x = 200 the click is in the value column, at x = 50 in the label column, and y
// = 5 and y = 25 fall in the first and second rows.
TEST_F(PropertyListTest, ClickOnValueOpensEditorAndClickElsewhereCommits)
{
    list.AddPropText(1, u"old", u"Name", nullptr, false);
    Last()->editable = 1;
    list.AddPropText(2, u"other", u"Place", nullptr, false);
    Last()->editable = 1;
    list.RebuildRows();
    CPropItem* first = static_cast<CPropItem*>(root.children[0]);
    list.OnLButtonDown(200, 5, 0);
    ASSERT_EQ(list.currentItem, first);
    EXPECT_TRUE(list.editBox.visible);
    list.editBox.SetText(u"new");
    list.OnLButtonDown(200, 25, 0);  // the first click elsewhere commits
    EXPECT_EQ(first->valueText, u"new");
    EXPECT_EQ(list.currentItem, nullptr);
    EXPECT_EQ(Changes().size(), 1u);
    list.OnLButtonDown(200, 25, 0);  // the next one opens the other item
    EXPECT_EQ(list.currentItem, root.children[1]);
    list.OnLButtonDown(50, 5, 0);  // the label column commits too
    EXPECT_EQ(list.currentItem, nullptr);
}

TEST_F(PropertyListTest, CutValueShowsWholeTextAsTip)
{
    const std::u16string longText(120, u'w');
    list.AddPropText(1, longText, u"Comment", nullptr, false);
    list.AddPropText(2, u"short", u"Title", nullptr, false);
    list.RebuildRows();
    harness.Frame(list);
    CPropItem* cut = static_cast<CPropItem*>(root.children[0]);
    CPropItem* fits = static_cast<CPropItem*>(root.children[1]);
    EXPECT_EQ(cut->valueCut, 1);
    EXPECT_EQ(fits->valueCut, 0);
    ASSERT_TRUE(cut->valueImage.HasPixels());
    // The image of a cut value must fit the value column, less 40 px kept free at the right.
    EXPECT_LE(cut->valueImage.width, 300 - list.labelWidth - 40);

    list.OnMouseMove(200, 5, 0);
    ASSERT_FALSE(harness.window.tips.empty());
    EXPECT_EQ(harness.window.tips.back().text, longText);
    const size_t shown = harness.window.tips.size();
    // The second value is shown whole, so moving onto it adds no tip and the count stays the same.
    list.OnMouseMove(200, 25, 0);
    EXPECT_EQ(harness.window.tips.size(), shown);
}

}  // namespace

// The edit field fades with the hover, so the list must not paint the old
// value behind it: while an item's field is open its row shows no value of
// its own (its label stays), and the value comes back when the field closes.
// A tip of the cut value shown before the click goes too.
TEST_F(PropertyListTest, TheRowUnderAnOpenFieldDrawsNoValueBehindIt)
{
    list.AddPropText(1, u"WWWWWWWWWW", u"Name", nullptr, false);
    Last()->editable = 1;
    list.RebuildRows();
    // The light pixels of the value column in the first row.
    auto valueInk = [&] {
        // Draws a frame and counts the bright pixels of the first row in the list's own buffer.
        // Starting 4 px after the label column and stopping 40 px before the right edge keeps the
        // label and the edge out of the count.
        harness.Frame(list);
        const PixelBuffer8& b = list.backBuffer;
        int n = 0;
        for (int y = 0; y < std::min(b.height, list.rowHeight); ++y)
            for (int x = list.labelWidth + 4; x < b.width - 40; ++x) n += b.At(x, y)[1] > 0x90;
        return n;
    };
    const int shown = valueInk();
    EXPECT_GT(shown, 20) << "the value is drawn";
    const size_t hides = harness.window.tipHides;
    list.BeginEdit(0);
    ASSERT_EQ(list.editMode, CSPropertyList::kEditBox);
    EXPECT_EQ(valueInk(), 0) << "no value behind the open field";
    EXPECT_GT(harness.window.tipHides, hides) << "the tip goes as the field opens";
    list.BeginEdit(-1);
    // Nothing was typed, so the same text is drawn again and the count must match exactly, not
    // just be above zero.
    EXPECT_EQ(valueInk(), shown) << "the value is back";
}
