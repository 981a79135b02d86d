// The render window's smaller parts on their own: the queued sprite message
// records, the unit conversions and the shut-down hooks.
#include <gtest/gtest.h>

#include <vector>

#include "platform/window/MessageQueue.h"
#include "platform/window/WindowBackend.h"
#include "ui/window/window/ShutdownHooks.h"
#include "ui/window/window/SpriteMessageRecords.h"
#include "ui/window/render/WindowScale.h"

namespace {

TEST(SpriteMessageRecords, ARecordIsHandedOverOnceAndOnlyWhenItIsOurs)
{
    MessageQueue queue;
    SpriteMessageRecords records;
    SpriteMessage msg;
    msg.id = 42;
    ASSERT_TRUE(records.Post(queue, msg));
    EXPECT_EQ(records.Count(), 1u);
    WindowMessage posted;
    ASSERT_TRUE(queue.Peek(&posted));
    EXPECT_EQ(posted.message, WM_SPRITEMESSAGE);
    auto* record = reinterpret_cast<SpriteMessage*>(posted.lParam);
    SpriteMessage foreign;
    // A record the window did not queue (or null) is never taken, so never freed.
    EXPECT_EQ(records.Take(&foreign), nullptr);
    EXPECT_EQ(records.Take(nullptr), nullptr);
    SpriteMessage* taken = records.Take(record);
    ASSERT_EQ(taken, record);
    EXPECT_EQ(taken->id, 42);
    // Delivered twice (a copied message): the second finds nothing.
    EXPECT_EQ(records.Take(record), nullptr);
    EXPECT_EQ(records.Count(), 0u);
    delete taken;
}

TEST(SpriteMessageRecords, AClosedQueueKeepsNothingAndUndeliveredRecordsGoWithTheList)
{
    MessageQueue queue;
    {
        SpriteMessageRecords records;
        ASSERT_TRUE(records.Post(queue, SpriteMessage{}));
        ASSERT_TRUE(records.Post(queue, SpriteMessage{}));
        EXPECT_EQ(records.Count(), 2u);
        queue.Close();
        EXPECT_FALSE(records.Post(queue, SpriteMessage{}));
        EXPECT_EQ(records.Count(), 2u);
    }  // the two undelivered records are freed here (the sanitizer build sees a leak otherwise)
}

TEST(WindowScale, ConversionsFollowTheSizesAndNeverDivideByZero)
{
    WindowScale units;
    units.Set(1.5);
    EXPECT_EQ(units.Density(), 1);
    EXPECT_EQ(units.Units(301), 200);
    units.SetPhysical(300, 150);
    units.SetLogical(200, 100);
    EXPECT_EQ(units.ToLogicalX(150), 100);
    EXPECT_EQ(units.ToLogicalY(149), 99);
    int x = 100, y = 50;
    units.ToPhysical(&x, &y);
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 75);
    units.SetPhysical(0, 0);
    EXPECT_EQ(units.ToLogicalX(10), 0);
    EXPECT_EQ(units.ToLogicalY(10), 0);
    units.SetLogical(0, 0);
    x = y = 7;
    units.ToPhysical(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    units.Set(2.0);
    EXPECT_EQ(units.Density(), 2);
    EXPECT_EQ(WindowScale::Choose(nullptr), DisplayScaleFromDpi(96));
}

TEST(ShutdownHooks, RunOnceInOrderAndAHookAddedWhileRunningWaitsForTheNextRun)
{
    ShutdownHooks hooks;
    std::vector<int> ran;
    hooks.Add([&] { ran.push_back(1); });
    hooks.Add([&] {
        ran.push_back(2);
        hooks.Add([&] { ran.push_back(3); });
    });
    hooks.Run();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(hooks.Count(), 1u);
    hooks.Run();
    hooks.Run();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
