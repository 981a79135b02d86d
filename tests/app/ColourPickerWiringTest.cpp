// The colour picker as the program registers it: Delete on a background
// layer with a selection opens the real picker (driven by real key
// messages); OK fills the selection with the colour and writes the
// "hisdelsel" step, Esc changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/CSEditPageFactory.h"
#include "editor/page/CSEditPage.h"
#include "editor/EditRunWait.h"
#include "editor/page/EditorDialogs.h"
#include "support/FakeWindowBackend.h"
#include "platform/files/Registry.h"
#include "platform/window/VirtualKeys.h"
#include "shell/WindowTestHome.h"
#include "shell/catalog/PhotoDatabase.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "support/TestSupport.h"
#include "ui/dialogs/CDialogSprite.h"

// Drives the picker through the factory's registration instead of a stub, on a window with a fake
// backend. The test builds a page by hand, gives it one background layer, a selection and a stored
// fill colour, then calls DeleteSelection twice with a key already waiting in the window's queue.
// Escape must leave pixels and history alone; Return must start a fill that is pumped to its end
// before the pixels are read.
TEST(ColourPickerWiring, DeleteOnTheBackgroundAsksTheRegisteredPicker)
{
    testsupport::ScopedTempDir dir;
    windowtest::PrepareHome(dir);
    ASSERT_EQ(InitApplicationData(), 1);
    ClearPhotoDatabase();
    {
        // A process-wide setting, so the old value is kept and put back at the end for later
        // tests.
        const uint32_t pause = g_dialogClosePauseMs;
        g_dialogClosePauseMs = 0;
        FakeWindowBackend backend{1280, 800, 96};
        CBrisvaneDlg window(&backend);
        ScopedEditorDialogs dialogs;
        CSEditPageFactory pages(window);
        window.editorPages = &pages;
        ASSERT_EQ(window.OnCreate(), 1);
        ASSERT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        window.RenderFrame(1000);
        ASSERT_TRUE(EditorDialogs().colorPicker) << "the program registers the picker";
        std::unique_ptr<CSTabPage> tab(pages.MakePage(u"photo"));
        CSEditPage* page = CSEditPageFactory::Page(tab.get());
        ASSERT_NE(page, nullptr);
        page->view.Attach(page, &page->document, 0);  // as the page's creation does
        PixelBuffer16 image;
        ASSERT_EQ(image.Create(16, 12), 1);
        for (size_t i = 0; i < image.count; ++i) {
            uint16_t* p = image.pixels + 4 * i;
            // Channels run blue, green, red, alpha: index 2 holds the 3000 that the red fill later
            // raises to 65535.
            p[0] = 1000, p[1] = 2000, p[2] = 3000, p[3] = 65535;
        }
        CBVDoc& doc = page->document;
        ASSERT_NE(doc.AddLayerFromImage(image, u"Background"), nullptr);
        ASSERT_EQ(doc.selection.CreateZeroed(16, 12), 1);
        // Selects columns 0 to 3 of rows 0 to 3, so pixel (1, 1) lies inside and (8, 8) outside.
        for (int y = 0; y < 4; ++y) std::memset(doc.selection.Row(y), 255, 4);
        ASSERT_EQ(WriteRegistryDword(u"Editor", u"FillR", 65535), 1);
        ASSERT_EQ(WriteRegistryDword(u"Editor", u"FillG", 0), 1);
        ASSERT_EQ(WriteRegistryDword(u"Editor", u"FillB", 0), 1);
        ASSERT_EQ(page->history.Open(&doc), 1);
        // Counted after Open, so the later checks see only steps added by the deletes.
        const size_t steps = page->history.steps.size();

        // Esc in the picker: nothing changes.
        window.queue.Post(WM_KEYDOWN, VK_ESCAPE, 1);
        EXPECT_EQ(page->view.DeleteSelection(), 0);
        EXPECT_EQ(doc.GetLayer(0)->image.At(1, 1)[2], 3000);
        EXPECT_EQ(page->history.steps.size(), steps);

        // Return: the stored red fills the selection.
        window.queue.Post(WM_KEYDOWN, VK_RETURN, 1);
        EXPECT_EQ(page->view.DeleteSelection(), 1);
        // DeleteSelection returns before the fill is finished, so pixels and steps are read only
        // after this wait.
        PumpUntilTheEditRunIsDone(window, *page);
        const uint16_t* filled = doc.GetLayer(0)->image.At(1, 1);
        EXPECT_NEAR(filled[2], 65535, 2);
        EXPECT_LE(filled[1], 2);
        EXPECT_EQ(doc.GetLayer(0)->image.At(8, 8)[2], 3000) << "outside the selection";
        ASSERT_EQ(page->history.steps.size(), steps + 1);
        EXPECT_EQ(page->history.steps.back().nameKey, u"hisdelsel");
        // The page was built on this window, so it goes before the window is torn down.
        tab.reset();
        window.OnDestroy();
        g_dialogClosePauseMs = pause;
    }
    ClearPhotoDatabase();
    windowtest::RestoreHome();
}
