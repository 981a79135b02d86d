// A window that drags the files named on its command line out to other
// programs when the left button goes down in it.  Lines on stdout:
//   ready            drag start
//   result <effect>  (the WindowBackend::kFileDrag* value)
//   button up        (the press ends as usual after the drag)
#include <cstdio>
#include <string>
#include <vector>

#include "platform/window/MessageQueue.h"
#include "platform/system/SystemInfo.h"
#include "platform/window/WindowBackend.h"

int main(int argc, char** argv)
{
    std::vector<std::string> paths(argv + 1, argv + argc);
    std::unique_ptr<WindowBackend> backend = CreateSdlWindowBackend();
    if (!backend || !backend->CreateMainWindow(u"Brisvane drag probe")) return 3;
    backend->ShowMainWindow(false);
    MessageQueue queue;
    bool ready = false, dragged = false;
    const uint64_t limit = MonotonicMs() + 300000;  // well after the tests' own waits would give up
    while (MonotonicMs() < limit) {
        backend->WaitEvents(queue, 50);
        WindowMessage m;
        while (queue.Peek(&m)) {
            if (m.message == WM_SIZE && !ready) {
                ready = true;
                std::printf("ready\n");
            } else if (m.message == WM_LBUTTONDOWN && !dragged) {
                dragged = true;
                std::printf("drag start\n");
                std::fflush(stdout);
                const int effect = backend->DragFiles(paths, WindowBackend::kFileDragCopy | WindowBackend::kFileDragMove);
                std::printf("result %d\n", effect);
            } else if (m.message == WM_LBUTTONUP && dragged) {
                std::printf("button up\n");
                return 0;
            } else if (m.message == WM_CLOSE) {
                return 1;
            }
            std::fflush(stdout);
        }
    }
    std::printf("timeout\n");
    return 1;
}
