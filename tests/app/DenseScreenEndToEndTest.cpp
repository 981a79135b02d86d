// The real program at display scale 2 under a virtual X server with a window
// manager: the window's title picture and the close question's icon reach
// the screen as the 2x skin files' own pixels, and the question still closes
// the program.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "EndToEndSupport.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/DenseTestSupport.h"
#include "ui/dialogs/CSMessageDlg.h"

namespace densescreenendtoendtest {

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::ShellQuote;

namespace {

bool HaveTools()
{
    return HaveTool("xvfb-run") && HaveTool("xdotool") && HaveTool("openbox") && HaveTool("import") &&
           HaveTool("convert");
}

std::string Skin(const std::string& name) { return std::string(BV_APP_DATA_DIR) + "/skin/2x/" + name; }

// The w x h part of an image at (x0, y0).
PixelBuffer8 Cut(const PixelBuffer8& image, int x0, int y0, int w, int h)
{
    PixelBuffer8 part;
    EXPECT_TRUE(part.Create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = image.At(x0 + x, y0 + y);
            std::copy(s, s + 4, part.At(x, y));
        }
    return part;
}

// The colour most of the image's opaque pixels have, as 0xRRGGBB.
uint32_t CommonOpaqueColour(const PixelBuffer8& image)
{
    std::map<uint32_t, int> counts;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            if (p[3] == 255) ++counts[p[0] | p[1] << 8 | p[2] << 16];
        }
    uint32_t best = 0;
    int most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most) most = n, best = colour;
    return best;
}

// The bounding box of the opaque pixels of exactly that colour; empty when
// none.
Rect BoxOf(const PixelBuffer8& image, uint32_t colour)
{
    Rect box(image.width, image.height, 0, 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            if (p[3] != 255 || static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) != colour) continue;
            box.left = std::min(box.left, x), box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
        }
    return box.left < box.right ? box : Rect();
}

}  // namespace

TEST(DenseScreenEndToEnd, TheTitleAndTheCloseQuestionsIconAreTheTwiceSizedSkins)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    PixelBuffer8 strip, title;
    ASSERT_TRUE(strip.LoadFile(FromUtf8(Skin("messagebox.png"))));
    ASSERT_TRUE(title.LoadFile(FromUtf8(Skin("title.png"))));
    const int side = 2 * CSMessageDlg::kIconWidth;
    ASSERT_EQ(strip.height, side);
    const PixelBuffer8 icon = Cut(strip, kMessageIconWarning * side, 0, side, side);
    const uint32_t colour = CommonOpaqueColour(icon);
    const Rect iconBox = BoxOf(icon, colour);
    ASSERT_FALSE(iconBox.IsEmpty());
    char rgb[32];
    std::snprintf(rgb, sizeof rgb, "rgb(%u,%u,%u)", colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF);

    testsupport::ScopedTempDir dir;
    const std::string ready = dir.File("wm-ready"), log = dir.File("trace.log");
    const std::string questionShot = dir.File("question.png");
    // The question's icon is on the screen, whole, once as many pixels of
    // its main colour show as the icon has.
    const int iconPixels = [&] {
        int n = 0;
        for (int y = 0; y < icon.height; ++y)
            for (int x = 0; x < icon.width; ++x) {
                const uint8_t* p = icon.At(x, y);
                n += p[3] == 255 && static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) == colour;
            }
        return n;
    }();
    const std::string countColour = "[ $(convert " + ShellQuote(questionShot) + " -fill black +opaque '" + rgb +
                                    "' -fill white -opaque '" + rgb +
                                    "' -format '%[fx:int(mean*w*h+0.5)]' info:) -ge " + std::to_string(iconPixels) +
                                    " ]";
    const std::string script =
        "export BRISVANE_SCALE=2 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) +
        " XDG_CONFIG_HOME=" + ShellQuote(dir.File("config")) + "\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n" +
        ShellQuote(endtoend::Built("app/brisvane")) + " 2>" + ShellQuote(log) + " & pid=$!\n"
        "await_window Brisvane\n"
        "await 'the main window' 'grep -q \"Main Window inited\" " + ShellQuote(log) + "'\n"
        "timeout 5 xdotool windowactivate --sync $wid 2>/dev/null\n"
        "await 'the close question' 'grep -q \"question: closeProgram\" " + ShellQuote(log) +
        "' 'timeout 5 xdotool key alt+F4' 1000\n"
        "await 'the question on the screen' " +
        ShellQuote("bv_shot " + ShellQuote(questionShot) + " 2>/dev/null && " + countColour) + "\n"
        "await 'the answer' 'grep -q \"answer: yes\" " + ShellQuote(log) + "' 'timeout 5 xdotool key Return' 1000\n" +
        endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out, "2560x1600x24");  // room for the smallest window at scale 2
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;

    // The title at (2, -2) units: beyond the frame's rounded corner the
    // window shows the 2x picture's very pixels (the question leaves it be).
    PixelBuffer8 shot;
    ASSERT_TRUE(shot.LoadFile(FromUtf8(questionShot))) << out;
    int compared = 0;
    const PixelBuffer8 titlePart = Cut(title, 20, 4, title.width - 20, title.height - 4);
    EXPECT_EQ(dense::RgbDifferences(shot, titlePart, 24, 0, 255, &compared), 0);
    EXPECT_GT(compared, 5000);

    // The question's icon, placed by its main colour.
    const Rect shown = BoxOf(shot, colour);
    ASSERT_FALSE(shown.IsEmpty());
    EXPECT_EQ(shown.Width(), iconBox.Width());
    EXPECT_EQ(shown.Height(), iconBox.Height());
    compared = 0;
    EXPECT_EQ(dense::RgbDifferences(shot, icon, shown.left - iconBox.left, shown.top - iconBox.top, 255, &compared), 0);
    EXPECT_GT(compared, 2000);
}

}  // namespace densescreenendtoendtest
