// Every dialog template of the program laid out in English and in German:
// each text fits the control that shows it (all its lines, accents
// included), and every control lies inside its dialog, which grows where its
// texts need more room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/DialogHarness.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSStaticText.h"
#include "ui/dialogs/CDialogSprite.h"
#include "ui/dialogs/DialogControls.h"
#include "ui/dialogs/DialogTemplate.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/StringTable.h"

namespace {

// A file that can't be read or parsed gives an empty list, not a failure here. The caller's check
// for at least 8 ids turns that into a failed test, so its loops can't pass by checking nothing.
std::vector<int32_t> AllTemplateIds()
{
    std::vector<int32_t> ids;
    const auto bytes = fsys::ReadFileBytes(std::string(BV_APP_DATA_DIR) + "/basic/dialogs.dat", kDialogFileMaxBytes);
    if (!bytes) return ids;
    std::vector<DialogTemplate> templates;
    if (!ParseDialogTemplates(*bytes, templates)) return ids;
    for (const DialogTemplate& t : templates) ids.push_back(t.id);
    return ids;
}

// Puts the German texts over the table's (keys the file lacks stay English).
void UseGerman(StringTable& table)
{
    StringTable german;
    // A failed ASSERT leaves only this helper and the test goes on. The caller's check that
    // "Cancel" now reads "Abbrechen" notices a table left in English.
    ASSERT_EQ(german.ParseStringTab(FromUtf8(std::string(BV_APP_DATA_DIR) + "/basic/Localize/Deutsch.txt")), 1);
    german.Sort();
    for (size_t i = 0; i < german.Size(); ++i) table.ReplaceValue(german.Entry(i).key, german.Entry(i).value);
}

// The rows of a coverage picture that hold ink.
int FirstInkRow(const PixelBuffer8& img)
{
    // A pixel counts as ink once its fourth byte passes 32, so a faint trace alone doesn't count
    // as text; -1 means that no row has any.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.At(x, y)[3] > 32) return y;
    return -1;
}

void CheckLayout(int32_t id, const char* language)
{
    SCOPED_TRACE(std::string(language) + " dialog " + std::to_string(id));
    CDialogSprite dialog;
    ASSERT_EQ(dialog.Create(id), 1);
    // Control rects are relative to the dialog, so its bounds start at 0, 0 wherever it stands in
    // the window.
    const Rect inside(0, 0, dialog.Width(), dialog.Height());
    for (const DialogControlRecord& rec : dialog.records) {
        CDialogControl* c = rec.control;
        ASSERT_NE(c, nullptr) << rec.controlId;
        const Rect r = c->GetRect();
        SCOPED_TRACE("control " + std::to_string(rec.controlId) + " \"" + ToUtf8(rec.text) + "\"");
        // The intersection equals the control's rect only when the control lies wholly inside: one
        // that sticks out 3 pixels to the right comes back 3 narrower and fails.
        EXPECT_EQ(r.Intersect(inside), r) << "outside its dialog";
        if (auto* text = dynamic_cast<CSStaticText*>(c); text && r.Height() >= 5 && !rec.text.empty()) {
            ASSERT_NE(text->textImage.pixels, nullptr);
            EXPECT_LE(text->textImage.height, r.Height()) << "lines cut off";
            EXPECT_LE(text->textImage.width, r.Width());
            EXPECT_GE(FirstInkRow(text->textImage), 0);
        } else if (auto* box = dynamic_cast<CSCheckBox*>(c); box && !rec.text.empty()) {
            ASSERT_NE(box->textImage.pixels, nullptr);
            // The caption starts kCaptionTop below the control's top, so that offset counts
            // against the height too. The width is checked against the room right of the indent,
            // with 7 pixels of allowance.
            EXPECT_LE(CSCheckBox::kCaptionTop + box->textImage.height, r.Height()) << "lines cut off";
            EXPECT_LE(box->textImage.width, r.Width() - CSCheckBox::kCaptionIndent + 7);
        } else if (auto* button = dynamic_cast<CSButton*>(c); button && button->Caption()[0]) {
            // A cut caption would have become the button's tip.
            EXPECT_NE(std::u16string(button->TipText()), std::u16string(button->Caption())) << "caption cut";
            EXPECT_LE(button->captionImage.width, r.Width());
        }
    }
    dialog.Release(1);
}

TEST(DialogLayout, EveryTemplatesTextsFitTheirControlsInEnglishAndGerman)
{
    DialogHarness h;
    // A control whose class has no maker fails its dialog's Create, so the makers must be
    // registered before the first CheckLayout.
    RegisterToolkitDialogControls();
    const std::vector<int32_t> ids = AllTemplateIds();
    ASSERT_GE(ids.size(), 8u);
    StringTable& table = UIResource().Table();
    // English has to run first, because UseGerman overwrites the values in the shared table.
    for (int32_t id : ids) CheckLayout(id, "English");
    UseGerman(table);
    EXPECT_EQ(std::u16string(table.Text(u"Cancel")), u"Abbrechen");
    for (int32_t id : ids) CheckLayout(id, "German");
    // Back to English for the other tests of this process.
    table.Clear();
    ASSERT_EQ(UIResource().LoadStringTable(), 1);
}

TEST(DialogLayout, ACheckBoxWhoseCaptionWrapsGrowsAndPushesTheRestDown)
{
    DialogHarness h;
    StringTable& table = UIResource().Table();
    // A copy of the shipped text, put back at the end because the table is shared; the check below
    // makes sure there is a text to put back.
    const std::u16string before(table.Text(u"dlgAnimation"));
    ASSERT_FALSE(before.empty());
    CDialogSprite plain;
    ASSERT_EQ(plain.Create(208), 1);
    // The rects are copies, so they outlast the Release below and can be compared with the second
    // dialog's.
    const Rect box = plain.GetDlgItem(1219)->GetRect(), ok = plain.GetDlgItem(1)->GetRect();
    const int height = plain.Height();
    plain.Release(1);

    // The new text must be in the table before the second Create, since the layout is worked out
    // from the texts at that time.
    table.ReplaceValue(u"dlgAnimation", u"Übergänge und Überblendungen zeigen, wenn sich Ansichten öffnen, schließen "
                                        u"oder wechseln (Öffnen langsamer Rechner)");
    CDialogSprite grown;
    ASSERT_EQ(grown.Create(208), 1);
    const Rect box2 = grown.GetDlgItem(1219)->GetRect(), ok2 = grown.GetDlgItem(1)->GetRect();
    // The growth of the check box is the measure for the rest: if it gets 13 pixels higher, OK
    // must move down by exactly 13 and the dialog must grow by 13.
    const int extra = box2.Height() - box.Height();
    EXPECT_GT(extra, 0);
    EXPECT_EQ(ok2.top, ok.top + extra);
    EXPECT_EQ(grown.Height(), height + extra);
    grown.Release(1);
    table.ReplaceValue(u"dlgAnimation", before);
}

}  // namespace
