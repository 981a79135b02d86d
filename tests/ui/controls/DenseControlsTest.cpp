// The controls at display scale 2 draw at device pixels: their texts are
// rasterised at twice the size and their skin images come from the 2x set,
// while every measure and coordinate they give stays in units.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "ui/ControlHarness.h"
#include "ui/DenseTestSupport.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/controls/CSRatioButton.h"
#include "ui/controls/CSStaticText.h"
#include "ui/controls/CSMenu.h"
#include "ui/controls/CSScrollBar.h"
#include "ui/controls/CSSlider.h"
#include "ui/controls/CSTabFrame.h"
#include "ui/controls/CSToolBar.h"
#include "ui/sprites/AnimationSwitch.h"

namespace {

// A window at 192 dpi (scale 2) with the frames driven by hand.
struct DenseHarness {
    DenseHarness() : backend(800, 600, 192), window(&backend)
    {
        EXPECT_EQ(window.OnCreate(), 1);
        EXPECT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        if (!UIResource().Painter().buttonImage.pixels) { EXPECT_EQ(UIResource().Painter().LoadSkinImages(), 1); }
        EXPECT_EQ(parent.Create(nullptr, &window, 50, 10, Rect::FromSize(0, 0, 800, 600)), 1);
        window.AddLayer(&parent);
        Frames(1);
    }
    ~DenseHarness()
    {
        window.RemoveLayer(&parent);
        Frames(1);
        window.OnDestroy();
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            backend.Advance(50);
            window.RenderFrame(backend.NowMs());
            window.PumpMessages();
        }
    }
    // The screen's device pixel as B, G, R.
    void Screen(int x, int y, uint8_t out[3]) const
    {
        const uint32_t p = backend.ScreenPixel(x, y);
        out[0] = uint8_t(p);
        out[1] = uint8_t(p >> 8);
        out[2] = uint8_t(p >> 16);
    }
    // Counts the pixels of a coverage image whose full coverage does not show
    // as `grey` on the screen at device point (x, y); `full` gets how many
    // fully covered pixels there are.
    int WrongUnderCoverage(const PixelBuffer8& mask, int x, int y, int grey, int* full) const
    {
        return WrongUnder(mask, x, y, grey * 0x010101u, full,
                          [this](int px, int py, uint8_t out[3]) { Screen(px, py, out); });
    }
    // The same with any reader of pixels and a colour 0xRRGGBB.
    static int WrongUnder(const PixelBuffer8& mask, int x, int y, uint32_t colour, int* full,
                          const std::function<void(int, int, uint8_t[3])>& read)
    {
        int wrong = 0;
        *full = 0;
        for (int j = 0; j < mask.height; ++j)
            for (int i = 0; i < mask.width; ++i) {
                if (mask.At(i, j)[3] != 255) continue;
                ++*full;
                uint8_t s[3];
                read(x + i, y + j, s);
                wrong += s[0] != uint8_t(colour) || s[1] != uint8_t(colour >> 8) || s[2] != uint8_t(colour >> 16);
            }
        return wrong;
    }
    FakeWindowBackend backend;
    RecordingWindow window;
    MessageRecorder parent;
};


// Reads a back buffer's pixel as B, G, R.
std::function<void(int, int, uint8_t[3])> BufferReader(const PixelBuffer8& b)
{
    return [&b](int x, int y, uint8_t out[3]) {
        if (x < 0 || y < 0 || x >= b.width || y >= b.height) {
            out[0] = out[1] = out[2] = 1;  // matches no colour a test asks for
            return;
        }
        std::memcpy(out, b.At(x, y), 3);
    };
}

// Rows [top, bottom) of two images of one size are the same pixels.
bool SameRows(const PixelBuffer8& a, const PixelBuffer8& b, int top, int bottom)
{
    if (a.width != b.width || a.height != b.height || bottom > a.height) return false;
    for (int y = top; y < bottom; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.width) * 4) != 0) return false;
    return true;
}

// Frame `index` of a strip of the skin set of `scale`, `frameUnits` wide.
PixelBuffer8 SkinCell(const char16_t* file, int scale, int frameUnits, int index)
{
    ImageList strip;
    EXPECT_EQ(strip.LoadStrip(UIResource().Painter().GetBasicPath(file, scale), frameUnits * scale), 1);
    PixelBuffer8 out;
    if (const PixelBuffer8* cell = strip.Get(index)) out.CopyFrom(*cell);
    return out;
}

// True when the 2x image is more than the 1x one enlarged (so a test can
// tell which of the two was drawn).
bool DiffersFromEnlarged(const PixelBuffer8& one, const PixelBuffer8& two)
{
    if (two.width != 2 * one.width || two.height != 2 * one.height) return false;
    for (int y = 0; y < two.height; ++y)
        for (int x = 0; x < two.width; ++x)
            if (std::memcmp(two.At(x, y), one.At(x / 2, y / 2), 4) != 0) return true;
    return false;
}

// A tick in the caret's shown half of its blink.
constexpr uint32_t kCaretShownTick = 3 * CSEditSprite::kCaretBlinkMs + 10;

PixelBuffer8 TextAt(const char16_t* text, int size)
{
    PixelBuffer8 out;
    EXPECT_EQ(UIResource().Painter().RenderText(text, out, {}, size), 1);
    return out;
}

}  // namespace

TEST(DenseMenu, ItemsKeepTheirUnitsAndTheirTextsAreRasterisedAtTwiceTheSize)
{
    AnimationOff off;
    DenseHarness h;
    CSMenu m;
    ASSERT_EQ(m.AddItemEx(u"o", 1, u"Open photo", nullptr, u"Ctrl+O", nullptr), 1);
    ASSERT_EQ(m.AddItemEx(nullptr, 0, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(m.AddItemEx(u"s", 2, u"Save", nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(h.window.PopupMenu(&m, true, true, &h.parent, 100, 50), 1);
    h.Frames(12);
    ASSERT_EQ(m.density, 2);
    const Rect r = m.GetRect();
    EXPECT_EQ(r.Width(), m.MenuWidth());
    EXPECT_EQ(m.backBuffer.width, 2 * r.Width());

    const PixelBuffer8 unit = TextAt(u"Open photo", 14), twice = TextAt(u"Open photo", 28);
    const MenuItem& open = *m.Item(0);
    EXPECT_EQ(open.textImage.width, unit.width);  // the layout's measure stays in units
    ASSERT_EQ(open.denseText.width, twice.width);
    ASSERT_EQ(open.denseText.height, 2 * unit.height);
    EXPECT_EQ(std::memcmp(open.denseText.pixels, twice.pixels, twice.size), 0);
    // Drawn at the unit position times two, in the text grey of the menu.
    const int tx = 2 * (r.left + 20 + 8), ty = 2 * (r.top + open.targetY + (open.height - unit.height) / 2);
    int full = 0;
    EXPECT_EQ(h.WrongUnderCoverage(open.denseText, tx, ty, 64, &full), 0);
    EXPECT_GT(full, 50);
    // The shortcut ends four units before the menu's right edge.
    const PixelBuffer8 keys = TextAt(u"Ctrl+O", 28);
    ASSERT_EQ(open.denseShortcut.width, keys.width);
    EXPECT_EQ(h.WrongUnderCoverage(open.denseShortcut, 2 * (r.left + m.MenuWidth() - 4) - keys.width, ty, 64, &full),
              0);
    EXPECT_GT(full, 20);

    m.Close(false);
    h.Frames(1);
}

TEST(DenseMenu, TheTickAndTheSubMenuArrowAreThe2xSkinsCells)
{
    AnimationOff off;
    DenseHarness h;
    const PixelBuffer8 tick = SkinCell(u"menuicon.png", 2, 16, 0), arrow = SkinCell(u"menuicon.png", 2, 16, 1);
    ASSERT_TRUE(DiffersFromEnlarged(SkinCell(u"menuicon.png", 1, 16, 0), tick));
    CSMenu sub, m;
    ASSERT_EQ(sub.AddItemEx(u"x", 9, u"Inner", nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(m.AddItemEx(u"c", 1, u"Checked", nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(m.AddItemEx(u"m", 2, u"More", nullptr, nullptr, &sub), 1);
    m.CheckItem(1, 1);
    ASSERT_EQ(h.window.PopupMenu(&m, true, true, &h.parent, 100, 50), 1);
    h.Frames(12);
    ASSERT_EQ(m.density, 2);
    const Rect r = m.GetRect();
    const MenuItem& checked = *m.Item(0);
    const MenuItem& more = *m.Item(1);
    // The tick centred in the 20-unit icon column, in black.
    int full = 0;
    EXPECT_EQ(h.WrongUnderCoverage(tick, 2 * (r.left + (20 - 16 - 2) / 2 + 2),
                                   2 * (r.top + checked.targetY + (checked.height - 16) / 2), 0, &full),
              0);
    EXPECT_GT(full, 10);
    // The arrow at the right, in the text grey.
    EXPECT_EQ(more.shortcutImage.width, 16);
    EXPECT_EQ(h.WrongUnderCoverage(arrow, 2 * (r.left + m.MenuWidth() - 4) - arrow.width,
                                   2 * (r.top + more.targetY + (more.height - 16) / 2), 64, &full),
              0);
    EXPECT_GT(full, 4);
    // Hit tests stay in units.
    EXPECT_EQ(m.ItemFromPoint(10, checked.targetY + 10), 0);
    EXPECT_EQ(m.ItemFromPoint(10, more.targetY + 10), 1);
    m.Close(false);
    h.Frames(1);
}

TEST(DenseEdit, CharactersCaretAndSelectionAreDrawnAtDevicePixelsOverThe2xFrame)
{
    DenseHarness h;
    CSEditSprite e;
    ASSERT_EQ(e.Create(&h.parent, &h.window, 7, 1, Rect::FromSize(10, 10, 200, 24)), 1);
    h.parent.AddChild(&e);
    ASSERT_EQ(e.Init(u"Hello"), 1);
    ASSERT_EQ(e.density, 2);
    ASSERT_EQ(e.backBuffer.width, 400);
    e.hasFocus = 1;
    e.MoveCaret(1, false, true);
    e.MoveCaret(3, true, false);  // "el" selected, the caret after it
    e.wholeDirty = 1;
    e.Render(kCaretShownTick);

    // The frame is the 2x skin filled to the device size: the rows above the
    // text (4 units) hold nothing else.
    const PixelBuffer8 two = dense::LoadSkin2x(u"roundframe.png"), one = dense::LoadSkin1x(u"roundframe.png");
    PixelBuffer8 expected, enlargedFill, enlarged;
    ASSERT_TRUE(expected.Create(400, 48) && enlargedFill.Create(400, 48));
    ASSERT_EQ(FillNinePatch(expected, two, 0, 0), 1);
    ASSERT_TRUE(enlarged.Create(200, 200));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) std::memcpy(enlarged.At(x, y), one.At(x / 2, y / 2), 4);
    ASSERT_EQ(FillNinePatch(enlargedFill, enlarged, 0, 0), 1);
    ASSERT_FALSE(SameRows(expected, enlargedFill, 0, 8));
    EXPECT_TRUE(SameRows(e.backBuffer, expected, 0, 8));

    // Glyphs: laid out in units (measured by the unit images), drawn from
    // images rasterised at twice the size.
    const GlyphRecord& H = e.glyphs[0];
    const PixelBuffer8 unitH = TextAt(u"H", 14), denseH = TextAt(u"H", 28);
    EXPECT_EQ(H.image.width, unitH.width);
    ASSERT_EQ(H.dense.width, denseH.width);
    EXPECT_EQ(std::memcmp(H.dense.pixels, denseH.pixels, denseH.size), 0);
    const Rect tr = e.TextRect();
    int full = 0;
    EXPECT_EQ(DenseHarness::WrongUnder(H.dense, 2 * tr.left, 2 * tr.top, 0xEBEBEB, &full, BufferReader(e.backBuffer)),
              0);
    EXPECT_GT(full, 20);
    // The selected characters sit on a brightened box, device rows included.
    const GlyphRecord& el = e.glyphs[1];
    const uint8_t* boxed = e.backBuffer.At(2 * (tr.left + el.x) + 1, 2 * tr.top + 1);
    const uint8_t* plain = expected.At(2 * (tr.left + el.x) + 1, 2 * tr.top + 1);
    EXPECT_EQ(boxed[0], std::min(255, plain[0] + CSEditSprite::kSelectionBrighten));
    // The caret: one unit wide, two device columns, 14 units tall.
    const int cx = 2 * (tr.left + e.CaretX());
    for (int dx = 0; dx < 2; ++dx)
        for (int dy : {0, 27}) {
            const uint8_t* p = e.backBuffer.At(cx + dx, 2 * tr.top + dy);
            EXPECT_EQ(p[0], 0xEB) << dx << "," << dy;
            EXPECT_EQ(p[3], 255);
        }
    // Points stay in units.
    EXPECT_EQ(e.IndexFromPoint(tr.left + e.glyphs[4].x + 1, tr.top + 5), 4);
    h.parent.RemoveChild(&e);
    e.Release(1);
}

TEST(DenseScrollBar, ArrowZonesShowThe2xSkinAndTheThumbIsLaidOutInUnits)
{
    DenseHarness h;
    const PixelBuffer8 skin = dense::LoadSkin2x(u"scrollbar.png");
    for (const bool horizontal : {false, true}) {
        SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
        CSScrollBar bar;
        const Rect r = horizontal ? Rect::FromSize(0, 0, 130, 17) : Rect::FromSize(0, 0, 17, 130);
        ASSERT_EQ(bar.Create(&h.parent, &h.window, 1, 1, r), 1);
        ASSERT_EQ(bar.density, 2);
        bar.rangeMax = 1000;
        bar.page = 100;
        bar.position = 500;
        bar.wholeDirty = 1;
        bar.Render(1000);
        ASSERT_EQ(bar.backBuffer.width, 2 * r.Width());
        EXPECT_EQ(bar.thumbStart, 65);  // units, as at scale 1
        EXPECT_EQ(bar.thumbEnd, 75);
        PixelBuffer8 upright, expected;
        ASSERT_TRUE(upright.Create(34, 260));
        ASSERT_EQ(FillNinePatch(upright, skin, 0, 0), 1);
        if (horizontal) {
            ASSERT_TRUE(expected.RotateClockwiseFrom(upright));
        }
        else expected = std::move(upright);
        // The start arrow's zone, 15 units = 30 device pixels along the bar.
        int wrong = 0;
        for (int y = 0; y < bar.backBuffer.height; ++y)
            for (int x = 0; x < bar.backBuffer.width; ++x)
                if ((horizontal ? x : y) < 30) wrong += std::memcmp(bar.backBuffer.At(x, y), expected.At(x, y), 4) != 0;
        EXPECT_EQ(wrong, 0);
        // The thumb fills device pixels 130..149 along the bar, two units in
        // from each side.
        for (const int along : {130, 149}) {
            const uint8_t* p = horizontal ? bar.backBuffer.At(along, 17) : bar.backBuffer.At(17, along);
            EXPECT_EQ(p[0], CSScrollBar::kThumbGrey) << along;
        }
        for (const int along : {129, 150}) {
            const uint8_t* p = horizontal ? bar.backBuffer.At(along, 17) : bar.backBuffer.At(17, along);
            EXPECT_EQ(std::memcmp(p, horizontal ? expected.At(along, 17) : expected.At(17, along), 4), 0) << along;
        }
        EXPECT_EQ(bar.HitTest(horizontal ? 70 : 8, horizontal ? 8 : 70), CSScrollBar::kNone);
        EXPECT_EQ(bar.trackPart, CSScrollBar::kOnThumb);
        EXPECT_EQ(bar.HitTest(horizontal ? 5 : 8, horizontal ? 8 : 5), CSScrollBar::kStartArrow);
    }
}

TEST(DenseSlider, TheKnobIsThe2xSkinAtTheUnitPositionTimesTwo)
{
    DenseHarness h;
    const PixelBuffer8 knob = dense::LoadSkin2x(u"slider.png");
    ASSERT_TRUE(DiffersFromEnlarged(dense::LoadSkin1x(u"slider.png"), knob));
    CSSlider s;
    ASSERT_EQ(s.Create(&h.parent, &h.window, 5, 1, Rect::FromSize(10, 10, 285, 20)), 1);
    h.parent.AddChild(&s);
    s.SetRange(0, 100, 40, 1, u"%");
    ASSERT_EQ(s.density, 2);
    s.wholeDirty = 1;
    s.Render(1000);
    ASSERT_EQ(s.backBuffer.width, 570);
    // The knob's rect and the mapping stay in units.
    EXPECT_EQ(s.knobRect.Width(), knob.width / 2);
    EXPECT_EQ(s.knobRect.top, 3);
    EXPECT_NEAR(s.XToValue(s.ValueToX(40)), 40, 1);
    int opaque = 0;
    EXPECT_EQ(dense::RgbDifferences(s.backBuffer, knob, 2 * s.knobRect.left, 2 * s.knobRect.top, 255, &opaque), 0);
    EXPECT_GT(opaque, 50);
    h.parent.RemoveChild(&s);
}

TEST(DensePanel, CaptionsAtTwiceTheSizeIconsAtDevicePixelsAndTheItemCellFromThe2xStrip)
{
    DenseHarness h;
    CPanelSprite panel;
    ASSERT_EQ(panel.Create(&h.parent, &h.window, 5, 1, Rect(0, 0, 300, 60)), 1);
    h.parent.AddChild(&panel);
    ASSERT_EQ(panel.density, 2);
    panel.gradient = 0;
    const PixelBuffer8 unitIcon = SolidPicture(16, 16, 200, 10, 10), denseIcon = SolidPicture(32, 32, 10, 200, 10);
    ASSERT_EQ(panel.AddItem(11, 1, nullptr, nullptr, &unitIcon, 0, 0, 100, 60, &denseIcon), 1);
    ASSERT_EQ(panel.AddItem(12, 1, u"Save", nullptr, &unitIcon, 100, 0, 200, 60), 1);
    ASSERT_EQ(panel.AddItem(13, 3, nullptr, nullptr, nullptr, 200, 0, 300, 60), 1);
    const PixelBuffer8 picture = SolidPicture(10, 10, 0, 0, 250);
    ASSERT_EQ(panel.SetLastItemPicture(picture, Rect(200, 0, 300, 60)), 1);
    panel.wholeDirty = 1;
    panel.Render(1000);
    ASSERT_EQ(panel.backBuffer.width, 600);

    // The owner's dense icon, centred by the unit measures.
    const PanelItem& first = *panel.items[0];
    EXPECT_EQ(first.icon.width, 16);
    ASSERT_EQ(first.denseIcon.width, 32);
    // Icons are blended at (230 + 256) / 2 over the black panel: green, all
    // 32 x 32 device pixels of it, and nothing of the unit icon's blue.
    for (int y = 36; y < 80; ++y)
        for (int x = 76; x < 120; ++x) {
            const uint8_t* px = panel.backBuffer.At(x, y);
            const bool inside = x >= 84 && x < 116 && y >= 44 && y < 76;
            ASSERT_EQ(px[1] > 150 && px[0] < 20, inside) << x << "," << y;
        }
    int opaque = 0;
    // Without one, the unit icon enlarged; the caption rasterised at twice the size.
    const PanelItem& second = *panel.items[1];
    ASSERT_EQ(second.denseIcon.width, 32);
    const PixelBuffer8 unit = TextAt(u"Save", 14), twice = TextAt(u"Save", 28);
    EXPECT_EQ(second.captionImage.width, unit.width);
    ASSERT_EQ(second.denseCaption.width, twice.width);
    EXPECT_EQ(std::memcmp(second.denseCaption.pixels, twice.pixels, twice.size), 0);
    const PanelPlacement p = PlacePanelItem(second.rect, 0, 16, 16, unit.width, unit.height);
    ASSERT_TRUE(p.drawCaption);
    int full = 0;
    EXPECT_EQ(DenseHarness::WrongUnder(second.denseCaption, 2 * p.captionX, 2 * p.captionY, 0xF3F2F3, &full,
                                       BufferReader(panel.backBuffer)),
              0);
    EXPECT_GT(full, 10);
    // The picture item: the panel-item cell of the 2x strip filled to the
    // device size, the picture enlarged in its middle.
    const PanelItem& third = *panel.items[2];
    EXPECT_EQ(third.icon.width, 98);
    ASSERT_EQ(third.denseIcon.width, 196);
    const PixelBuffer8 cell = SkinCell(u"mpanel.png", 2, 40, 0);
    ASSERT_TRUE(DiffersFromEnlarged(SkinCell(u"mpanel.png", 1, 40, 0), cell));
    PixelBuffer8 expected;
    ASSERT_TRUE(expected.Create(196, 116));
    ASSERT_EQ(FillNinePatch(expected, cell, 0, 0), 1);
    EXPECT_TRUE(SameRows(third.denseIcon, expected, 0, 40));
    EXPECT_EQ(dense::RgbDifferences(third.denseIcon, SolidPicture(20, 20, 0, 0, 250), 88, 48, 255, &opaque), 0);
    h.parent.RemoveChild(&panel);
}

TEST(DenseToolBar, ButtonsShowTheStripOfTheBarsDensity)
{
    DenseHarness h;
    CSToolBar bar;
    ASSERT_EQ(bar.Create(&h.parent, &h.window, 9, 1, Rect::FromSize(0, 0, 200, 30)), 1);
    h.parent.AddChild(&bar);
    bar.AddItem(0, 0, u"One", 0, 0);
    bar.AddItem(2, 0, u"Two", 0, 1);
    ASSERT_EQ(bar.Build(), 1);
    bar.SetPosition(0, 0, 200, 30);
    ASSERT_EQ(bar.density, 2);
    // The 2x strip's cells, not the 1x ones enlarged.
    const CUIPainter& painter = UIResource().Painter();
    ImageList one, two;
    ASSERT_EQ(one.LoadStrip(painter.GetSkinPath(u"picviewtool.png", 1), CSToolBar::kIconWidth), 1);
    ASSERT_EQ(two.LoadStrip(painter.GetSkinPath(u"picviewtool.png", 2), 2 * CSToolBar::kIconWidth), 1);
    for (const ToolBarItem& item : bar.items) {
        SCOPED_TRACE(item.iconIndex);
        ASSERT_NE(item.button, nullptr);
        EXPECT_EQ(item.button->density, 2);
        const PixelBuffer8& cell = *two.Get(item.iconIndex);
        ASSERT_TRUE(DiffersFromEnlarged(*one.Get(item.iconIndex), cell));
        EXPECT_EQ(item.button->icon.width, CSToolBar::kIconWidth);
        ASSERT_EQ(item.button->denseIcon.width, cell.width);
        ASSERT_EQ(item.button->denseIcon.height, cell.height);
        EXPECT_EQ(std::memcmp(item.button->denseIcon.pixels, cell.pixels, cell.size), 0);
    }
    h.parent.RemoveChild(&bar);
    bar.Release(0);
}

TEST(DenseTabFrame, TheFrameIsThe2xSkinAndTheCaptionsAreDenseWhileTheSpansStayInUnits)
{
    AnimationOff off;
    DenseHarness h;
    CSTabFrame frame;
    ASSERT_EQ(frame.Create(&h.parent, &h.window, 20, 0, 0, 400, 300, 1), 1);
    h.parent.AddChild(&frame);
    ASSERT_EQ(frame.density, 2);
    CSTabPage text(u"Folders"), withIcon(u"icon:[left.png]Back");
    ASSERT_EQ(frame.AddPage(&text), 0);
    ASSERT_EQ(frame.AddPage(&withIcon), 1);
    frame.wholeDirty = 1;
    frame.Render(h.backend.NowMs());
    ASSERT_EQ(frame.backBuffer.width, 800);

    // The caption's text: coverage of the text at twice the size, in grey 235.
    const PixelBuffer8 unit = TextAt(u"Folders", 14), twice = TextAt(u"Folders", 28);
    EXPECT_EQ(text.captionImage.width, unit.width);
    ASSERT_EQ(text.denseCaption.width, twice.width);
    ASSERT_EQ(text.denseCaption.height, twice.height);
    int wrong = 0;
    for (int y = 0; y < twice.height; ++y)
        for (int x = 0; x < twice.width; ++x)
            wrong += text.denseCaption.At(x, y)[3] != twice.At(x, y)[2] || text.denseCaption.At(x, y)[0] != 235;
    EXPECT_EQ(wrong, 0);
    // The icon of the other caption is the 2x file's.
    const PixelBuffer8 icon = dense::LoadSkin2x(u"left.png");
    ASSERT_TRUE(DiffersFromEnlarged(dense::LoadSkin1x(u"left.png"), icon));
    ASSERT_GE(withIcon.denseCaption.height, icon.height);
    for (int y = 0; y < icon.height; ++y)
        wrong += std::memcmp(withIcon.denseCaption.Row(y), icon.Row(y), size_t(icon.width) * 4) != 0;
    EXPECT_EQ(wrong, 0);
    // Spans and hit tests in units.
    int l, r;
    frame.GetTabSpan(1, &l, &r);
    EXPECT_EQ(r - l, withIcon.captionImage.width + 20);
    EXPECT_EQ(frame.TabFromPoint(8 + (l + r) / 2, 16), 1);
    // The frame below the pages (10 units) is the 2x skin filled to the
    // device size.
    PixelBuffer8 expected;
    ASSERT_TRUE(expected.Create(800, 600));
    ASSERT_EQ(FillNinePatch(expected, dense::LoadSkin2x(u"roundframe.png"), 0, 0), 1);
    EXPECT_TRUE(SameRows(frame.backBuffer, expected, 580, 600));
    frame.Release(0);
    h.parent.RemoveChild(&frame);
}

namespace {
class TurningFrame : public CSTabFrame {
public:
    using CSTabFrame::TransitionStep;
};
}  // namespace

TEST(DenseTabFrame, ThePageTurnCoversThePageAreasDevicePixels)
{
    DenseHarness h;
    TurningFrame frame;
    ASSERT_EQ(frame.Create(&h.parent, &h.window, 20, 0, 0, 400, 300, 1), 1);
    h.parent.AddChild(&frame);
    CSTabPage one(u"One"), two(u"Two");
    ASSERT_EQ(frame.AddPage(&one), 0);
    ASSERT_EQ(frame.AddPage(&two), 1);
    ASSERT_EQ(frame.density, 2);
    const Rect area = frame.pageArea;
    // A turn with only the new page's picture fades it in over the whole
    // page area, two device pixels a unit each way.
    frame.newSnapshot = SolidPicture(area.Width(), area.Height(), 200, 100, 40);
    frame.oldSnapshot.Free();
    frame.animation = CSTabFrame::kTransition;
    frame.progress = 128;
    ASSERT_TRUE(frame.TransitionStep());
    int wrong = 0;
    for (int y = 2 * area.top; y < 2 * area.bottom; ++y)
        for (int x = 2 * area.left; x < 2 * area.right; ++x) {
            const uint8_t* p = frame.backBuffer.At(x, y);
            wrong += p[0] != 100 || p[1] != 50 || p[2] != 20 || p[3] != 255;
        }
    EXPECT_EQ(wrong, 0);
    // With both pictures the two faces fill the device area, none of it left
    // unwritten beyond the unit area's image.
    frame.oldSnapshot = SolidPicture(area.Width(), area.Height(), 0, 0, 250);
    frame.animation = CSTabFrame::kTransition;
    frame.progress = 128;
    ASSERT_TRUE(frame.TransitionStep());
    int fromOld = 0, fromNew = 0;
    for (int y = 2 * area.top; y < 2 * area.bottom; ++y)
        for (int x = 2 * area.left; x < 2 * area.right; ++x) {
            const uint8_t* p = frame.backBuffer.At(x, y);
            fromOld += p[2] > 120 && p[0] < 40;
            fromNew += p[0] > 90 && p[2] < 90;
        }
    EXPECT_GT(fromOld, area.Width() * area.Height() / 2);
    EXPECT_GT(fromNew, area.Width() * area.Height() / 2);
    frame.Release(0);
    h.parent.RemoveChild(&frame);
}

TEST(DenseControls, AtScalesOneAndOneAndAHalfEveryControlDrawsAPixelAUnitWithNoDenseImages)
{
    AnimationOff off;
    for (const int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        FakeWindowBackend backend(800, 600, dpi);
        RecordingWindow window(&backend);
        ASSERT_EQ(window.OnCreate(), 1);
        ASSERT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        ASSERT_EQ(window.Units().Density(), 1);
        MessageRecorder parent;
        ASSERT_EQ(parent.Create(nullptr, &window, 50, 10, Rect::FromSize(0, 0, 800, 600)), 1);
        window.AddLayer(&parent);
        window.RenderFrame(backend.NowMs());

        CSMenu menu;
        ASSERT_EQ(menu.AddItemEx(u"o", 1, u"Open", u"menucopy.png", u"Ctrl+O", nullptr), 1);
        ASSERT_EQ(window.PopupMenu(&menu, true, true, &parent, 100, 50), 1);
        CSEditSprite edit;
        ASSERT_EQ(edit.Create(&parent, &window, 7, 1, Rect::FromSize(10, 10, 200, 24)), 1);
        ASSERT_EQ(edit.Init(u"Hi"), 1);
        CPanelSprite panel;
        ASSERT_EQ(panel.Create(&parent, &window, 5, 1, Rect(0, 0, 300, 60)), 1);
        const PixelBuffer8 icon = SolidPicture(16, 16, 1, 2, 3);
        ASSERT_EQ(panel.AddItem(11, 1, u"Open", nullptr, &icon, 0, 0, 100, 60), 1);
        CSScrollBar bar;
        ASSERT_EQ(bar.Create(&parent, &window, 1, 1, Rect::FromSize(0, 0, 17, 130)), 1);
        CSSlider slider;
        ASSERT_EQ(slider.Create(&parent, &window, 5, 1, Rect::FromSize(10, 10, 285, 20)), 1);
        CSTabFrame frame;
        ASSERT_EQ(frame.Create(&parent, &window, 20, 0, 0, 400, 300, 1), 1);
        CSTabPage page(u"Tab");
        ASSERT_EQ(frame.AddPage(&page), 0);
        for (CSprite* s : std::initializer_list<CSprite*>{&menu, &edit, &panel, &bar, &slider, &frame}) {
            EXPECT_EQ(s->density, 1);
            if (s->backBuffer.pixels) { EXPECT_EQ(s->backBuffer.width, s->Width()); }
        }
        EXPECT_EQ(menu.Item(0)->denseText.pixels, nullptr);
        EXPECT_EQ(menu.Item(0)->denseIcon.pixels, nullptr);
        EXPECT_EQ(menu.Item(0)->denseShortcut.pixels, nullptr);
        EXPECT_EQ(edit.glyphs[0].dense.pixels, nullptr);
        EXPECT_EQ(panel.items[0]->denseCaption.pixels, nullptr);
        EXPECT_EQ(panel.items[0]->denseIcon.pixels, nullptr);
        EXPECT_EQ(slider.denseKnob.pixels, nullptr);
        EXPECT_EQ(page.denseCaption.pixels, nullptr);
        menu.Close(false);
        frame.Release(0);
        slider.Release(0);
        edit.Release(1);
        window.RemoveLayer(&parent);
        window.RenderFrame(backend.NowMs() + 50);
        window.OnDestroy();
    }
}

TEST(DenseCheckBox, TheBoxIsThe2xStripsCellOfItsStateAndTheCaptionIsAtTwiceTheSize)
{
    DenseHarness h;
    struct Case {
        bool radio;
        int checked, enabled;
        int frame;  // of the 20-unit strip: off, on, disabled off, disabled on
    };
    const Case cases[] = {{false, 0, 1, 0}, {false, 1, 1, 1}, {false, 1, 0, 3}, {true, 1, 1, 1}, {true, 0, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.radio << c.checked << c.enabled);
        const char16_t* file = c.radio ? u"ratio.png" : u"checkbox.png";
        const ImageList two = dense::LoadSkinStrip2x(file, 20);
        const PixelBuffer8 one = SkinCell(file, 1, 20, c.frame);
        ASSERT_NE(two.Get(c.frame), nullptr);
        const PixelBuffer8& cell = *two.Get(c.frame);
        ASSERT_TRUE(DiffersFromEnlarged(one, cell));
        CSCheckBox box;
        CSRatioButton radio;
        CSCheckBox& control = c.radio ? radio : box;
        const Rect r = Rect::FromSize(10, 10, 200, 24);
        ASSERT_TRUE(control.SetCaption(u"Keep", r));  // before the window: made again at its density
        ASSERT_EQ(control.Create(&h.parent, &h.window, 4, 2, r), 1);
        ASSERT_EQ(control.density, 2);
        control.checked = c.checked;
        control.enabled = c.enabled;
        control.wholeDirty = 1;
        control.Render(1000);
        ASSERT_EQ(control.backBuffer.width, 400);
        int counted = 0;
        EXPECT_EQ(dense::RgbDifferences(control.backBuffer, cell, 4, 4, 255, &counted), 0);
        EXPECT_GT(counted, 50);
        const PixelBuffer8 text = dense::ReferenceText2x(u"Keep");
        EXPECT_TRUE(dense::SameImage(control.denseText, text));
        EXPECT_EQ(control.NeededHeight(), CSCheckBox::kCaptionTop + text.height / 2);  // units
        int full = 0;
        EXPECT_EQ(DenseHarness::WrongUnder(text, 56, 8, c.enabled ? 0xEBEBEB : 0x404040, &full,
                                           BufferReader(control.backBuffer)),
                  0);
        EXPECT_GT(full, 10);
    }
}

TEST(DenseStaticText, LinesAtTwiceTheSizeAndRulesOfTwoDeviceLinesAUnit)
{
    DenseHarness h;
    CSStaticText t;
    ASSERT_EQ(t.Create(&h.parent, 1, u"First\\nSecond line", 10, 10, 210, 70), 1);
    ASSERT_EQ(t.density, 2);
    const PixelBuffer8 first = dense::ReferenceText2x(u"First"), second = dense::ReferenceText2x(u"Second line");
    ASSERT_EQ(t.denseText.height, first.height + second.height);
    EXPECT_EQ(dense::RgbDifferences(t.denseText, second, 0, first.height, 0), 0);
    EXPECT_EQ(t.NeededHeight(), t.textImage.height);  // units
    EXPECT_EQ(t.denseText.height, 2 * t.textImage.height);
    t.wholeDirty = 1;
    t.Render(1000);
    ASSERT_EQ(t.backBuffer.height, 120);
    int full = 0;
    EXPECT_EQ(DenseHarness::WrongUnder(first, 0, (60 - t.textImage.height) / 2 * 2, 0xA0A0A0, &full,
                                       BufferReader(t.backBuffer)),
              0);
    EXPECT_GT(full, 10);
    // A rule three units high: its two one-unit lines are four device rows,
    // the rest stays clear.
    CSStaticText rule;
    ASSERT_EQ(rule.Create(&h.parent, 2, nullptr, 10, 80, 210, 83), 1);
    rule.wholeDirty = 1;
    rule.Render(1000);
    ASSERT_EQ(rule.backBuffer.height, 6);
    const int mid = rule.backBuffer.width / 2;
    for (int y = 0; y < 4; ++y) {
        EXPECT_GT(rule.backBuffer.At(mid, y)[3], 0) << y;
        EXPECT_EQ(std::memcmp(rule.backBuffer.At(mid, y), rule.backBuffer.At(mid, 0), 4), 0) << y;
    }
    EXPECT_EQ(rule.backBuffer.At(mid, 4)[3], 0);
    EXPECT_EQ(rule.backBuffer.At(mid, 5)[3], 0);
}
