#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/CSEditPageFactory.h"
#include "app/Version.h"
#include "output/DialogServices.h"
#include "platform/WideString.h"
#include "platform/WindowBackend.h"
#include "shell/BrisvaneEdition.h"
#include "shell/CBrisvaneApp.h"
#include "shell/CBrisvaneDlg.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/dialogs/CSMessageDlg.h"

namespace {

// Hidden diagnostic mode ($BRISVANE_INPUT_LOG=1): a transparent layer over
// the whole window takes the focus and writes the input that reaches it to
// stderr, one line per event.
class InputLogLayer : public CMessageSprite {
public:
    InputLogLayer() { kind = SPK_INPUT | 1; }
    int Render(uint32_t) override { return 0; }  // draws nothing, keeps no buffers
    int CanFocus() override { return 1; }
    int WantsFocusFrame() override { return 0; }
    int OnLButtonDown(int x, int y, uint32_t) override { return Log("lbuttondown", x, y); }
    int OnLButtonUp(int x, int y, uint32_t) override { return Log("lbuttonup", x, y); }
    int OnRButtonDown(int x, int y, uint32_t) override { return Log("rbuttondown", x, y); }
    int OnMouseWheel(int, int, int delta) override { return Log("wheel", delta, 0); }
    int OnKeyDown(uint32_t key, int, uint32_t) override { return Log("keydown", static_cast<int>(key), 0); }
    int OnChar(uint32_t c, int, uint32_t) override { return Log("char", static_cast<int>(c), 0); }

private:
    static int Log(const char* what, int a, int b)
    {
        std::fprintf(stderr, "input %s %d %d\n", what, a, b);
        std::fflush(stderr);
        return 1;
    }
};

// Above the main window's own layers, below menus and message boxes.
constexpr int kInputLogZ = 100;

bool HiddenMode(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && std::strcmp(value, "1") == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    InstallEdition(std::make_unique<BrisvaneEdition>(FromUtf8(BV_VERSION_STRING)));
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Brisvane %s\n", BV_VERSION_STRING);
        return 0;
    }
    InstallDialogServices();
    auto backend = CreateSdlWindowBackend();
    if (!backend) {
        std::fprintf(stderr, "Brisvane needs a graphical display (X11, or XWayland).\n");
        return 1;
    }
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(FromUtf8(argv[i]));
    std::unique_ptr<CSEditPageFactory> editorPages;
    CBrisvaneApp app;
    return app.InitInstance(backend.get(), [&editorPages](CBrisvaneDlg& window) {
        window.programVersion = CurrentEdition().AboutVersion();
        editorPages = std::make_unique<CSEditPageFactory>(window);
        window.editorPages = editorPages.get();
        // Hidden diagnostic mode ($BRISVANE_MESSAGE_BOX=1): asks a yes-or-no
        // question in the program's message box, prints the answer and ends.
        if (HiddenMode("BRISVANE_MESSAGE_BOX")) {
            window.startupSteps.push_back({"message box", [&window] {
                const int answer = ShowMessageBox(u"Answer with Y or N.", kMessageIconQuestion, kMessageButtonsYesNo);
                std::printf("messagebox %d\n", answer);
                std::fflush(stdout);
                window.PostQuit();
                return 1;
            }});
        }
        if (HiddenMode("BRISVANE_INPUT_LOG")) {
            window.startupSteps.push_back({"input log", [&window] {
                auto* layer = new InputLogLayer;  // the window deletes it
                layer->autoDelete = 1;
                if (!layer->Create(nullptr, &window, 0, kInputLogZ, Rect())) {
                    delete layer;
                    return 1;
                }
                layer->SetPosition(0, 0, 0x7FFF, 0x7FFF);
                window.AddLayer(layer);
                window.SetFocusSprite(layer, 0);
                return 1;
            }});
        }
    }, std::move(arguments));
}
