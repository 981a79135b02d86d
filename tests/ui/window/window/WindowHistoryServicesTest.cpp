// The main window's services for edit histories: a replay holds the render
// lock and a long one shows the busy indicator; step names come from the
// current text table.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "support/FakeWindowBackend.h"
#include "ui/skin/BlendTables.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/StringTable.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/layers/CSProgress.h"
#include "ui/window/window/WindowHistoryServices.h"

namespace {

// A layer's picture; what it shows does not matter here.
PixelBuffer16 Picture()
{
    PixelBuffer16 img;
    EXPECT_TRUE(img.Create(8, 8));
    return img;
}

// Records, at each replay, whether another thread could take the render
// lock and whether the busy indicator showed.
class ObservedServices : public WindowHistoryServices {
public:
    ObservedServices(CRenderWindow& w) : WindowHistoryServices(w), window(w) {}
    void LockRender() override
    {
        WindowHistoryServices::LockRender();
        const bool free = std::async(std::launch::async, [this] {
                              if (!window.windowLock.try_lock()) return false;
                              window.windowLock.unlock();
                              return true;
                          }).get();
        lockFreeDuringReplay.push_back(free);
        busyDuringReplay.push_back(window.ProgressLayer()->IsVisible());
    }
    CRenderWindow& window;
    std::vector<bool> lockFreeDuringReplay, busyDuringReplay;
};

struct WindowHistoryServicesTest : ::testing::Test {
    void SetUp() override
    {
        InitBlendTables();
        ASSERT_EQ(window.OnCreate(), 1);
        ASSERT_EQ(window.OnInitDialog(false), 1);
    }
    void TearDown() override { SetDefaultHistoryServices(nullptr); }
    FakeWindowBackend backend{800, 600};
    CRenderWindow window{&backend};
};

TEST_F(WindowHistoryServicesTest, StepsAreNamedInTheCurrentLanguage)
{
    StringTable& table = UIResource().Table();
    table.Add(u"histestopen", u"Opened");
    table.Sort();
    WindowHistoryServices services(window);
    SetDefaultHistoryServices(&services);
    CBVDoc doc;
    doc.AddLayerFromImage(Picture(), u"l");
    EditHistory history;  // no services of its own: the program's
    ASSERT_TRUE(history.Open(&doc));
    ASSERT_EQ(history.AddStep(kStepDocument, -1, u"histestopen", 0, 0, nullptr, 0), 1);
    ASSERT_EQ(history.AddStep(kStepDocument, -1, u"histestnotext", 0, 0, nullptr, 0), 1);
    EXPECT_EQ(std::u16string(history.steps[0].name), u"Opened");
    EXPECT_EQ(std::u16string(history.steps[1].name), u"histestnotext");  // no text: the key
}

TEST_F(WindowHistoryServicesTest, ReplayHoldsTheRenderLockAndLongReplaysShowBusy)
{
    ObservedServices services(window);
    SetDefaultHistoryServices(&services);
    CBVDoc doc;
    doc.AddLayerFromImage(Picture(), u"a");
    doc.AddLayerFromImage(Picture(), u"b");
    EditHistory history;
    ASSERT_TRUE(history.Open(&doc));
    ASSERT_EQ(history.AddStep(kStepDocument, -1, u"s", 0, 0, nullptr, 0), 1);
    ASSERT_EQ(history.AddStep(kStepAttributes, -1, u"s", 0, 0, nullptr, 0), 1);
    ASSERT_EQ(history.AddStep(kStepAttributes, -1, u"s", 0, 0, nullptr, 0), 1);
    EXPECT_FALSE(window.ProgressLayer()->IsVisible());  // hidden again after each write
    // Back to the start and forward over two steps: several replays.
    ASSERT_EQ(history.GoToStep(0, 1), 1);
    services.lockFreeDuringReplay.clear();
    services.busyDuringReplay.clear();
    ASSERT_EQ(history.GoToStep(2, 1), 1);
    ASSERT_EQ(services.lockFreeDuringReplay.size(), 2u);
    for (bool free : services.lockFreeDuringReplay) EXPECT_FALSE(free);
    for (bool busy : services.busyDuringReplay) EXPECT_TRUE(busy);
    EXPECT_FALSE(window.ProgressLayer()->IsVisible());
    // One step forward replays that step only: no busy indicator.
    ASSERT_EQ(history.Undo(), 1);
    services.busyDuringReplay.clear();
    ASSERT_EQ(history.Redo(), 1);
    ASSERT_EQ(services.busyDuringReplay.size(), 1u);
    EXPECT_FALSE(services.busyDuringReplay[0]);
}

}  // namespace
