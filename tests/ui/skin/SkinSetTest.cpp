#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/skin/CUIResource.h"

namespace skinsettest {

namespace {

namespace fs = std::filesystem;

const std::string kBasic = std::string(BV_APP_DATA_DIR) + "/basic/";

// Every skin file the painter loads, with the frame width it is cut into
// (0: a whole image).
struct SkinFile {
    std::string name;
    int frameWidth;
};

std::vector<SkinFile> PainterSkins()
{
    std::vector<SkinFile> files = {{"frame.png", 0},   {"btn.png", 0},       {"roundframe.png", 0},
                                   {"tabtitlebk.png", 0}, {"digi.png", 20}, {"smalldigi.png", 5},
                                   {"scrollbar.png", 0}};
    for (const auto& part : CUIPainter::kControlStrip) files.push_back({ToUtf8(part.name), part.frameWidth});
    return files;
}

TEST(SkinSet, EveryPainterSkinIsShippedAsAValidPng)
{
    bool check = testsupport::HaveTool("pngcheck");
    for (const auto& skin : PainterSkins()) {
        std::string path = kBasic + skin.name;
        ASSERT_TRUE(fsys::IsRegularFile(path)) << path;
        PixelBuffer8 img;
        ASSERT_EQ(img.LoadFile(FromUtf8(path)), 1) << path;
        if (skin.frameWidth > 0) {
            EXPECT_EQ(img.width % skin.frameWidth, 0) << skin.name;
        }
        if (check) {
            EXPECT_EQ(testsupport::RunCommand("pngcheck -q " + testsupport::ShellQuote(path)), 0) << path;
        }
    }
}

// The controls' own images: where they are looked for, the cell width they
// are cut into (0: whole) and the cells the controls draw.
TEST(SkinSet, ControlImagesShipWithTheirCells)
{
    const struct {
        const char* folder;
        const char* name;
        int frameWidth;
        int frames;
    } files[] = {
        {"skin", "messagebox.png", 64, 4},  // icons 0-3
        {"skin", "picviewtool.png", 28, 5}, // zoom in, zoom out, -, actual size, fit
        {"skin", "visual.png", 120, 2},     // the variations: exposure and colour diagrams
        {"skin", "editview.png", 38, 11},   // the edit view's tool bar, frames 0-10
        {"skin", "selection.png", 16, 4},   // the floating selection bar
        {"skin", "title.png", 0, 1},        {"skin", "maintabframe.png", 0, 1},
        {"skin", "about.png", 0, 1},        {"basic", "add.png", 12, 1},
        {"basic", "sub.png", 0, 1},         {"basic", "close.png", 0, 1},
        {"basic", "minimal.png", 0, 1},     {"basic", "maximal.png", 0, 1},
        {"basic", "restore.png", 0, 1},     {"basic", "help.png", 0, 1},
        {"basic", "left.png", 0, 1},        {"basic", "right.png", 0, 1},
        {"basic", "up.png", 0, 1},          {"basic", "prev.png", 0, 1},
        {"basic", "next.png", 0, 1},        {"basic", "tip.png", 0, 1},
        {"basic", "tippoint.png", 0, 1},    {"basic", "kbd.png", 0, 1},
        {"basic", "propedit.png", 0, 1},    {"basic", "defwndicon.png", 0, 1},
        {"basic", "sliderbar.png", 0, 1},   {"basic", "slider.png", 0, 1},
        {"skin", "history.png", 28, 4},     // undo, redo, batch, the replayable-step mark
        {"skin", "layertool.png", 28, 10},  // the layer and mask panes' buttons
        {"skin", "film.png", 0, 1},         {"skin", "menu.png", 0, 1},
        {"skin", "adjust.png", 80, 5},      // transform, exposure, colour, enhancement, masking
        {"skin", "menuicon.png", 16, 29},   // the editor menus' icons, cells 1-28
        {"basic", "menuicon.png", 16, 5},   // the toolkit's: tick, arrow, bullet, copy, paste
    };
    for (const auto& f : files) {
        std::string path = std::string(BV_APP_DATA_DIR) + "/" + f.folder + "/" + f.name;
        ImageList cells;
        if (f.frameWidth > 0) {
            ASSERT_EQ(cells.LoadStrip(FromUtf8(path), f.frameWidth), 1) << path;
        } else {
            ASSERT_EQ(cells.AppendFile(FromUtf8(path)), 1) << path;
        }
        EXPECT_EQ(cells.Count(), f.frames) << path;
    }
    // The slider's knob spans its 14-px band; the track is 20 px high.
    PixelBuffer8 knob, track;
    ASSERT_EQ(knob.LoadFile(FromUtf8(kBasic + "slider.png")), 1);
    ASSERT_EQ(track.LoadFile(FromUtf8(kBasic + "sliderbar.png")), 1);
    EXPECT_EQ(knob.height, 14);
    EXPECT_EQ(track.height, 20);
}

TEST(SkinSet, StripsHaveTheFramesTheControlsUse)
{
    CUIResource res;
    res.SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
    CUIPainter& p = res.Painter();
    ASSERT_EQ(p.LoadSkinImages(), 1);

    ASSERT_EQ(p.digitStrip.Count(), 11);  // 0-9 and '+'
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(p.digitStrip.Get(i)->width, 20);
        EXPECT_EQ(p.digitStrip.Get(i)->height, 27);
    }
    EXPECT_EQ(p.smallDigitStrip.Count(), 11);  // 0-9 and the badges' "+"
    // Digit frames are coverage masks: every channel equal, and each has ink.
    for (const ImageList* strip : {&p.digitStrip, &p.smallDigitStrip}) {
        for (int i = 0; i < strip->Count(); ++i) {
            const PixelBuffer8& f = *strip->Get(i);
            int ink = 0;
            for (size_t k = 0; k < f.count; ++k) {
                const uint8_t* px = f.Bytes() + 4 * k;
                ASSERT_TRUE(px[0] == px[2] && px[1] == px[2] && px[3] == px[2]);
                ink += px[2] > 128;
            }
            EXPECT_GT(ink, 3) << i;
        }
    }

    int cells = 0;
    for (const auto& part : CUIPainter::kControlStrip) {
        EXPECT_EQ(part.firstCell, cells) << ToUtf8(part.name);
        for (int i = 0; i < part.frames; ++i) {
            const PixelBuffer8* cell = p.controlStrip.Get(part.firstCell + i);
            ASSERT_NE(cell, nullptr) << ToUtf8(part.name) << " " << i;
            EXPECT_EQ(cell->width, part.frameWidth);
        }
        cells += part.frames;
    }
    EXPECT_EQ(p.controlStrip.Count(), cells);
    EXPECT_EQ(p.controlStrip.Get(CUIPainter::kCellPanelItem)->width, 40);
    EXPECT_EQ(p.controlStrip.Get(CUIPainter::kCellValueMarker)->width, 12);
    EXPECT_EQ(p.controlStrip.Get(CUIPainter::kCellExpanded)->width, 16);
    // The check box's "on" cell differs from its "off" cell.
    const PixelBuffer8& off = *p.controlStrip.Get(0);
    const PixelBuffer8& on = *p.controlStrip.Get(1);
    EXPECT_NE(std::string(off.Bytes(), off.Bytes() + off.size), std::string(on.Bytes(), on.Bytes() + on.size));

    // The scroll bar is vertical with two 15-px arrow zones.
    EXPECT_GT(p.scrollBarImage.height, 30);
    EXPECT_EQ(p.scrollBarImage.width, 17);
    p.FreeSkinImages();
    EXPECT_EQ(p.controlStrip.Count(), 0);
    EXPECT_FALSE(p.frameImage.HasPixels());
}

TEST(SkinSet, InitializeLoadsTextsSkinsAndCursor)
{
    CUIResource res;
    res.SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
    ASSERT_EQ(res.Initialize(), 1);
    EXPECT_EQ(res.Table().Text(u"title"), u"Brisvane");
    EXPECT_TRUE(res.Painter().buttonImage.HasPixels());
    EXPECT_NE(res.Cursor(), nullptr);
    res.Release();
    EXPECT_EQ(res.Table().Size(), 0u);
    EXPECT_EQ(res.Cursor(), nullptr);
}

TEST(SkinSet, MissingSkinFailsStartUp)
{
    testsupport::ScopedTempDir dir;
    fs::create_directories(dir.Path() + "/basic");
    fs::copy_file(kBasic + "resource.txt", dir.Path() + "/basic/resource.txt");
    for (const auto& skin : PainterSkins())
        if (skin.name != "mpanel.png") fs::copy_file(kBasic + skin.name, dir.Path() + "/basic/" + skin.name);
    CUIResource res;
    res.SetProgramFolder(FromUtf8(dir.Path()));
    EXPECT_EQ(res.Initialize(), 0);
}

TEST(SkinSet, ControlImagePrefersTheUserSkin)
{
    testsupport::ScopedTempDir dir;
    fs::create_directories(dir.Path() + "/basic");
    fs::create_directories(dir.Path() + "/skin");
    fs::copy_file(kBasic + "btn.png", dir.Path() + "/basic/btn.png");
    fs::copy_file(kBasic + "checkbox.png", dir.Path() + "/basic/checkbox.png");
    fs::copy_file(kBasic + "expand.png", dir.Path() + "/skin/checkbox.png");  // a user's replacement
    CUIResource res;
    res.SetProgramFolder(FromUtf8(dir.Path()));
    PixelBuffer8 img;
    ASSERT_EQ(res.Painter().LoadSkinImage(img, u"checkbox.png"), 1);
    EXPECT_EQ(img.width, 32);  // the skin folder's file
    ASSERT_EQ(res.Painter().LoadSkinImage(img, u"btn.png"), 1);  // falls back to basic
    PixelBuffer8 basicBtn;
    ASSERT_EQ(basicBtn.LoadFile(FromUtf8(kBasic + "btn.png")), 1);
    EXPECT_EQ(img.width, basicBtn.width);
    EXPECT_EQ(res.Painter().LoadSkinImage(img, u"none.png"), 0);
    ImageList strip;
    ASSERT_EQ(res.Painter().LoadSkinStrip(strip, u"checkbox.png", 16), 1);
    EXPECT_EQ(strip.Count(), 2);
}

// The high-density set: every image of both folders again, drawn at twice
// the width and height (strip cells included), not enlarged.
TEST(SkinSet, TheHighDensitySetHoldsEveryImageAtTwiceTheSize)
{
    int checked = 0;
    for (const char* folder : {"basic", "skin"}) {
        const std::string normal = std::string(BV_APP_DATA_DIR) + "/" + folder;
        for (const auto& entry : fs::directory_iterator(normal)) {
            if (entry.path().extension() != ".png") continue;
            const std::string name = entry.path().filename().string();
            PixelBuffer8 one, two;
            ASSERT_EQ(one.LoadFile(FromUtf8(entry.path().string())), 1) << name;
            ASSERT_EQ(two.LoadFile(FromUtf8(normal + "/2x/" + name)), 1) << name;
            EXPECT_EQ(two.width, 2 * one.width) << name;
            EXPECT_EQ(two.height, 2 * one.height) << name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 40);
    // Drawn, not enlarged: an enlarged image is made of 2 x 2 blocks of equal
    // pixels, the drawn one has edges that fall inside such blocks.
    PixelBuffer8 check;
    ASSERT_EQ(check.LoadFile(FromUtf8(kBasic + "2x/checkbox.png")), 1);
    int split = 0;
    for (int y = 0; y + 1 < check.height; y += 2)
        for (int x = 0; x + 1 < check.width; x += 2)
            split += std::memcmp(check.At(x, y), check.At(x + 1, y + 1), 4) != 0;
    EXPECT_GT(split, 20);
}

TEST(SkinSet, TheDisplayScaleChoosesTheSetAndItsCellSize)
{
    CUIResource res;
    res.SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
    CUIPainter& p = res.Painter();
    ASSERT_EQ(p.LoadSkinImages(), 1);
    const struct {
        double displayScale;
        int set;
    } cases[] = {{2.0, 2}, {1.0, 1}, {1.5, 1}, {1.75, 2}, {1.25, 1}};
    for (const auto& c : cases) {
        ASSERT_EQ(res.SelectSkinSet(c.displayScale), c.set) << c.displayScale;
        EXPECT_EQ(p.SkinScale(), c.set);
        const std::string dir = c.set == 2 ? "basic/2x/" : "basic/";
        EXPECT_EQ(ToUtf8(p.GetBasicPath(u"frame.png")), std::string(BV_APP_DATA_DIR) + "/" + dir + "frame.png");
        // The shared images were loaded again from the chosen set.
        EXPECT_EQ(p.frameImage.width, 100 * c.set);
        EXPECT_EQ(p.buttonImage.height, 30 * c.set);
        ASSERT_EQ(p.digitStrip.Count(), 11);
        EXPECT_EQ(p.digitStrip.Get(0)->width, 20 * c.set);
        EXPECT_EQ(p.smallDigitStrip.Count(), 11);  // 0-9 and the badges' "+"
        int cells = 0;
        for (const auto& part : CUIPainter::kControlStrip) {
            for (int i = 0; i < part.frames; ++i)
                EXPECT_EQ(p.controlStrip.Get(part.firstCell + i)->width, part.frameWidth * c.set);
            cells += part.frames;
        }
        EXPECT_EQ(p.controlStrip.Count(), cells);
        // A control's own strip: the same cells, each twice the size.
        ImageList icons;
        ASSERT_EQ(p.LoadSkinStrip(icons, u"messagebox.png", 64), 1);
        EXPECT_EQ(icons.Count(), 4);
        EXPECT_EQ(icons.Get(0)->width, 64 * c.set);
    }
}

TEST(SkinSet, WithoutTheHighDensitySetTheNormalOneServesEveryScale)
{
    testsupport::ScopedTempDir dir;
    fs::create_directories(dir.Path() + "/basic");
    for (const auto& skin : PainterSkins()) fs::copy_file(kBasic + skin.name, dir.Path() + "/basic/" + skin.name);
    CUIResource res;
    res.SetProgramFolder(FromUtf8(dir.Path()));
    EXPECT_EQ(res.SelectSkinSet(2.0), 1);
    ASSERT_EQ(res.Painter().LoadSkinImages(), 1);
    EXPECT_EQ(res.Painter().frameImage.width, 100);
}

}  // namespace

}  // namespace skinsettest
