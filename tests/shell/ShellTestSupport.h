#pragma once
// A render window in memory with a sprite that records the messages it is
// sent, for the shell's worker threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "core/pixels/Rect.h"
#include "platform/system/SystemInfo.h"
#include "ui/skin/BlendTables.h"
#include "ui/sprites/CMessageSprite.h"
#include "support/Deadline.h"
#include "ui/window/window/CRenderWindow.h"

class MessageReceiver : public CMessageSprite {
public:
    MessageReceiver() { kind = SPK_INPUT | 1; }
    int OnSpriteMessage(const SpriteMessage& m) override
    {
        received.emplace_back(m.id, m.wParam);
        return 1;
    }
    int Count(int32_t id) const
    {
        int n = 0;
        for (const auto& r : received) n += r.first == id;
        return n;
    }
    std::vector<std::pair<int32_t, intptr_t>> received;  // id, wParam
};

class WorkerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitBlendTables();
        g_renderWindow = &window;
        g_mainWindow = &window;
        ASSERT_EQ(1, receiver.Create(nullptr, &window, 1, 0, Rect(0, 0, 8, 8)));
    }
    void TearDown() override
    {
        g_mainWindow = nullptr;
        g_renderWindow = nullptr;
    }

    // Pumps the window's messages until `done` holds; fails naming `what`
    // after the tests' common deadline.
    ::testing::AssertionResult PumpUntil(const std::function<bool()>& done,
                                         const std::string& what = "the worker's message")
    {
        return testsupport::WaitUntil(what, [&] {
            window.PumpMessages();
            return done();
        });
    }

    CRenderWindow window;
    MessageReceiver receiver;
};
