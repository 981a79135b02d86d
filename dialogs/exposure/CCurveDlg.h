#pragma once
// Tone curves: five curves (RGB, red, green, blue, luminance) edited in one
// curve box, the channel button's menu picking the curve shown.  The curve
// shown says what a run applies: the RGB curve to blue, green and red; with
// red, green or blue shown the three colour curves together; the luminance
// curve to the luma.  The tool strip switches the 8-bit and 16-bit views,
// straight and smooth curves, makes an automatic levels or adaptive curve,
// and picks a colour of the photo to mark where it lies on the curve.  A
// finished drag (or a removed point) runs the preview again; OK records the
// curves in force as one step.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/tone/CCurve.h"
#include "core/pixels/ImageList.h"
#include "dialogs/base/CButtonMenu.h"
#include "dialogs/base/CFilterDialog.h"
#include "dialogs/base/Eyedropper.h"
#include "dialogs/controls/CCurveBox.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/CSMenu.h"

class CCurveDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 162;
    static constexpr int kChannelButton = 1119;
    static constexpr int kBoxFrame = 1120;  // the template's place for the box
    static constexpr int kToolFrame = 1121;
    static constexpr int kResetButton = 1122;
    static constexpr int kBoxId = 9990;
    static constexpr int kToolStripId = 9991;
    static constexpr int kMenuId = 200;
    static constexpr int kMenuLevel = 201;
    static constexpr int kChannelFirst = 200;  // menu: 200 + channel
    static constexpr int kChannels = 5;
    enum Channel { kRGB = 0, kRed = 1, kGreen = 2, kBlue = 3, kLuminance = 4 };
    // Tool strip items.
    static constexpr int kEightBitItem = 3001;
    static constexpr int kSixteenBitItem = 3002;
    static constexpr int kStraightItem = 3003;
    static constexpr int kSmoothItem = 3004;
    static constexpr int kEyedropperItem = 3005;
    static constexpr int kAutoLevelsItem = 3006;
    static constexpr int kAdaptiveItem = 3007;
    static constexpr int kToolCell = 24;
    static constexpr int kPickRadius = 5;

    CCurveDlg();

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    int Draw(uint32_t tick) override;
    void RunAlgorithm() override;
    void OnOK() override;
    void OnApplied() override;

    // The straight diagonal.
    static std::vector<CurvePoint> IdentityPoints();
    // Every channel back to the straight diagonal, RGB shown.
    void ResetCurves();
    // Shows another channel's curve; with `save` the shown points are kept
    // for the channel left.  No run starts.
    void SelectChannel(int channel, bool save);
    // The view switch once the question is answered Yes: every curve back
    // to the diagonal in the 8-bit view (true) or the 16-bit one.
    void SwitchView(bool eightBit);
    void SetSmooth(bool smoothCurve);
    // The automatic curve (levels, or the adaptive one) of the shown
    // channel; with red, green or blue shown the other two colour channels
    // get theirs first.  Then a run.
    void AutoCurve(bool levels);
    // The eyedropper's pick at a point of the before view: the colour of
    // the disc of radius 5 round it.
    void Pick(int32_t x, int32_t y);
    void UpdateToolbar();

    // The automatic curve of one channel of an image: levels from the
    // darkest and lightest 1/300 of the samples (the black point at most
    // 4000, the white point at least 40000; in the 8-bit view on
    // sRGB-encoded values), or 40 % histogram equalisation over 60 %
    // identity.  *black and *white: the curve's end points.
    // The 65,536-bin histogram the automatic curves read: blue, green and
    // red of every pixel for RGB (three samples a pixel), one colour, or the
    // luminance ((R + 2G) x 3 + B) / 10.  The number of samples.
    static uint64_t ChannelHistogram(const PixelBuffer16& image, int channel, std::vector<uint32_t>& histogram);
    static void AutoCurveTable(const PixelBuffer16& image, int channel, bool levels, bool eightBit, ToneTable& out,
                               int* black, int* white);
    // The run mode, the tables it applies and the step of a channel.
    static const ToneTable* RunTablesOf(const std::array<ToneTable, kChannels>& tables, int channel);
    // The picked colour's value on the shown channel's input axis.
    int PickedValue() const;
    // The marker's x in the dialog, or -1 without a picked colour.
    int MarkerX() const;

    CPanelSprite toolStrip;
    CCurveBox box;
    ImageList toolIcons;
    ImageList denseToolIcons;
    CButtonMenu channelMenu;
    // Each channel's points; the shown channel's live in the box.
    std::array<std::vector<CurvePoint>, kChannels> stored;
    // Each channel's table, and the copy the running preview reads.
    std::unique_ptr<std::array<ToneTable, kChannels>> tables, runTables;
    Eyedropper eyedropper{*this, toolStrip, kEyedropperItem};
    // Blue, green, red, alpha of the last pick (all zero: none).
    std::array<uint16_t, 4> picked{0, 0, 0, 65535};
    // The step of the last started run.
    std::vector<uint8_t> block;
    CCurve algorithm;

private:
    int CreateToolStrip();
    void ShowChannelName();
    void CopyBoxTable();
    // The dialog drawn again: the marker moves or goes.
    void RedrawMarker();
};

int RunCurveDialog();
