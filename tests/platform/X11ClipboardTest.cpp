// The system clipboard against another program (xclip) on a private X
// server.  Skipped when Xvfb or xclip is missing.
#include <gtest/gtest.h>

#include "platform/clipboard/ClipboardCodecs.h"
#include "platform/files/FileSystem.h"
#include "support/ClipboardPeer.h"
#include "support/TestSupport.h"

namespace x11clipboardtest {

using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

using X11Clipboard = ClipboardPeerTest;

// Noise that PNG cannot squeeze: large enough to travel in pieces.
ClipboardImage NoiseImage(uint32_t w, uint32_t h)
{
    ClipboardImage img;
    img.width = w;
    img.height = h;
    // Four bytes a pixel; widening w first keeps the product out of 32-bit arithmetic, where a
    // large picture would wrap.
    img.bgra.resize(size_t(w) * h * 4);
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    uint32_t state = 12345;
    for (uint8_t& b : img.bgra) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. Alpha is noise too, so a codec that drops or multiplies it in is noticed.
        b = static_cast<uint8_t>(state >> 24);
    }
    return img;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

TEST_F(X11Clipboard, TextRoundTripsBothWays)
{
    // The sample mixes characters of one, two and three UTF-8 bytes with a line break, so a
    // byte-wise or Latin-1 conversion would show.
    const std::u16string text = u"Grüße ✓ 写真\nsecond line";
    ASSERT_TRUE(Clipboard().SetText(text));
    std::string out;
    ASSERT_EQ(XclipOut("UTF8_STRING", &out), 0);
    EXPECT_EQ(out, "Grüße ✓ 写真\nsecond line");
    EXPECT_FALSE(Clipboard().HasImage());  // our own text: answered without waiting on ourselves
    EXPECT_FALSE(Clipboard().HasFiles());

    ScopedTempDir dir;
    const std::string in = "from another program: ½ ✓";
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("t.txt"), in.data(), in.size()));
    // From here xclip owns the clipboard, so GetText has to fetch from another process instead of
    // answering from our own offer.
    ASSERT_TRUE(XclipIn(dir.File("t.txt"), "UTF8_STRING"));
    std::u16string got;
    ASSERT_TRUE(Clipboard().GetText(got));
    EXPECT_EQ(got, u"from another program: ½ ✓");
}

TEST_F(X11Clipboard, PicturesGoOutAsPngAlsoInPieces)
{
    // The small picture is 24 bytes of pixels, the large one 700 * 500 * 4 = 1,400,000, which
    // noise keeps from shrinking much.
    for (const ClipboardImage& img : {NoiseImage(3, 2), NoiseImage(700, 500)}) {
        SCOPED_TRACE(img.width);
        ASSERT_TRUE(Clipboard().SetImage(img));
        EXPECT_TRUE(Clipboard().HasImage());
        // A picture replaces the whole earlier offer, so no text may remain beside it.
        EXPECT_FALSE(Clipboard().HasText());
        std::string targets, png;
        ASSERT_EQ(XclipOut("TARGETS", &targets), 0);
        EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
        ASSERT_EQ(XclipOut("image/png", &png), 0);
        ClipboardImage back;
        ASSERT_TRUE(DecodePng(Bytes(png), back)) << png.size() << " bytes";
        EXPECT_EQ(back.bgra, img.bgra);
    }
}

TEST_F(X11Clipboard, PicturesComeInAsPngAndBmp)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    // A PNG of a few MB (read in pieces) and a small BMP.
    ASSERT_EQ(RunCommand("convert -size 700x600 xc:gray +noise Random -alpha off PNG24:" +
                         ShellQuote(dir.File("big.png")) + " && convert " + ShellQuote(dir.File("big.png")) +
                         " -depth 8 BGRA:" + ShellQuote(dir.File("big.raw")) +
                         " && convert -size 5x3 gradient:red-blue -type TrueColor BMP3:" +
                         ShellQuote(dir.File("small.bmp")) + " && convert " + ShellQuote(dir.File("small.bmp")) +
                         " -depth 8 BGRA:" + ShellQuote(dir.File("small.raw"))),
              0);
    // The raw file is convert's own BGRA dump of the same picture and serves as the reference for
    // our decoder, 700 * 600 * 4 = 1,680,000 bytes for the large one.
    struct Case {
        const char* file;
        const char* target;
        const char* raw;
        uint32_t w, h;
    };
    for (const Case& c : {Case{"big.png", "image/png", "big.raw", 700, 600},
                          Case{"small.bmp", "image/bmp", "small.raw", 5, 3}}) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(XclipIn(dir.File(c.file), c.target));
        EXPECT_TRUE(Clipboard().HasImage());
        ClipboardImage img;
        ASSERT_TRUE(Clipboard().GetImage(img));
        ASSERT_EQ(img.width, c.w);
        ASSERT_EQ(img.height, c.h);
        // Neither source carries alpha, so the dump is opaque and the decoder must fill in 255 to
        // match it.
        EXPECT_TRUE(img.bgra == *fsys::ReadFileBytes(dir.File(c.raw)));
    }
}

TEST_F(X11Clipboard, FileListsRoundTripWithTheirCutMark)
{
    // These names hold what a URI must escape: a space becomes %20, the tick its three bytes
    // %E2%9C%93, and a percent sign %25, while slashes stay as they are.
    const std::vector<std::string> paths{"/photos/a b ✓.jpg", "/photos/100%/x'y\".jpg"};
    ASSERT_TRUE(Clipboard().SetFiles(paths, true));
    std::string copied, uris;
    ASSERT_EQ(XclipOut("x-special/gnome-copied-files", &copied), 0);
    EXPECT_EQ(copied, "cut\nfile:///photos/a%20b%20%E2%9C%93.jpg\nfile:///photos/100%25/x%27y%22.jpg");
    ASSERT_EQ(XclipOut("text/uri-list", &uris), 0);
    // This format has no place for the cut mark, so only the paths are compared.
    EXPECT_EQ(ParseUriList(uris), paths);

    ScopedTempDir dir;
    struct Case {
        const char* target;
        std::string content;
        bool cut;
    };
    // In the first case the comment line and the http entry must be dropped, leaving one path, and
    // with no mark present the list counts as a copy.
    const Case cases[] = {
        {"text/uri-list", "# from a browser\r\nfile:///tmp/one%20x.jpg\r\nhttp://example.invalid/a\r\n", false},
        {"x-special/gnome-copied-files", "cut\nfile:///tmp/one%20x.jpg", true},
        {"x-special/gnome-copied-files", "copy\nfile:///tmp/one%20x.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ASSERT_TRUE(fsys::WriteFileBytes(dir.File("list"), c.content.data(), c.content.size()));
        ASSERT_TRUE(XclipIn(dir.File("list"), c.target));
        EXPECT_TRUE(Clipboard().HasFiles());
        std::vector<std::string> got;
        // Starting from the opposite value proves that GetFiles sets the mark in both directions
        // and does not leave it untouched.
        bool cut = !c.cut;
        ASSERT_TRUE(Clipboard().GetFiles(got, cut));
        EXPECT_EQ(got, std::vector<std::string>{"/tmp/one x.jpg"});
        EXPECT_EQ(cut, c.cut);
    }
    // The last list came from xclip, so Clear has to end another program's offer, not just one of
    // ours.
    ASSERT_TRUE(Clipboard().Clear());
    EXPECT_FALSE(Clipboard().HasFiles());
}

}  // namespace x11clipboardtest
