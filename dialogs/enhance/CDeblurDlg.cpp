/*
 * Turns the dialog's radios and sliders into a 9 x 9 integer blur kernel, shows that kernel on a
 * sample picture and hands it to the deconvolution of the photo. Each change of setting passes
 * through UpdateKernel, which stores the kernel and its sum, blurs the sample again and asks for a
 * new run. RunAlgorithm then copies the stored kernel into the parameter block, so sample and
 * photo use the same weights. The blurred sample is shared with drawing and is touched under the
 * dialog's lock.
 */
#include "dialogs/enhance/CDeblurDlg.h"

#include <algorithm>
#include <cmath>

#include "core/pixels/ColorTables.h"
#include "core/history/EditHistory.h"
#include "core/kernels/IntKernel.h"
#include "core/pixels/PixelBuffer16.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteMessage.h"

namespace {

// The sampling points of a kernel cell, from its centre.
constexpr double kOffsets[4] = {-0.1875, -0.0625, 0.0625, 0.1875};

int32_t Sum(const CDeblurDlg::Kernel& k)
{
    int32_t s = 0;
    for (int32_t v : k) s += v;
    return s;
}

}  // namespace

CDeblurDlg::CDeblurDlg() = default;

CDeblurDlg::~CDeblurDlg() { CDeblurDlg::Release(1); }

void CDeblurDlg::Release(int flag)
{
    {
        // Draw reads this picture under the same lock, so it cannot be freed in the middle of a
        // blend.
        CriticalLock g(lock);
        blurred.Free();
    }
    sample.Free();
    CFilterDialog::Release(flag);
}

int32_t CDeblurDlg::BuildGaussKernel(double s, Kernel& k)
{
    // The base is written as the kernel has always been built (not e).
    const double r = s / 6.5 + 0.5;
    // Cell (4, 4) is the centre and gets 32; the others fall off with squared distance and are cut
    // to whole numbers. For s = 4, r is about 1.115, so a direct neighbour gets 32 * 0.669 = 21
    // and a diagonal one 14; far cells reach 0.
    for (int i = 0; i < kKernelSide; ++i)
        for (int j = 0; j < kKernelSide; ++j) {
            const double d2 = double((j - 4) * (j - 4) + (i - 4) * (i - 4));
            k[size_t(i * kKernelSide + j)] = static_cast<int32_t>(32.0 * std::pow(2.7188282, -d2 / (2 * r * r)));
        }
    return Sum(k);
}

int32_t CDeblurDlg::BuildLensKernel(double s, Kernel& k)
{
    for (int i = 0; i < kKernelSide; ++i)
        for (int j = 0; j < kKernelSide; ++j) {
            // Counts how many of the cell's 16 sampling points lie in a disc of diameter s, which
            // gives the rim partial weights. For s = 2 the centre counts 16, each direct neighbour
            // 8 and each diagonal one 0, a sum of 48.
            int32_t n = 0;
            for (double oy : kOffsets)
                for (double ox : kOffsets) {
                    const double x = j - 4 + ox, y = i - 4 + oy;
                    if (std::sqrt(x * x + y * y) <= s / 2) ++n;
                }
            k[size_t(i * kKernelSide + j)] = n;
        }
    return Sum(k);
}

int32_t CDeblurDlg::BuildShakeKernel(double s, double degrees, Kernel& k)
{
    const double a = degrees * 3.1415962 / 180;  // the constant as the kernel has always used it
    const double c = std::cos(a), sn = std::sin(a);
    for (int i = 0; i < kKernelSide; ++i)
        for (int j = 0; j < kKernelSide; ++j) {
            int32_t n = 0;
            for (double oy : kOffsets)
                for (double ox : kOffsets) {
                    const double x = j - 4 + ox, y = i - 4 + oy;
                    // Rotates the point into the stroke's own axes: the first test limits the
                    // length to s, the second the width to one pixel. For s = 4 at 0 degrees the
                    // middle row becomes 8, 16, 16, 16, 8 and the sum 64. A positive angle tilts
                    // the right end towards lower row numbers.
                    if (std::abs(x * c - y * sn) < s / 2 && std::abs(x * sn + y * c) < 0.5) ++n;
                }
            k[size_t(i * kKernelSide + j)] = n;
        }
    return Sum(k);
}

void CDeblurDlg::LockViewZoom(CSPicView& view)
{
    view.SetZoom(1.0);
    view.fixedZoom = 1;
    view.toolBar.Show(false);
    view.InvalidateAll();
}

double CDeblurDlg::BlurSize()
{
    CSSlider* s = SliderItem(kSizeSlider);
    // The cast keeps fractions: a value of 5 with a divisor of 2 is a size of 2.5.
    return s ? double(s->value) / s->Divisor() : 2.0;
}

int CDeblurDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    // The sample and the slider ranges must be in place before UpdateKernel below, which reads the
    // sliders and stops early when the sample has no pixels.
    if (!UIResource().Painter().LoadSkinImage(sample, u"blurtest.png", std::max(1, density))) return 0;
    CSSlider* size = SliderItem(kSizeSlider);
    CSSlider* direction = SliderItem(kDirectionSlider);
    if (!size || !direction) return 0;
    size->SetRange(4, 16, 4, 2, u"px");
    direction->SetRange(-90, 90, 0, 1, nullptr);
    blurType = kGauss;
    LockViewZoom(beforeView);
    LockViewZoom(afterView);
    afterView.CopyViewState(beforeView);
    UpdateRadios();
    UpdateKernel();
    return 1;
}

void CDeblurDlg::UpdateRadios()
{
    const std::pair<int, int> radios[] = {{kGaussRadio, kGauss}, {kLensRadio, kLens}, {kShakeRadio, kShake}};
    for (auto [id, type] : radios)
        if (auto* radio = dynamic_cast<CSCheckBox*>(GetDlgItem(id))) {
            radio->checked = type == blurType ? 1 : 0;
            radio->wholeDirty = 1;
            radio->InvalidateAll();
        }
    if (CDialogControl* direction = GetDlgItem(kDirectionSlider)) {
        direction->enabled = blurType == kShake ? 1 : 0;
        direction->wholeDirty = 1;
        direction->InvalidateAll();
    }
}

void CDeblurDlg::SetBlurType(int type)
{
    // Out-of-range types go to the nearest end: -1 becomes kGauss, 7 becomes kShake.
    blurType = std::clamp(type, 0, 2);
    UpdateRadios();
    UpdateKernel();
}

void CDeblurDlg::UpdateKernel()
{
    const double s = BlurSize();
    if (blurType == kLens) kernelSum = BuildLensKernel(s, kernel);
    else if (blurType == kShake) {
        CSSlider* d = SliderItem(kDirectionSlider);
        kernelSum = BuildShakeKernel(s, d ? double(d->value) / d->Divisor() : 0.0, kernel);
    } else {
        kernelSum = BuildGaussKernel(s, kernel);
    }
    // The sum is the divisor for both the sample's blur and the deconvolution, so it must never be
    // 0.
    if (kernelSum <= 0) kernelSum = 1;
    if (!sample.HasPixels()) return;  // without the sample nothing runs again
    PixelBuffer16 wide, out;
    if (!wide.Create(sample.width, sample.height)) return;
    ConvertImage8To16FromSrgb(sample, wide);
    IntKernel k;
    k.weights = kernel.data();
    k.divisor = kernelSum;
    k.width = k.height = kKernelSide;
    k.centreX = k.centreY = 4;
    if (!k.Apply16(wide, out)) return;
    {
        // The blur itself is finished in local buffers by now; the lock covers only the final
        // conversion, so drawing waits briefly.
        CriticalLock g(lock);
        if (!blurred.Create(out.width, out.height)) return;
        ConvertImage16To8(out, blurred);
    }
    wholeDirty = 1;
    InvalidateAll();
    RerunPreview();  // stops a run of older settings and starts this one
}

int CDeblurDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_SLIDER_CHANGED:
        UpdateKernel();
        return 1;
    case SPM_VIEW_NOTIFY:
        if (msg.wParam == kViewPanEnded) {
            // The base class handles the pan first, because the new run takes its region from the
            // view's visible part.
            CFilterDialog::OnSpriteMessage(msg);
            RerunPreview();
            return 1;
        }
        break;
    // A toggle from another check box leaves the switch and goes to the base class.
    case SPM_CHECK_TOGGLE:
        if (msg.wParam == kGaussRadio) SetBlurType(kGauss);
        else if (msg.wParam == kShakeRadio) SetBlurType(kShake);
        else if (msg.wParam == kLensRadio) SetBlurType(kLens);
        else break;
        return 1;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

void CDeblurDlg::RunAlgorithm()
{
    // The block gets its own copy of the weights, with the anchor at the middle cell of the nine.
    block.kernel.assign(kernel.begin(), kernel.end());
    block.width = block.height = kKernelSide;
    block.anchorX = block.anchorY = 4;
    block.divisor = kernelSum;
    block.iterations = 30;
    block.banding = 1;
    block.mode = 2;
    {
        // The visible part is read under the view's own lock, so its four edges belong together.
        CriticalLock g(beforeView.lock);
        algorithm.region = beforeView.visiblePart;
    }
    StartFilterRun(&algorithm, &block);
}

int CDeblurDlg::Draw(uint32_t tick)
{
    const int drew = CFilterDialog::Draw(tick);
    // If the base class drew nothing, the back buffer is left alone; otherwise the sample has to
    // be blended in again on top. The control's rectangle is in units and is multiplied by the
    // density to get device pixels.
    if (!drew) return drew;
    CDialogControl* place = GetDlgItem(kSamplePlace);
    if (!place) return drew;
    const int d = std::max(1, density);
    const Rect r = place->GetRect();
    CriticalLock g(lock);
    if (blurred.HasPixels())
        AlphaBlendImage(backBuffer, blurred, r.left * d, r.top * d, 1, 256, r.left * d, r.top * d, r.right * d,
                        r.bottom * d);
    return drew;
}

void CDeblurDlg::OnOK()
{
    CFilterDialog::OnOK();
    // The base class has to run first, as result and layerChanged are tested after it; a cancelled
    // or unchanged layer records no step.
    if (result != 1 || !layerChanged) return;
    AddPlainStep(u"hisDeblur");  // it treats only the part in view
}

int RunDeblurDialog() { return RunFilterDialogOf<CDeblurDlg>(); }
