// What the installed dialog services give the toolkit: its controls in dialog
// templates, the slider's typed value through the one-line prompt with the
// message for a wrong answer, and the property list's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/DialogSteps.h"
#include "output/services/CSStringDialog.h"
#include "app/DialogServices.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/views/CSPropertyList.h"
#include "ui/controls/CSSlider.h"
#include "ui/views/CSTree.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/TextFormat.h"
#include "ui/dialogs/TextPrompt.h"

using steps::TextOf;
using steps::Top;

namespace {

// Each test adds its own template under this id before it creates a dialog from it.
constexpr int kFixture = 4711;

// A dialog that keeps what its controls report.
class RecordingDialog : public CDialogSprite {
public:
    // Notes the slider's notification, then hands every message on to the base class, so the
    // dialog still reacts as it would without the recording.
    int OnSpriteMessage(const SpriteMessage& msg) override
    {
        if (msg.id == SPM_SLIDER_CHANGED) sliderChanges.push_back(msg.wParam);
        return CDialogSprite::OnSpriteMessage(msg);
    }
    // One entry for each change message, in order of arrival, holding its wParam; a message sent
    // twice shows up as a second entry.
    std::vector<intptr_t> sliderChanges;
};

// The services are installed into global hooks, so each test installs them anew and empties the
// three named in TearDown. They are set to empty, not back to what they held before.
struct DialogServicesTest : ::testing::Test {
    void SetUp() override { InstallDialogServices(); }
    void TearDown() override
    {
        g_sliderValuePrompt = {};
        g_propertyListHooks = {};
        g_textPrompt = nullptr;
    }
    DialogHarness h;
};

}  // namespace

TEST_F(DialogServicesTest, TemplatesMakeTheToolkitsControls)
{
    // An Item gives the control's id, window class name, text and then its place as left, top,
    // width and height. The class name decides which control is made.
    steps::AddTemplate(kFixture, {
                                     Item(70, u"Edit", u"hello", 5, 5, 100, 14),
                                     Item(71, u"ListBox", u"", 5, 25, 100, 40),
                                     Item(72, u"msctls_trackbar32", u"", 5, 70, 200, 12),
                                     Item(73, u"SysTreeView32", u"", 110, 5, 100, 50),
                                     Item(74, u"PropertyList", u"", 110, 60, 140, 50),
                                     Item(1, u"Button", u"OK", 200, 140, 50, 14),
                                 });
    RecordingDialog d;
    ASSERT_EQ(d.Create(kFixture), 1);
    // The cast gives null both when the control is absent and when it has another type, so one
    // check covers both.
    auto* edit = dynamic_cast<CSEditSprite*>(d.GetDlgItem(70));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(TextOf(edit), u"hello");
    EXPECT_NE(dynamic_cast<CFlatSimpleList*>(d.GetDlgItem(71)), nullptr);
    EXPECT_NE(dynamic_cast<CSSlider*>(d.GetDlgItem(72)), nullptr);
    auto* tree = dynamic_cast<CSTree*>(d.GetDlgItem(73));
    ASSERT_NE(tree, nullptr);
    // A cast to CSTree would also succeed for a class derived from it, so this makes sure the
    // plain tree's class name did not yield a property list.
    EXPECT_EQ(dynamic_cast<CSPropertyList*>(tree), nullptr);
    EXPECT_NE(dynamic_cast<CSPropertyList*>(d.GetDlgItem(74)), nullptr);
    for (const DialogControlRecord& rec : d.records) {
        ASSERT_NE(rec.control, nullptr) << rec.controlId;
        EXPECT_EQ(rec.control->GetRect(), rec.rect) << rec.controlId;
        EXPECT_EQ(rec.control->parent, &d);
    }
    // The edit field takes part in the data exchange.
    std::u16string bound = u"typed";
    // UpdateData(0) writes the bound string into the control, and UpdateData(1) reads the
    // control's text back into the string.
    d.BindValue(70, &bound);
    ASSERT_EQ(d.UpdateData(0), 1);
    EXPECT_EQ(TextOf(edit), u"typed");
    edit->SetText(u"changed");
    ASSERT_EQ(d.UpdateData(1), 1);
    EXPECT_EQ(bound, u"changed");
}

TEST_F(DialogServicesTest, SliderTakesATypedValue)
{
    steps::AddTemplate(kFixture, {Item(72, u"msctls_trackbar32", u"", 5, 10, 200, 12),
                                  Item(1, u"Button", u"OK", 200, 140, 50, 14)});
    const std::u16string formatMessage(UIText(u"sliderInputFormat"));
    struct Case {
        const char* name;
        std::u16string typed;
        // True answers the prompt with Return, false with Escape.
        bool confirm;
        int value;              // raw, divisor 10, range 0 ... 100
        // True when a message box must follow the prompt; the script then gets two more steps, one
        // to read the box and one to close it.
        bool complains;
    } cases[] = {
        {"number", u"7.5", true, 75, false},
        {"fraction", u"1/4", true, 3, false},  // 2.5 raw, rounded half away from zero
        {"above the range", u"1e20", true, 100, false},
        {"below the range", u"-3", true, 0, false},
        {"no number", u"abc", true, 50, true},
        {"cancelled", u"7", false, 50, false},
        {"empty", u"", true, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDialog d;
        ASSERT_EQ(d.Create(kFixture), 1);
        auto* slider = dynamic_cast<CSSlider*>(d.GetDlgItem(72));
        ASSERT_NE(slider, nullptr);
        // Range 0 to 100, value 50, divisor 10: the user sees raw values divided by 10, so the
        // prompt starts with "5" and names the limits 0.0 and 10.0. A typed 7.5 becomes raw 75.
        slider->SetRange(0, 100, 50, 10, nullptr);
        std::u16string promptTitle, promptText, initial, complaint;
        // The steps run while DoModal is running, each on whatever dialog is then on top. They
        // capture by reference, so the locals they fill have to outlive that call. A failing
        // ASSERT in a step leaves only that step, not the test.
        std::vector<DialogHarness::Step> script = {
            [&] { steps::Click(h, slider->valueButton); },
            [&] {
                auto* prompt = Top<CSStringDialog>(h);
                ASSERT_NE(prompt, nullptr);
                promptTitle = prompt->title;
                promptText = prompt->promptText;
                initial = TextOf(prompt->GetDlgItem(CSStringDialog::kEditId));
                steps::Replace(h, c.typed);
            },
            h.Key(c.confirm ? VK_RETURN : VK_ESCAPE),
        };
        if (c.complains) {
            script.push_back([&] {
                auto* box = Top<CSMessageDlg>(h);
                ASSERT_NE(box, nullptr);
                complaint = box->text;
            });
            script.push_back(h.Key(VK_RETURN));
        }
        // The prompt and any message box must be gone by now, leaving the test's own dialog on
        // top. The value is checked before that dialog closes.
        script.push_back([&] {
            EXPECT_EQ(Top<CDialogSprite>(h), &d);
            EXPECT_EQ(slider->value, c.value);
        });
        script.push_back(h.Key(VK_RETURN));
        // The script has to be set before DoModal, which does not return until the last Return has
        // closed the dialog.
        h.Script(script);
        EXPECT_EQ(d.DoModal(), 1);
        // A number outside the range still counts as applied: 1e20 is clamped and reported as 100.
        // Cancelled, empty and unreadable input must send no message at all.
        const bool applied = c.confirm && !c.complains && !c.typed.empty();
        EXPECT_EQ(d.sliderChanges, applied ? std::vector<intptr_t>{c.value} : std::vector<intptr_t>{});
        EXPECT_EQ(promptTitle, UIText(u"sliderInputValue"));
        EXPECT_EQ(promptText, FormatUIText(u"sliderInputTip", {0.0, 10.0}));
        EXPECT_EQ(initial, u"5");
        EXPECT_EQ(complaint, c.complains ? formatMessage : u"");
    }
}

TEST_F(DialogServicesTest, PropertyListRefusalsShowInTheMessageBox)
{
    steps::AddTemplate(kFixture, {Item(74, u"PropertyList", u"", 5, 5, 240, 100),
                                  Item(1, u"Button", u"OK", 200, 140, 50, 14)});
    // Every case starts from the value 10. A refused entry leaves 10 in place: 99999999 is above
    // the limit 0xFFFFFE, which is 16777214. An accepted one replaces it.
    struct Case {
        const char* name;
        bool isUnsigned;
        std::u16string typed;
        std::u16string message;  // empty: accepted
        std::u16string shown;
    } cases[] = {
        {"no number", false, u"abc", std::u16string(UIText(u"propUpdateErr")), u"10"},
        {"out of range", true, u"99999999",
         FormatUIText(u"dlgUpdateRange", {0, 0xFFFFFE, 99999999}), u"10"},
        {"accepted", false, u"-12", u"", u"-12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDialog d;
        ASSERT_EQ(d.Create(kFixture), 1);
        auto* list = dynamic_cast<CSPropertyList*>(d.GetDlgItem(74));
        ASSERT_NE(list, nullptr);
        CTreeNode root;
        list->SetRoot(&root);
        // The sign of the property decides which kind is added, and with it the range check that
        // the typed text meets.
        ASSERT_EQ(c.isUnsigned ? list->AddPropUInt(5, 10, u"Count", nullptr, 0xFFFFFFFF, false)
                               : list->AddPropInt(5, 10, u"Count", nullptr, -1, false),
                  1);
        // The root is new for each case, so its last child is the property just added.
        auto* item = static_cast<CPropItem*>(root.children.back());
        item->editable = 1;
        list->RebuildRows();
        std::u16string message;
        // Opening, typing and committing form one step. When the entry is refused, this step is
        // still inside BeginEdit(-1) while the following ones read and close the message box.
        std::vector<DialogHarness::Step> script = {[&] {
            list->BeginEdit(0);
            // The text is set directly on editBox, so that box must be the editor in use, or the
            // commit would not take the typed text.
            ASSERT_EQ(list->activeEditor, &list->editBox);
            list->editBox.SetText(c.typed);
            list->BeginEdit(-1);  // commits; a refusal runs the message box in here
        }};
        if (!c.message.empty()) {
            script.push_back([&] {
                auto* box = Top<CSMessageDlg>(h);
                ASSERT_NE(box, nullptr);
                message = box->text;
                EXPECT_EQ(box->iconIndex, kMessageIconError);
            });
            script.push_back(h.Key(VK_RETURN));
        }
        // Closes the test's dialog; in the refused cases the Return before it went to the message
        // box.
        script.push_back(h.Key(VK_RETURN));
        h.Script(script);
        EXPECT_EQ(d.DoModal(), 1);
        EXPECT_EQ(message, c.message);
        // Reads the text from the item itself, not from the editor, so it shows what was really
        // stored.
        EXPECT_EQ(CSPropertyList::ValueTextOf(*item), c.shown);
    }
}
