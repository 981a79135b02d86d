// The close question of an edited page answered Yes, headless, with the
// save dialog the program registers: save back through its tile writes the
// edit into the photo file and lets the page close; Cancel in the dialog
// keeps the page with its steps and the file as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer16.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorDialogs.h"
#include "output/save/CSaveDlg.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/dialogs/DialogControls.h"
#include "ui/controls/CSTabFrame.h"

using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// The bare root sprite the tab frame hangs from; it adds nothing of its own beyond the kind bits
// set here.
class Parent : public CMessageSprite {
public:
    Parent() { kind = SPK_INPUT | 1; }
};

}  // namespace

// Each round builds its own folder, photo, window and page, and the question is answered Yes both
// times, so the only difference between the rounds is how the save dialog ends.
TEST(SaveOnClose, YesSavesBackThroughTheDialogAndCancelKeepsThePage)
{
    BV_REQUIRE_TOOLS("convert");
    RegisterToolkitDialogControls();
    // The hook is shared by the whole process, so the previous one is kept here and put back after
    // the last round.
    const auto savedSave = EditorDialogs().save;
    EditorDialogs().save = [](const SaveDialogRequest& request) {
        return RunSaveDialog(request.document, request.metadata, request.pathFromProject);
    };
    for (const bool saveBack : {true, false}) {
        SCOPED_TRACE(saveBack ? "save back" : "cancel");
        testsupport::ScopedTempDir dir;
        const std::string photo = dir.File("photo.png");
        ASSERT_EQ(RunCommand("convert -size 64x48 xc:red " + ShellQuote(photo)), 0);
        // Raw bytes rather than pixels: after a cancel even a rewrite with the same picture could
        // show up as a difference.
        const auto before = fsys::ReadFileBytes(photo);

        DialogHarness h(96, 1000, 700);
        Parent parent;
        ASSERT_EQ(parent.Create(nullptr, &h.window, 50, 10, Rect::FromSize(0, 0, 1000, 700)), 1);
        h.window.AddLayer(&parent);
        CSTabFrame frame;
        CSTabPage album{u"Album"};
        ASSERT_EQ(frame.Create(&parent, &h.window, 20, 0, 0, 1000, 700, 1), 1);
        parent.AddChild(&frame);
        ASSERT_GE(frame.AddPage(&album), 0);

        EditPageServices services;
        int swaps = 0;
        // The counter gives every request its own name (swap1.bvtmp, swap2.bvtmp and so on); an
        // empty string reports that the file could not be written.
        services.makeSwapFile = [&] {
            const std::string path = dir.File("swap" + std::to_string(++swaps) + ".bvtmp");
            return fsys::WriteFileBytes(path, std::vector<uint8_t>{}) ? FromUtf8(path) : std::u16string();
        };
        std::vector<std::u16string> questions;
        services.ask = [&](std::u16string_view key) {
            questions.emplace_back(key);
            return kEditAnswerYes;
        };
        auto page = std::make_unique<CSEditPage>(FromUtf8(photo).c_str(), services);
        PixelBuffer16 image;
        ASSERT_EQ(LoadImageFile16(FromUtf8(photo), &image), 1);
        ASSERT_NE(page->document.AddLayerFromImage(image, u"Background"), nullptr);
        page->document.SetPath(FromUtf8(photo));
        ASSERT_GE(frame.AddPage(page.get()), 0);
        ASSERT_EQ(frame.SelectPage(page.get(), 1), 1);
        // Recorded before the pixels change, so that the edit's step has an earlier state for Undo
        // to return to.
        ASSERT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        // The edit: a blue square in the photo's corner.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                // The square covers 0 to 9 both ways, so the later probe at 5,5 falls inside it
                // and the one at 40,30 outside.
                uint16_t* p = page->document.GetLayer(0)->image.At(x, y);
                p[0] = 65535;  // B, G, R
                p[1] = 0;
                p[2] = 0;
            }
        // The pixels were written straight into the layer's buffer, so the step is added by hand.
        ASSERT_EQ(page->history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
        ASSERT_TRUE(page->HasUnsavedSteps());

        bool dialogShown = false;
        // Scripted before QueryClose, which returns only once the dialog has been answered. A
        // failed ASSERT in here leaves just the lambda, hence the dialogShown flag checked
        // outside.
        h.Script({[&] {
            auto* dialog = dynamic_cast<CSaveDlg*>(h.window.Modals().Top());
            ASSERT_NE(dialog, nullptr);
            dialogShown = true;
            if (saveBack) {
                const PanelItem* tile = dialog->panel.FindItem(CSaveDlg::kTileSaveBack);
                ASSERT_NE(tile, nullptr);
                // The tile's rectangle is relative to the panel, while the click needs window
                // coordinates; its middle is hit.
                const Rect r = dialog->panel.RectToWindow(tile->rect);
                h.Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            } else {
                h.window.queue.Post(WM_KEYDOWN, VK_ESCAPE, 1);
            }
        }});
        const int closes = page->QueryClose();
        EXPECT_TRUE(dialogShown);
        // Comparing the whole list also proves that the question came exactly once.
        EXPECT_EQ(questions, std::vector<std::u16string>{u"onclosesave"});
        EXPECT_EQ(h.window.Modals().Count(), 0u);
        if (saveBack) {
            EXPECT_EQ(closes, 1);
            EXPECT_FALSE(page->HasUnsavedSteps());
            std::string corner, rest;
            RunCommand("convert " + ShellQuote(photo) + " -format '%[pixel:p{5,5}]' info:", &corner);
            RunCommand("convert " + ShellQuote(photo) + " -format '%[pixel:p{40,30}]' info:", &rest);
            // ImageMagick may print a colour by name or as numbers; "(0,0,255" matches both
            // srgb(0,0,255) and srgba(0,0,255,1).
            EXPECT_TRUE(corner == "blue" || corner.find("(0,0,255") != std::string::npos) << corner;
            EXPECT_TRUE(rest == "red" || rest.find("(255,0,0") != std::string::npos) << rest;
        } else {
            EXPECT_EQ(closes, 0);
            EXPECT_TRUE(page->HasUnsavedSteps()) << "the steps stay";
            EXPECT_EQ(page->history.Undo(), 1);
            EXPECT_EQ(fsys::ReadFileBytes(photo), before);
        }
        // Locals die in reverse order, page before frame and frame before parent, so the links
        // between them are cut while all three still exist.
        frame.Release(0);
        parent.children.clear();
    }
    EditorDialogs().save = savedSave;
}
