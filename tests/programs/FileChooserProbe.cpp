// A small program for the tests under a virtual X server: shows the file
// chooser in a real window and prints what it answers.
//
//   file_chooser_probe <folder> <name>
// Once the chooser is up it prints "item <x> <y>", the window point of the
// list item called <name>, so a test can click it; at the end it prints
// "chosen <path>" for each chosen path, or "cancelled".
#include <cstdio>
#include <string>

#include "platform/system/SystemInfo.h"
#include "platform/system/WideString.h"
#include "platform/window/WindowBackend.h"
#include "support/Deadline.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/dialogs/CSFileDialog.h"
#include "ui/skin/CUIResource.h"

namespace {

constexpr uint32_t kShowWhere = WM_USER + 0x51;

class ProbeWindow : public CRenderWindow {
public:
    using CRenderWindow::CRenderWindow;
    int OnWindowMessage(const WindowMessage& m) override
    {
        if (m.message != kShowWhere) return CRenderWindow::OnWindowMessage(m);
        auto* dialog = dynamic_cast<CSFileDialog*>(Modals().Top());
        if (!dialog || !dialog->list) {
            queue.Post(kShowWhere, 0, 0);  // not up yet
            return 1;
        }
        CFileListSprite& list = *dialog->list;
        for (size_t i = 0; i < list.ItemCount(); ++i) {
            const CPhotoItem* item = list.PhotoItemAt(static_cast<int>(i));
            if (NameOfPath(item->path) != wanted) continue;
            const SPoint p = list.PointToWindow(
                {item->target.x + list.itemWidth / 2, item->target.y - list.scrollY + list.itemHeight / 2});
            std::printf("item %d %d\n", p.x, p.y);
            std::fflush(stdout);
        }
        return 1;
    }
    std::u16string wanted;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: file_chooser_probe <folder> <name>\n");
        return 2;
    }
    auto backend = CreateSdlWindowBackend();
    if (!backend) return 1;
    ProbeWindow window(backend.get());
    if (!window.OnCreate() || !window.OnInitDialog()) return 1;
    window.ready = true;
    UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
    if (!UIResource().Initialize()) return 1;
    g_animationOn = 0;  // items stand at their places at once
    // The dialog is centred in the window: wait for the first frame to give
    // the window its size.
    const testsupport::Deadline giveUp;
    window.RunMessageLoop([&] { return window.Units().LogicalW() <= 100 && !giveUp.Passed(); });
    StartThumbnailLoaders(window);

    window.wanted = FromUtf8(argv[2]);
    window.queue.Post(kShowWhere, 0, 0);
    FileRequest request;
    request.mode = kFileOpenOne;
    request.initialPath = FromUtf8(argv[1]);
    const FileAnswer answer = ChooseFiles(request);
    if (answer.Chosen()) {
        for (const std::u16string& p : answer.paths) std::printf("chosen %s\n", ToUtf8(p).c_str());
    } else {
        std::printf("cancelled %d\n", answer.result);
    }
    std::fflush(stdout);
    window.OnDestroy();
    return 0;
}
