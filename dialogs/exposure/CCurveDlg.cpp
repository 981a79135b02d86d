/*
 * Edits five tone curves through one curve box and turns them into filter runs. The box holds only
 * the shown channel's curve; its points go to stored when the channel changes, and its table is
 * copied to tables when an edit ends. RunAlgorithm copies tables to runTables, so a running
 * preview does not see later edits, and builds the step block from the same copy. Code that
 * changes a curve must update tables before RerunPreview. ResetCurves and SelectChannel start no
 * run, so their callers decide whether one is needed.
 */
#include "dialogs/exposure/CCurveDlg.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "algorithms/steps/StepIds.h"
#include "core/pixels/ColorTables.h"
#include "dialogs/base/PickButtonIcons.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "ui/controls/CSButton.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/views/CSPicView.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/input/ProgramCursor.h"

namespace {

constexpr const char16_t* kChannelKeys[CCurveDlg::kChannels] = {u"channelRGB", u"channelR", u"channelG", u"channelB",
                                                                u"channelY"};
constexpr uint32_t kHistogramColours[CCurveDlg::kChannels] = {0x404040, 0x500000, 0x005000, 0x000050, 0x404040};
constexpr uint32_t kConnectorGrey = 0xE6E6E6;

}  // namespace

CCurveDlg::CCurveDlg()
    : channelMenu(kChannelButton, kChannelFirst, kChannelKeys),
      tables(std::make_unique<std::array<ToneTable, kChannels>>()),
      runTables(std::make_unique<std::array<ToneTable, kChannels>>())
{
}

// The darkest point comes first. AutoCurve relies on this order when it writes the black and white
// points into ends[0] and ends[1].
std::vector<CurvePoint> CCurveDlg::IdentityPoints()
{
    CurvePoint a, b;
    a.kind = b.kind = 3;
    b.x = b.y = 65535;
    return {a, b};
}

// For a colour channel the pointer is to the first of three adjacent tables, so they must stay
// neighbours in that order. Channel 3 returns index 1, channel 4 returns index 4.
const ToneTable* CCurveDlg::RunTablesOf(const std::array<ToneTable, kChannels>& t, int channel)
{
    // Red, green and blue run together from the red table on.
    return channel >= kRed && channel <= kBlue ? &t[kRed] : &t[size_t(std::clamp(channel, 0, kChannels - 1))];
}

void CCurveDlg::CopyBoxTable() { box.CopyTable((*tables)[size_t(box.channel)]); }

// Points and tables are reset together, because a run reads the tables while the box is loaded
// from the points. The view mode and the picked colour are left alone.
void CCurveDlg::ResetCurves()
{
    box.smooth = 1;
    box.histogramSource = &beforeImage;
    box.BuildHistograms();
    for (auto& s : stored) s = IdentityPoints();
    for (ToneTable& t : *tables)
        for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint16_t>(i);
    box.otherTables = tables->data();
    box.channel = kRGB;
    box.histogramColour = kHistogramColours[kRGB];
    box.SetPoints(stored[kRGB]);
    box.InvalidateAll();
    UpdateToolbar();
}

void CCurveDlg::SelectChannel(int channel, bool save)
{
    if (channel < 0 || channel >= kChannels) return;
    // Saving comes before box.channel changes; afterwards the old points would be filed under the
    // new channel.
    if (save) stored[size_t(box.channel)] = box.Points();
    box.channel = channel;
    box.histogramColour = kHistogramColours[channel];
    box.SetPoints(stored[size_t(channel)]);
    box.InvalidateAll();
    RedrawMarker();  // the marker follows the channel
}

void CCurveDlg::SwitchView(bool eightBit)
{
    // The reset ticks the toolbar while the old mode is still set, so the click handler calls
    // UpdateToolbar again after this returns.
    ResetCurves();
    box.SetBitMode(eightBit ? 1 : 2, eightBit ? 1 : 2);
    box.InvalidateAll();
    RedrawMarker();
    RerunPreview();
}

void CCurveDlg::SetSmooth(bool smoothCurve)
{
    box.smooth = smoothCurve ? 1 : 0;
    // The table is built with the new setting before it is copied for the run. The other channels'
    // tables are not rebuilt here.
    box.BuildTable();
    box.InvalidateAll();
    CopyBoxTable();
    RerunPreview();
    UpdateToolbar();
}

// An empty image gives a zeroed histogram and 0. Otherwise the result equals the number of
// increments made: a 1000 x 800 image gives 2,400,000 for RGB.
uint64_t CCurveDlg::ChannelHistogram(const PixelBuffer16& image, int channel, std::vector<uint32_t>& histogram)
{
    histogram.assign(65536, 0);
    if (!image.pixels || image.width <= 0 || image.height <= 0) return 0;
    for (int32_t y = 0; y < image.height; ++y) {
        const uint16_t* p = image.Row(y);
        for (int32_t x = 0; x < image.width; ++x, p += 4) {
            switch (channel) {
            case kRGB:
                ++histogram[p[0]];
                ++histogram[p[1]];
                ++histogram[p[2]];
                break;
            case kRed: ++histogram[p[2]]; break;
            case kGreen: ++histogram[p[1]]; break;
            case kBlue: ++histogram[p[0]]; break;
            // The weights are 3, 6 and 1 tenths for red, green and blue. White gives (65535 +
            // 131070) * 3 + 65535 = 655350, and a tenth of that is 65535, the last bin.
            default: ++histogram[((uint32_t(p[2]) + 2u * p[1]) * 3u + p[0]) / 10u]; break;
            }
        }
    }
    return uint64_t(image.width) * uint64_t(image.height) * (channel == kRGB ? 3u : 1u);
}

void CCurveDlg::AutoCurveTable(const PixelBuffer16& image, int channel, bool levels, bool eightBit, ToneTable& out,
                               int* black, int* white)
{
    std::vector<uint32_t> histogram;
    const uint64_t n = ChannelHistogram(image, channel, histogram);
    int lo = 0, hi = 65535;
    if (levels) {
        // With 3,000,000 samples the threshold is 10,000. Below 300 samples it is 0 and the end
        // points stay at 0 and 65535.
        const uint64_t threshold = n / 300;
        if (threshold != 0) {
            uint64_t sum = 0;
            for (lo = 0; lo < 4000; ++lo) {
                sum += histogram[size_t(lo)];
                if (sum > threshold) break;
                // Bins up to here hold exactly the share to clip, so the end point is the next
                // bin. With a threshold of 10, bins of 4 and 6 give lo = 2, but bins of 4 and 7
                // pass it in bin 1 and give lo = 1.
                if (sum == threshold) {
                    ++lo;
                    break;
                }
            }
            lo = std::min(lo, 4000);
            sum = 0;
            for (hi = 65535; hi > 40000; --hi) {
                sum += histogram[size_t(hi)];
                if (sum > threshold) break;
                if (sum == threshold) {
                    --hi;
                    break;
                }
            }
            hi = std::max(hi, 40000);
        }
        BuildToneTable(out, TONE_IDENTITY | (eightBit ? TONE_LEVELS_DISPLAY : TONE_LEVELS_LINEAR), 0, lo, hi);
    } else {
        // Sixty-four coarse bins, each lifted by the same share, so the
        // curve is 40 % equalisation over 60 % identity.
        uint64_t coarse[64] = {};
        for (size_t i = 0; i < 65536; ++i) coarse[i >> 10] += histogram[i];
        // The lifts add up to 1.5 n, which makes total 2.5 n. With n = 640,000 each lift is 15,000
        // and total is 1,600,000, so an empty bin still rises by 15,000 * 65535 / 1,600,000 = 614,
        // about 60 % of the diagonal's 1024.
        const uint64_t lift = n * 15 / 640;
        const uint64_t total = n + 64 * lift;
        int64_t base = 0;
        for (size_t k = 0; k < 64; ++k) {
            // Without samples total is 0; a step of 1024 then gives the exact diagonal instead of
            // a division by zero.
            const int64_t step =
                total == 0 ? 1024 : static_cast<int64_t>(double(coarse[k] + lift) * 65535.0 / double(total));
            for (int64_t j = 0; j < 1024; ++j)
                out[k * 1024 + size_t(j)] = static_cast<uint16_t>(std::clamp<int64_t>(base + j * step / 1024, 0, 65535));
            base += step;
        }
    }
    if (black) *black = lo;
    if (white) *white = hi;
}

// The shown channel is done last so that the box ends on it: with green shown the order is red,
// blue, green. The tables are all made from beforeImage, and one run follows them.
void CCurveDlg::AutoCurve(bool levels)
{
    const int shown = box.channel;
    std::vector<int> order;
    if (shown >= kRed && shown <= kBlue) {
        for (int c = kRed; c <= kBlue; ++c)
            if (c != shown) order.push_back(c);
    }
    order.push_back(shown);
    for (const int c : order) {
        SelectChannel(c, true);
        int black = 0, white = 65535;
        AutoCurveTable(beforeImage, c, levels, box.axisMode == 1, (*tables)[size_t(c)], &black, &white);
        std::vector<CurvePoint> ends = IdentityPoints();
        ends[0].x = black;
        ends[1].x = white;
        stored[size_t(c)] = ends;
        box.SetPoints(ends);
        // The box shows the computed curve until a point is dragged.
        box.SetTable((*tables)[size_t(c)]);
    }
    RerunPreview();
    UpdateToolbar();
}

void CCurveDlg::Pick(int32_t x, int32_t y)
{
    picked = eyedropper.Pick(x, y, kPickRadius);
    UpdateToolbar();
    RedrawMarker();
}

void CCurveDlg::RedrawMarker()
{
    // The marker lies outside the box, and Draw paints it only in a whole redraw, so redrawing the
    // box alone would not move it.
    wholeDirty = 1;
    InvalidateAll();
}

int CCurveDlg::PickedValue() const
{
    switch (box.channel) {
    case kRed: return picked[2];
    case kGreen: return picked[1];
    case kBlue: return picked[0];
    default: return PickButtonIcons::Luminance(picked);
    }
}

int CCurveDlg::MarkerX() const
{
    // A luminance of 0 stands for no pick, which covers the initial value of picked. Draw skips
    // the marker on -1.
    if (PickButtonIcons::Luminance(picked) == 0 || !box.window) return -1;
    const Rect r = box.GetRect();
    const int left = r.left + 12, right = r.right - 8;
    const int v = PickedValue();
    // Both views map onto the plot between the margins. A box from 100 to 375 leaves 112 to 367:
    // 32768 lands at 112 + 127 = 239 in the 16-bit view.
    if (box.axisMode == 1) return left + SrgbEncodeTable[size_t(v)] * (right - left) / 255;
    return left + static_cast<int>(int64_t(v) * (right - left) / 65535);
}

void CCurveDlg::ShowChannelName()
{
    if (auto* b = dynamic_cast<CSButton*>(GetDlgItem(kChannelButton))) {
        b->SetCaption(std::u16string(UIText(kChannelKeys[box.channel])).c_str());
        b->InvalidateAll();
    }
}

void CCurveDlg::UpdateToolbar()
{
    if (toolStrip.FindItem(kEightBitItem)) {
        toolStrip.CheckItem(kEightBitItem, box.axisMode == 1);
        toolStrip.CheckItem(kSixteenBitItem, box.axisMode != 1);
        toolStrip.CheckItem(kStraightItem, box.smooth == 0);
        toolStrip.CheckItem(kSmoothItem, box.smooth != 0);
        const int scale = UIResource().Painter().SkinScale();
        // The eyedropper shows the picked colour in its top-left corner.
        PickButtonIcons::ShowOn(toolStrip, kEyedropperItem, toolIcons.Get(4), scale != 1 ? denseToolIcons.Get(4) : nullptr,
                                scale, picked);
        toolStrip.InvalidateAll();
    }
    ShowChannelName();
}

int CCurveDlg::CreateToolStrip()
{
    CDialogControl* place = GetDlgItem(kToolFrame);
    if (!place || !window) return 0;
    const CUIPainter& painter = UIResource().Painter();
    const int scale = painter.SkinScale();
    // At scale 2 the strip is loaded with 48-pixel cells, kept that way in denseToolIcons and
    // shrunk to 24 in toolIcons. Seven frames are required because the table below uses frames 0
    // to 6.
    if (!toolIcons.LoadStrip(painter.GetBasicPath(u"curvetool.png"), kToolCell * scale) || toolIcons.Count() < 7)
        return 0;
    if (scale != 1) {
        if (!denseToolIcons.LoadStrip(painter.GetBasicPath(u"curvetool.png"), kToolCell * scale)) return 0;
        if (!toolIcons.ResizeRange(kToolCell, 0, toolIcons.Count())) return 0;
    }
    const Rect r = place->GetRect();
    if (!toolStrip.Create(this, window, kToolStripId, 2, Rect(r.left, r.top, r.left + 240, r.top + 30))) return 0;
    AddChild(&toolStrip);
    struct Tool {
        int id, kind;
        const char16_t* tip;
        int frame, left;
    };
    static constexpr Tool kTools[] = {
        {kEightBitItem, 2, u"8bitTip", 0, 0},       {kSixteenBitItem, 2, u"16bitTip", 1, 30},
        {kStraightItem, 2, nullptr, 2, 70},        {kSmoothItem, 2, nullptr, 3, 100},
        {kAutoLevelsItem, 1, u"Autocurve", 5, 140}, {kAdaptiveItem, 1, u"Adaptivecurve", 6, 170},
        {kEyedropperItem, 2, nullptr, 4, 210},
    };
    for (const Tool& t : kTools) {
        const std::u16string tip = t.tip ? std::u16string(UIText(t.tip)) : std::u16string();
        if (!toolStrip.AddItem(t.id, t.kind, nullptr, t.tip ? tip.c_str() : nullptr, toolIcons.Get(t.frame), t.left, 0, t.left + 30, 30,
                               scale != 1 ? denseToolIcons.Get(t.frame) : nullptr))
            return 0;
    }
    return 1;
}

int CCurveDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    CDialogControl* frame = GetDlgItem(kBoxFrame);
    if (!frame || !GetDlgItem(kChannelButton) || !window) return 0;
    // A square as wide as the frame, standing on its bottom edge.
    const Rect f = frame->GetRect();
    if (!box.Create(this, window, kBoxId, 2, Rect(f.left, f.bottom - f.Width(), f.right, f.bottom))) return 0;
    AddChild(&box);
    if (!CreateToolStrip()) return 0;
    if (!channelMenu.Attach(*this, kMenuId, kMenuLevel)) return 0;
    // The box and the strip must exist by now, as ResetCurves fills both. The tables copied and
    // stored below give block content before any run.
    box.SetBitMode(1, 1);
    ResetCurves();
    *runTables = *tables;
    block = CCurve::StoreStep(CCurve::MODE_ALL, runTables->data());
    return 1;
}

int CCurveDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    int chosen = -1;
    if (channelMenu.Handle(*this, msg, box.channel, chosen)) {
        if (chosen >= 0) {
            SelectChannel(chosen, true);
            UpdateToolbar();
        }
        return 1;
    }
    switch (msg.id) {
    case SPM_COMMAND:
        if (msg.wParam == kResetButton) {
            ResetCurves();
            RerunPreview();
            return 1;
        }
        break;
    case SPM_PANEL_CLICK:
        if (msg.senderSerial != toolStrip.serial || toolStrip.serial == 0) break;
        switch (msg.wParam) {
        case kEightBitItem:
        case kSixteenBitItem:
            // Every curve starts again in the other view: ask first.
            if (ShowMessageBox(std::u16string(UIText(u"bitmodeChangeWarning")).c_str(), kMessageIconWarning,
                               kMessageButtonsYesNo) == kMessageYes)
                SwitchView(msg.wParam == kEightBitItem);
            // Runs after No as well, so the ticks show the mode in force whatever the click did to
            // them.
            UpdateToolbar();
            return 1;
        case kStraightItem:
        case kSmoothItem: SetSmooth(msg.wParam == kSmoothItem); return 1;
        case kEyedropperItem:
            eyedropper.Toggle();
            if (trace::On()) trace::Write(traceline::CurvesEyedropper(eyedropper.Active()));
            return 1;
        case kAutoLevelsItem:
        case kAdaptiveItem: AutoCurve(msg.wParam == kAutoLevelsItem); return 1;
        default: return 1;
        }
    case SPM_VIEW_NOTIFY:
        if (SPoint p; eyedropper.PickedAt(msg, p)) {
            Pick(p.x, p.y);
            return 1;
        }
        break;
    case SPM_CURVE_CHANGED:
        CopyBoxTable();
        RerunPreview();
        return 1;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

int CCurveDlg::Draw(uint32_t tick)
{
    // Read before the base call, which may clear the flag.
    const bool whole = wholeDirty != 0;
    const int drew = CFilterDialog::Draw(tick);
    const int x = MarkerX();
    if (!whole || !drew || x < 0 || !backBuffer.pixels) return drew;
    // The picked colour's place under the curve's input axis, and a line
    // from it to the eyedropper.
    const int d = density > 1 ? density : 1;
    const Rect r = box.GetRect();
    const Rect strip = toolStrip.GetRect();
    if (const PixelBuffer8* marker = UIResource().Painter().Shared(d).controlStrip.Get(CUIPainter::kCellValueMarker))
        AlphaBlendImage(backBuffer, *marker, (x - 6) * d, (r.bottom + 1) * d, 1, 256);
    // The connector turns at height m: with the box's bottom at 300 and the strip's top at 330, m
    // is 321. The 225 is the middle of the eyedropper item, 210 plus half of 30, when box and
    // strip share a left edge.
    const int m = (strip.top + r.bottom + 12) / 2;
    const int turn = r.left + 225;
    const auto line = [&](int l, int t, int rr, int b) { FillRect(backBuffer, l * d, t * d, rr * d, b * d, kConnectorGrey, 255); };
    line(x, r.bottom + 13, x + 1, m + 1);
    line(std::min(x, turn), m, std::max(x, turn) + 1, m + 1);
    line(turn, m, turn + 1, strip.top);
    InvalidateAll();
    return drew;
}

void CCurveDlg::RunAlgorithm()
{
    // No run is outstanding here: the tables can be copied.
    *runTables = *tables;
    // The shown channel picks the run mode. The same mode and table pointer go to both the block
    // and the algorithm, so the recorded step matches what ran.
    const int mode = std::clamp(box.channel, 0, kChannels - 1);
    const ToneTable* run = RunTablesOf(*runTables, mode);
    block = CCurve::StoreStep(mode, run);
    algorithm.SetCurves(mode, run);
    StartFilterRun(&algorithm, block.data());
}

void CCurveDlg::OnOK()
{
    CFilterDialog::OnOK();
    // Without a finished run the layer is as it was: no step.  The step's
    // size follows the curve mode (one table or three).
    if (result == 1 && layerChanged) AddHistoryStep(u"hisCurve", STEP_CURVE, block.data(), block.size());
}

// Applied curves must not act twice, so editing starts again from the diagonal, with histograms
// rebuilt from beforeImage.
void CCurveDlg::OnApplied() { ResetCurves(); }

int RunCurveDialog() { return RunFilterDialogOf<CCurveDlg>(); }
