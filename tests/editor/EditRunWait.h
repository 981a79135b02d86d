#pragma once
// Tests of an edit page's long edits (turns, crops, Delete, paste): the
// window's messages are delivered until the page's run is applied, its wake
// being one of them, so a check that follows sees the finished edit.
#include <gtest/gtest.h>

#include "editor/page/CSEditPage.h"
#include "platform/window/MessageQueue.h"
#include "support/Deadline.h"
#include "ui/window/window/CRenderWindow.h"

inline void PumpUntilTheEditRunIsDone(CRenderWindow& window, CSEditPage& page)
{
    for (;;) {
        WindowMessage m;
        while (window.queue.Peek(&m)) window.DispatchWindowMessage(m);
        if (!page.Busy()) return;
        ASSERT_TRUE(testsupport::WaitUntil("the page's run", [&] { return window.queue.Size() > 0; }));
    }
}
