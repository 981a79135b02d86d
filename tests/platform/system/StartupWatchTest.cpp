// A start-up that has not shown its window within the limit reports once,
// naming the steps done; one whose window is up reports nothing.
#include "platform/system/StartupWatch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/Deadline.h"

namespace {

// Collects the watch's sentences under a lock, since they may come from another thread. The sink
// keeps a pointer to this object, so it must outlive the watch; the tests declare it first for
// that reason.
struct Reports {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::string> sentences;

    StartupWatch::Report Sink()
    {
        return [this](const std::string& s) {
            {
                std::lock_guard<std::mutex> g(lock);
                sentences.push_back(s);
            }
            arrived.notify_all();
        };
    }
};

}  // namespace

TEST(StartupWatch, AStalledStartReportsOnceNamingTheStepsDone)
{
    Reports reports;
    StartupWatch watch("Brisvane", reports.Sink());
    watch.Reached("main");
    watch.Reached("settings read");
    watch.Reached("settings read");  // a step told twice is named once
    // A limit of zero makes the report due at once, so the steps are told before the start to be
    // sure of a place in the sentence.
    watch.Start(std::chrono::milliseconds(0));
    std::unique_lock<std::mutex> g(reports.lock);
    // The predicate also catches a report that came before the wait began, whose notification
    // would otherwise be missed.
    ASSERT_TRUE(reports.arrived.wait_until(g, testsupport::Deadline().When(), [&] { return !reports.sentences.empty(); }))
        << "no report from a start that never showed its window";
    // The lock is still held here, so the sink cannot add a sentence during these checks.
    ASSERT_EQ(reports.sentences.size(), 1u);
    EXPECT_EQ(reports.sentences[0],
              "Brisvane has not shown its window 0 s after it started; steps done: main, settings read. "
              "It is still starting.");
}

TEST(StartupWatch, AShownWindowEndsTheWatchWithoutAReport)
{
    Reports reports;
    {
        StartupWatch watch("Brisvane", reports.Sink());
        watch.Reached("main");
        watch.Reached(kStartupWindowShown);
        EXPECT_TRUE(watch.Ended());
        // The limit has already run out at zero, yet the window was marked as shown first, and
        // that must win.
        watch.Start(std::chrono::milliseconds(0));
    }  // joined here
    EXPECT_TRUE(reports.sentences.empty());
}

TEST(StartupWatch, MarksReachTheCurrentWatchOnly)
{
    Reports reports;
    {
        StartupWatch watch("Tessivar", reports.Sink());
        StartupWatch::SetCurrent(&watch);
        StartupWatch::ReachedInCurrent("texts and skins loaded");
        StartupWatch::ReachedInCurrent(kStartupWindowShown);
        EXPECT_TRUE(watch.Ended());
    }
    // The watch has gone: a later step reaches nothing.
    StartupWatch::ReachedInCurrent("first frame presented");
    EXPECT_TRUE(reports.sentences.empty());
}

TEST(StartupWatch, TheSentenceSaysTheLimitAndWhenNoStepWasDone)
{
    EXPECT_EQ(StartupWatch::Sentence("Brisvane", std::chrono::milliseconds(15000), {}),
              "Brisvane has not shown its window 15 s after it started; steps done: none. It is still starting.");
    // Whole seconds are written as seconds, so 15000 ms reads "15 s", while 1500 ms stays in
    // milliseconds rather than being rounded.
    EXPECT_EQ(StartupWatch::Sentence("Brisvane", std::chrono::milliseconds(1500), {"main"}),
              "Brisvane has not shown its window 1500 ms after it started; steps done: main. It is still starting.");
}
