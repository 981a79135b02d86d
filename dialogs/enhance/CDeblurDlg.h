#pragma once
// Deblur: iterative deconvolution with a 9 x 9 blur kernel the user
// describes (a soft Gaussian blur, an out-of-focus disc or a straight camera
// shake with its direction).  A small sharp sample picture is shown blurred
// with the kernel, to compare with the photo.  Both views stay at 100 %;
// only the part in view is deconvolved, and a pan treats the next part.  OK
// records a plain step.
#include <array>
#include <cstdint>

#include "algorithms/enlarge/CIterAntiBlur.h"
#include "core/pixels/PixelBuffer8.h"
#include "dialogs/base/CFilterDialog.h"
#include "dialogs/enhance/CDeblurForDlg.h"

class CDeblurDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 211;
    static constexpr int kGaussRadio = 1225;
    static constexpr int kShakeRadio = 1226;
    static constexpr int kLensRadio = 1227;
    static constexpr int kSizeSlider = 1060;
    static constexpr int kDirectionSlider = 1228;
    static constexpr int kSamplePlace = 1215;
    static constexpr int kKernelSide = 9;
    static constexpr int kKernelCells = kKernelSide * kKernelSide;
    enum BlurType { kGauss = 0, kLens = 1, kShake = 2 };

    using Kernel = std::array<int32_t, kKernelCells>;

    CDeblurDlg();
    ~CDeblurDlg() override;

    int Draw(uint32_t tick) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    int OnInitDialog() override;
    void RunAlgorithm() override;
    void OnOK() override;
    void Release(int flag) override;

    // The radios of the blur type; the direction only for a shake.
    void UpdateRadios();
    // The kernel of the present settings, the blurred sample, and a new run.
    void UpdateKernel();
    void SetBlurType(int type);
    // Each returns the sum of the weights.  s: the blur's size in pixels.
    static int32_t BuildGaussKernel(double s, Kernel& k);
    static int32_t BuildLensKernel(double s, Kernel& k);
    static int32_t BuildShakeKernel(double s, double degrees, Kernel& k);
    // Locks a view at 100 % and hides its zoom tool bar.
    static void LockViewZoom(CSPicView& view);
    double BlurSize();

    int blurType = kGauss;
    PixelBuffer8 sample;   // at the dialog's device pixels
    PixelBuffer8 blurred;  // drawn over static 1215
    Kernel kernel{};
    int32_t kernelSum = 1;
    CDeblurForDlg algorithm;
    IterAntiBlurParams block;
};

int RunDeblurDialog();
