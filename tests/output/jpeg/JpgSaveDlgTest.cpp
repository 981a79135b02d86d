// The JPEG save dialog on an editor document, with the real optimiser on the
// algorithm thread: what the file holds after OK (checked with identify and
// exiftool), the settings' edge cases, and that nothing of the document
// changes whatever the dialog does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/metadata/PhotoMetadata.h"
#include "output/jpeg/CJpgSaveDlg.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
#include "support/ExifToolServer.h"
#include "support/TestSupport.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/TextFormat.h"

using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// Builds a message with just the id and wParam filled in, for tests that call OnSpriteMessage
// directly; there wParam is a control's id.
SpriteMessage Message(int32_t id, intptr_t wParam)
{
    SpriteMessage msg;
    msg.id = id;
    msg.wParam = wParam;
    return msg;
}

// Returns what the command printed. The exit status is dropped, so a failed command shows up as
// text that doesn't match in the caller's comparison.
std::string Out(const std::string& command)
{
    std::string out;
    RunCommand(command, &out);
    return out;
}

// The harness's document as a photo from a JPEG file with EXIF (Make
// "TestCam"); settings go to a folder of the test.
class JpgSaveDlgTest : public ::testing::Test {
protected:
    // The order matters: the config folder is redirected before a dialog is created, and the photo
    // has its tags before meta reads it. The layer and the history are recorded after the noise is
    // drawn, since ExpectDocumentUntouched compares against them.
    void SetUp() override
    {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadConfig_ = old != nullptr;
        // Copied into a string, because setenv may invalidate the pointer that getenv returned.
        if (old) oldConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
        source = dir.File("photo.jpg");
        ASSERT_EQ(RunCommand("convert -size 64x48 plasma:fractal -seed 3 -quality 95 " + ShellQuote(source)), 0);
        ASSERT_EQ(testsupport::ExifTool({"-q", "-overwrite_original", "-Make=TestCam", "-Artist=Tester", source}), 0);
        h.doc.SetPath(FromUtf8(source));
        ASSERT_EQ(meta.ReadFile(FromUtf8(source)), 1);
        // Noisy layers so that sizes and qualities matter.
        uint32_t seed = 7;
        for (CBVLayer* each : h.doc.layers) {
            PixelBuffer16& image = each->image;
            uint16_t* p = image.pixels;
            for (size_t i = 0; i < image.count; ++i, p += 4) {
                for (int c = 0; c < 3; ++c) {
                    // The fixed seed gives the same noise in every run. Unsigned arithmetic wraps
                    // at 32 bits, and the upper 16 bits are used because the low bits of such a
                    // generator repeat after short periods.
                    seed = seed * 1103515245u + 12345u;
                    p[c] = static_cast<uint16_t>(seed >> 16);
                }
                p[3] = 65535;
            }
        }
        PixelBuffer16* layer = h.doc.GetActiveLayerImage();
        ASSERT_NE(layer, nullptr);
        layerBefore.assign(reinterpret_cast<const uint8_t*>(layer->pixels),
                           reinterpret_cast<const uint8_t*>(layer->pixels) + layer->count * 8);
        steps = h.history.steps.size();
        d.SetDocument(&h.doc, &meta);
        d.tell = [this](std::u16string_view text) { told.emplace_back(text); };
    }
    // gtest calls this even when an ASSERT ends SetUp early, so the variable is restored for later
    // tests in the same process. One that was unset before is removed, not set to empty.
    void TearDown() override
    {
        if (hadConfig_) ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    // The layer and the history are as they were at the start.
    void ExpectDocumentUntouched()
    {
        const PixelBuffer16* layer = h.doc.GetActiveLayerImage();
        ASSERT_NE(layer, nullptr);
        const std::vector<uint8_t> now(reinterpret_cast<const uint8_t*>(layer->pixels),
                                       reinterpret_cast<const uint8_t*>(layer->pixels) + layer->count * 8);
        EXPECT_TRUE(now == layerBefore) << "the layer's bytes changed";
        EXPECT_EQ(h.history.steps.size(), steps) << "a history step was added";
        EXPECT_EQ(h.doc.changed, 0);
        EXPECT_TRUE(d.UndoFilePath().empty());
    }
    // Waits until `n` completions have been handled and the thread is idle.
    DialogHarness::Step Runs(int n)
    {
        // completedRuns is a running total, so n is not a number of further runs. The idle test
        // matters as well, since the count may be reached while another run is still going.
        return WaitFor(h, [this, n] { return d.completedRuns >= n && !GetAlgorithmThread().IsBusy(); });
    }
    DialogHarness::Step Quality(int value)
    {
        return [this, value] { dynamic_cast<CSSlider*>(d.GetDlgItem(CJpgSaveDlg::kQualitySlider))->SetValue(value, 1); };
    }

    // Members are destroyed in reverse order, so the dialog d goes before the thread, document and
    // metadata it works with.
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    testsupport::ScopedTempDir dir;
    std::string source;
    PhotoMetadata meta;
    CJpgSaveDlg d;
    std::vector<std::u16string> told;
    std::vector<uint8_t> layerBefore;
    size_t steps = 0;

private:
    bool hadConfig_ = false;
    std::string oldConfig_;
};

}  // namespace

TEST_F(JpgSaveDlgTest, OkWritesTheChosenQualityAndTheMetadataByPolicy)
{
    BV_REQUIRE_TOOLS("convert", "identify", "exiftool");
    struct Case {
        int policy;
        bool make;    // the decoded Make field
        bool artist;  // an item only the whole EXIF block carries along
    };
    // Policy 1 writes the decoded fields; Artist is not one of them here, so
    // only Make is required of it.
    for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, true}}) {
        SCOPED_TRACE(c.policy);
        // Each policy gets a new dialog whose count of runs starts again. The fixture's Runs
        // watches d, hence the local version below.
        CJpgSaveDlg dialog;
        dialog.SetDocument(&h.doc, &meta);
        dialog.tell = [this](std::u16string_view text) { told.emplace_back(text); };
        ASSERT_EQ(dialog.Create(CJpgSaveDlg::kTemplateId), 1);
        const std::string out = dir.File("out" + std::to_string(c.policy) + ".jpg");
        ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(out)})});
        auto runs = [&](int n) {
            return WaitFor(h, [&dialog, n] { return dialog.completedRuns >= n && !GetAlgorithmThread().IsBusy(); });
        };
        // The first wait is for the opening preview, the second for the one at quality 63. The
        // third asks for the same total, so it holds whether or not the EXIF choice starts a run,
        // and waits just for the thread to be idle. Return then presses OK, and the last step
        // waits until the dialog has set its result.
        h.Script({runs(1), [&] { dynamic_cast<CSSlider*>(dialog.GetDlgItem(CJpgSaveDlg::kQualitySlider))->SetValue(63, 1); },
                  runs(2), [&] { dialog.OnMenuChoice(CJpgSaveDlg::kMenuExif + c.policy); }, runs(2),
                  h.Key(VK_RETURN), WaitFor(h, [&] { return dialog.result != 0; })});
        // 1 is the result of OK; the tests that leave with Escape get 2.
        ASSERT_EQ(dialog.DoModal(), 1);
        // %Q is identify's estimate from the quantisation tables, not a number stored in the file.
        EXPECT_EQ(Out("identify -format '%m %wx%h %Q' " + ShellQuote(out)), "JPEG 64x48 63");
        const std::string tags = testsupport::ExifToolOutput({"-a", "-G1", "-Make", "-Artist", out});
        EXPECT_EQ(tags.find("TestCam") != std::string::npos, c.make) << tags;
        if (c.artist) {
            EXPECT_NE(tags.find("Tester"), std::string::npos) << tags;
        }
        if (c.policy == 0) {
            EXPECT_EQ(tags.find("Tester"), std::string::npos) << tags;
        }
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(chooser.requests[0].defaultExtension, u"jpg");
        EXPECT_EQ(chooser.requests[0].rememberKey, u"SaveJPG");
        EXPECT_EQ(chooser.requests[0].filter, std::u16string(UIText(u"jpgfilter")));
    }
    char16_t stored[1024] = {};
    // What is remembered is the folder of the chosen file, without its name, under the same key
    // that the chooser was given.
    ASSERT_EQ(ReadRegistryString(kLastPathSection, u"SaveJPG", u"", stored, 1024, 1), 1);
    EXPECT_EQ(ToUtf8(stored), dir.Path());
    ExpectDocumentUntouched();
}

TEST_F(JpgSaveDlgTest, UnreachableTargetTellsAndWritesTheSmallestFile)
{
    BV_REQUIRE_TOOLS("identify");
    // Noise of 800 x 600 stays above 1 KB at every quality.
    CBVDoc big;
    PixelBuffer16 noise;
    ASSERT_EQ(noise.Create(800, 600), 1);
    uint32_t seed = 11;
    uint16_t* p = noise.pixels;
    for (size_t i = 0; i < noise.count; ++i, p += 4) {
        for (int c = 0; c < 3; ++c) {
            seed = seed * 1103515245u + 12345u;
            p[c] = static_cast<uint16_t>(seed >> 16);
        }
        p[3] = 65535;
    }
    ASSERT_NE(big.AddLayerFromImage(noise, u"Background"), nullptr);
    // Cleared after the layer is added, so that a nonzero value at the end comes from the dialog.
    big.changed = 0;
    d.SetDocument(&big, nullptr);
    ASSERT_EQ(d.Create(CJpgSaveDlg::kTemplateId), 1);
    const std::string out = dir.File("small.jpg");
    ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(out)})});
    h.Script({Runs(1),
              [&] {
                  // The fields are set directly and UpdateData(0) brings the controls into line.
                  // The menu choice comes last and starts the second run, which therefore works
                  // with the target of 1 KB.
                  d.exifPolicy = 0;
                  d.targetKB = 1;
                  d.UpdateData(0);
                  d.OnMenuChoice(CJpgSaveDlg::kMenuPolicy + JPEG_SIZE_LOWER_QUALITY);
              },
              Runs(2), [&] { EXPECT_TRUE(d.lastTargetMissed); }, [&] { d.Apply(); }, Runs(3),
              [&] { EXPECT_TRUE(d.GetDlgItem(1)->enabled) << "a save and stay enables OK again"; },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    // Apply has already written the file and left the dialog open, so closing with Escape returns
    // 2 although the file exists.
    EXPECT_EQ(d.DoModal(), 2);
    // The smallest file is kept: the lowest qualities (identify reads back an estimate).
    const std::string q = Out("identify -format '%Q' " + ShellQuote(out));
    EXPECT_LE(std::atoi(q.c_str()), 5) << q;
    // atoi gives 0 for empty output, so this also catches a file that was never written.
    EXPECT_GT(std::atoi(q.c_str()), 0) << q;
    bool missed = false;
    // Other messages may have been told as well, so the whole list is searched. The expected text
    // is built from the size of the last result.
    for (const std::u16string& text : told) missed = missed || text == JpegTargetMissedText(d.lastCompressed);
    EXPECT_TRUE(missed);
    // The panel says so too.
    EXPECT_TRUE(d.infoTexts[4].HasPixels());
    EXPECT_EQ(big.changed, 0);
}

TEST_F(JpgSaveDlgTest, SettingsEdgeCases)
{
    // Quality, EXIF policy and size mode differ from what the dialog starts with. Adaptive
    // quantisation and blur are filled in too, to show later that choosing the preset leaves them
    // out.
    JpegPreset web;
    web.SetName(u"Web");
    web.settings.quality = 55;
    web.settings.exifPolicy = 1;
    web.settings.sizeMode = 3;
    web.settings.imageSize = 32;
    web.settings.sizePolicy = JPEG_SIZE_SHRINK;
    web.settings.targetKB = 40;
    web.settings.adaptiveQuantisation = 1;
    web.settings.blur = 30;
    web.settings.highQualityChroma = 1;
    ASSERT_EQ(d.Create(CJpgSaveDlg::kTemplateId), 1);
    int runs = 0;
    std::u16string named;
    h.Script({Runs(1), [&] {
                  // Puts web at index 0, which kMenuPresetFirst picks further down.
                  d.presets.presets = {web};
                  // The same value does not run again.
                  runs = d.completedRuns;
                  d.OnMenuChoice(CJpgSaveDlg::kMenuExif + 2);
                  d.OnMenuChoice(CJpgSaveDlg::kMenuSizeMode + 0);
                  EXPECT_FALSE(d.RunGoing());
                  // Policy 0: no target edit, no "-nK" in the name.
                  EXPECT_FALSE(d.GetDlgItem(CJpgSaveDlg::kTargetEdit)->enabled);
                  named = d.GetSuggestedName();
                  EXPECT_EQ(named, FromUtf8(dir.File("photo")));
                  // The bounds of the edits are enforced: a typed 0 never
                  // reaches the optimiser.
                  bool bounded = false;
                  // The binding is found by the address of the field it points at, so the check
                  // covers the edit that fills targetKB.
                  for (const DataBinding& b : d.bindings)
                      if (b.number == &d.targetKB)
                          bounded = b.type == DataBinding::kBounded && b.lower == 1 && b.upper == 10000;
                  EXPECT_TRUE(bounded);
                  // "Auto" decides the chroma without a preview.
                  d.highQualityChroma = 1;
                  d.UpdateData(0);
                  d.OnCommand(CJpgSaveDlg::kChromaAuto);
                  EXPECT_FALSE(d.RunGoing());
                  // Typing waits for the focus.
                  d.OnSpriteMessage(Message(SPM_EDIT_CHANGED, CJpgSaveDlg::kImageSizeEdit));
                  // The message just marks the dialog as edited; the focus message for another
                  // control further down clears the mark.
                  EXPECT_TRUE(d.edited);
                  EXPECT_FALSE(d.RunGoing());
              },
              Runs(1), [&] { EXPECT_EQ(d.completedRuns, runs); },
              [&] {
                  d.OnSpriteMessage(Message(SPM_FOCUS, 1));
                  EXPECT_FALSE(d.edited);
              },
              Runs(runs + 1),
              [&] {
                  // A preset brings its quality and size fields only.
                  d.adaptive = 0;
                  d.UpdateData(0);
                  d.OnMenuChoice(CJpgSaveDlg::kMenuPresetFirst);
              },
              Runs(runs + 2),
              [&] {
                  EXPECT_EQ(d.FillSettings().quality, 55);
                  // The EXIF policy comes along with the preset as well: it was 2 until now.
                  EXPECT_EQ(d.exifPolicy, 1);
                  EXPECT_EQ(d.sizeMode, 3);
                  EXPECT_EQ(d.imageSize, 32);
                  EXPECT_EQ(d.sizePolicy, JPEG_SIZE_SHRINK);
                  EXPECT_EQ(d.targetKB, 40);
                  // The preset holds 1 here, so the 0 set before the choice shows that the dialog
                  // kept its own value.
                  EXPECT_EQ(d.adaptive, 0);
                  EXPECT_EQ(d.FillSettings().blur, 0);
                  EXPECT_EQ(d.presetName, u"Web");
                  EXPECT_TRUE(d.GetDlgItem(CJpgSaveDlg::kDeletePresetButton)->enabled);
                  EXPECT_TRUE(d.GetDlgItem(CJpgSaveDlg::kTargetEdit)->enabled);
                  // Size mode 3 fits the longer side: 64 x 48 at 32 gives 32 x 24, the figures
                  // that the suggested name carries.
                  EXPECT_EQ(d.after8.width, 32) << "the longer side";
                  const std::u16string name = d.GetSuggestedName();
                  EXPECT_NE(name.find(u"-32x24"), std::u16string::npos) << ToUtf8(name);
                  EXPECT_EQ(name.rfind(u"K"), name.size() - 1) << ToUtf8(name);
                  // A stored preset never carries adaptive quantisation or blur.
                  d.adaptive = 1;
                  d.UpdateData(0);
                  // Both are switched on again here, so that the zeros in the saved preset come
                  // from SavePreset.
                  dynamic_cast<CSSlider*>(d.GetDlgItem(CJpgSaveDlg::kBlurSlider))->SetValue(20, 0);
                  // Gives the user's answer: the text is changed in place and 1 accepts it. EXPECT
                  // is used inside because a fatal ASSERT needs a function that returns void. The
                  // limit of 30 fits the name field, which holds 31 units and a terminator.
                  d.askText = [](std::u16string& text, int maxLength, std::u16string_view, std::u16string_view) {
                      EXPECT_EQ(maxLength, 30);
                      text = u"Mine";
                      return 1;
                  };
                  d.SavePreset();
                  ASSERT_EQ(d.presets.presets.size(), 2u);
                  EXPECT_EQ(d.presets.presets[1].Name(), u"Mine");
                  EXPECT_EQ(d.presets.presets[1].settings.adaptiveQuantisation, 0);
                  EXPECT_EQ(d.presets.presets[1].settings.blur, 0);
                  // The same settings again: told, nothing stored.
                  d.SavePreset();
                  EXPECT_EQ(d.presets.presets.size(), 2u);
                  ASSERT_FALSE(told.empty());
                  EXPECT_NE(told.back().find(u"Mine"), std::u16string::npos);
                  // Deleting the chosen preset.
                  d.DeletePreset();
                  // Saving Mine didn't choose it, so the preset deleted is Web and Mine moves to
                  // index 0.
                  ASSERT_EQ(d.presets.presets.size(), 1u);
                  EXPECT_EQ(d.presets.presets[0].Name(), u"Mine");
                  // With the chosen preset gone the dialog shows the default name, and nothing is
                  // chosen that the delete button could remove.
                  EXPECT_EQ(d.presetName, std::u16string(UIText(u"jpgpresetdefault")));
                  EXPECT_FALSE(d.GetDlgItem(CJpgSaveDlg::kDeletePresetButton)->enabled);
              },
              Runs(runs + 2), h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    ExpectDocumentUntouched();
}

// OK pressed at once after settings changed without a preview: the chooser
// proposes the figures of the file that is written (its pixel size and its
// size in KB), never those of the last preview.
TEST_F(JpgSaveDlgTest, TheSuggestedNameTellsTheFileWritten)
{
    BV_REQUIRE_TOOLS("identify");
    // Noise of 400 x 300: above 60 KB at the usual quality.
    CBVDoc big;
    PixelBuffer16 noise;
    ASSERT_EQ(noise.Create(400, 300), 1);
    uint32_t seed = 5;
    uint16_t* p = noise.pixels;
    for (size_t i = 0; i < noise.count; ++i, p += 4) {
        for (int c = 0; c < 3; ++c) {
            seed = seed * 1103515245u + 12345u;
            p[c] = static_cast<uint16_t>(seed >> 16);
        }
        p[3] = 65535;
    }
    ASSERT_NE(big.AddLayerFromImage(noise, u"Background"), nullptr);
    big.SetPath(FromUtf8(dir.File("noise.png")));
    big.changed = 0;
    struct Case {
        const char* what;
        int sizeMode, imageSize, sizePolicy, targetKB;
        bool resized, sized;  // "-WxH" and "-NK" in the name
    };
    // The first case must shrink 400 x 300, the second must keep it and lower the quality, and the
    // third ends at 200 x 150 by its size mode. Its target of 200 KB plays no part under
    // JPEG_SIZE_NO_CHANGE, so no KB figure belongs in the name.
    const Case cases[] = {
        {"shrink to 20 KB", 0, 1024, JPEG_SIZE_SHRINK, 20, true, true},
        {"lower the quality to 30 KB", 0, 1024, JPEG_SIZE_LOWER_QUALITY, 30, false, true},
        {"longer side 200", 3, 200, JPEG_SIZE_NO_CHANGE, 200, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CJpgSaveDlg dialog;
        dialog.SetDocument(&big, nullptr);
        dialog.tell = [this](std::u16string_view text) { told.emplace_back(text); };
        ASSERT_EQ(dialog.Create(CJpgSaveDlg::kTemplateId), 1);
        // c is a reference into the array, so the pointer difference is the case's index and gives
        // each file its own name.
        const std::string out = dir.File(std::string("named-") + std::to_string(&c - cases) + ".jpg");
        ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(out)})});
        h.Script({WaitFor(h, [&dialog] { return dialog.completedRuns >= 1 && !GetAlgorithmThread().IsBusy(); }),
                  [&] {
                      // As typed and chosen, then OK before any preview of them.
                      dialog.sizeMode = c.sizeMode;
                      dialog.imageSize = c.imageSize;
                      dialog.sizePolicy = c.sizePolicy;
                      dialog.targetKB = c.targetKB;
                      dialog.UpdateData(0);
                      // OnOK follows in the same step as the changes, so the figures of the last
                      // preview are out of date when the name is made.
                      dialog.OnOK();
                  },
                  WaitFor(h, [&] { return dialog.result != 0; })});
        ASSERT_EQ(dialog.DoModal(), 1);
        ASSERT_EQ(chooser.requests.size(), 1u);
        // initialPath is what the dialog proposed; the file itself goes to the path that the
        // chooser returned.
        const std::string name = ToUtf8(chooser.requests[0].initialPath);
        const std::string size = Out("identify -format '%wx%h' " + ShellQuote(out));
        EXPECT_EQ(name.find("-" + size) != std::string::npos, c.resized) << name << " for " << size;
        EXPECT_EQ(size != "400x300", c.resized) << size;
        // The last dash starts the KB part when there is one, as in -20K; otherwise it is the one
        // before the pixel size, as in -200x150.
        const size_t k = name.rfind('-');
        ASSERT_NE(k, std::string::npos) << name;
        EXPECT_EQ(name.back() == 'K', c.sized) << name;
        if (c.sized) {
            const long named = std::atol(name.c_str() + k + 1);
            const long written = static_cast<long>(fsys::FileSize(out).value_or(0) / 1024);
            // The file size is cut down to whole KB, so one KB of difference is allowed for
            // rounding.
            EXPECT_LE(std::labs(named - written), 1) << name << ": the file has " << written << " KB";
            EXPECT_LE(written, c.targetKB) << "the target was met";
        }
    }
    EXPECT_EQ(big.changed, 0);
}

TEST(JpgSaveDlgTarget, TheMetadataComesOffTheTarget)
{
    // Without metadata the target passes through unchanged, even 0.
    EXPECT_EQ(CJpgSaveDlg::TargetKBFor(200, nullptr, 2), 200);
    EXPECT_EQ(CJpgSaveDlg::TargetKBFor(0, nullptr, 2), 0);
    // With metadata the target keeps at least 1 KB, however large the estimate.
    PhotoMetadata meta;
    EXPECT_EQ(CJpgSaveDlg::TargetKBFor(1, &meta, 2), 1);
    EXPECT_EQ(CJpgSaveDlg::TargetKBFor(0, &meta, 2), 1);
    const uint32_t estimate = meta.EstimateSize(2);
    // The estimate is taken off in bytes and the rest rounded to the nearest KB. For an estimate
    // of 2000: 307200 - 2000 + 512 = 305712, and divided by 1024 that is 298. The int64_t cast
    // keeps the subtraction signed.
    EXPECT_EQ(CJpgSaveDlg::TargetKBFor(300, &meta, 2), int32_t((300 * 1024 - int64_t(estimate) + 512) / 1024));
}

TEST_F(JpgSaveDlgTest, QualityForAFileSizeSetsTheSliderAndPreviews)
{
    ASSERT_EQ(d.Create(CJpgSaveDlg::kTemplateId), 1);
    d.exifPolicy = 0;
    uint32_t bigger = 0;
    int quality = 0;
    std::u16string offered;
    h.Script({Runs(1),
              [&] {
                  bigger = d.lastCompressed;
                  // Ask for about half of what quality 90 gives.
                  d.askText = [&](std::u16string& text, int maxLength, std::u16string_view, std::u16string_view) {
                      EXPECT_EQ(maxLength, 6);
                      offered = text;
                      // Dividing by 2048 gives half the size in KB: 10240 bytes give 5 + 1 = 6.
                      // The added 1 keeps the target above zero for a small result.
                      text = FormatText(u"%d", {int64_t(std::max<uint32_t>(1, bigger / 2048 + 1))});
                      return 1;
                  };
                  d.AdjustToFileSize();
              },
              Runs(2), [&] { quality = dynamic_cast<CSSlider*>(d.GetDlgItem(CJpgSaveDlg::kQualitySlider))->value; },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    // The offer is rounded to the nearest KB: 10240 bytes are offered as 10, and 10800 as 11.
    EXPECT_EQ(offered, FormatText(u"%d", {int64_t((bigger + 512) / 1024)})) << "the last result's size is offered";
    EXPECT_LT(quality, 90);
    EXPECT_GT(quality, 0);
    EXPECT_LT(d.lastCompressed, bigger) << "the preview ran at the found quality";
    ExpectDocumentUntouched();
}
