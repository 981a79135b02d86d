#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../AlgorithmTestSupport.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/document/DocArchive.h"
#include "core/history/EditHistory.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

namespace edithistorytest {

namespace {

PixelBuffer16 Solid(int w, int h, uint16_t v)
{
    PixelBuffer16 img;
    EXPECT_TRUE(img.Create(w, h));
    for (size_t i = 0; i < img.count * 4; ++i) img.pixels[i] = (i % 4 == 3) ? 65535 : v;
    return img;
}

// Counts replays (each takes the render lock once) and status rewrites.
class CountingServices : public HistoryServices {
public:
    void LockRender() override { ++renderLocks; }
    void WriteStatusFile() override { ++statusWrites; }
    std::u16string LookupText(std::u16string_view key) override { return u"T:" + std::u16string(key); }
    int renderLocks = 0;
    int statusWrites = 0;
};

struct Request {
    uint8_t kind;
    Rect rect;  // kind 13 only
};

struct PromotionCase {
    const char* what;
    int layers;               // the upper ones cover the whole canvas
    std::vector<Request> requests;
    std::vector<uint8_t> recorded;
};

int Add(EditHistory& h, const Request& r)
{
    const int32_t rect[4] = {r.rect.left, r.rect.top, r.rect.right, r.rect.bottom};
    return h.AddStep(r.kind, -1, u"hisstep", 0, 7, r.kind == kStepRect ? rect : nullptr,
                     r.kind == kStepRect ? sizeof rect : 0);
}

TEST(EditHistory, StepKindsArePromotedToSnapshots)
{
    const Rect whole(0, 0, 10, 10);
    const PromotionCase cases[] = {
        {"first step is always a snapshot", 2, {{kStepRect, whole}, {kStepAttributes, {}}}, {255, 32}},
        {"one layer: every layer step is a snapshot", 1, {{kStepLayer, {}}, {kStepLayer, {}}, {kStepLayer, {}}}, {255, 255, 255}},
        {"four layer steps, then the area passes three canvases", 2,
         {{kStepDocument, {}}, {kStepLayer, {}}, {kStepLayer, {}}, {kStepLayer, {}}, {kStepLayer, {}}, {kStepLayer, {}},
          {kStepLayer, {}}},
         {255, 12, 12, 12, 12, 255, 12}},
        {"rectangles add area but stay rectangles", 2,
         {{kStepDocument, {}}, {kStepRect, whole}, {kStepRect, whole}, {kStepRect, whole}, {kStepRect, whole},
          {kStepRect, Rect(2, 2, 4, 4)}, {kStepLayer, {}}},
         {255, 13, 13, 13, 13, 13, 255}},
        {"attribute steps add nothing", 2,
         {{kStepDocument, {}}, {kStepAttributes, {}}, {kStepAttributes, {}}, {kStepAttributes, {}}, {kStepAttributes, {}},
          {kStepLayer, {}}},
         {255, 32, 32, 32, 32, 12}},
    };
    for (const PromotionCase& c : cases) {
        CBVDoc doc;
        for (int i = 0; i < c.layers; ++i) doc.AddLayerFromImage(Solid(10, 10, 100), u"l");
        EditHistory h;
        ASSERT_TRUE(h.Open(&doc));
        std::vector<uint8_t> kinds;
        for (const Request& r : c.requests) {
            ASSERT_TRUE(Add(h, r)) << c.what;
            kinds.push_back(h.steps.back().kind);
        }
        EXPECT_EQ(kinds, c.recorded) << c.what;
    }
}

TEST(EditHistory, UndoRedoAndJumpGiveBackExactPixelsAndMasks)
{
    CountingServices services;
    CBVDoc doc;
    doc.AddLayerFromImage(Solid(12, 8, 1000), u"bg");
    CBVLayer* top = doc.AddLayerFromImage(Solid(6, 4, 2000), u"top");
    ASSERT_TRUE(top->mask.Create(6, 4));
    std::memset(top->mask.pixels, 77, top->mask.size);
    ASSERT_TRUE(doc.selection.Create(12, 8));
    EditHistory h(&services);
    ASSERT_TRUE(h.Open(&doc));
    ASSERT_TRUE(h.AddStep(kStepDocument, -1, u"hisopen", 0, 0, nullptr, 0));
    EXPECT_EQ(std::u16string(h.steps[0].name), u"T:hisopen");

    // Step 1: a whole-layer change with an odd value that packing would alter.
    top->image.At(1, 1)[0] = 12345;
    top->mask.pixels[3] = 9;
    ASSERT_TRUE(h.AddStep(kStepLayer, 1, u"hisbrush", 0, 0, nullptr, 0));
    // Step 2: a rectangle of the background.
    doc.layers[0]->image.At(3, 2)[1] = 54321;
    const int32_t rect[4] = {5, 4, 2, 1};  // corners in either order
    ASSERT_TRUE(h.AddStep(kStepRect, 0, u"hisrepair", 0, 9, rect, sizeof rect));
    EXPECT_EQ(h.steps[2].stepId, 9);
    // Step 3: attributes.
    top->x = -7;
    top->opacity = 90;
    top->SetName(u"moved");
    doc.SetActiveLayer(0);
    ASSERT_TRUE(h.AddStep(kStepAttributes, -1, u"hismove", 0, 0, nullptr, 0));
    EXPECT_EQ(services.statusWrites, 3);

    ASSERT_TRUE(h.GoToStep(0, 1));
    EXPECT_EQ(doc.layers[1]->image.At(1, 1)[0], 2000);
    EXPECT_EQ(doc.layers[1]->mask.pixels[3], 77);
    EXPECT_EQ(doc.layers[0]->image.At(3, 2)[1], 1000);
    EXPECT_EQ(doc.layers[1]->x, 3);
    EXPECT_TRUE(doc.selection.HasPixels());  // snapshots leave the selection alone
    EXPECT_EQ(h.current, 0);

    ASSERT_TRUE(h.Redo());
    EXPECT_EQ(doc.layers[1]->image.At(1, 1)[0], 12345);
    EXPECT_EQ(doc.layers[1]->mask.pixels[3], 9);
    ASSERT_TRUE(h.GoToStep(3, 1));
    EXPECT_EQ(doc.layers[0]->image.At(3, 2)[1], 54321);
    EXPECT_EQ(doc.layers[1]->x, -7);
    EXPECT_EQ(doc.layers[1]->opacity, 90);
    EXPECT_EQ(std::u16string(doc.layers[1]->name), u"moved");
    EXPECT_EQ(doc.activeLayer, 0);
    EXPECT_EQ(doc.changed, 1);

    // Going back to step 2 replays from the snapshot: steps 0, 1 and 2.
    services.renderLocks = 0;
    ASSERT_TRUE(h.Undo());
    EXPECT_EQ(services.renderLocks, 3);
    EXPECT_EQ(doc.layers[1]->x, 3);
    EXPECT_EQ(doc.layers[0]->image.At(3, 2)[1], 54321);
    EXPECT_EQ(h.GoToStep(4, 1), 0);
    EXPECT_EQ(h.GoToStep(-1, 1), 0);
}

TEST(EditHistory, RecordingAfterUndoDropsTheRedoTailOnlyWhenItSucceeds)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Solid(8, 8, 1), u"bg");
    doc.AddLayerFromImage(Solid(8, 8, 2), u"top");
    EditHistory h;
    ASSERT_TRUE(h.Open(&doc));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(h.AddStep(kStepLayer, 1, u"s", 0, 0, nullptr, 0));
    ASSERT_TRUE(h.Undo());
    ASSERT_TRUE(h.Undo());
    ASSERT_EQ(h.current, 1);

    // A step that cannot be recorded (no layer 5) keeps the redo steps.
    EXPECT_EQ(h.AddStep(kStepLayer, 5, u"bad", 0, 0, nullptr, 0), 0);
    const int32_t outside[4] = {0, 0, 9, 9};
    EXPECT_EQ(h.AddStep(kStepRect, 1, u"bad", 0, 0, outside, sizeof outside), 0);
    EXPECT_EQ(h.steps.size(), 4u);
    ASSERT_TRUE(h.Redo());
    ASSERT_TRUE(h.Undo());

    const uint64_t end = h.steps[1].offset + h.steps[1].length;
    ASSERT_TRUE(h.AddStep(kStepAttributes, -1, u"new", 0, 0, nullptr, 0));
    EXPECT_EQ(h.steps.size(), 3u);
    EXPECT_EQ(h.current, 2);
    EXPECT_EQ(h.steps[2].offset, end);
    EXPECT_EQ(h.Redo(), 0);
}

TEST(EditHistory, ParameterBlocksInlineOrOnTheHeap)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Solid(4, 4, 1), u"bg");
    EditHistory h;
    ASSERT_TRUE(h.Open(&doc));
    std::vector<uint8_t> small(1024), big(2000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 3);
    for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i * 5);
    ASSERT_TRUE(h.AddStep(kStepLayer, 0, u"a", 1, 12, small.data(), small.size()));
    ASSERT_TRUE(h.AddStep(kStepLayer, 0, u"b", 1, 13, big.data(), big.size()));
    ASSERT_TRUE(h.AddStep(kStepLayer, 0, u"c", 0, 14, big.data(), big.size()));
    EXPECT_TRUE(h.steps[0].heapParams.empty());
    EXPECT_EQ(std::memcmp(h.steps[0].Parameters(), small.data(), small.size()), 0);
    EXPECT_EQ(h.steps[1].heapParams.size(), 2000u);
    EXPECT_EQ(std::memcmp(h.steps[1].Parameters(), big.data(), big.size()), 0);
    EXPECT_EQ(h.steps[1].stepId, 13);
    EXPECT_EQ(h.steps[2].Parameters(), nullptr);  // no parameters: no step id either
    EXPECT_EQ(h.steps[2].stepId, 0);
    h.Clear();
    EXPECT_TRUE(h.steps.empty());
    EXPECT_EQ(h.current, -1);
    // After clearing, recording starts again with a snapshot.
    ASSERT_TRUE(h.AddStep(kStepAttributes, 0, u"d", 0, 0, nullptr, 0));
    EXPECT_EQ(h.steps[0].kind, kStepDocument);
}

TEST(EditHistory, AttributeStepFailsWhenTheLayerCountChanged)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Solid(4, 4, 1), u"bg");
    doc.AddLayerFromImage(Solid(4, 4, 1), u"top");
    EditHistory h;
    ASSERT_TRUE(h.Open(&doc));
    ASSERT_TRUE(h.AddStep(kStepDocument, 0, u"a", 0, 0, nullptr, 0));
    ASSERT_TRUE(h.AddStep(kStepAttributes, 0, u"b", 0, 0, nullptr, 0));
    doc.DeleteLayer(1);
    EXPECT_EQ(h.ReplayStep(1), 0);
    EXPECT_EQ(h.current, 1);
}

TEST(EditHistory, AttributeStepRefusesPositionsOutsideThe32BitRange)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Solid(4, 4, 1), u"bg");
    CBVLayer* top = doc.AddLayerFromImage(Solid(4, 4, 1), u"top");
    top->x = 3;
    EditHistory h;
    ASSERT_TRUE(h.Open(&doc));
    ASSERT_TRUE(h.AddStep(kStepDocument, 0, u"a", 0, 0, nullptr, 0));
    ASSERT_TRUE(h.AddStep(kStepAttributes, 0, u"b", 0, 0, nullptr, 0));
    // The step holds count, active index, then per layer x, y, name, opacity,
    // blend mode, visibility and the movable flag (79 bytes).
    const uint64_t topX = h.steps[1].offset + 8 + 79;
    const struct {
        int32_t x;
        bool replays;
    } cases[] = {{-(1 << 27), true}, {INT32_MAX - 2, false}, {INT32_MIN, false}, {(1 << 28) - 3, false}};
    for (const auto& c : cases) {
        uint8_t bytes[4];
        StoreLE32(bytes, static_cast<uint32_t>(c.x));
        FILE* f = std::fopen(h.SwapPath().c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fseek(f, static_cast<long>(topX), SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(bytes, 1, 4, f), 4u);
        std::fclose(f);
        top->x = 3;
        EXPECT_EQ(h.ReplayStep(1) != 0, c.replays) << c.x;
        EXPECT_EQ(top->x, c.replays ? c.x : 3) << c.x;
    }
}

TEST(EditHistory, SwapFilesArePrivateUniqueAndRemoved)
{
    CBVDoc a, b;
    a.AddLayerFromImage(Solid(4, 4, 1), u"bg");
    b.AddLayerFromImage(Solid(4, 4, 1), u"bg");
    std::string pathA;
    {
        EditHistory ha, hb;
        ASSERT_TRUE(ha.Open(&a));
        ASSERT_TRUE(hb.Open(&b));
        pathA = ha.SwapPath();
        EXPECT_NE(ha.SwapPath(), hb.SwapPath());
        EXPECT_EQ(fsys::DirectoryOf(pathA), tempfolder::Path());
        struct stat st;
        ASSERT_EQ(stat(pathA.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_TRUE(ha.AddStep(kStepDocument, 0, u"a", 0, 0, nullptr, 0));
        ASSERT_TRUE(hb.AddStep(kStepDocument, 0, u"b", 0, 0, nullptr, 0));
    }
    EXPECT_FALSE(fsys::Exists(pathA));
}

TEST(HistoryStep, RecordIs1116BytesAndKeepsWideOffsets)
{
    HistoryStep s;
    CopyStringTruncated(s.name, 32, u"Levels");
    s.offset = (uint64_t(5) << 32) + 12;
    s.length = (uint64_t(2) << 32) + 99;
    s.kind = kStepLayer;
    s.layerIndex = 3;
    s.layerId = 42;
    s.hasParameters = 1;
    s.stepId = 17;
    s.params[0] = 0xEE;
    s.paramLength = 1;
    ByteWriter out;
    s.Write(out);
    ASSERT_EQ(out.Size(), kHistoryStepBytes);
    EXPECT_EQ(out.Data()[72], kStepLayer);
    EXPECT_EQ(LoadLE32(out.Data().data() + 64), 12u);
    EXPECT_EQ(LoadLE32(out.Data().data() + 1112), 0u);  // no pointer in the file
    ByteReader in(out.Data());
    HistoryStep back;
    ASSERT_TRUE(back.Read(in));
    EXPECT_EQ(back.offset, s.offset);
    EXPECT_EQ(back.length, s.length);
    EXPECT_EQ(back.layerId, 42u);
    EXPECT_EQ(back.stepId, 17);
    EXPECT_EQ(back.Parameters()[0], 0xEE);
    EXPECT_EQ(std::u16string(back.name), u"Levels");

    // A long block only lived on the writer's heap: read back without one.
    s.paramLength = 2000;
    s.heapParams.assign(2000, 1);
    ByteWriter out2;
    s.Write(out2);
    ByteReader in2(out2.Data());
    ASSERT_TRUE(back.Read(in2));
    EXPECT_EQ(back.Parameters(), nullptr);
    ByteReader shortIn(out2.Data().data(), 1000);
    EXPECT_FALSE(back.Read(shortIn));
}

TEST(EditHistory, RecoveryRefusesStepsThatDoNotFitTheSwapFileOrTheLayer)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Solid(8, 8, 1), u"bg");
    doc.AddLayerFromImage(Solid(4, 4, 2), u"top");
    EditHistory h;
    ASSERT_TRUE(h.Open(&doc));
    ASSERT_TRUE(h.AddStep(kStepDocument, 0, u"open", 0, 0, nullptr, 0));
    const int32_t rect[4] = {0, 0, 4, 4};
    ASSERT_TRUE(h.AddStep(kStepRect, 1, u"r", 0, 0, rect, sizeof rect));
    std::vector<HistoryStep> recorded = h.steps;

    // A faithful rebuild works.
    {
        CBVDoc rebuilt;
        EditHistory r;
        ASSERT_TRUE(r.Attach(&rebuilt, h.SwapPath(), recorded));
        ASSERT_TRUE(r.GoToStep(1, 0));
        EXPECT_EQ(rebuilt.LayerCount(), 2);
    }
    // The rectangle moved so that the stored block runs past the layer.
    std::vector<HistoryStep> moved = recorded;
    StoreLE32(moved[1].params, 2);
    // A step whose data would lie past the end of the swap file.
    std::vector<HistoryStep> beyond = recorded;
    beyond[1].length += 1u << 20;
    for (auto* bad : {&moved, &beyond}) {
        CBVDoc rebuilt;
        EditHistory r;
        ASSERT_TRUE(r.Attach(&rebuilt, h.SwapPath(), *bad));
        EXPECT_EQ(r.GoToStep(1, 0), 0);
        EXPECT_EQ(r.current, 0);
    }
    EXPECT_TRUE(fsys::Exists(h.SwapPath()));  // attached histories leave the file alone
    CBVDoc none;
    EditHistory missing;
    EXPECT_EQ(missing.Attach(&none, h.SwapPath() + ".gone", recorded), 0);
}

// ---- the opening step, written by a thread of its own ----------------

// Documents of one shape each: the opening step must be the very bytes the
// plain whole-document step writes (layer ids, names, masks, positions).
struct OpeningCase {
    const char* what;
    int32_t width, height;
    int layers;
    bool withMask;
};

void FillDoc(CBVDoc& doc, const OpeningCase& c)
{
    for (int i = 0; i < c.layers; ++i) {
        PixelBuffer16 img;
        ASSERT_TRUE(img.Create(c.width, c.height));
        for (size_t k = 0; k < img.count * 4; ++k) img.pixels[k] = static_cast<uint16_t>(k * 2654435761u >> 7);
        CBVLayer* l = doc.AddLayerFromImage(img, i ? u"upper" : u"photo.jpg");
        ASSERT_NE(l, nullptr);
        l->x = i * 3;
        l->opacity = static_cast<uint8_t>(200 + i);
        if (c.withMask && i > 0) {
            ASSERT_TRUE(l->mask.Create(c.width, c.height));
            std::memset(l->mask.pixels, 0x5a, l->mask.size);
        }
    }
    doc.SetPath(u"/photos/photo.jpg");
}

std::vector<uint8_t> Records(const EditHistory& h)
{
    ByteWriter out;
    for (const HistoryStep& s : h.steps) s.Write(out);
    return out.Take();
}

TEST(EditHistory, OpeningStepWrittenAsideIsByteForByteThePlainStep)
{
    const OpeningCase cases[] = {
        {"one photo layer", 300, 200, 1, false},
        {"three layers, masks", 64, 48, 3, true},
        {"one row", 17, 1, 1, false},
    };
    for (const OpeningCase& c : cases) {
        CBVDoc doc;
        FillDoc(doc, c);
        // Ids not from 1: a copy of the document must keep them.
        doc.layers.front()->id += 1000;
        EditHistory plain, aside;
        ASSERT_TRUE(plain.Open(&doc));
        ASSERT_TRUE(aside.Open(&doc));
        ASSERT_TRUE(plain.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0)) << c.what;
        ASSERT_TRUE(aside.AddOpeningStep(u"hisopen")) << c.what;
        // Listed at once, before its data is written.
        ASSERT_EQ(aside.steps.size(), 1u) << c.what;
        EXPECT_EQ(aside.current, 0) << c.what;
        // With its length, for the crash-recovery file.
        EXPECT_EQ(aside.steps[0].length, plain.steps[0].length) << c.what;
        EXPECT_EQ(aside.FinishPendingStep(), 1) << c.what;
        EXPECT_FALSE(aside.StepPending()) << c.what;
        EXPECT_EQ(Records(aside), Records(plain)) << c.what;
        const auto a = fsys::ReadFileBytes(aside.SwapPath()), p = fsys::ReadFileBytes(plain.SwapPath());
        ASSERT_TRUE(a && p) << c.what;
        EXPECT_EQ(*a, *p) << c.what;
        EXPECT_GT(a->size(), static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 8) << c.what;
    }
}

// The document's bytes as a whole-document step keeps them.
std::vector<uint8_t> DocumentBytes(CBVDoc& doc)
{
    ByteWriter out;
    DocArchive archive(out, DocForm::Internal);
    EXPECT_TRUE(doc.Serialize(archive, 0));
    return out.Take();
}

// A photo opened from its file, in each colour space the opening tells
// apart, and a picture with see-through pixels: the opening step keeps the
// handed-over 8-bit picture (3 bytes a pixel when all of it is opaque), and
// a replay of it, in the page or in a history rebuilt after a crash, gives
// back the document the plain step keeps, byte for byte.
TEST(EditHistory, OpeningStepFromTheOpenedPictureGivesBackThePlainDocument)
{
    BV_REQUIRE_TOOLS("convert");
    testsupport::ScopedTempDir dir;
    struct Case {
        const char* size;  // a JPEG made by convert; null: a picture made here, partly transparent
        int colorSpace;
    };
    // A small photo, and one large enough that a conversion of the whole
    // layer would spread over the help threads.
    const Case cases[] = {{"301x203", 1}, {"301x203", 2}, {"1401x799", 1}, {"1401x799", 2}, {nullptr, 1}};
    for (const Case& c : cases) {
        const std::string what = std::string(c.size ? c.size : "transparent") + ", colour space " +
                                 std::to_string(c.colorSpace);
        CBVDoc doc;
        OpenedPicture opened;
        if (c.size) {
            const std::string jpeg = dir.File(std::string("photo-") + c.size + ".jpg");
            ASSERT_EQ(testsupport::RunCommand(std::string("convert -size ") + c.size +
                                              " gradient:'#c04080-#30a0e0' -attenuate 0.3 +noise Gaussian "
                                              "-quality 90 -sampling-factor 2x2 " + testsupport::ShellQuote(jpeg)),
                      0);
            ASSERT_EQ(doc.OpenImage(FromUtf8(jpeg), &opened), 1);
        } else {
            ASSERT_TRUE(opened.picture.Create(97, 61));
            for (size_t k = 0; k < opened.picture.size; ++k) opened.picture.Bytes()[k] = static_cast<uint8_t>(k * 37 >> 2);
            PixelBuffer16 layer;
            ASSERT_TRUE(layer.FromImage8(&opened.picture, 1));
            ASSERT_NE(doc.AddLayerFromImage(layer, u"see-through.png"), nullptr);
            doc.SetPath(u"/photos/see-through.png");
        }
        ASSERT_TRUE(opened.picture.HasPixels()) << what;
        EXPECT_EQ(opened.opaque, c.size != nullptr) << what << ": a JPEG is opaque; unknown otherwise";
        opened.colorSpace = c.colorSpace;
        // The layer as it would have been made in that colour space.
        ASSERT_TRUE(doc.layers[0]->image.FromImage8(&opened.picture, c.colorSpace)) << what;
        doc.layers[0]->name[0] = u'P';
        doc.layers[0]->id += 1000;
        const size_t pixels = opened.picture.count;
        EditHistory plain, aside;
        ASSERT_TRUE(plain.Open(&doc));
        ASSERT_TRUE(aside.Open(&doc));
        ASSERT_TRUE(plain.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0));
        ASSERT_TRUE(aside.AddOpeningStep(u"hisopen", &opened)) << what;
        EXPECT_FALSE(opened.picture.HasPixels()) << what;  // handed over to the writing thread
        ASSERT_EQ(aside.steps.size(), 1u);
        EXPECT_EQ(aside.steps[0].kind, kStepPicture) << what;
        const uint64_t listed = aside.steps[0].length;
        EXPECT_EQ(aside.FinishPendingStep(), 1) << what;
        EXPECT_EQ(aside.steps[0].length, listed) << what;
        const auto a = fsys::ReadFileBytes(aside.SwapPath()), p = fsys::ReadFileBytes(plain.SwapPath());
        ASSERT_TRUE(a && p) << what;
        EXPECT_EQ(a->size(), listed) << what;
        const size_t perPixel = c.size ? 3 : 4;
        EXPECT_GE(a->size(), pixels * perPixel) << what;
        EXPECT_LT(a->size(), pixels * perPixel + 4096) << what;
        EXPECT_EQ(DocumentBytes(doc), *p) << what;

        EXPECT_TRUE(aside.CurrentStepHoldsDocument()) << what;
        PixelBuffer16& image = doc.layers[0]->image;
        uint16_t& last = image.At(image.width - 1, image.height - 1)[2];
        last ^= 1;
        EXPECT_FALSE(aside.CurrentStepHoldsDocument()) << what << ": the last pixel changed";
        ASSERT_TRUE(aside.ReplayStep(0)) << what;
        EXPECT_EQ(DocumentBytes(doc), *p) << what << ": replayed";
        EXPECT_TRUE(aside.CurrentStepHoldsDocument()) << what;
        doc.layers[0]->visible = 0;
        EXPECT_FALSE(aside.CurrentStepHoldsDocument()) << what << ": the layer hidden";
        ASSERT_TRUE(aside.GoToStep(0, 0)) << what;
        EXPECT_EQ(DocumentBytes(doc), *p) << what << ": gone to";

        // A history rebuilt after a crash from the step records.
        CBVDoc rebuilt;
        EditHistory again;
        ASSERT_TRUE(again.Attach(&rebuilt, aside.SwapPath(), aside.steps)) << what;
        ASSERT_TRUE(again.GoToStep(0, 0)) << what;
        EXPECT_EQ(DocumentBytes(rebuilt), *p) << what << ": rebuilt";
    }
}

// A PNG's see-through pixels: the opening does not count its picture as
// opaque, so the step keeps every alpha and gives back the document.
TEST(EditHistory, APngOpenedWithSeeThroughPixelsKeepsTheirAlphaInItsStep)
{
    testsupport::ScopedTempDir dir;
    PixelBuffer8 png;
    ASSERT_TRUE(png.Create(33, 21));
    for (size_t k = 0; k < png.size; ++k) png.Bytes()[k] = static_cast<uint8_t>(k * 29 >> 1);
    const std::string path = dir.File("see-through.png");
    ASSERT_EQ(png.SaveFile(FromUtf8(path), true), 1);
    CBVDoc doc;
    OpenedPicture opened;
    ASSERT_EQ(doc.OpenImage(FromUtf8(path), &opened), 1);
    EXPECT_FALSE(opened.opaque);
    const std::vector<uint8_t> document = DocumentBytes(doc);
    EditHistory h;
    ASSERT_TRUE(h.Open(&doc));
    ASSERT_TRUE(h.AddOpeningStep(u"hisopen", &opened));
    ASSERT_EQ(h.FinishPendingStep(), 1);
    ASSERT_EQ(h.steps[0].kind, kStepPicture);
    EXPECT_GE(h.steps[0].length, png.size) << "4 bytes a pixel";
    EXPECT_TRUE(h.CurrentStepHoldsDocument());
    CBVDoc read;
    ASSERT_EQ(h.ReadWholeStep(0, &read), 1);
    EXPECT_EQ(DocumentBytes(read), document);
}

// A picture step several bands of rows long (each band read and made into
// the layer's form on whichever help thread takes it): on any number of
// threads it holds the document until one pixel of any band differs, and
// it reads back the document the plain step keeps.
TEST(EditHistory, APictureStepSeveralBandsLongIsComparedAndReadOnAnyNumberOfThreads)
{
    struct Case {
        const char* what;
        int colorSpace;
        bool opaque;  // 3 bytes a pixel in the step, else 4
    };
    const Case cases[] = {{"opaque, sRGB", 1, true}, {"opaque, Adobe RGB", 2, true}, {"see-through", 1, false}};
    constexpr int32_t kWidth = 2000, kHeight = 1500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBVDoc doc;
        OpenedPicture opened;
        ASSERT_TRUE(opened.picture.Create(kWidth, kHeight));
        for (size_t k = 0; k < opened.picture.size; ++k)
            opened.picture.Bytes()[k] = k % 4 == 3 ? 255 : static_cast<uint8_t>((k * 2654435761u) >> 13);
        // One pixel not quite opaque is enough to keep every pixel's alpha.
        if (!c.opaque) opened.picture.At(1001, 700)[3] = 254;
        opened.colorSpace = c.colorSpace;
        PixelBuffer16 layer;
        ASSERT_TRUE(layer.FromImage8(&opened.picture, c.colorSpace));
        ASSERT_NE(doc.AddLayerFromImage(layer, u"photo.jpg"), nullptr);
        doc.SetPath(u"/photos/photo.jpg");
        EditHistory plain, aside;
        ASSERT_TRUE(plain.Open(&doc));
        ASSERT_TRUE(aside.Open(&doc));
        ASSERT_TRUE(plain.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0));
        ASSERT_TRUE(aside.AddOpeningStep(u"hisopen", &opened));
        ASSERT_EQ(aside.FinishPendingStep(), 1);
        ASSERT_EQ(aside.steps[0].kind, kStepPicture);
        const uint64_t pixelBytes = uint64_t(kWidth) * kHeight * (c.opaque ? 3 : 4);
        EXPECT_GT(aside.steps[0].length, pixelBytes);
        EXPECT_LT(aside.steps[0].length, pixelBytes + 4096);
        const auto p = fsys::ReadFileBytes(plain.SwapPath());
        ASSERT_TRUE(p);
        // Bands of 4 MB of the step's rows: three here, the last shorter.
        const int32_t band = static_cast<int32_t>((size_t(4) << 20) / (size_t(kWidth) * (c.opaque ? 3 : 4)));
        ASSERT_LT(2 * band, kHeight);
        ASSERT_GT(3 * band, kHeight);
        for (const int helpers : {0, 1, 3}) {
            SCOPED_TRACE(std::to_string(helpers) + " help threads");
            std::optional<ScopedAlgorithmThread> thread;
            if (helpers > 0) thread.emplace(helpers);
            EXPECT_TRUE(aside.CurrentStepHoldsDocument());
            for (const int32_t y : {0, band - 1, band, 2 * band + 1, kHeight - 1}) {
                for (const int32_t x : {0, kWidth - 1}) {
                    uint16_t& value = doc.layers[0]->image.At(x, y)[y % 4];
                    value ^= 1;
                    EXPECT_FALSE(aside.CurrentStepHoldsDocument()) << "pixel " << x << ", " << y;
                    value ^= 1;
                }
            }
            EXPECT_TRUE(aside.CurrentStepHoldsDocument());
            CBVDoc read;
            ASSERT_EQ(aside.ReadWholeStep(0, &read), 1);
            EXPECT_EQ(DocumentBytes(read), *p);
        }
    }
}

// A whole-document step (the document copied, or the picture a photo was
// made of) is read into a document of the caller's without the render lock,
// leaving the history and its own document as they are; a step that is not
// a whole document, or none, reads nothing.
TEST(EditHistory, AWholeStepIsReadIntoAnotherDocumentLeavingTheHistoryAsItIs)
{
    const auto bytes = [](CBVDoc& d) {
        ByteWriter out;
        DocArchive archive(out, DocForm::Internal);
        EXPECT_EQ(d.Serialize(archive, 0), 1);
        return out.Data();
    };
    for (const bool fromPicture : {false, true}) {
        SCOPED_TRACE(fromPicture ? "picture step" : "document step");
        CBVDoc doc;
        OpenedPicture opened;
        ASSERT_TRUE(opened.picture.Create(40, 30));
        for (size_t k = 0; k < opened.picture.size; ++k) opened.picture.Bytes()[k] = (k % 4 == 3) ? 255 : uint8_t(k * 3);
        PixelBuffer16 layer;
        ASSERT_TRUE(layer.FromImage8(&opened.picture, 1));
        ASSERT_NE(doc.AddLayerFromImage(layer, u"photo.jpg"), nullptr);
        CountingServices services;
        EditHistory h;
        h.SetServices(&services);
        ASSERT_TRUE(h.Open(&doc));
        ASSERT_TRUE(h.AddOpeningStep(u"hisopen", fromPicture ? &opened : nullptr));
        ASSERT_EQ(h.FinishPendingStep(), 1);
        ASSERT_EQ(h.steps[0].kind, fromPicture ? kStepPicture : kStepDocument);
        const std::vector<uint8_t> opening = bytes(doc);
        // Two layers: a layer step stays one.
        ASSERT_NE(doc.AddLayerFromImage(Solid(8, 8, 500), u"top"), nullptr);
        doc.GetLayer(0)->image.At(2, 3)[1] ^= 0x1234;
        ASSERT_TRUE(h.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0));
        ASSERT_EQ(h.steps[1].kind, kStepLayer);
        const std::vector<uint8_t> edited = bytes(doc);
        const int locks = services.renderLocks;

        CBVDoc read;
        ASSERT_EQ(h.ReadWholeStep(0, &read), 1);
        EXPECT_EQ(bytes(read), opening);
        EXPECT_EQ(bytes(doc), edited) << "the history's own document is untouched";
        EXPECT_EQ(h.current, 1);
        EXPECT_EQ(services.renderLocks, locks) << "nobody else sees the document read";
        CBVDoc none;
        EXPECT_EQ(h.ReadWholeStep(1, &none), 0) << "a layer step is no whole document";
        EXPECT_EQ(h.ReadWholeStep(2, &none), 0);
        EXPECT_EQ(h.ReadWholeStep(-1, &none), 0);
        EXPECT_EQ(h.ReadWholeStep(0, nullptr), 0);
    }
}

// A picture step read back from records that do not fit its data (a
// damaged crash-recovery file or swap file) brings no document back and
// never reads past what is there.
TEST(EditHistory, APictureStepThatDoesNotFitItsDataIsRefused)
{
    CBVDoc doc;
    OpenedPicture opened;
    ASSERT_TRUE(opened.picture.Create(40, 30));
    for (size_t k = 0; k < opened.picture.size; ++k) opened.picture.Bytes()[k] = (k % 4 == 3) ? 255 : uint8_t(k);
    PixelBuffer16 layer;
    ASSERT_TRUE(layer.FromImage8(&opened.picture, 1));
    ASSERT_NE(doc.AddLayerFromImage(layer, u"photo.jpg"), nullptr);
    EditHistory h;
    ASSERT_TRUE(h.Open(&doc));
    ASSERT_TRUE(h.AddOpeningStep(u"hisopen", &opened));
    ASSERT_EQ(h.FinishPendingStep(), 1);
    ASSERT_EQ(h.steps[0].kind, kStepPicture);
    const std::vector<HistoryStep> recorded = h.steps;
    struct Damage {
        const char* what;
        std::function<void(std::vector<HistoryStep>&, int fd)> apply;
    };
    const Damage damages[] = {
        {"one byte short", [](std::vector<HistoryStep>& s, int) { s[0].length -= 1; }},
        {"one row more", [](std::vector<HistoryStep>& s, int) { s[0].length += 40 * 3; }},
        {"a wrong width", [](std::vector<HistoryStep>& s, int fd) {
             const uint8_t width[4] = {41, 0, 0, 0};
             ASSERT_EQ(pwrite(fd, width, 4, static_cast<off_t>(s[0].offset + 8)), 4);
         }},
        {"a wrong magic", [](std::vector<HistoryStep>& s, int fd) {
             const uint8_t zero[1] = {0};
             ASSERT_EQ(pwrite(fd, zero, 1, static_cast<off_t>(s[0].offset)), 1);
         }},
    };
    for (const Damage& d : damages) {
        testsupport::ScopedTempDir dir;
        const std::string copy = dir.File("swap");
        const auto bytes = fsys::ReadFileBytes(h.SwapPath());
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(fsys::WriteFileBytes(copy, *bytes));
        std::vector<HistoryStep> steps = recorded;
        const int fd = open(copy.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        d.apply(steps, fd);
        close(fd);
        CBVDoc rebuilt;
        EditHistory r;
        ASSERT_TRUE(r.Attach(&rebuilt, copy, steps)) << d.what;
        EXPECT_EQ(r.GoToStep(0, 0), 0) << d.what;
        EXPECT_EQ(rebuilt.LayerCount(), 0) << d.what;
        EXPECT_FALSE(r.CurrentStepHoldsDocument()) << d.what;
    }
}

// Undo, an edit and a jump right after the open wait for the opening step,
// and the step keeps the document as it was opened, whatever changes come
// while it is being written.
TEST(EditHistory, EditAndUndoRightAfterTheOpeningStepWaitForIt)
{
    CBVDoc doc;
    FillDoc(doc, {"big enough to be still writing", 1500, 1000, 1, false});
    const std::vector<uint16_t> opened(doc.layers[0]->image.pixels, doc.layers[0]->image.pixels + doc.layers[0]->image.count * 4);
    EditHistory h;
    ASSERT_TRUE(h.Open(&doc));
    ASSERT_TRUE(h.AddOpeningStep(u"hisopen"));
    // Undo at once: nothing before the opening step.
    EXPECT_EQ(h.Undo(), 0);
    EXPECT_EQ(h.current, 0);
    // An edit of every pixel at once, recorded as a step.
    PixelBuffer16& image = doc.layers[0]->image;
    for (size_t k = 0; k < image.count * 4; ++k) image.pixels[k] = static_cast<uint16_t>(~image.pixels[k]);
    ASSERT_TRUE(h.AddStep(kStepLayer, 0, u"hisbrush", 0, 0, nullptr, 0));
    EXPECT_FALSE(h.StepPending());
    ASSERT_EQ(h.steps.size(), 2u);
    EXPECT_EQ(h.steps[1].offset, h.steps[0].length);
    ASSERT_TRUE(h.Undo());
    EXPECT_TRUE(std::equal(opened.begin(), opened.end(), doc.layers[0]->image.pixels));
    ASSERT_TRUE(h.Redo());
    EXPECT_EQ(doc.layers[0]->image.pixels[0], static_cast<uint16_t>(~opened[0]));
    // A jump straight to the opening step of a fresh history.
    CBVDoc other;
    FillDoc(other, {"second", 800, 600, 1, false});
    const uint16_t before = other.layers[0]->image.pixels[5];
    EditHistory g;
    ASSERT_TRUE(g.Open(&other));
    ASSERT_TRUE(g.AddOpeningStep(u"hisopen"));
    other.layers[0]->image.pixels[5] = static_cast<uint16_t>(before + 1);
    ASSERT_TRUE(g.GoToStep(0, 0));
    EXPECT_EQ(other.layers[0]->image.pixels[5], before);
}

// The writing thread says when the step is written; until the history
// takes the result in, the step is pending, and taking it in never waits.
class WrittenServices : public HistoryServices {
public:
    void OpeningStepWritten() override { written = true; }
    std::atomic<bool> written{false};
};

TEST(EditHistory, TheWritingThreadSaysWhenTheOpeningStepIsWritten)
{
    WrittenServices services;
    CBVDoc doc;
    FillDoc(doc, {"small", 64, 48, 1, false});
    EditHistory h(&services);
    ASSERT_TRUE(h.Open(&doc));
    ASSERT_TRUE(h.AddOpeningStep(u"hisopen"));
    EXPECT_TRUE(h.StepPending());
    ASSERT_TRUE(testsupport::WaitUntil("the opening step written", [&] { return services.written.load(); }));
    EXPECT_TRUE(h.FinishPendingStepIfWritten());
    EXPECT_FALSE(h.StepPending());
    EXPECT_GT(h.steps.front().length, 64u * 48u * 8u);
}

// A swap file that takes no bytes: the step goes again, as a plain step that
// failed would never have come, and the next step is the whole document.
class ReadOnlySwap : public HistoryServices {
public:
    std::string CreateSwapFile(int* fd) override
    {
        std::string path = HistoryServices::CreateSwapFile(fd);
        if (*fd >= 0) close(*fd);
        *fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return path;
    }
};

TEST(EditHistory, OpeningStepThatCannotBeWrittenIsTakenOut)
{
    ReadOnlySwap services;
    CBVDoc doc;
    FillDoc(doc, {"small", 40, 30, 1, false});
    EditHistory h(&services);
    ASSERT_TRUE(h.Open(&doc));
    EXPECT_TRUE(h.AddOpeningStep(u"hisopen"));
    EXPECT_EQ(h.FinishPendingStep(), 0);
    EXPECT_TRUE(h.steps.empty());
    EXPECT_EQ(h.current, -1);
    EXPECT_EQ(h.AddStep(kStepLayer, 0, u"hisbrush", 0, 0, nullptr, 0), 0);
    EXPECT_TRUE(h.steps.empty());
}

// A swap file that turns read-only on demand: the history's descriptor is
// replaced by a read-only one, so every later write fails.
class SwapThatTurnsReadOnly : public HistoryServices {
public:
    std::string CreateSwapFile(int* fd) override
    {
        path = HistoryServices::CreateSwapFile(fd);
        swapFd = *fd;
        return path;
    }
    void MakeReadOnly()
    {
        const int ro = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(ro, 0);
        ASSERT_EQ(dup2(ro, swapFd), swapFd);
        close(ro);
    }
    void StepNotRecorded(uint64_t bytes) override { refused.push_back(bytes); }
    std::string path;
    int swapFd = -1;
    std::vector<uint64_t> refused;
};

}  // namespace

// Whole-document steps after the opening one written behind the page (a
// paste, a crop): listed at once with their length; records and swap file
// byte for byte those of the steps written in place; undo and redo give
// the pixels back.
TEST(EditHistory, WholeDocumentStepsWrittenBehindAreThePlainSteps)
{
    const OpeningCase cases[] = {
        {"three layers, masks", 64, 48, 3, true},
        {"one photo layer", 300, 200, 1, false},
    };
    for (const OpeningCase& c : cases) {
        CBVDoc doc;
        FillDoc(doc, c);
        EditHistory plain, behind;
        plain.backgroundStepBytes = SIZE_MAX;
        behind.backgroundStepBytes = 0;
        ASSERT_TRUE(plain.Open(&doc));
        ASSERT_TRUE(behind.Open(&doc));
        for (EditHistory* h : {&plain, &behind}) ASSERT_TRUE(h->AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0));
        doc.layers[0]->image.At(1, 1)[0] = 4321;
        for (EditHistory* h : {&plain, &behind}) ASSERT_TRUE(h->AddStep(kStepDocument, 0, u"hisPaste", 0, 0, nullptr, 0));
        ASSERT_EQ(behind.steps.size(), 2u) << c.what;
        EXPECT_EQ(behind.current, 1) << c.what;
        EXPECT_EQ(behind.steps[1].length, plain.steps[1].length) << c.what;
        EXPECT_EQ(behind.FinishPendingStep(), 1) << c.what;
        EXPECT_EQ(Records(behind), Records(plain)) << c.what;
        const auto b = fsys::ReadFileBytes(behind.SwapPath()), p = fsys::ReadFileBytes(plain.SwapPath());
        ASSERT_TRUE(b && p) << c.what;
        EXPECT_EQ(*b, *p) << c.what;

        // Another one, then undo and redo through both.
        doc.layers[0]->image.At(2, 1)[1] = 999;
        ASSERT_TRUE(behind.AddStep(kStepDocument, 0, u"hisCrop", 0, 0, nullptr, 0));
        ASSERT_TRUE(behind.Undo());
        EXPECT_EQ(doc.layers[0]->image.At(1, 1)[0], 4321) << c.what;
        EXPECT_NE(doc.layers[0]->image.At(2, 1)[1], 999) << c.what;
        ASSERT_TRUE(behind.Redo());
        EXPECT_EQ(doc.layers[0]->image.At(2, 1)[1], 999) << c.what;
    }
}

// A layer added to a document (a paste) is recorded as that layer alone,
// written in place or behind the page: undo right after it gives back the
// document before it byte for byte, redo the one after, also through a
// later edit of the new layer and a jump over both.
TEST(EditHistory, AnAddedLayerStepKeepsTheLayerAloneAndUndoesExactly)
{
    struct Case {
        const char* what;
        size_t backgroundBytes;
        int index;      // where the layer goes
        bool withMask;  // the added layer has a mask
        bool fromSame;  // written from the block the pixels were copied from
    };
    const Case cases[] = {
        {"on top, in place", SIZE_MAX, 3, false, false},
        {"on top, behind", 0, 3, false, false},
        {"between, with a mask, in place", SIZE_MAX, 1, true, false},
        {"between, with a mask, behind", 0, 1, true, false},
        {"at the bottom, behind", 0, 0, false, false},
        {"on top, behind, from the same pixels", 0, 3, false, true},
        {"between, with a mask, behind, from the same pixels", 0, 1, true, true},
    };
    for (const Case& c : cases) {
        CBVDoc doc;
        FillDoc(doc, {"layers", 64, 48, 3, true});
        EditHistory h;
        h.backgroundStepBytes = c.backgroundBytes;
        ASSERT_TRUE(h.Open(&doc));
        ASSERT_TRUE(h.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0));
        doc.layers[1]->image.At(2, 3)[2] = 11111;
        ASSERT_TRUE(h.AddStep(kStepLayer, 1, u"hisbrush", 0, 0, nullptr, 0));
        doc.SetActiveLayer(2);
        const std::vector<uint8_t> before = DocumentBytes(doc);

        // A picture of odd values, larger than the canvas and off its corner.
        PixelBuffer16 picture;
        ASSERT_TRUE(picture.Create(70, 30));
        for (size_t k = 0; k < picture.count * 4; ++k) picture.pixels[k] = static_cast<uint16_t>(k * 40503u + 7);
        auto same = std::make_shared<PixelBuffer16>();
        ASSERT_TRUE(same->CopyFrom(picture));
        CBVLayer* added = doc.AddLayerTakingImage(picture, u"pasted", c.index);
        ASSERT_NE(added, nullptr) << c.what;
        added->x = -5;
        added->y = 9;
        if (c.withMask) {
            ASSERT_TRUE(added->mask.Create(70, 30));
            for (size_t k = 0; k < added->mask.size; ++k) added->mask.pixels[k] = static_cast<uint8_t>(k * 13);
        }
        ASSERT_EQ(doc.activeLayer, c.index) << c.what;
        const std::vector<uint8_t> after = DocumentBytes(doc);
        if (c.fromSame)
            ASSERT_TRUE(h.AddAddedLayerStep(doc.activeLayer, u"hisPaste", same)) << c.what;
        else
            ASSERT_TRUE(h.AddStep(kStepAddedLayer, doc.activeLayer, u"hisPaste", 0, 0, nullptr, 0)) << c.what;
        ASSERT_EQ(h.steps.size(), 3u) << c.what;
        EXPECT_EQ(h.steps[2].kind, kStepAddedLayer) << c.what;
        EXPECT_EQ(h.steps[2].layerId, added->id) << c.what;
        // The layer alone: far less than the four layers a document step keeps.
        EXPECT_LT(h.steps[2].length, after.size() / 2) << c.what;
        EXPECT_EQ(h.FinishPendingStep(), 1) << c.what;
        EXPECT_EQ(same.use_count(), 1) << "the written step let the block go: " << c.what;

        ASSERT_TRUE(h.Undo()) << c.what;
        EXPECT_EQ(DocumentBytes(doc), before) << c.what;
        ASSERT_TRUE(h.Redo()) << c.what;
        EXPECT_EQ(DocumentBytes(doc), after) << c.what;

        // The new layer edited afterwards: the steps stack on it.
        doc.layers[size_t(c.index)]->image.At(0, 0)[0] = 3;
        ASSERT_TRUE(h.AddStep(kStepLayer, c.index, u"hisbrush", 0, 0, nullptr, 0)) << c.what;
        const std::vector<uint8_t> edited = DocumentBytes(doc);
        ASSERT_TRUE(h.GoToStep(1, 1)) << c.what;
        EXPECT_EQ(DocumentBytes(doc), before) << c.what;
        ASSERT_TRUE(h.GoToStep(3, 1)) << c.what;
        EXPECT_EQ(DocumentBytes(doc), edited) << c.what;
        ASSERT_TRUE(h.GoToStep(2, 1)) << c.what;
        EXPECT_EQ(DocumentBytes(doc), after) << c.what;
    }
}

// The added layer's step is kept whole where a replay could not start from
// the state before it: as the first step, and for the first layer of a
// document (which made its canvas).
TEST(EditHistory, AnAddedLayerIsKeptWholeWhereTheStateBeforeCannotCarryIt)
{
    CBVDoc doc;
    EditHistory h;
    ASSERT_TRUE(h.Open(&doc));
    ASSERT_TRUE(doc.AddLayerFromImage(Solid(8, 6, 100), u"first"));
    ASSERT_TRUE(h.AddStep(kStepAddedLayer, 0, u"hisPaste", 0, 0, nullptr, 0));
    EXPECT_EQ(h.steps.back().kind, kStepDocument);
    ASSERT_TRUE(doc.AddLayerFromImage(Solid(4, 4, 200), u"second"));
    ASSERT_TRUE(h.AddStep(kStepAddedLayer, -1, u"hisPaste", 0, 0, nullptr, 0));
    EXPECT_EQ(h.steps.back().kind, kStepAddedLayer);

    CBVDoc empty;
    EditHistory fromEmpty;
    ASSERT_TRUE(fromEmpty.Open(&empty));
    ASSERT_TRUE(fromEmpty.AddStep(kStepDocument, -1, u"hisnew", 0, 0, nullptr, 0));
    ASSERT_TRUE(empty.AddLayerFromImage(Solid(8, 6, 100), u"first"));
    ASSERT_TRUE(fromEmpty.AddStep(kStepAddedLayer, 0, u"hisPaste", 0, 0, nullptr, 0));
    EXPECT_EQ(fromEmpty.steps.back().kind, kStepDocument);
    ASSERT_TRUE(fromEmpty.Undo());
    EXPECT_EQ(empty.LayerCount(), 0);
    ASSERT_TRUE(fromEmpty.Redo());
    EXPECT_EQ(empty.LayerCount(), 1);
    EXPECT_EQ(empty.width, 8);
}

// A whole-document step, or an added layer's, whose data cannot be written, behind the page or in
// place: the list is as it was, the steps to redo included, and the
// services hear of it once.
TEST(EditHistory, AWholeDocumentStepThatCannotBeWrittenLeavesTheListAndSaysSo)
{
    struct Case {
        const char* what;
        size_t bytes;
        uint8_t kind;
    };
    const Case cases[] = {{"behind", 0, kStepDocument},
                          {"in place", SIZE_MAX, kStepDocument},
                          {"an added layer behind", 0, kStepAddedLayer},
                          {"an added layer in place", SIZE_MAX, kStepAddedLayer}};
    for (const auto& [what, bytes, kind] : cases) {
        SwapThatTurnsReadOnly services;
        CBVDoc doc;
        FillDoc(doc, {"layers", 64, 48, 2, false});
        EditHistory h(&services);
        h.backgroundStepBytes = bytes;
        ASSERT_TRUE(h.Open(&doc));
        ASSERT_TRUE(h.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0));
        ASSERT_TRUE(h.AddStep(kStepLayer, 1, u"a", 0, 0, nullptr, 0));
        ASSERT_TRUE(h.AddStep(kStepLayer, 1, u"b", 0, 0, nullptr, 0));
        ASSERT_TRUE(h.Undo());
        services.MakeReadOnly();
        const int added = h.AddStep(kind, 1, u"hisPaste", 0, 0, nullptr, 0);
        const int finished = h.FinishPendingStep();
        EXPECT_FALSE(added && finished) << what;
        ASSERT_EQ(h.steps.size(), 3u) << what;
        EXPECT_EQ(h.current, 1) << what;
        EXPECT_EQ(h.steps[2].kind, kStepLayer) << what;
        EXPECT_EQ(services.refused.size(), 1u) << what;
        EXPECT_FALSE(h.StepPending()) << what;
    }
}

// A large whole-document step written where undone steps lay, at an offset
// off any page boundary: the swap file holds the very bytes of the steps
// written in place, and undo and redo bring every pixel back.
TEST(EditHistory, AWholeDocumentStepOverUndoneStepsIsThePlainStep)
{
    CBVDoc doc;
    FillDoc(doc, {"three layers, masks", 64, 48, 3, true});
    EditHistory plain, large;
    plain.backgroundStepBytes = SIZE_MAX;
    large.backgroundStepBytes = 0;
    ASSERT_TRUE(plain.Open(&doc));
    ASSERT_TRUE(large.Open(&doc));
    const auto both = [&](uint8_t kind, int layer, const char16_t* name) {
        for (EditHistory* h : {&plain, &large}) {
            ASSERT_EQ(h->AddStep(kind, layer, name, 0, 0, nullptr, 0), 1) << ToUtf8(name);
            ASSERT_EQ(h->FinishPendingStep(), 1);
        }
    };
    both(kStepDocument, 0, u"hisopen");
    doc.layers[1]->image.At(3, 4)[2] = 1234;
    both(kStepLayer, 1, u"a");
    doc.layers[0]->image.At(5, 6)[1] = 4321;
    both(kStepDocument, 0, u"b");
    ASSERT_NE(large.steps[2].offset % 4096, 0u) << "the step starts inside a page";
    for (EditHistory* h : {&plain, &large}) ASSERT_TRUE(h->GoToStep(1, 1));
    EXPECT_NE(doc.layers[0]->image.At(5, 6)[1], 4321) << "back before b";
    doc.layers[2]->image.At(1, 1)[0] = 777;
    both(kStepDocument, 0, u"c");
    EXPECT_EQ(Records(large), Records(plain));
    const auto l = fsys::ReadFileBytes(large.SwapPath()), p = fsys::ReadFileBytes(plain.SwapPath());
    ASSERT_TRUE(l && p);
    EXPECT_EQ(*l, *p);
    ASSERT_TRUE(large.Undo());
    EXPECT_NE(doc.layers[2]->image.At(1, 1)[0], 777);
    EXPECT_EQ(doc.layers[1]->image.At(3, 4)[2], 1234);
    ASSERT_TRUE(large.Redo());
    EXPECT_EQ(doc.layers[2]->image.At(1, 1)[0], 777);
}

// A large whole-document step that would leave less than the reserve on the
// disk: refused before the swap file grows by a byte, the list as it was.
TEST(EditHistory, ALargeWholeDocumentStepTooBigForTheDiskLeavesTheFileAsItWas)
{
    class LowDisk : public HistoryServices {
    public:
        std::optional<uint64_t> FreeSpace(const std::string&) override { return free; }
        void StepNotRecorded(uint64_t bytes) override { refused.push_back(bytes); }
        uint64_t free = uint64_t(1) << 40;
        std::vector<uint64_t> refused;
    } services;
    CBVDoc doc;
    FillDoc(doc, {"layers", 64, 48, 2, false});
    EditHistory h(&services);
    h.backgroundStepBytes = 0;
    ASSERT_TRUE(h.Open(&doc));
    ASSERT_TRUE(h.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0));
    ASSERT_EQ(h.FinishPendingStep(), 1);
    const auto before = fsys::ReadFileBytes(h.SwapPath());
    ASSERT_TRUE(before);
    services.free = kHistoryReserveBytes;
    EXPECT_EQ(h.AddStep(kStepDocument, 0, u"hisPaste", 0, 0, nullptr, 0), 0);
    EXPECT_EQ(h.FinishPendingStep(), 1);
    EXPECT_EQ(services.refused.size(), 1u);
    EXPECT_EQ(h.steps.size(), 1u);
    EXPECT_EQ(h.current, 0);
    const auto after = fsys::ReadFileBytes(h.SwapPath());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), before->size());
}

// Whether the document is its current whole-document step: the step just
// written (in place or behind), not after a change without a step or the
// last byte changed, not on a step of one layer.
TEST(EditHistory, TheCurrentStepHoldsTheDocumentOnlyWhileItIsThatStep)
{
    for (const size_t behindFrom : {size_t(0), SIZE_MAX}) {
        CBVDoc doc;
        FillDoc(doc, {"layers", 64, 48, 2, false});
        EditHistory h;
        h.backgroundStepBytes = behindFrom;
        ASSERT_TRUE(h.Open(&doc));
        ASSERT_TRUE(h.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0));
        EXPECT_TRUE(h.CurrentStepHoldsDocument()) << behindFrom;
        CBVLayer& top = *doc.layers[1];
        uint16_t& last = top.image.At(top.image.width - 1, top.image.height - 1)[3];
        last ^= 1;
        EXPECT_FALSE(h.CurrentStepHoldsDocument()) << behindFrom << ": the last byte changed";
        last ^= 1;
        EXPECT_TRUE(h.CurrentStepHoldsDocument()) << behindFrom;
        top.visible = !top.visible;
        EXPECT_FALSE(h.CurrentStepHoldsDocument()) << behindFrom << ": a layer hidden";
        ASSERT_TRUE(h.AddStep(kStepDocument, 0, u"hide", 0, 0, nullptr, 0));
        EXPECT_TRUE(h.CurrentStepHoldsDocument()) << behindFrom << ": the large step, written or pending";
        top.image.At(0, 0)[0] ^= 1;
        ASSERT_TRUE(h.AddStep(kStepLayer, 1, u"edit", 0, 0, nullptr, 0));
        EXPECT_FALSE(h.CurrentStepHoldsDocument()) << behindFrom << ": a step of one layer";
        ASSERT_TRUE(h.Undo());
        EXPECT_TRUE(h.CurrentStepHoldsDocument()) << behindFrom << ": undone to a whole step";
    }
}

// A step done again from its id keeps a few bytes instead of the document;
// undo goes back through the last whole document and redo does it again,
// to the very pixels the command made.  Without a replayer, or as the first
// step, or far from the last whole document, it is kept whole.
TEST(EditHistory, ReplayedStepsKeepNoDocumentAndComeBackExactly)
{
    // The replayer of this test: id 9 mirrors every layer left to right.
    SetStepReplayer([](uint16_t id, const uint8_t*, size_t, CBVDoc& doc) {
        if (id != 9) return false;
        for (CBVLayer* l : doc.layers)
            for (int y = 0; y < l->image.height; ++y)
                for (int x = 0; x < l->image.width / 2; ++x)
                    for (int c = 0; c < 4; ++c) std::swap(l->image.At(x, y)[c], l->image.At(l->image.width - 1 - x, y)[c]);
        return true;
    });
    CBVDoc doc;
    PixelBuffer16 picture = Solid(16, 8, 100);
    picture.At(1, 2)[0] = 7000;
    ASSERT_NE(doc.AddLayerFromImage(picture, u"Background"), nullptr);
    EditHistory h;
    ASSERT_TRUE(h.Open(&doc));
    ASSERT_TRUE(h.AddStep(kStepReplayed, 0, u"hisFH", 1, 9, nullptr, 0));
    EXPECT_EQ(h.steps[0].kind, kStepDocument) << "the first step is whole";
    const auto mirror = [&] {
        CBVLayer& l = *doc.layers[0];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                for (int c = 0; c < 4; ++c) std::swap(l.image.At(x, y)[c], l.image.At(15 - x, y)[c]);
    };
    mirror();
    ASSERT_TRUE(h.AddStep(kStepReplayed, 0, u"hisFH", 1, 9, nullptr, 0));
    EXPECT_EQ(h.steps[1].kind, kStepReplayed);
    EXPECT_EQ(h.steps[1].length, 12u) << "the canvas and layer count it leaves, no pixels";
    EXPECT_EQ(doc.layers[0]->image.At(14, 2)[0], 7000);
    // An edit after it, then undo to the opening and redo both.
    doc.layers[0]->image.At(3, 3)[1] = 1234;
    ASSERT_TRUE(h.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0));
    ASSERT_TRUE(h.GoToStep(0, 1));
    EXPECT_EQ(doc.layers[0]->image.At(1, 2)[0], 7000);
    ASSERT_TRUE(h.Redo());
    EXPECT_EQ(doc.layers[0]->image.At(14, 2)[0], 7000) << "done again";
    EXPECT_EQ(doc.layers[0]->image.At(1, 2)[0], 100);
    ASSERT_TRUE(h.Redo());
    EXPECT_EQ(doc.layers[0]->image.At(3, 3)[1], 1234);
    ASSERT_TRUE(h.Undo());
    EXPECT_EQ(doc.layers[0]->image.At(3, 3)[1], 100) << "undo replays from the whole document";
    EXPECT_EQ(doc.layers[0]->image.At(14, 2)[0], 7000);

    // More replayed steps: once more than three canvas areas lie between the
    // whole document and the step shown (the replayed step above; the edit
    // taken back by the undo no longer counts), the next is whole.
    std::vector<uint8_t> kinds;
    for (int i = 0; i < 5; ++i) {
        mirror();
        ASSERT_TRUE(h.AddStep(kStepReplayed, 0, u"hisFH", 1, 9, nullptr, 0));
        kinds.push_back(h.steps.back().kind);
    }
    EXPECT_EQ(kinds, (std::vector<uint8_t>{kStepReplayed, kStepReplayed, kStepReplayed, kStepDocument, kStepReplayed}));
    // Back to the opening: a step taken back and done anew, again and again
    // (a crop tried over), is each time one step after the whole document.
    kinds.clear();
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(h.GoToStep(0, 1));
        mirror();
        ASSERT_TRUE(h.AddStep(kStepReplayed, 0, u"hisFH", 1, 9, nullptr, 0));
        kinds.push_back(h.steps.back().kind);
        EXPECT_EQ(h.steps.size(), 2u);
    }
    EXPECT_EQ(kinds, std::vector<uint8_t>(6, kStepReplayed));
    ASSERT_TRUE(h.GoToStep(0, 1));
    // A replay that leaves another canvas than recorded fails.
    SetStepReplayer([](uint16_t, const uint8_t*, size_t, CBVDoc& d) {
        std::swap(d.width, d.height);
        return true;
    });
    EXPECT_EQ(h.GoToStep(1, 1), 0);
    SetStepReplayer(nullptr);
    ASSERT_TRUE(h.AddStep(kStepReplayed, 0, u"hisFH", 1, 9, nullptr, 0));
    EXPECT_EQ(h.steps.back().kind, kStepDocument) << "no replayer: kept whole";
}

// A disk too full for a step's data and the reserve: the step is not
// written, the list stays as it was and the services hear of it.
TEST(EditHistory, AStepThatWouldFillTheDiskIsNotRecordedAndSaysSo)
{
    class LowDisk : public HistoryServices {
    public:
        std::optional<uint64_t> FreeSpace(const std::string&) override { return free; }
        void StepNotRecorded(uint64_t bytes) override { refused.push_back(bytes); }
        uint64_t free = uint64_t(1) << 40;
        std::vector<uint64_t> refused;
    } services;
    CBVDoc doc;
    ASSERT_NE(doc.AddLayerFromImage(Solid(64, 32, 100), u"Background"), nullptr);
    EditHistory h(&services);
    ASSERT_TRUE(h.Open(&doc));
    ASSERT_TRUE(h.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0));
    // Just below the reserve and the step: refused, the list as it was.
    services.free = kHistoryReserveBytes + 64 * 32 * 8 - 1;
    doc.layers[0]->image.At(0, 0)[0] = 5;
    EXPECT_EQ(h.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 0);
    ASSERT_EQ(services.refused.size(), 1u);
    EXPECT_GT(services.refused[0], uint64_t(64 * 32 * 8));
    EXPECT_EQ(h.steps.size(), 1u);
    EXPECT_EQ(h.current, 0);
    // Room again: recorded.
    services.free = uint64_t(1) << 40;
    ASSERT_EQ(h.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    ASSERT_TRUE(h.Undo());
    // A step written where the undone one lay needs no new room.
    services.free = 0;
    doc.layers[0]->image.At(0, 0)[0] = 7;
    EXPECT_EQ(h.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    EXPECT_EQ(services.refused.size(), 1u);
    EXPECT_EQ(h.steps.size(), 2u);
}

}  // namespace edithistorytest
