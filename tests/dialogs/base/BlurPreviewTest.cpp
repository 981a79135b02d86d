// A dialog previewing the Gaussian blur of a 24-megapixel photo: a setting
// changed while the blur runs stops it at once, says nothing, and the next
// run starts with the new setting.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/base/ParamBlock.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/dialogs/CAlgorithmDialog.h"
#include "ui/dialogs/CProgDlg.h"
#include "ui/dialogs/CSMessageDlg.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Smooth gradients with some texture, so a blur changes every row.
void MakePhoto(PixelBuffer16& image)
{
    ASSERT_EQ(image.Create(kWidth, kHeight), 1);
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
        uint16_t* p = image.Row(y);
        for (int x = 0; x < kWidth; ++x, p += 4) {
            noise = noise * 1664525u + 1013904223u;
            const uint32_t n = noise >> 22;  // 0..1023
            p[0] = static_cast<uint16_t>(x * 10 + n);
            p[1] = static_cast<uint16_t>(y * 15 + n);
            p[2] = static_cast<uint16_t>((x + y) * 6 + n);
            p[3] = 65535;
        }
    }
}

class BlurPreviewDialog : public CAlgorithmDialog {
public:
    void RunAlgorithm() override
    {
        block = WriteParamBlock(GaussBlurParams{sigma});
        blur.SetParameterBlock(block.data(), block.size());
        runSigmas.push_back(sigma);
        StartAlgorithm(&blur, source, &destination, block.data(), 0);
    }
    void OnAlgorithmDone(int code, intptr_t runResult) override
    {
        results.push_back(runResult);
        stopped.push_back(RunWasStopped());
        CAlgorithmDialog::OnAlgorithmDone(code, runResult);
    }

    CGaussBlur blur;
    std::vector<uint8_t> block;
    double sigma = 50;
    PixelBuffer16* source = nullptr;
    PixelBuffer16 destination;
    std::vector<double> runSigmas;
    std::vector<intptr_t> results;
    std::vector<bool> stopped;
};

TEST(BlurPreviewDialog, AChangedSettingStopsTheRunningBlurAndStartsTheNext)
{
    PixelBuffer16 photo;
    MakePhoto(photo);
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    // The change must reach the blur while it runs; a blur that happens to
    // end first is tried again.
    bool stoppedOnce = false;
    for (int attempt = 0; attempt < 5 && !stoppedOnce; ++attempt) {
        SCOPED_TRACE(attempt);
        BlurPreviewDialog d;
        d.source = &photo;
        ASSERT_EQ(d.Create(CProgDlg::kTemplateId), 1);
        bool boxShown = false;
        h.Script({[&] { d.RerunPreview(); },
                  // The blur has begun: it has reported its first progress.
                  WaitFor(h, [&] { return d.progress > 0 || !d.results.empty(); }),
                  [&] {
                      d.sigma = 10;
                      d.RerunPreview();
                  },
                  WaitFor(h, [&] { return d.runSigmas.size() == 2 && d.results.size() == 2; }),
                  [&] { boxShown = dynamic_cast<CSMessageDlg*>(h.window.Modals().Top()) != nullptr; },
                  h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
        EXPECT_EQ(d.DoModal(), 2);
        ASSERT_EQ(d.results.size(), 2u);
        EXPECT_EQ(d.runSigmas, (std::vector<double>{50, 10}));
        EXPECT_FALSE(boxShown) << "a stopped run is no failure";
        EXPECT_EQ(d.results[1], 1) << "the next run finished";
        EXPECT_FALSE(d.stopped[1]);
        if (d.results[0] != 0) continue;  // the first blur ended before the change reached it
        stoppedOnce = true;
        EXPECT_TRUE(d.stopped[0]);
        // The preview is the blur at the new setting, nothing of the stopped one.
        CGaussBlur reference;
        PixelBuffer16 expected;
        ASSERT_EQ(reference.Blur(10, &photo, &expected), 1);
        ASSERT_EQ(expected.size, d.destination.size);
        EXPECT_EQ(std::memcmp(expected.pixels, d.destination.pixels, expected.size), 0);
    }
    EXPECT_TRUE(stoppedOnce) << "no change reached a running blur";
}

}  // namespace
