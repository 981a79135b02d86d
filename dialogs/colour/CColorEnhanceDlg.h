#pragma once
// Vivid colours: the photo unaltered and three ready-made variants (a film
// colour boost, more saturation, more colour contrast) in four views; a
// click picks one, OK computes it on the whole active layer and puts it in
// place as one history step named after it.  The variants are computed on
// previews no larger than 1280 px, one after another; "Original" and Cancel
// change nothing.
#include <array>
#include <cstdint>
#include <vector>

#include "algorithms/tone/CAFilmAdjust.h"
#include "algorithms/colour/CColorAdjust.h"
#include "algorithms/colour/CColorContrast.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "dialogs/colour/CCompareDlg.h"
#include "ui/views/CSPicView.h"

class CColorEnhanceDlg : public CCompareDlg {
public:
    static constexpr int kTemplateId = 160;
    static constexpr int kFirstView = 9990;
    static constexpr int kCheckMarkId = 9995;
    static constexpr int kPreviewLimit = 1280;
    static constexpr int kFinalStep = 5;
    static constexpr int kCheckSize = 64;

    // The mark over the chosen view: "bigcheck.png" at the window's density.
    class CheckMark : public CSprite {
    public:
        int Draw(uint32_t tick) override;
        bool DrawsAtDeviceDensity() const override { return true; }
        void Release(int flag) override;
        PixelBuffer8 image;
    };

    CColorEnhanceDlg();

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void RunAlgorithm() override;
    void OnAlgorithmDone(int code, intptr_t result) override;
    void OnOK() override;
    void RunStep(int step) override;
    void Finish() override;

    // The four previews from the layer: reduced so that the longer side is
    // 1280 px when it is longer (BC-spline), else copies.  1 or 0.
    static int MakePreviews(const PixelBuffer16& layer, std::array<PixelBuffer16, 4>& previews);
    // The caption key of a variant (0 the original).
    static const char16_t* CaptionKey(int variant);
    void Select(int variant);

    std::array<CSPicView, 4> views;
    std::array<PixelBuffer16, 4> previews;
    std::array<PixelBuffer16, 4> scratch;  // what a variant's run writes
    PixelBuffer16 fullResult;              // the chosen variant on the whole layer
    PixelBuffer16* layerImage = nullptr;
    CheckMark checkMark;
    int selected = 0;

    CAFilmAdjust film;
    CColorAdjust saturation;
    CColorContrast contrast;
    std::vector<uint8_t> filmBlock, saturationBlock, contrastBlock;

protected:
    // The algorithm of a variant and its block (null for the original).
    virtual CAlgorithm* AlgorithmOf(int variant, void** block);
};

int RunColorEnhanceDialog();
