// The pure parts of dragging files out: how paths become the offered data
// and which action is asked and reported.
#include <gtest/gtest.h>

#include "platform/clipboard/ClipboardCodecs.h"
#include "platform/window/WindowBackend.h"
#include "platform/clipboard/XdndDragSource.h"

namespace {

// The effects are bits that combine: kCopy | kMove in the cases below stands for a source that
// permits either, and kNone is the answer expected when nothing permitted was taken.
constexpr int kCopy = WindowBackend::kFileDragCopy;
constexpr int kMove = WindowBackend::kFileDragMove;
constexpr int kNone = WindowBackend::kFileDragNone;

TEST(XdndDragSource, PathsBecomeByteExactFileUris)
{
    struct Case {
        const char* path;
        const char* encoded;
    };
    // Slashes, letters, digits and the marks - _ . ~ stay as they are; the other bytes here become
    // % and two upper-case hex digits. Encoding goes byte by byte, so the two UTF-8 bytes of é
    // give %C3%A9.
    const Case cases[] = {
        {"/photos/plain-name_1.~jpg", "/photos/plain-name_1.~jpg"},
        {"/photos/two words.jpg", "/photos/two%20words.jpg"},
        {"/photos/100%.jpg", "/photos/100%25.jpg"},
        {"/photos/#1?.jpg", "/photos/%231%3F.jpg"},
        {"/photos/caf\xc3\xa9.jpg", "/photos/caf%C3%A9.jpg"},
        {"/photos/line\nbreak.jpg", "/photos/line%0Abreak.jpg"},
        {"/photos/a+b&c;d=e.jpg", "/photos/a%2Bb%26c%3Bd%3De.jpg"},
        {"/photos/back\\slash'quote\".jpg", "/photos/back%5Cslash%27quote%22.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileUri(c.path), "file://" + std::string(c.encoded)) << c.path;
}

TEST(XdndDragSource, UriListHasOneCrlfLinePerFile)
{
    // The last line ends in CRLF too, and an empty list gives no text at all rather than a lone
    // line end.
    EXPECT_EQ(EncodeUriList({"/a b/1.jpg", "/c/2%.png"}), "file:///a%20b/1.jpg\r\nfile:///c/2%25.png\r\n");
    EXPECT_EQ(EncodeUriList({}), "");
}

TEST(XdndDragSource, EachOfferedTypeHasItsData)
{
    const std::vector<std::string> paths = {"/x/one two.jpg", "/y/caf\xc3\xa9.png"};
    // Calling front() on an empty list is undefined, so this has to stop the test first.
    ASSERT_FALSE(xdnd::OfferedTypes().empty());
    EXPECT_EQ(xdnd::OfferedTypes().front(), "text/uri-list");
    // Ties the two functions together: a type added to the offer without data behind it fails
    // here.
    for (const std::string& type : xdnd::OfferedTypes()) {
        std::string data;
        EXPECT_TRUE(xdnd::DataForType(type, paths, &data)) << type;
        EXPECT_FALSE(data.empty()) << type;
    }
    std::string data;
    ASSERT_TRUE(xdnd::DataForType("text/uri-list", paths, &data));
    EXPECT_EQ(data, "file:///x/one%20two.jpg\r\nfile:///y/caf%C3%A9.png\r\n");
    // Plain text carries the raw paths, unescaped, with a newline between them and none after the
    // last.
    ASSERT_TRUE(xdnd::DataForType("text/plain", paths, &data));
    EXPECT_EQ(data, "/x/one two.jpg\n/y/caf\xc3\xa9.png");
    data = "untouched";
    // Types are matched exactly: another case or a trailing space is enough for a refusal.
    for (const char* refused : {"image/png", "TEXT/URI-LIST", "text/uri-list ", "", "STRING"})
        EXPECT_FALSE(xdnd::DataForType(refused, paths, &data)) << refused;
}

TEST(XdndDragSource, AskedActionFollowsAllowedEffectsAndShift)
{
    struct Case {
        int effects;
        bool shift;
        std::string action;
    };
    // Shift chooses only when both effects are allowed. With a single one it is ignored, and with
    // none the action is empty.
    const Case cases[] = {
        {kCopy | kMove, false, xdnd::kActionCopy}, {kCopy | kMove, true, xdnd::kActionMove},
        {kCopy, true, xdnd::kActionCopy},          {kMove, false, xdnd::kActionMove},
        {0, false, ""},                             {0, true, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(xdnd::RequestedAction(c.effects, c.shift), c.action) << c.effects << c.shift;
}

TEST(XdndDragSource, TakenActionMapsToAnAllowedEffectOnly)
{
    struct Case {
        const char* action;
        int effects;
        int effect;
    };
    // A known action counts only if its bit is among the allowed effects: a reported move with
    // just kCopy allowed gives kNone, not a move.
    const Case cases[] = {
        {xdnd::kActionCopy, kCopy | kMove, kCopy}, {xdnd::kActionMove, kCopy | kMove, kMove},
        {xdnd::kActionMove, kCopy, kNone},         {xdnd::kActionCopy, kMove, kNone},
        {"XdndActionLink", kCopy | kMove, kNone},  {"XdndActionPrivate", kCopy | kMove, kNone},
        {"", kCopy | kMove, kNone},
    };
    for (const Case& c : cases) EXPECT_EQ(xdnd::EffectOfAction(c.action, c.effects), c.effect) << c.action;
}

}  // namespace
