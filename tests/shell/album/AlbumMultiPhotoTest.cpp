// The album's multi-photo actions on photos a test makes, in a window
// without its render thread: gathering the selected shots with their
// checks and questions, the reference, loading at full size, the merge with
// a test aligner that returns given transforms, the merged photo's page and
// path, and the hand-offs to the HDR and 3D dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "support/FakeWindowBackend.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/AlbumWindowStart.h"
#include "shell/catalog/CFolderWatchThread.h"
#include "shell/album/CSAlbumPage.h"
#include "shell/album/MultiPhotoActions.h"
#include "shell/WindowTestHome.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

std::u16string U(const std::string& s) { return FromUtf8(s); }

// A picture with a bright left half and a dark right half (so thumbnails
// of it are one scene), with a little pattern from `seed`.
PixelBuffer8 Picture(int32_t w, int32_t h, int seed = 0)
{
    PixelBuffer8 p;
    EXPECT_TRUE(p.Create(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* px = p.At(x, y);
            const int base = x < w / 2 ? 200 : 50;
            for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(base + (x * 3 + y * 5 + c * 7 + seed) % 31);
            px[3] = 255;
        }
    return p;
}

class FakeHdr : public HdrMergeHandOff {
public:
    struct Exposure {
        std::u16string path, name;
        int luminance;
        AlignTransform transform;
    };
    explicit FakeHdr(std::vector<Exposure>* added) : added_(added) {}
    int AddExposure(const std::u16string& path, const std::u16string& name, int meanLuminance,
                    const AlignTransform& transform) override
    {
        added_->push_back({path, name, meanLuminance, transform});
        return 1;
    }
    int DoModal(CBVDoc& result) override
    {
        PixelBuffer16 image;
        EXPECT_TRUE(image.Create(8, 8));
        result.AddLayerFromImage(image, u"hdr");
        return 1;
    }

private:
    std::vector<Exposure>* added_;
};

class FakeStereo : public StereoMergeHandOff {
public:
    FakeStereo(std::vector<std::u16string>* pair, int* ran, int loads = 1) : pair_(pair), ran_(ran), loads_(loads) {}
    int LoadPair(const std::u16string& left, const std::u16string& right) override
    {
        *pair_ = {left, right};
        return loads_;
    }
    void DoModal() override { ++*ran_; }

private:
    std::vector<std::u16string>* pair_;
    int* ran_;
    int loads_;
};

struct AlbumMultiPhotoTest : ::testing::Test {
    void SetUp() override
    {
        windowtest::PrepareHome(dir, "home", true);
        ASSERT_EQ(InitApplicationData(), 1);
        ASSERT_TRUE(fsys::MakeDirectories(dir.File("r/folder")));
        roots = {{dir.File("r") + "/", "r", mounts::kRootFixed}};
    }
    void TearDown() override
    {
        dlg.reset();
        windowtest::RestoreHome(true);
    }
    std::string PathOf(const std::string& name) { return dir.File("r/" + name); }
    void Write(const std::string& name, const PixelBuffer8& picture)
    {
        ASSERT_EQ(const_cast<PixelBuffer8&>(picture).SaveFile(U(PathOf(name)), false), 1) << name;
    }

    CSAlbumPage* Start()
    {
        CSAlbumPage* album = StartAlbumWindow(dlg, backend, U(dir.File("r") + "/"), watch);
        if (!album) return nullptr;
        album->say = [this](const std::u16string& text) { said.push_back(text); };
        album->sayError = album->say;  // errors are said too (with the error icon)
        album->askYesNo = [this](const std::u16string& text) {
            asked.push_back(text);
            if (onQuestion) onQuestion();
            return answerYes;
        };
        MultiPhotoServices& s = album->multiPhoto;
        // The test aligner: the transform given for the shot its caption
        // names, and the reference it was given.
        s.align = [this](const PixelBuffer8& reference, const PixelBuffer8&, const std::u16string& caption,
                         AlignTransform* transform) {
            captions.push_back(caption);
            referenceWidths.push_back(reference.width);
            for (const auto& [name, t] : transforms)
                if (caption.find(name) != std::u16string::npos) *transform = t;
            return alignOutcome;
        };
        s.run = [](CAlgorithm* algorithm, const std::u16string&) {
            return algorithm->Run() ? ProgressRunOutcome::kApplied : ProgressRunOutcome::kFailed;
        };
        s.openMerged = [this](const std::u16string& path, const CBVDoc& doc) {
            openedPaths.push_back(path);
            openedDoc = std::make_unique<CBVDoc>();
            EXPECT_EQ(openedDoc->CopyFrom(doc), 1);
            return 1;
        };
        CSFolderPage& page = album->folderPage;
        page.readRoots = [this] { return roots; };
        EXPECT_EQ(page.InitRootFolder(), 1);
        return album;
    }
    void Select(CSAlbumPage* album, const std::vector<std::u16string>& labels)
    {
        CSAlbumPhotoList& list = album->photoList;
        list.SelectItem(-1, kSelectAgain);
        for (const std::u16string& l : labels) {
            int index = -1;
            for (size_t i = 0; i < list.ItemCount(); ++i)
                if (list.GetItem(static_cast<int>(i))->text == l) index = static_cast<int>(i);
            ASSERT_GE(index, 0) << ToUtf8(l);
            list.SelectItem(index, kSelectToggle);
        }
    }
    CPhotoItem* Item(CSAlbumPage* album, const std::u16string& label)
    {
        for (size_t i = 0; i < album->photoList.ItemCount(); ++i)
            if (album->photoList.GetItem(static_cast<int>(i))->text == label)
                return album->photoList.GetItem(static_cast<int>(i));
        return nullptr;
    }
    bool Said(const std::u16string& start) const
    {
        return std::any_of(said.begin(), said.end(), [&](const std::u16string& s) { return s.rfind(start, 0) == 0; });
    }

    ScopedTempDir dir;
    FakeWindowBackend backend{1280, 800};
    std::unique_ptr<CBrisvaneDlg> dlg;
    CFolderWatchThread watch;
    std::vector<mounts::Root> roots;
    std::vector<std::u16string> said, asked, captions, openedPaths;
    std::vector<int32_t> referenceWidths;
    std::map<std::u16string, AlignTransform> transforms;
    AlignOutcome alignOutcome = ProgressRunOutcome::kApplied;
    bool answerYes = true;
    std::function<void()> onQuestion;
    std::unique_ptr<CBVDoc> openedDoc;
};

}  // namespace

TEST(MultiPhotoRules, TheReferenceOfEachMerge)
{
    EXPECT_EQ(NoiseReferenceIndex(2), 1u) << "the second of two";
    EXPECT_EQ(NoiseReferenceIndex(3), 1u) << "the middle of three";
    EXPECT_EQ(NoiseReferenceIndex(4), 2u) << "the third of four";
    struct Case {
        std::vector<int> luminances;
        size_t reference;
    };
    const Case cases[] = {
        {{40, 90}, 0}, {{90, 40}, 1}, {{70, 70}, 1},  // of two the darker; the second when equal
        {{120, 30, 80}, 2}, {{30, 80, 120}, 1}, {{80, 120, 30}, 0}, {{50, 50, 10}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HdrReferenceIndex(c.luminances), c.reference) << c.luminances[0] << "," << c.luminances[1];
}

TEST(MultiPhotoRules, TheMergedPhotoIsNamedBesideTheFirstShot)
{
    EXPECT_EQ(MergedPhotoPath(u"/p/IMG_1.jpg", u"merged"), u"/p/IMG_1(merged).jpg");
    EXPECT_EQ(MergedPhotoPath(u"/p.d/IMG_1", u"merged"), u"/p.d/IMG_1(merged)") << "no extension";
    EXPECT_EQ(MergedPhotoPath(u"/p/a.b.tif", u"merged"), u"/p/a.b(merged).tif");
    EXPECT_EQ(MergedPhotoPath(u"/p/.hidden", u"m"), u"/p/.hidden(m)");
    // A merge text with a conversion in it is text, never a format.
    EXPECT_EQ(MergedPhotoPath(u"/p/x.png", u"%s%n"), u"/p/x(%s%n).png");
}

TEST_F(AlbumMultiPhotoTest, IdenticalShotsMergeIntoTheShotOnANewPage)
{
    const PixelBuffer8 shot = Picture(64, 48);
    for (const char* n : {"p1.png", "p2.png", "p3.png"}) Write(n, shot);
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    Select(album, {u"p1", u"p2", u"p3"});
    // The merge runs with the wait cursor up; it goes when the command ends.
    std::vector<CursorKind> cursors;
    album->multiPhoto.run = [&](CAlgorithm* algorithm, const std::u16string&) {
        cursors.push_back(backend.Cursor());
        return algorithm->Run() ? ProgressRunOutcome::kApplied : ProgressRunOutcome::kFailed;
    };
    album->OnCommand(kCmdMultiNoise);
    EXPECT_EQ(cursors, (std::vector<CursorKind>{CursorKind::Wait}));
    EXPECT_EQ(backend.Cursor(), CursorKind::Arrow);
    // The middle shot is the reference: the other two are aligned to it.
    EXPECT_EQ(captions, (std::vector<std::u16string>{u"Aligning p1", u"Aligning p3"}));
    ASSERT_EQ(openedPaths, (std::vector<std::u16string>{U(PathOf("p1(merged).png"))}));
    EXPECT_EQ(said, (std::vector<std::u16string>{u"The merge is done. Sharpening the result is recommended."}));
    ASSERT_NE(openedDoc, nullptr);
    ASSERT_EQ(openedDoc->LayerCount(), 1);
    EXPECT_EQ(openedDoc->width, 64);
    EXPECT_EQ(openedDoc->height, 48);
    EXPECT_EQ(openedDoc->changed.load(), 0);
    EXPECT_EQ(std::u16string(openedDoc->GetLayer(0)->name), u"p1");
    EXPECT_EQ(openedDoc->Path(), U(PathOf("p1(merged).png")));
    // The shot as it opens, to the last row and column.
    PixelBuffer16 opened;
    ASSERT_EQ(LoadImageFile16(U(PathOf("p2.png")), &opened), 1);
    const PixelBuffer16& merged = openedDoc->GetLayer(0)->image;
    ASSERT_EQ(merged.size, opened.size);
    EXPECT_EQ(std::memcmp(merged.pixels, opened.pixels, merged.size), 0);
}

TEST_F(AlbumMultiPhotoTest, TheReferenceIsTheMiddleShotOfFour)
{
    for (const char* n : {"a.png", "b.png", "c.png"}) Write(n, Picture(64, 48));
    Write("d.png", Picture(64, 48, 3));
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    Select(album, {u"a", u"b", u"c", u"d"});
    album->MergeForNoiseReduction();
    EXPECT_EQ(captions, (std::vector<std::u16string>{u"Aligning a", u"Aligning b", u"Aligning d"}));
    EXPECT_EQ(openedPaths.size(), 1u);
}

TEST_F(AlbumMultiPhotoTest, AShotOfAnotherSizeIsAskedAboutAndLeftOutOfTheMerge)
{
    Write("p1.png", Picture(64, 48));
    Write("p2.png", Picture(48, 64));
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    Select(album, {u"p1", u"p2"});
    // Yes keeps the shot; the merge leaves it out, and one shot is no merge.
    album->MergeForNoiseReduction();
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"p2 does not have the size of the other photos. Use it anyway?"}));
    EXPECT_EQ(captions, (std::vector<std::u16string>{u"Aligning p1"}));
    EXPECT_EQ(said, (std::vector<std::u16string>{u"The photos could not be aligned."}));
    EXPECT_TRUE(openedPaths.empty());
    // No ends the command before anything is loaded.
    asked.clear();
    said.clear();
    captions.clear();
    answerYes = false;
    album->MergeForNoiseReduction();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(captions.empty());
    EXPECT_TRUE(said.empty());
    EXPECT_TRUE(openedPaths.empty());
}

TEST_F(AlbumMultiPhotoTest, RawFoldersAndUnreadableShotsEndTheCommandWithTheirMessage)
{
    for (const char* n : {"p1.png", "p2.png", "p3.png"}) Write(n, Picture(64, 48));
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    struct Case {
        std::vector<std::u16string> selection;
        std::u16string rawLabel;  // an item taken as a RAW photo
        std::u16string message;
        bool merges;
    };
    const Case cases[] = {
        // A RAW photo first passes; one later is refused.
        {{u"p1", u"p2"}, u"p1", u"", true},
        {{u"p1", u"p2"}, u"p2", u"RAW photos cannot be merged.", false},
        // A folder (folders are listed first) has no thumbnail.
        {{u"folder", u"p1"}, u"", u"An unexpected error occurred.", false},
        // One shot is not enough.
        {{u"p1"}, u"", u"Select at least two photos of one scene.", false},
    };
    for (const Case& c : cases) {
        said.clear();
        openedPaths.clear();
        for (const char16_t* l : {u"p1", u"p2", u"p3"}) Item(album, l)->type = kImageTypePng;
        if (!c.rawLabel.empty()) Item(album, c.rawLabel)->type = kImageTypeRaw;
        Select(album, c.selection);
        album->MergeForNoiseReduction();
        const std::string what = ToUtf8(c.selection[0]) + " of " + std::to_string(c.selection.size()) + ", raw " +
                                 ToUtf8(c.rawLabel);
        EXPECT_EQ(openedPaths.size(), c.merges ? 1u : 0u) << what;
        if (!c.message.empty()) { EXPECT_EQ(said, (std::vector<std::u16string>{c.message})) << what; }
    }
}

TEST_F(AlbumMultiPhotoTest, AShotThatCannotBeLoadedAtFullSizeEndsAfterSayingSo)
{
    CSAlbumPage* album = nullptr;
    // A file goes away while the question about p9 (the last listed, of
    // another size) is up: after every thumbnail was read.
    struct Case {
        std::vector<std::u16string> selection;
        std::string gone;
        size_t aligned;  // alignments before the failure
    };
    const Case cases[] = {
        {{u"p1", u"p9"}, "p9", 0},                // the reference (the second of two)
        {{u"p1", u"p2", u"p9"}, "p2", 0},         // the reference (the middle of three)
        {{u"p1", u"p2", u"p4", u"p9"}, "p2", 1},  // a shot aligned after p1
    };
    for (const Case& c : cases) {
        for (const char* n : {"p1.png", "p2.png", "p4.png"}) Write(n, Picture(64, 48));
        Write("p9.png", Picture(48, 64));
        if (!album) album = Start();
        ASSERT_NE(album, nullptr);
        said.clear();
        captions.clear();
        onQuestion = [this, gone = c.gone] { fsys::RemoveFile(PathOf(gone + ".png")); };
        Select(album, c.selection);
        album->MergeForNoiseReduction();
        EXPECT_EQ(said, (std::vector<std::u16string>{U(c.gone) + u" cannot be opened."})) << c.gone;
        EXPECT_EQ(captions.size(), c.aligned) << c.gone;
        EXPECT_TRUE(openedPaths.empty()) << c.gone;
    }
}

TEST_F(AlbumMultiPhotoTest, ACancelledOrFailedAlignmentEndsWithoutAPage)
{
    for (const char* n : {"p1.png", "p2.png"}) Write(n, Picture(64, 48));
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    Select(album, {u"p1", u"p2"});
    alignOutcome = ProgressRunOutcome::kCancelled;
    album->MergeForNoiseReduction();
    EXPECT_TRUE(said.empty()) << "a cancel is the user's own choice";
    EXPECT_TRUE(openedPaths.empty());
    alignOutcome = ProgressRunOutcome::kFailed;
    album->MergeForNoiseReduction();
    EXPECT_EQ(said, (std::vector<std::u16string>{u"An unexpected error occurred."}));
    EXPECT_TRUE(openedPaths.empty());
}

// An alignment that compared the shots and found no match is the photos'
// matter: it says so.  Only an alignment that could not run says
// "unexpected"; a cancel says nothing.
TEST_F(AlbumMultiPhotoTest, AnAlignmentThatFindsNoMatchSaysThePhotosCouldNotBeAligned)
{
    for (const char* n : {"p1.png", "p2.png"}) Write(n, Picture(64, 48));
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    struct Case {
        AlignOutcome outcome;
        std::vector<std::u16string> said;
    };
    const Case cases[] = {
        {{ProgressRunOutcome::kFailed, true}, {u"The photos could not be aligned."}},
        {{ProgressRunOutcome::kFailed, false}, {u"An unexpected error occurred."}},
        {{ProgressRunOutcome::kNotShown, false}, {u"An unexpected error occurred."}},
        {{ProgressRunOutcome::kCancelled, false}, {}},
    };
    for (const Case& c : cases) {
        said.clear();
        Select(album, {u"p1", u"p2"});
        alignOutcome = c.outcome;
        album->MergeForNoiseReduction();
        EXPECT_EQ(said, c.said) << static_cast<int>(c.outcome.run);
        EXPECT_TRUE(openedPaths.empty());
    }

    // The program's own aligner on a scene and a flat grey shot of the
    // least size it takes: compared, and no match.
    PixelBuffer8 grey;
    ASSERT_TRUE(grey.Create(1024, 1024));
    for (int32_t y = 0; y < grey.height; ++y)
        for (int32_t x = 0; x < grey.width; ++x) {
            uint8_t* px = grey.At(x, y);
            px[0] = px[1] = px[2] = 128;
            px[3] = 255;
        }
    Write("scene.png", Picture(1024, 1024, 3));
    Write("grey.png", grey);
    album->Refresh();
    album->multiPhoto.align = nullptr;
    album->multiPhoto.alignMinimumSide = 0;
    said.clear();
    Select(album, {u"scene", u"grey"});
    album->MergeForNoiseReduction();
    EXPECT_EQ(said, (std::vector<std::u16string>{u"The photos could not be aligned."}));
    EXPECT_TRUE(openedPaths.empty());
}

// A 3D pair the dialog refuses: two sizes (kept at the size question)
// cannot be laid over each other and say so; a pair of one size that the
// dialog still refuses is the program's error.
TEST_F(AlbumMultiPhotoTest, A3DPairOfTwoSizesSaysThePhotosCouldNotBeAligned)
{
    Write("left.png", Picture(64, 48));
    Write("right.png", Picture(48, 64));
    Write("same.png", Picture(64, 48, 2));
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    std::vector<std::u16string> pair;
    int runs = 0;
    album->multiPhoto.makeStereoDialog = [&] { return std::make_unique<FakeStereo>(&pair, &runs, 0); };
    struct Case {
        std::u16string left, right;
        std::u16string said;
    };
    const Case cases[] = {
        {u"left", u"right", u"The photos could not be aligned."},
        {u"left", u"same", u"An unexpected error occurred."},
    };
    for (const Case& c : cases) {
        said.clear();
        Select(album, {c.left, c.right});
        album->Merge3D();
        EXPECT_EQ(said, (std::vector<std::u16string>{c.said})) << ToUtf8(c.right);
        EXPECT_EQ(pair.size(), 2u);
        EXPECT_EQ(runs, 0);
    }
}

TEST_F(AlbumMultiPhotoTest, ShiftedShotsMergeOntoTheReference)
{
    // p1 and p3 show the scene moved by 2 and -3 columns: the reference
    // point (x, y) lies at (x + 2, y) and (x - 3, y) in them.
    const PixelBuffer8 scene = Picture(80, 48, 5);
    auto moved = [&](int dx) {
        PixelBuffer8 p;
        EXPECT_TRUE(p.Create(80, 48));
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 80; ++x)
                std::memcpy(p.At(x, y), scene.At(std::clamp(x - dx, 0, 79), y), 4);
        return p;
    };
    Write("p1.png", moved(2));
    Write("p2.png", scene);
    Write("p3.png", moved(-3));
    transforms[u"p1"].t[2] = 2;
    transforms[u"p3"].t[2] = -3;
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    Select(album, {u"p1", u"p2", u"p3"});
    album->MergeForNoiseReduction();
    ASSERT_NE(openedDoc, nullptr);
    PixelBuffer8 merged;
    ASSERT_EQ(openedDoc->GetLayer(0)->image.ConvertTo8(&merged), 1);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 3; x < 77; ++x)
            ASSERT_EQ(std::memcmp(merged.At(x, y), scene.At(x, y), 3), 0) << x << "," << y;
}

TEST_F(AlbumMultiPhotoTest, HdrAnd3DAreHandedToTheirDialogsWhenThereAreAny)
{
    Write("dark.png", Picture(64, 48, 0));
    PixelBuffer8 bright = Picture(64, 48, 0);
    for (size_t i = 0; i < bright.count; ++i)
        for (int c = 0; c < 3; ++c) bright.pixels[i * 4 + c] = static_cast<uint8_t>(std::min(255, bright.pixels[i * 4 + c] + 40));
    Write("light.png", bright);
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    Select(album, {u"dark", u"light"});
    // Without the dialogs their items stay disabled and nothing happens.
    CSMenu menu;
    album->photoList.BuildContextMenu(menu);
    auto state = [&](int command) {
        const int row = menu.FindItem(nullptr, command);
        return row < 0 ? -1 : menu.Item(row)->enabled;
    };
    EXPECT_EQ(state(kCmdMultiNoise), 1);
    EXPECT_EQ(state(kCmdMultiHdr), 0);
    EXPECT_EQ(state(kCmdMulti3D), 0);
    menu.Release(1);
    album->MergeHdr();
    album->Merge3D();
    EXPECT_TRUE(captions.empty());
    EXPECT_TRUE(openedPaths.empty());

    std::vector<FakeHdr::Exposure> exposures;
    std::vector<std::u16string> pair;
    int stereoRuns = 0;
    album->multiPhoto.makeHdrDialog = [&] { return std::make_unique<FakeHdr>(&exposures); };
    album->multiPhoto.makeStereoDialog = [&] { return std::make_unique<FakeStereo>(&pair, &stereoRuns); };
    album->photoList.BuildContextMenu(menu);
    EXPECT_EQ(state(kCmdMultiHdr), 1);
    EXPECT_EQ(state(kCmdMulti3D), 1);
    menu.Release(1);
    // HDR: the darker of two is the reference; every exposure in list order.
    transforms[u"light"].t[2] = 1.5;
    album->MergeHdr();
    EXPECT_EQ(captions, (std::vector<std::u16string>{u"Aligning light"}));
    ASSERT_EQ(exposures.size(), 2u);
    EXPECT_EQ(exposures[0].name, u"dark");
    EXPECT_EQ(exposures[0].transform.t[2], 0.0);
    EXPECT_EQ(exposures[1].name, u"light");
    EXPECT_EQ(exposures[1].transform.t[2], 1.5);
    EXPECT_LT(exposures[0].luminance, exposures[1].luminance);
    EXPECT_EQ(openedPaths, (std::vector<std::u16string>{U(PathOf("dark(merged).png"))}));
    // 3D: the first selected is the left view.
    album->Merge3D();
    EXPECT_EQ(pair, (std::vector<std::u16string>{U(PathOf("dark.png")), U(PathOf("light.png"))}));
    EXPECT_EQ(stereoRuns, 1);
    // Counts they refuse.
    Write("third.png", Picture(64, 48));
    album->Refresh();
    Select(album, {u"dark", u"light", u"third"});
    said.clear();
    album->Merge3D();
    EXPECT_EQ(said, (std::vector<std::u16string>{u"Select exactly two photos: the left and the right view."}));
    Select(album, {u"dark"});
    said.clear();
    album->MergeHdr();
    EXPECT_EQ(said, (std::vector<std::u16string>{u"Select two or three exposures of one scene."}));
}

// Photos smaller than the aligner takes: the merges that align grey once
// the photos' sizes are known, and a merge tried anyway says why, as an
// error, before any alignment runs.
TEST_F(AlbumMultiPhotoTest, PhotosTooSmallToAlignAreGreyedAndRefusedWithTheReason)
{
    for (const char* n : {"p1.png", "p2.png"}) Write(n, Picture(64, 48));
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    std::vector<std::u16string> errors;
    album->sayError = [&](const std::u16string& text) { errors.push_back(text); };
    album->multiPhoto.alignMinimumSide = 100;
    Select(album, {u"p1", u"p2"});
    for (const char16_t* name : {u"p1", u"p2"}) {
        Item(album, name)->info.width = 64;
        Item(album, name)->info.height = 48;
    }
    CSMenu menu;
    album->photoList.BuildContextMenu(menu);
    const int row = menu.FindItem(nullptr, kCmdMultiNoise);
    ASSERT_GE(row, 0);
    EXPECT_EQ(menu.Item(row)->enabled, 0);
    menu.Release(1);
    album->MergeForNoiseReduction();
    EXPECT_EQ(errors, (std::vector<std::u16string>{u"Photos smaller than 1024 x 1024 pixels cannot be aligned for a merge."}));
    EXPECT_TRUE(captions.empty()) << "no alignment ran";
    EXPECT_TRUE(said.empty());
    EXPECT_TRUE(openedPaths.empty());
    // Photos the aligner takes: the items are there again.
    album->multiPhoto.alignMinimumSide = 48;
    EXPECT_TRUE(album->SelectionAlignable());
    album->photoList.BuildContextMenu(menu);
    EXPECT_EQ(menu.Item(menu.FindItem(nullptr, kCmdMultiNoise))->enabled, 1);
    menu.Release(1);
    // Unknown sizes never grey: the merge checks the loaded photos.
    album->multiPhoto.alignMinimumSide = 100;
    for (const char16_t* name : {u"p1", u"p2"}) Item(album, name)->info.width = Item(album, name)->info.height = 0;
    EXPECT_TRUE(album->SelectionAlignable());
}
