#pragma once
// Helpers of the algorithm dialog and progress box tests, and of every
// dialog that derives from the algorithm dialog: a slow fake algorithm the
// test holds at a gate, script steps that wait for a condition while the
// dialog's loop keeps running, and a harness with the editor's document
// that the dialogs find through the main window's hooks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "DialogHarness.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/kernels/BoxShrink.h"
#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "core/document/SavedMask.h"
#include "ui/controls/CSTabPage.h"
#include "ui/dialogs/CAlgorithmDialog.h"
#include "ui/dialogs/DialogControls.h"
#include "platform/system/SystemInfo.h"
#include "support/Deadline.h"

// Reports progress 40, then waits at its gate until the test opens it or the
// run is cancelled.  A cancelled run stops as every algorithm does: it
// returns 0 after having written part of its result, and WasCancelled says
// so; otherwise it fills the destination with `fill` and returns
// `runResult`.
class GatedAlgorithm : public CAlgorithm {
public:
    int Run() override
    {
        ++runs;
        startStamp = ++Clock();
        PixelBuffer16* dst = Destination();
        if (dst && dst->pixels && Source() && Source()->pixels && dst->count > 0)
            std::memcpy(dst->pixels, fill, sizeof fill);  // a first pixel already changed
        SetProgress(40);
        reached = true;
        while (!released && !CheckCancel()) {
            if (const int p = report.exchange(-1); p >= 0) SetProgress(p);
            SleepMs(1);
        }
        reached = false;
        if (WasCancelled()) {
            ++cancelled;
            endStamp = ++Clock();
            return 0;
        }
        if (dst && dst->pixels) {
            uint16_t* p = dst->pixels;
            for (size_t i = 0; i < dst->count; ++i, p += 4) std::memcpy(p, fill, sizeof fill);
        }
        ++finished;
        endStamp = ++Clock();
        return runResult;
    }
    // Counts starts and ends of every run, to tell their order.
    static std::atomic<int>& Clock()
    {
        static std::atomic<int> clock{0};
        return clock;
    }
    std::atomic<int> startStamp{0};
    std::atomic<int> endStamp{0};
    std::atomic<bool> released{false};
    std::atomic<bool> reached{false};
    // Set by a test: the run reports this progress while it waits at its gate.
    std::atomic<int> report{-1};
    std::atomic<int> runs{0};
    std::atomic<int> cancelled{0};
    std::atomic<int> finished{0};
    int runResult = 1;
    uint16_t fill[4] = {60000, 30000, 0, 50000};
};

// The algorithm thread with two help threads for one test.
struct RunningAlgorithmThread {
    RunningAlgorithmThread() { GetAlgorithmThread().Start(2); }
    ~RunningAlgorithmThread()
    {
        GetAlgorithmThread().Stop();
        SetAlgorithmListener(nullptr);
    }
};

// WaitFor, the step that waits for a condition, is in DialogHarness.h.

// The editor as the algorithm dialogs find it through the main window's
// hooks: a document of two layers (a 64 x 48 background and a 20 x 10 layer
// at (30, 12), the active one), a selection over its left half, two saved
// masks and an open history with its first step; the page area, whether an
// editor page is shown (false: the album is), and how often the document was
// marked modified.  The toolkit's template controls are registered as the
// program registers them.
struct AlgorithmDialogHarness : DialogHarness {
    explicit AlgorithmDialogHarness(int dpi = 96) : DialogHarness(dpi), page(u"photo")
    {
        RegisterToolkitDialogControls();
        PixelBuffer16 image;
        EXPECT_EQ(image.Create(64, 48), 1);
        Fill(image, 20000);
        EXPECT_NE(doc.AddLayerFromImage(image, u"Background"), nullptr);
        PixelBuffer16 top;
        EXPECT_EQ(top.Create(20, 10), 1);
        Fill(top, 40000);
        CBVLayer* layer = doc.AddLayerFromImage(top, u"Layer 1");
        EXPECT_NE(layer, nullptr);
        if (layer) {
            layer->x = 30;
            layer->y = 12;
        }
        EXPECT_EQ(doc.selection.Create(64, 48), 1);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) doc.selection.Row(y)[x] = x < 32 ? 255 : 0;
        for (int i = 0; i < 2; ++i) {
            auto* saved = new SavedMask;
            EXPECT_EQ(saved->mask.Create(8 + i, 6), 1);
            std::memset(saved->mask.pixels, 200 - 50 * i, saved->mask.size);
            saved->x = 4 * i;
            saved->y = 2;
            saved->canvasWidth = 64;
            saved->canvasHeight = 48;
            saved->name[0] = static_cast<char16_t>(u'A' + i);
            doc.savedMasks.push_back(saved);
        }
        EXPECT_EQ(history.Open(&doc), 1);
        EXPECT_EQ(history.AddStep(255, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        doc.changed = 0;
        pageArea = Rect(0, 40, window.Units().LogicalW(), window.Units().LogicalH());
        Current() = this;
        g_algorithmDialogHooks.activeDocument = [] { return Current()->editorShown ? &Current()->doc : nullptr; };
        g_algorithmDialogHooks.activeHistory = [] { return Current()->editorShown ? &Current()->history : nullptr; };
        g_algorithmDialogHooks.pageArea = [] { return Current()->pageArea; };
        g_algorithmDialogHooks.currentEditPage = [] { return Current()->editorShown ? &Current()->page : nullptr; };
        g_algorithmDialogHooks.markDocumentModified = [] {
            ++Current()->modifiedMarks;
            CriticalLock g(Current()->doc.lock);
            Current()->doc.changed = 1;
        };
    }
    ~AlgorithmDialogHarness()
    {
        g_algorithmDialogHooks = {};
        Current() = nullptr;
    }
    static AlgorithmDialogHarness*& Current()
    {
        static AlgorithmDialogHarness* current = nullptr;
        return current;
    }
    static void Fill(PixelBuffer16& image, uint16_t grey)
    {
        uint16_t* p = image.pixels;
        for (size_t i = 0; i < image.count; ++i, p += 4) p[0] = p[1] = p[2] = grey, p[3] = 65535;
    }

    CBVDoc doc;
    EditHistory history;
    CSTabPage page;
    Rect pageArea;
    bool editorShown = true;
    int modifiedMarks = 0;
};

// `image` shrunk `factor` times, as a dialog shrinks its before image for
// previews at the view's scale.
inline PixelBuffer16 Shrunk(const PixelBuffer16& image, int factor)
{
    PixelBuffer16 out;
    EXPECT_EQ(out.Create(BoxShrunkLength(image.width, factor), BoxShrunkLength(image.height, factor)), 1);
    for (int32_t y = 0; y < out.height; ++y)
        EXPECT_TRUE(BoxShrinkRow16(image.pixels, size_t(image.width) * 4, image.width, image.height, factor, factor, y,
                                   out.Row(y)));
    return out;
}

// The peak signal-to-noise ratio of the colour samples of two images of
// one size, in dB.
inline double Psnr(const PixelBuffer16& a, const PixelBuffer16& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.count * 4; ++i)
        if (i % 4 != 3) sum += std::pow(double(a.pixels[i]) - double(b.pixels[i]), 2);
    const double mse = sum / (3.0 * double(a.count));
    return mse == 0 ? 200.0 : 10 * std::log10(65535.0 * 65535.0 / mse);
}
