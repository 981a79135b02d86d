// The test build of the Brisvane program: the shipped program's main()
// with switches that only the end-to-end tests use (see app/TestModes.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/base/ParamBlock.h"
#include "app/TestModes.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/PixelBuffer16.h"
#include "editor/commands/EditRunner.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/album/CSAlbumPage.h"
#include "shell/album/CSearchScopeDlg.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/sprites/SpriteAlgorithmListener.h"
#include "ui/sprites/SpriteMessage.h"

namespace {

// $BRISVANE_INPUT_LOG=1: a transparent layer over the whole window takes
// the focus and writes the input that reaches it to stderr, one line per
// event.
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

// $BRISVANE_ALGORITHM_CHECK=1: once the start-up has started the algorithm
// thread, blurs a small picture on it and prints "algorithm done <result>
// <help threads>" when the completion arrives.
class AlgorithmCheckLayer : public CMessageSprite {
public:
    AlgorithmCheckLayer() { kind = SPK_INPUT | 1; }
    ~AlgorithmCheckLayer() override { SetAlgorithmListenerSprite(nullptr); }
    int Render(uint32_t) override { return 0; }

    int Begin()
    {
        constexpr int kSide = 1200;  // enough work for the blur to use its threads
        if (!source.Create(kSide, kSide) || !destination.Create(kSide, kSide)) return 0;
        for (int32_t y = 0; y < kSide; ++y) {
            uint16_t* row = source.Row(y);
            for (int32_t x = 0; x < kSide; ++x) {
                const uint16_t v = ((x / 8 + y / 8) % 2) ? 65535 : 0;
                row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
                row[4 * x + 3] = 65535;
            }
        }
        GaussBlurParams params;
        params.sigma = 3.0;
        block = WriteParamBlock(params);
        blur.SetParameterBlock(block.data(), block.size());
        SetAlgorithmListenerSprite(this);
        return StartAlgorithm(&blur, &source, &destination, block.data(), 0);
    }

    int OnSpriteMessage(const SpriteMessage& msg) override
    {
        if (msg.id == SPM_PROGRESS && msg.wParam == 1000) {
            SetAlgorithmListenerSprite(nullptr);
            std::printf("algorithm done %d %d\n", static_cast<int>(msg.lParam),
                        GetAlgorithmThread().HelpThreadCount());
            std::fflush(stdout);
        }
        return 1;
    }

private:
    PixelBuffer16 source, destination;
    std::vector<uint8_t> block;
    CGaussBlur blur;
};

bool HiddenMode(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && std::strcmp(value, "1") == 0;
}

}  // namespace

void AddTestModes(CBrisvaneDlg& window)
{
    // $BRISVANE_MESSAGE_BOX=1: asks a yes-or-no question in the program's
    // message box, prints the answer and ends.
    if (HiddenMode("BRISVANE_MESSAGE_BOX")) {
        window.startupSteps.push_back({"message box", [&window] {
            const int answer = ShowMessageBox(u"Answer with Y or N.", kMessageIconQuestion, kMessageButtonsYesNo);
            std::printf("messagebox %d\n", answer);
            std::fflush(stdout);
            window.PostQuit();
            return 1;
        }});
    }
    if (HiddenMode("BRISVANE_ALGORITHM_CHECK")) {
        window.startupSteps.push_back({"algorithm check", [&window] {
            auto* layer = new AlgorithmCheckLayer;  // the window deletes it
            layer->autoDelete = 1;
            if (!layer->Create(nullptr, &window, 0, kInputLogZ, Rect())) {
                delete layer;
                return 1;
            }
            window.AddLayer(layer);
            if (!layer->Begin()) std::printf("algorithm refused\n");
            std::fflush(stdout);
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
    // $BRISVANE_SCOPE_DIALOG=1: once the album and the photo scan run, opens
    // the scan-scope dialog as the search tab's first visit does, and prints
    // "scope dialog result N" when it closes; the program goes on running.
    if (HiddenMode("BRISVANE_SCOPE_DIALOG")) {
        window.startupSteps.push_back({"scope dialog", [&window] {
            const int result = RunSearchScopeDialog(window.AlbumPage());
            std::printf("scope dialog result %d\n", result);
            std::fflush(stdout);
            return 1;
        }});
    }
    // $BRISVANE_HOLD_EDIT_RUNS=<fifo>: every long edit of an edit page waits,
    // on its own thread before its work, until a line is written into the
    // fifo (a script opens it and writes once per run), so a script's input
    // surely arrives while the run is busy.
    if (const char* fifo = std::getenv("BRISVANE_HOLD_EDIT_RUNS"); fifo && *fifo) {
        EditRunner::HoldRunsForTesting([path = std::string(fifo)] {
            // Opening blocks until the writer opens its end; reading ends
            // when it closes it.
            if (FILE* in = std::fopen(path.c_str(), "r")) {
                char line[64];
                while (std::fgets(line, sizeof line, in)) {
                }
                std::fclose(in);
            }
        });
    }
}
