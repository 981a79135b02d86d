#pragma once
// The fixture of the tests that drive an edit page as the program shows one:
// the program's texts and skins loaded, the settings kept in the test's own
// folder, and the page in a tab frame of a headless 1000 x 700 window, its
// document a background of one colour.  A test's fixture derives from it,
// sets the page's services it wants (AnswerQuestions, RecordMessages or its
// own) and opens the page in its SetUp; its TearDown ends with this one's.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/EditHistory.h"
#include "editor/EditorTestImages.h"
#include "editor/page/CSEditPage.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/ControlHarness.h"
#include "ui/controls/CSTabFrame.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/AnimationSwitch.h"

struct EditPageFixture : ::testing::Test {
    // Loads the program's texts and skins unless every one of `keys` is
    // there already (loaded by an earlier test of the process).
    static void LoadTexts(std::initializer_list<std::u16string_view> keys)
    {
        for (std::u16string_view key : keys)
            if (!UIResource().Table().Contains(key)) {
                UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
                ASSERT_EQ(UIResource().Initialize(), 1);
                return;
            }
    }
    // The settings in the test's folder, and the tab frame in the window.
    void ShowFrame()
    {
        registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
        h.MakeParent(0, 0, 1000, 700);
        ASSERT_EQ(frame.Create(&h.parent, &h.window, 20, 0, 0, 1000, 700, 1), 1);
        h.parent.AddChild(&frame);
    }
    // The page "photo.jpg" with `services`, its document the picture
    // `background` as its one layer, added to the frame and shown.
    void ShowPage(const PixelBuffer16& background)
    {
        page = std::make_unique<CSEditPage>(u"photo.jpg", services);
        ASSERT_NE(page->document.AddLayerFromImage(background, u"Background"), nullptr);
        ASSERT_GE(frame.AddPage(page.get()), 0);
        ASSERT_EQ(frame.SelectPage(page.get(), 1), 1);
    }
    // The history's first step, as an opened photo has it.
    void AddOpeningStep() { ASSERT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1); }
    // All of the above: the page of a photo just opened, with the texts
    // holding `keys`.
    void OpenPhoto(std::initializer_list<std::u16string_view> keys, const PixelBuffer16& background)
    {
        ASSERT_NO_FATAL_FAILURE(LoadTexts(keys));
        ASSERT_NO_FATAL_FAILURE(ShowFrame());
        ASSERT_NO_FATAL_FAILURE(ShowPage(background));
        AddOpeningStep();
    }
    // The page's questions go to `asked` (their text keys) and get `answer`.
    void AnswerQuestions()
    {
        services.ask = [this](std::u16string_view key) {
            asked.push_back(ToUtf8(key));
            return answer;
        };
    }
    // The page's messages go to `told` (their text keys).
    void RecordMessages()
    {
        services.tell = [this](std::u16string_view key) { told.push_back(ToUtf8(key)); };
    }
    void TearDown() override
    {
        frame.Release(0);
        h.parent.children.clear();
        registry::SetStorePathsForTesting("", "");
    }
    // Delivers the window's queued messages.
    void Pump()
    {
        WindowMessage m;
        while (h.window.queue.Peek(&m)) h.window.DispatchWindowMessage(m);
    }
    size_t Steps() const { return page->history.steps.size(); }
    std::string LastStepName() const { return ToUtf8(page->history.steps.back().name); }

    AnimationOff animation{0};
    testsupport::ScopedTempDir dir;
    ControlHarness h{1000, 700};
    CSTabFrame frame;
    EditPageServices services;
    std::unique_ptr<CSEditPage> page;
    std::vector<std::string> asked, told;
    int answer = kEditAnswerNo;
};
