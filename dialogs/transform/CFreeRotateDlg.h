#pragma once
// Free rotation and lens correction of a one-layer photo.  Both show the
// whole picture in a large preview that follows the slider: previews run on
// a copy of the layer reduced to about twice the preview area (they are
// only ever shown fitted into it), the final run works on the full layer.
// OK replaces the layer with the final result, sets the canvas to its size,
// makes every pixel opaque and drops the selection and the saved masks, as
// one history step.  A failed or stopped final run changes nothing and the
// dialog stays open with OK enabled again.  Two guide lines over the
// preview, dragged by their handles or anywhere within 4 units of them,
// help to judge what should be straight.
#include <cstdint>
#include <string>
#include <vector>

#include "algorithms/geometry/CBarrelDistort.h"
#include "algorithms/geometry/CRotate.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/ImageList.h"
#include "ui/dialogs/CAlgorithmDialog.h"

class CFreeRotateDlg : public CAlgorithmDialog {
public:
    static constexpr int kTemplateId = 141;
    static constexpr int kSeparator = 1057;
    static constexpr int kSlider = 1058;
    static constexpr int kAutoCropCheck = 1059;
    static constexpr int kPreviewCommand = 1;
    static constexpr int kFinalCommand = 100;

    CFreeRotateDlg();
    ~CFreeRotateDlg() override;

    int OnInitDialog() override;
    int Draw(uint32_t tick) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnOK() override;
    void RunAlgorithm() override;
    void OnAlgorithmDone(int code, intptr_t result) override;
    void Release(int flag) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    void OnCaptureReleased() override;
    int OnSetCursor(int x, int y) override;

    // Which guide a point grabs: 2 the horizontal one within 4 units of
    // gy (it wins when both are near), 1 the vertical one within 4 units of
    // gx, 0 none.
    static int GuideAt(int gx, int gy, int x, int y);
    // Where the fitted preview lies, in units.
    Rect ImageRect() const;

    // A box-reduced copy of src that still covers twice an area of w x h
    // (whole-number factor; the source itself when it is small enough).
    static bool ReducedCopy(const PixelBuffer16& src, int32_t areaW, int32_t areaH, PixelBuffer16& out);
    // The slider's value handed to the algorithm.
    virtual double ValueOf(int sliderValue) const;
    int SliderValue() const;
    // The 24-byte block of a run.
    std::vector<uint8_t> BlockFor(int sliderValue, int crop) const;

    int autoCrop = 1;
    Rect previewArea;        // units
    PixelBuffer16 previewSource;  // the reduced copy
    PixelBuffer16 previewResult;
    PixelBuffer16 working;   // the final run's result
    PixelBuffer8 shown;      // previewResult fitted into the area, device pixels
    Rect shownRect;          // where it lies, device pixels
    std::vector<uint8_t> block;
    int guideX = 0, guideY = 0;  // units
    int guideDrag = 0;           // 0 none, 1 the vertical guide, 2 the horizontal one

protected:
    // The lens correction's differences.
    virtual CAlgorithm& Algorithm() { return rotate_; }
    virtual void SetBlock() { rotate_.SetParameterBlock(block.data(), block.size()); }
    virtual int SliderMin() const { return -180; }
    virtual int SliderMax() const { return 180; }
    virtual void RecordStep();
    virtual const char16_t* TitleKey() const { return nullptr; }
    // The icons beside the slider: this frame left of it, the next right.
    virtual int FirstIcon() const { return 0; }

private:
    void EnableOK(bool on);
    bool ApplyResult();
    void FitPreview();
    // The controls over the whole dialog, as fitted to the page area.
    void Layout();
    void Trace(const std::string& line) const;
    ImageList icons_;
    CRotate rotate_;
    bool finalRunning_ = false;
};

class CBarrelDistortDlg : public CFreeRotateDlg {
public:
    double ValueOf(int sliderValue) const override { return sliderValue / -100.0; }

protected:
    CAlgorithm& Algorithm() override { return barrel_; }
    void SetBlock() override { barrel_.SetParameterBlock(block.data(), block.size()); }
    int SliderMin() const override { return -100; }
    int SliderMax() const override { return 100; }
    void RecordStep() override;
    const char16_t* TitleKey() const override { return u"Correct Barrel Distort"; }
    int FirstIcon() const override { return 2; }

private:
    CBarrelDistort barrel_;
};

int RunFreeRotateDialog();
int RunBarrelDistortDialog();
