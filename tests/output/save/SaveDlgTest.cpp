// The save dialog's actions, headless: the chooser answers from a script,
// the files are checked with outside tools.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <sys/stat.h>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/edition/Edition.h"
#include "core/codec/ImageFile.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/document/ProjectFile.h"
#include "output/jpeg/JpegPresetList.h"
#include "output/save/CSaveDlg.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
#include "support/ExifToolServer.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/dialogs/DialogControls.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/dialogs/CSFileDialog.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/text/SaveFailureText.h"
#include "ui/text/TextFormat.h"
#include "ui/dialogs/FileRequest.h"

using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

class SaveDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadConfig_ = old != nullptr;
        if (old) oldConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    }
    void TearDown() override
    {
        if (hadConfig_) ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }

    // A photo of the type `ext` with EXIF (Make "TestCam") where the type
    // holds it, opened as a document with its metadata.
    void OpenPhoto(const std::string& ext)
    {
        source = dir.File("photo." + ext);
        ASSERT_EQ(RunCommand("convert -size 120x80 gradient:red-blue " + ShellQuote(source)), 0);
        if (ext == "jpg" || ext == "png" || ext == "tif") {
            ASSERT_EQ(testsupport::ExifTool({"-q", "-overwrite_original", "-Make=TestCam", source}), 0);
        }
        PixelBuffer16 image;
        ASSERT_EQ(LoadImageFile16(FromUtf8(source), &image), 1);
        ASSERT_NE(doc.AddLayerFromImage(image, u"Background"), nullptr);
        doc.SetPath(FromUtf8(source));
        meta.ReadFile(FromUtf8(source));
        dlg.SetDocument(&doc, &meta, 0);
        dlg.tell = [this](std::u16string_view key) { told.emplace_back(key); };
        dlg.ask = [this](std::u16string_view) { ++asked; return answer; };
    }

    static std::string Out(const std::string& command)
    {
        std::string out;
        RunCommand(command, &out);
        return out;
    }
    static std::string Stored(const char16_t* key)
    {
        char16_t text[1024] = {};
        if (!ReadRegistryString(kLastPathSection, key, u"", text, 1024, 1)) return "";
        return ToUtf8(text);
    }

    testsupport::ScopedTempDir dir;
    std::string source;
    CBVDoc doc;
    PhotoMetadata meta;
    CSaveDlg dlg;
    std::vector<std::u16string> told;
    int asked = 0, answer = 1;

private:
    bool hadConfig_ = false;
    std::string oldConfig_;
};

}  // namespace

TEST_F(SaveDlgTest, ActionsWriteTheExpectedFiles)
{
    BV_REQUIRE_TOOLS("convert", "identify", "exiftool");
    struct Case {
        const char* sourceExt;
        int (CSaveDlg::*action)();
        const char* chosen;       // empty: save back
        const char* format;       // identify's %m
        bool alpha;               // identify's %A is not "Undefined"/"False"
        bool exif;                // exiftool finds the Make
        const char16_t* rememberKey;
    };
    const Case cases[] = {
        {"jpg", &CSaveDlg::SaveBack, "", "JPEG", false, true, nullptr},
        {"png", &CSaveDlg::SaveBack, "", "PNG", true, true, nullptr},
        {"tif", &CSaveDlg::SaveBack, "", "TIFF", false, true, nullptr},
        {"bmp", &CSaveDlg::SaveBack, "", "BMP3", false, false, nullptr},
        {"jpg", &CSaveDlg::SavePng, "out.png", "PNG", true, false, u"SavePNG"},
        // The other-format tile keeps the photo's metadata where the format holds it.
        {"jpg", &CSaveDlg::SaveOther, "other.tif", "TIFF", false, true, u"SaveOthers"},
        {"jpg", &CSaveDlg::SaveOther, "other.jpg", "JPEG", false, true, u"SaveOthers"},
        {"jpg", &CSaveDlg::SaveOther, "other.png", "PNG", false, true, u"SaveOthers"},
        {"jpg", &CSaveDlg::SaveOther, "other.bmp", "BMP3", false, false, u"SaveOthers"},
        {"jpg", &CSaveDlg::SaveOther, "layers.psd", "PSD", true, false, u"SaveOthers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sourceExt) + " -> " + (*c.chosen ? c.chosen : "save back"));
        doc.Clear();
        dlg.result = 0;
        OpenPhoto(c.sourceExt);
        const std::string target = *c.chosen ? dir.File(std::string("out/") + c.chosen) : source;
        RunCommand("mkdir -p " + ShellQuote(dir.File("out")));
        ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(target)})});
        EXPECT_EQ((dlg.*c.action)(), 1);
        EXPECT_EQ(dlg.result, 1);
        EXPECT_TRUE(told.empty());
        const std::string id = Out("identify -format '%m %wx%h %A\\n' " + ShellQuote(target) + " 2>/dev/null");
        EXPECT_EQ(id.rfind(std::string(c.format) + " 120x80", 0), 0u) << id;
        const bool hasAlpha = id.find("Blend") != std::string::npos || id.find("True") != std::string::npos;
        if (std::string(c.format) != "PSD") {
            EXPECT_EQ(hasAlpha, c.alpha) << id;
        }
        const std::string make = testsupport::ExifToolOutput({"-s3", "-Make", target});
        EXPECT_EQ(make.find("TestCam") != std::string::npos, c.exif) << make;
        if (c.rememberKey) {
            EXPECT_EQ(Stored(c.rememberKey), dir.File("out")) << "remembered folder";
            ASSERT_EQ(chooser.requests.size(), 1u);
            EXPECT_EQ(chooser.requests[0].mode, kFileSave);
            EXPECT_EQ(chooser.requests[0].rememberKey, c.rememberKey);
            EXPECT_FALSE(chooser.requests[0].storeChosenFolder);
            EXPECT_EQ(ToUtf8(chooser.requests[0].initialPath), dir.File("photo"));
        } else {
            EXPECT_TRUE(chooser.requests.empty()) << "save back asks for no file";
        }
    }
    if (testsupport::HaveTool("pngcheck")) {
        EXPECT_EQ(RunCommand("pngcheck -q " + ShellQuote(dir.File("out/out.png"))), 0);
    }
}

TEST_F(SaveDlgTest, ProjectKeepsTheLayersAndTheMetadata)
{
    BV_REQUIRE_TOOLS("convert", "exiftool");
    OpenPhoto("jpg");
    ASSERT_GT(meta.items.size(), 0u);
    const std::string project = dir.File("work.bvoc");
    ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(project)})});
    ASSERT_EQ(dlg.SaveProject(), 1);
    CBVDoc back;
    ProjectExtras extras;
    ASSERT_EQ(ReadProjectFile(project, &back, &extras), 1);
    EXPECT_EQ(back.LayerCount(), doc.LayerCount());
    EXPECT_EQ(extras.metadataCount, meta.items.size());
    EXPECT_FALSE(extras.metadataItems.empty());
    EXPECT_EQ(Stored(u"SaveProject"), dir.Path());
    EXPECT_EQ(chooser.requests.at(0).defaultExtension, u"bvoc");
}

TEST_F(SaveDlgTest, AFailedSaveBackLeavesTheOldFileAndTellsTheUser)
{
    BV_REQUIRE_TOOLS("convert", "exiftool");
    OpenPhoto("jpg");
    const auto before = fsys::ReadFileBytes(source);
    ASSERT_TRUE(before);
    dlg.addMetadata = [](std::vector<uint8_t>&, int) { return 0; };
    EXPECT_EQ(dlg.SaveBack(), 0);
    EXPECT_EQ(dlg.result, 0);
    EXPECT_EQ(told, std::vector<std::u16string>{u"ErrorSave"});
    EXPECT_EQ(fsys::ReadFileBytes(source), before);
}

TEST_F(SaveDlgTest, AFailedWriteRemembersNoFolder)
{
    BV_REQUIRE_TOOLS("convert");
    OpenPhoto("bmp");
    // A folder that is not there: the write fails as a read-only one does.
    ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(dir.File("gone/x.png"))})});
    EXPECT_EQ(dlg.SavePng(), 0);
    EXPECT_EQ(told, std::vector<std::u16string>{u"ErrorSave"});
    EXPECT_EQ(Stored(u"SavePNG"), "");
}

TEST_F(SaveDlgTest, SaveBackOverAPathFromAProjectAsksFirst)
{
    BV_REQUIRE_TOOLS("convert");
    OpenPhoto("bmp");
    dlg.pathFromProject = 1;
    const auto before = fsys::ReadFileBytes(source);
    answer = 0;
    EXPECT_EQ(dlg.SaveBack(), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(fsys::ReadFileBytes(source), before);
    answer = 1;
    EXPECT_EQ(dlg.SaveBack(), 1);
    EXPECT_EQ(asked, 2);
}

TEST_F(SaveDlgTest, RawAndPathlessDocumentsCannotSaveBack)
{
    CBVDoc empty;
    CSaveDlg d;
    d.SetDocument(&empty, nullptr, 0);
    EXPECT_EQ(d.fileType, kImageTypeUnknown);
    EXPECT_EQ(d.SaveBack(), 0);
    EXPECT_EQ(d.GetLastSavePath(), u"");
    empty.SetPath(u"/tmp/x.CR2");
    d.SetDocument(&empty, nullptr, 0);
    EXPECT_EQ(d.fileType, kImageTypeRaw);
    EXPECT_EQ(d.SaveBack(), 0);
}

TEST_F(SaveDlgTest, LayerSaveWritesPngOrPsdAndRemembersOnlyPng)
{
    BV_REQUIRE_TOOLS("convert", "identify");
    OpenPhoto("bmp");
    const PixelBuffer16& layer = *doc.GetActiveLayerImage();
    {
        ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(dir.File("a/leaf.PNG"))})});
        RunCommand("mkdir -p " + ShellQuote(dir.File("a")) + " " + ShellQuote(dir.File("b")));
        EXPECT_EQ(SaveLayerImage(layer, u"Leaf"), 1);
        EXPECT_EQ(chooser.requests.at(0).rememberKey, u"SaveLayer");
        EXPECT_EQ(chooser.requests.at(0).initialPath, u"Leaf");
    }
    EXPECT_EQ(Out("identify -format '%m' " + ShellQuote(dir.File("a/leaf.PNG"))), "PNG");
    EXPECT_EQ(Stored(u"SaveLayer"), dir.File("a"));
    {
        ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(dir.File("b/leaf.psd"))})});
        EXPECT_EQ(SaveLayerImage(layer, u"Leaf"), 1);
    }
    EXPECT_EQ(Out("identify -format '%m ' " + ShellQuote(dir.File("b/leaf.psd"))).rfind("PSD", 0), 0u);
    // The file's single layer carries the layer's own name.
    EXPECT_EQ(Out("identify -format '%[label];' " + ShellQuote(dir.File("b/leaf.psd")) + " 2>/dev/null"), ";Leaf;");
    EXPECT_EQ(Stored(u"SaveLayer"), dir.File("a")) << "the PSD branch remembers nothing";
}

// An edition that saves layers as pictures only.
class PictureLayerEdition : public Edition {
public:
    bool SavesLayersAsPngOnly() const override { return true; }
};

// A 30 x 20 layer whose right half is half transparent.
PixelBuffer16 HalfClearLayer()
{
    PixelBuffer16 layer;
    EXPECT_EQ(layer.Create(30, 20), 1);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            uint16_t* p = layer.pixels + (size_t(y) * 30 + size_t(x)) * 4;
            p[0] = 9000;
            p[1] = 30000;
            p[2] = 50000;
            p[3] = x < 15 ? 65535 : 32768;
        }
    return layer;
}

// The layer save through a scripted chooser, for both editions: what is
// asked, what is written (checked with identify and pngcheck), what is said
// and which folder is remembered.  The picture-only edition writes the
// format the extension names, PNG without one, and says that a PSD (or any
// format it has no writer for) is not available, trying nothing.
TEST_F(SaveDlgTest, LayerSaveWritesWhatTheEditionAllows)
{
    BV_REQUIRE_TOOLS("identify", "pngcheck");
    const PixelBuffer16 layer = HalfClearLayer();
    struct Case {
        bool pictureOnly;
        const char* chosen;
        const char* format;  // identify's %m; empty: no file
        const char* told;    // empty: nothing said
    };
    const Case cases[] = {
        {true, "x", "PNG", ""},
        {true, "x.tif", "TIFF", ""},
        {true, "x.psd", "", "formatnotavailable"},
        {true, "x.PSD", "", "formatnotavailable"},
        {true, "x.pdf", "", "formatnotavailable"},
        {false, "x.psd", "PSD", ""},
        {false, "x.png", "PNG", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pictureOnly ? "picture only, " : "shared, ") + c.chosen);
        if (c.pictureOnly) InstallEdition(std::make_unique<PictureLayerEdition>());
        const std::string folder = dir.File("l" + std::to_string(n++));
        ASSERT_TRUE(fsys::MakeDirectories(folder));
        const std::string target = folder + "/" + c.chosen;
        ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(target)})});
        CSaveDlg d;
        d.sourceName = u"Leaf";
        told.clear();
        d.tell = [this](std::u16string_view key) { told.emplace_back(key); };
        const int saved = d.SaveLayers(layer);
        InstallEdition(nullptr);
        ASSERT_EQ(chooser.requests.size(), 1u);
        const FileRequest& asked = chooser.requests[0];
        EXPECT_EQ(asked.mode, kFileSave);
        EXPECT_EQ(asked.rememberKey, u"SaveLayer");
        EXPECT_EQ(asked.initialPath, u"Leaf");
        EXPECT_EQ(asked.defaultExtension, c.pictureOnly ? u"png" : u"");
        EXPECT_EQ(asked.filter.empty(), c.pictureOnly);
        EXPECT_EQ(saved, *c.format ? 1 : 0);
        EXPECT_EQ(told, *c.told ? std::vector<std::u16string>{FromUtf8(c.told)} : std::vector<std::u16string>{});
        if (std::string(c.told) == "formatnotavailable") {
            EXPECT_EQ(d.failedPath, FromUtf8(target));
            // The program's own text table, whichever tests ran before.
            UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
            if (!UIResource().Table().Contains(u"formatnotavailable")) {
                ASSERT_EQ(UIResource().Initialize(), 1);
            }
            const std::string said = ToUtf8(FormatNotAvailableText(d.failedPath));
            const std::string ext = std::string(c.chosen).substr(2);
            std::string upper = ext;
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_NE(said.find(c.chosen), std::string::npos) << said;
            EXPECT_NE(said.find(" " + upper + " "), std::string::npos) << said;
            EXPECT_EQ(said.find(ToUtf8(UIText(u"whyunknown"))), std::string::npos) << said;
        }
        if (!*c.format) {
            EXPECT_FALSE(fsys::Exists(target)) << "no file";
            EXPECT_NE(Stored(u"SaveLayer"), folder) << "nothing remembered";
            continue;
        }
        const std::string id = Out("identify -format '%m %wx%h %A\\n' " + ShellQuote(target) + " 2>/dev/null");
        EXPECT_EQ(id.rfind(std::string(c.format) + " 30x20", 0), 0u) << id;
        if (std::string(c.format) == "PNG") {
            EXPECT_TRUE(id.find("Blend") != std::string::npos || id.find("True") != std::string::npos)
                << "alpha kept: " << id;
            EXPECT_EQ(RunCommand("pngcheck -q " + ShellQuote(target)), 0);
            const std::string left = Out("convert " + ShellQuote(target) + "[1x1+2+2] -format '%[fx:int(a*255)]' info:");
            const std::string right = Out("convert " + ShellQuote(target) + "[1x1+25+2] -format '%[fx:int(a*255)]' info:");
            EXPECT_EQ(left, "255");
            EXPECT_NEAR(std::atoi(right.c_str()), 128, 1);
        }
        // Only the picture branch remembers its folder.
        if (c.pictureOnly || std::string(c.format) == "PNG") {
            EXPECT_EQ(Stored(u"SaveLayer"), folder);
        } else {
            EXPECT_NE(Stored(u"SaveLayer"), folder);
        }
    }
}

// A layer that cannot be brought to 8 bits says "unexpect" and writes
// nothing.
TEST_F(SaveDlgTest, LayerSaveOfAnEmptyLayerSaysUnexpected)
{
    InstallEdition(std::make_unique<PictureLayerEdition>());
    const std::string target = dir.File("empty.png");
    ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(target)})});
    CSaveDlg d;
    d.tell = [this](std::u16string_view key) { told.emplace_back(key); };
    EXPECT_EQ(d.SaveLayers(PixelBuffer16{}), 0);
    InstallEdition(nullptr);
    EXPECT_EQ(told, std::vector<std::u16string>{u"unexpect"});
    EXPECT_FALSE(fsys::Exists(target));
}

// The real chooser in the picture-only edition: a typed name without an
// extension is saved with ".png" added; typing it again asks before
// replacing it ("fdReplace"), and No writes nothing.
TEST_F(SaveDlgTest, PictureOnlyLayerSaveAddsPngAndAsksBeforeReplacing)
{
    BV_REQUIRE_TOOLS("identify", "pngcheck");
    const PixelBuffer16 layer = HalfClearLayer();
    const std::string typed = dir.File("x");
    const std::string written = typed + ".png";
    for (const int reply : {0, int(kMessageNo), int(kMessageYes)}) {
        SCOPED_TRACE(reply);
        InstallEdition(std::make_unique<PictureLayerEdition>());
        std::vector<uint8_t> before;
        if (reply) before = fsys::ReadFileBytes(written).value_or(std::vector<uint8_t>{});
        DialogHarness h;
        std::u16string question;
        std::vector<DialogHarness::Step> steps{
            [&] {
                auto* chooser = dynamic_cast<CSFileDialog*>(h.window.Modals().Top());
                ASSERT_NE(chooser, nullptr);
                chooser->SetPathText(FromUtf8(typed));
            },
            h.Key(VK_RETURN)};
        if (reply)
            steps.push_back([&] {
                auto* box = dynamic_cast<CSMessageDlg*>(h.window.Modals().Top());
                ASSERT_NE(box, nullptr);
                question = box->text;
                box->result = reply;
            });
        h.Script(steps);
        CSaveDlg d;
        d.tell = [this](std::u16string_view key) { told.emplace_back(key); };
        const int saved = d.SaveLayers(layer);
        InstallEdition(nullptr);
        EXPECT_TRUE(told.empty());
        EXPECT_FALSE(fsys::Exists(typed)) << "the name gets its extension";
        if (reply) {
            EXPECT_EQ(question.rfind(FormatUIText(u"fdReplace", {FromUtf8(written)}), 0), 0u) << ToUtf8(question);
        }
        if (reply == kMessageNo) {
            EXPECT_EQ(saved, 0);
            EXPECT_EQ(fsys::ReadFileBytes(written), std::optional<std::vector<uint8_t>>(before));
        } else {
            EXPECT_EQ(saved, 1);
            EXPECT_EQ(Out("identify -format '%m %wx%h' " + ShellQuote(written)), "PNG 30x20");
            EXPECT_EQ(RunCommand("pngcheck -q " + ShellQuote(written)), 0);
            EXPECT_EQ(Stored(u"SaveLayer"), dir.Path());
        }
        EXPECT_EQ(h.window.Modals().Count(), 0u);
        if (reply == 0) {
            // Written over for the next round: the replace must keep the
            // old bytes on No and only then change them.
            ASSERT_TRUE(fsys::WriteFileBytes(written, std::vector<uint8_t>{'o', 'l', 'd'}));
        }
    }
}

TEST_F(SaveDlgTest, PresetSaveWritesAJpegWithItsMetadataAtTheSize)
{
    BV_REQUIRE_TOOLS("convert", "identify", "exiftool");
    OpenPhoto("jpg");
    JpegPreset web{};
    std::u16string name = u"Web";
    std::copy(name.begin(), name.end(), web.name);
    web.settings.quality = 85;
    web.settings.exifPolicy = 2;
    web.settings.sizeMode = 3;
    web.settings.imageSize = 60;
    dlg.presets.presets = {web};
    const std::string out = dir.File("web.jpg");
    ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(out)})});
    ASSERT_EQ(dlg.SaveJpegPreset(0), 1);
    EXPECT_EQ(Out("identify -format '%m %wx%h' " + ShellQuote(out)), "JPEG 60x40");
    EXPECT_NE(testsupport::ExifToolOutput({"-s3", "-Make", out}).find("TestCam"), std::string::npos);
    EXPECT_EQ(Stored(u"SaveJPG"), dir.Path());
    EXPECT_EQ(chooser.requests.at(0).defaultExtension, u"jpg");
    // A cancelled chooser saves nothing.
    dlg.result = 0;
    EXPECT_EQ(dlg.SaveJpegPreset(0), 0);
    EXPECT_EQ(dlg.result, 0);
}

TEST(SaveDlgTarget, MetadataComesOffThePresetTarget)
{
    EXPECT_EQ(CSaveDlg::PresetTargetKB(500, 0), 500);
    EXPECT_EQ(CSaveDlg::PresetTargetKB(500, 64 * 1024), 436);
    EXPECT_EQ(CSaveDlg::PresetTargetKB(1, 100000), 1);  // never below 1 KB
}

// The real chooser: a typed name of an existing file is written only after
// the chooser's replace question is answered Yes; No keeps the file and the
// chooser open, and nothing is written or remembered.
TEST_F(SaveDlgTest, ReplacingAFileIsAskedByTheChooserAndNoWritesNothing)
{
    BV_REQUIRE_TOOLS("convert", "identify");
    for (const int reply : {kMessageNo, kMessageYes}) {
        SCOPED_TRACE(reply == kMessageYes ? "Yes" : "No");
        doc.Clear();
        dlg.result = 0;
        OpenPhoto("jpg");
        const std::string existing = dir.File("taken.png");
        ASSERT_TRUE(fsys::WriteFileBytes(existing, std::vector<uint8_t>{'o', 'l', 'd'}));
        DialogHarness h;
        std::u16string question;
        bool chooserStayed = false;
        std::vector<DialogHarness::Step> steps{
            [&] {
                auto* chooser = dynamic_cast<CSFileDialog*>(h.window.Modals().Top());
                ASSERT_NE(chooser, nullptr);
                chooser->SetPathText(FromUtf8(existing));
            },
            h.Key(VK_RETURN),
            [&] {
                auto* box = dynamic_cast<CSMessageDlg*>(h.window.Modals().Top());
                ASSERT_NE(box, nullptr);
                question = box->text;
                box->result = reply;
            },
        };
        // Yes answers the chooser, which closes; No keeps it open.
        if (reply == kMessageNo)
            steps.push_back([&] { chooserStayed = dynamic_cast<CSFileDialog*>(h.window.Modals().Top()) != nullptr; });
        h.Script(steps);
        const int saved = dlg.SavePng();
        EXPECT_NE(question.find(FromUtf8(existing)), std::u16string::npos) << ToUtf8(question);
        EXPECT_EQ(question.rfind(FormatUIText(u"fdReplace", {FromUtf8(existing)}), 0), 0u) << ToUtf8(question);
        if (reply == kMessageNo) {
            EXPECT_TRUE(chooserStayed);
            EXPECT_EQ(saved, 0);
            EXPECT_EQ(dlg.result, 0);
            EXPECT_EQ(fsys::ReadFileBytes(existing), std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{'o', 'l', 'd'}));
            EXPECT_EQ(Stored(u"SavePNG"), "") << "nothing remembered";
        } else {
            EXPECT_EQ(saved, 1);
            EXPECT_EQ(Out("identify -format '%m %wx%h' " + ShellQuote(existing)), "PNG 120x80");
            EXPECT_EQ(Stored(u"SavePNG"), dir.Path());
        }
        EXPECT_EQ(h.window.Modals().Count(), 0u);
    }
}

// At display scale 2 the captioned tiles are drawn at device pixels: the 2x
// icon and the texts rasterised at twice the size, not the unit picture
// enlarged (whose 2 x 2 blocks are all of one colour).
TEST_F(SaveDlgTest, AtScaleTwoTheCaptionedTilesAreDrawnAtDevicePixels)
{
    BV_REQUIRE_TOOLS("convert");
    OpenPhoto("jpg");
    DialogHarness h(192, 1600, 1200);
    RegisterToolkitDialogControls();
    CSaveDlg shown;
    shown.SetDocument(&doc, &meta, 0);
    ASSERT_EQ(shown.Create(CSaveDlg::kTemplateId), 1);
    ASSERT_EQ(shown.OnInitDialog(), 1);  // what DoModal does first
    ASSERT_EQ(shown.density, 2);
    ASSERT_EQ(shown.panel.density, 2);
    ASSERT_GE(shown.denseIcons.Count(), 5u);
    for (const int id : {CSaveDlg::kTileProject, CSaveDlg::kTileJpeg, CSaveDlg::kTilePng}) {
        SCOPED_TRACE(id);
        const PanelItem* item = shown.panel.FindItem(id);
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->icon.pixels, nullptr);
        ASSERT_EQ(item->denseIcon.width, item->icon.width * 2);
        ASSERT_EQ(item->denseIcon.height, item->icon.height * 2);
        // Blocks of 2 x 2 device pixels that are not of one colour, on the
        // tile's own grid and on the grid one pixel over (the picture sits
        // centred, so an enlarged one could lie on either).
        const PixelBuffer8& dense = item->denseIcon;
        int mixed[2] = {0, 0}, blocks = 0;
        for (int shift = 0; shift < 2; ++shift)
            for (int y = shift; y + 1 < dense.height; y += 2)
                for (int x = shift; x + 1 < dense.width; x += 2) {
                    const uint8_t* a = dense.At(x, y);
                    bool same = true;
                    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
                        same = same && std::memcmp(a, dense.At(x + dx, y + dy), 4) == 0;
                    mixed[shift] += !same;
                    blocks += shift == 0;
                }
        EXPECT_GT(std::min(mixed[0], mixed[1]), blocks / 100) << mixed[0] << " " << mixed[1] << " of " << blocks;
        // The unit picture enlarged would not have them.
        PixelBuffer8 enlarged;
        ASSERT_TRUE(EnlargeImage(item->icon, 2, enlarged));
        EXPECT_NE(std::memcmp(enlarged.Bytes(), dense.Bytes(), dense.count * 4), 0);
    }
}

// Replacing the open photo through the other-format tile keeps what the
// photo held: its EXIF, GPS and tags, at the save-back quality, as exiftool
// and identify read them.
TEST_F(SaveDlgTest, OtherFormatOverTheSourceKeepsItsMetadataAndQuality)
{
    BV_REQUIRE_TOOLS("convert", "identify", "exiftool");
    OpenPhoto("jpg");
    ASSERT_EQ(testsupport::ExifTool({"-q", "-overwrite_original", "-GPSLatitude=48.5", "-GPSLatitudeRef=N", "-Model=TC1", source}),
              0);
    meta.ReadFile(FromUtf8(source));
    ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(source)})});
    ASSERT_EQ(dlg.SaveOther(), 1);
    EXPECT_TRUE(told.empty());
    const std::string tags = testsupport::ExifToolOutput({"-s", "-s", "-s", "-n", "-Make", "-Model", "-GPSLatitude", source});
    EXPECT_EQ(tags, "TestCam\nTC1\n48.5\n");
    EXPECT_EQ(Out("identify -format '%m %wx%h %Q' " + ShellQuote(source)), "JPEG 120x80 95");
}

// A 16-bit TIFF is written back with 8 bits a channel only after the user
// agreed; No writes nothing.  tiffinfo reads the depth of what is there.
TEST_F(SaveDlgTest, SavingBackADeeperFileAsksFirst)
{
    BV_REQUIRE_TOOLS("convert", "tiffinfo");
    struct Case {
        const char* ext;
        const char* depth;  // convert's -depth
        int answerGiven;
        int asked;
        int saved;
        const char* bitsAfter;  // tiffinfo's Bits/Sample, or identify's depth
    };
    const Case cases[] = {
        {"tif", "16", 0, 1, 0, "16"},
        {"tif", "16", 1, 1, 1, "8"},
        {"tif", "8", 0, 0, 1, "8"},
        {"png", "16", 0, 1, 0, "16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " " + c.depth + " answer " + std::to_string(c.answerGiven));
        doc.Clear();
        dlg.result = 0;
        asked = 0;
        answer = c.answerGiven;
        source = dir.File(std::string("deep.") + c.ext);
        ASSERT_EQ(RunCommand("convert -size 40x30 gradient:red-blue -depth " + std::string(c.depth) + " " +
                             ShellQuote(source)),
                  0);
        const auto before = fsys::ReadFileBytes(source);
        PixelBuffer16 image;
        ASSERT_EQ(LoadImageFile16(FromUtf8(source), &image), 1);
        ASSERT_NE(doc.AddLayerFromImage(image, u"Background"), nullptr);
        doc.SetPath(FromUtf8(source));
        meta.ReadFile(FromUtf8(source));
        dlg.SetDocument(&doc, &meta, 0);
        dlg.tell = [this](std::u16string_view key) { told.emplace_back(key); };
        dlg.ask = [this](std::u16string_view) { ++asked; return answer; };
        EXPECT_EQ(dlg.SaveBack(), c.saved);
        EXPECT_EQ(asked, c.asked);
        if (!c.saved) {
            EXPECT_EQ(fsys::ReadFileBytes(source), before) << "nothing written";
        }
        const std::string bits =
            std::string(c.ext) == "tif"
                ? Out("tiffinfo " + ShellQuote(source) + " 2>/dev/null | sed -n 's/.*Bits\\/Sample: \\([0-9]*\\).*/\\1/p'")
                : Out("identify -format '%z' " + ShellQuote(source));
        EXPECT_EQ(bits.substr(0, bits.find('\n')), c.bitsAfter);
    }
}

// A failed write names the file and the reason: the message the user sees
// (FailureText) for a read-only file, a missing folder and a name the file
// system cannot hold; the old file stays as it was.
TEST_F(SaveDlgTest, AFailedSaveNamesTheFileAndTheReason)
{
    BV_REQUIRE_TOOLS("convert");
    OpenPhoto("bmp");
    const std::string locked = dir.File("locked.png");
    ASSERT_TRUE(fsys::WriteFileBytes(locked, std::vector<uint8_t>{'o', 'l', 'd'}));
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    const struct {
        std::string path;
        const char16_t* name;
        const char16_t* reason;
    } cases[] = {
        {locked, u"locked.png", u"whyreadonly"},
        {dir.File("gone/x.png"), u"x.png", u"whynofolder"},
        {dir.File(std::string(300, 'n') + ".png"), nullptr, u"whyinvalidname"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 80));
        told.clear();
        const auto before = fsys::ReadFileBytes(c.path);
        ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(c.path)})});
        EXPECT_EQ(dlg.SavePng(), 0);
        EXPECT_EQ(told, std::vector<std::u16string>{u"ErrorSave"});
        // The message names this file and this reason (its text: tests/ui/text/SaveFailureTextTest).
        EXPECT_EQ(dlg.failedPath, FromUtf8(c.path));
        EXPECT_EQ(SaveFailureReasonKey(dlg.failedPath, dlg.failedError), std::u16string_view(c.reason));
        EXPECT_EQ(dlg.FailureText(), SaveFailureText(FromUtf8(c.path), dlg.failedError));
        EXPECT_EQ(fsys::ReadFileBytes(c.path), before);
    }
}
