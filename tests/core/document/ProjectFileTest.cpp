/*
 * Saves documents and reads them back in three ways: as project files, through DocArchive
 * directly, and as swap files. The project form packs pixels with some loss, drops layer masks and
 * has narrow fields; the internal form, which swap files hold, keeps pixels, masks and wide values
 * exactly. Most tests start from BuildDocument or from the bytes of HandBuiltProject, alter one
 * thing and check either the fields that come back or the refusal. A refused read must leave the
 * target document empty, and a refused project write must leave the existing file as it was.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/document/CTextLayer.h"
#include "core/document/DocArchive.h"
#include "core/document/MaskBlob.h"
#include "core/document/ProjectFile.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

namespace projectfiletest {

namespace {

// Fills the image from a linear congruential sequence, so the same seed and size always give the
// same pixels. With alpha, the low byte is forced to 0xFF while the high byte varies, giving
// values from 0x00FF to 0xFFFF; without it, alpha is 65535. EXPECT_TRUE is used because
// ASSERT_TRUE cannot appear in a function that returns a value.
PixelBuffer16 Pattern(int w, int h, uint32_t seed, bool withAlpha)
{
    PixelBuffer16 img;
    EXPECT_TRUE(img.Create(w, h));
    uint32_t s = seed;
    for (size_t i = 0; i < img.count * 4; ++i) {
        s = s * 1664525u + 1013904223u;
        img.pixels[i] = static_cast<uint16_t>(s >> 16);
        if (i % 4 == 3) img.pixels[i] = withAlpha ? static_cast<uint16_t>((s >> 16) | 0xFF) : 65535;
    }
    return img;
}

// Gives neighbouring bytes different values, wrapping at 256, so a shifted or swapped mask does
// not compare equal. With seed 9, byte 0 is 9 and byte 36 is 261 - 256 = 5.
void FillMask(MaskBuffer8* m, int w, int h, uint8_t seed)
{
    ASSERT_TRUE(m->Create(w, h));
    for (size_t i = 0; i < m->size; ++i) m->pixels[i] = static_cast<uint8_t>(i * 7 + seed);
}

// Three layers (background, a layer with a mask at a negative offset, a text
// layer), a selection and two saved masks.
void BuildDocument(CBVDoc* doc)
{
    // The first layer sets the canvas to its own size, 24 x 16. The selection filled further down
    // must match that size, because a project whose selection differs from its canvas is refused.
    doc->AddLayerFromImage(Pattern(24, 16, 1, false), u"Background");
    doc->SetPath(u"/home/u/Pictures/beach.jpg");
    CBVLayer* mid = doc->AddLayerFromImage(Pattern(10, 9, 2, true), u"Middle");
    // The layer is 10 pixels wide, so at -40 it lies wholly left of the canvas. Its place and
    // pixels must survive saving all the same.
    mid->x = -40;
    mid->y = 3;
    mid->opacity = 77;
    mid->blendMode = 9;
    mid->visible = 0;
    FillMask(&mid->mask, 10, 9, 3);
    auto* text = static_cast<CTextLayer*>(CreateLayerOfType(1));
    text->image = Pattern(8, 8, 5, true);
    text->SetName(u"Caption");
    text->x = 4;
    text->y = 2;
    // Eight characters and the terminating zero make 9 units. The carriage return is part of the
    // stored text and has to come back unchanged.
    std::memcpy(text->text, u"Hi\rthere", 9 * sizeof(char16_t));
    CopyStringTruncated(text->attributes.face, 64, u"Sans");
    text->attributes.size = 24;
    text->attributes.italic = 1;
    text->attributes.color[2] = 65535;
    text->attributes.color[3] = 65535;
    text->attributes.lineSpacing = -10;
    text->attributes.extra[5] = 0xAB;
    doc->layers.push_back(text);
    doc->SetActiveLayer(1);
    FillMask(&doc->selection, 24, 16, 9);
    for (int i = 0; i < 2; ++i) {
        auto* m = new SavedMask();
        FillMask(&m->mask, 5 + i, 4, static_cast<uint8_t>(i));
        CopyStringTruncated(m->name, 32, i ? u"Sky" : u"Face");
        m->x = 3 + i;
        m->y = -2;
        m->canvasWidth = 24;
        m->canvasHeight = 16;
        doc->savedMasks.push_back(m);
    }
}

// Returns the largest difference between two samples. Images of different size give 1 << 20, above
// the largest possible sample difference of 65535, so they fail whatever limit the caller sets.
// Passing 3 channels leaves out alpha, which is the fourth sample.
int MaxDifference(const PixelBuffer16& a, const PixelBuffer16& b, int channels = 4)
{
    if (a.width != b.width || a.height != b.height) return 1 << 20;
    int worst = 0;
    for (size_t i = 0; i < a.count; ++i)
        for (int c = 0; c < channels; ++c)
            worst = std::max(worst, std::abs(int(a.pixels[i * 4 + c]) - int(b.pixels[i * 4 + c])));
    return worst;
}

// Two masks without pixels do not count as the same: both must hold pixels. A comparison therefore
// cannot pass because a mask was lost on both sides.
bool SameMask(const MaskBuffer8& a, const MaskBuffer8& b)
{
    return a.width == b.width && a.height == b.height && a.HasPixels() && b.HasPixels() &&
           std::memcmp(a.pixels, b.pixels, a.size) == 0;
}

// Names are turned into strings so that their characters are compared up to the terminator, not
// the addresses of the arrays. Images and masks are left to the caller, since what survives of
// them depends on the form used.
void ExpectSameLayerAttributes(const CBVLayer& a, const CBVLayer& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(std::u16string(a.name), std::u16string(b.name));
    EXPECT_EQ(a.opacity, b.opacity);
    EXPECT_EQ(a.blendMode, b.blendMode);
    EXPECT_EQ(a.visible, b.visible);
    EXPECT_EQ(a.movable, b.movable);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.IsTextLayer(), b.IsTextLayer());
}

void ExpectSameSavedMasks(const CBVDoc& a, const CBVDoc& b)
{
    // Must be fatal: the loop indexes both lists by the first one's size and would run past the
    // end of a shorter second list.
    ASSERT_EQ(a.savedMasks.size(), b.savedMasks.size());
    for (size_t i = 0; i < a.savedMasks.size(); ++i) {
        EXPECT_EQ(std::u16string(a.savedMasks[i]->name), std::u16string(b.savedMasks[i]->name));
        EXPECT_EQ(a.savedMasks[i]->x, b.savedMasks[i]->x);
        EXPECT_EQ(a.savedMasks[i]->y, b.savedMasks[i]->y);
        EXPECT_EQ(a.savedMasks[i]->canvasWidth, b.savedMasks[i]->canvasWidth);
        EXPECT_TRUE(SameMask(a.savedMasks[i]->mask, b.savedMasks[i]->mask));
    }
}

TEST(ProjectFile, WrittenProjectReadsBackWithinThePackingLoss)
{
    testsupport::ScopedTempDir dir;
    CBVDoc doc;
    BuildDocument(&doc);
    // The item count and the item bytes are passed separately, and the test expects both back as
    // given: a count of 2 beside five bytes that are not split into items.
    const std::vector<uint8_t> meta = {1, 2, 3, 4, 5};
    const std::string path = dir.File("p.bvoc");
    ASSERT_TRUE(WriteProjectFile(path, doc, 2, meta));

    CBVDoc back;
    ProjectExtras extras;
    ASSERT_TRUE(ReadProjectFile(path, &back, &extras));
    EXPECT_EQ(extras.metadataCount, 2u);
    EXPECT_EQ(extras.metadataItems, meta);
    EXPECT_EQ(back.width, 24);
    EXPECT_EQ(back.height, 16);
    EXPECT_EQ(back.activeLayer, 1);
    EXPECT_EQ(back.changed, 1);
    EXPECT_EQ(back.Path(), u"/home/u/Pictures/beach.jpg");
    // BuildDocument never sets this flag; reading a project does. The swap file test expects 0 for
    // the same document, because the internal form carries the flag's own value.
    EXPECT_EQ(back.pathFromProject, 1);
    ASSERT_EQ(back.LayerCount(), 3);
    for (int i = 0; i < 3; ++i) {
        ExpectSameLayerAttributes(*doc.layers[i], *back.layers[i]);
        // Packing keeps 12 bits of luma and 10 of each colour difference;
        // alpha keeps its high byte.
        EXPECT_LE(MaxDifference(doc.layers[i]->image, back.layers[i]->image, 3), 160) << i;
        // Alpha is compared by its high byte because the packed form stores nothing below it. For
        // example 0x34FF is stored as 0x34, and the low byte that comes back may differ.
        for (size_t p = 0; p < doc.layers[i]->image.count; ++p)
            EXPECT_EQ(back.layers[i]->image.pixels[p * 4 + 3] >> 8, doc.layers[i]->image.pixels[p * 4 + 3] >> 8);
    }
    // The project form keeps no layer masks.
    EXPECT_FALSE(back.layers[1]->mask.HasPixels());
    // The cast succeeds only if the reader created a real CTextLayer from the stored layer type,
    // not a plain layer with the same base fields.
    auto* t = dynamic_cast<CTextLayer*>(back.layers[2]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::u16string(t->text), u"Hi\rthere");
    EXPECT_EQ(std::u16string(t->attributes.face), u"Sans");
    EXPECT_EQ(t->attributes.size, 24);
    EXPECT_EQ(t->attributes.italic, 1);
    EXPECT_EQ(t->attributes.lineSpacing, -10);
    EXPECT_EQ(t->attributes.extra[5], 0xAB);
    EXPECT_TRUE(SameMask(doc.selection, back.selection));
    ExpectSameSavedMasks(doc, back);
}

TEST(ProjectFile, TextLayerRecordIsTheBaseRecordPlus2274Bytes)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Pattern(8, 8, 1, false), u"bg");
    ByteWriter plain;
    // Serialize is called directly, so the output starts with the document head. The 4-byte
    // metadata count that opens a project file is not part of these sizes.
    DocArchive a(plain, DocForm::Project);
    ASSERT_TRUE(doc.Serialize(a, 1));
    doc.layers.push_back(CreateLayerOfType(1));
    // The same opaque 8 x 8 image as in the first layer, so both base records have equal length: 4
    // + 80 + 4 + 256 + 1 = 345 bytes.
    doc.layers.back()->image = Pattern(8, 8, 1, false);
    ByteWriter withText;
    DocArchive b(withText, DocForm::Project);
    ASSERT_TRUE(doc.Serialize(b, 1));
    // Head 10 + path 2048; a record is type 4 + header 80 + 4 + 64 x 4 + has-alpha 1.
    EXPECT_EQ(plain.Size(), 10u + 2048u + 4u + 80u + 4u + 256u + 1u);
    // Subtracting cancels the head, the path and the first layer. What remains is one base record
    // of 345 bytes plus the text tail: 1025 units of 2 bytes, which is 2050, and 224 bytes of
    // attributes.
    EXPECT_EQ(withText.Size() - plain.Size(), 4u + 80u + 4u + 256u + 1u + 2050u + 224u);
}

// A project laid out byte by byte from the file format's tables.
std::vector<uint8_t> HandBuiltProject()
{
    // Order matters throughout: count, 10-byte head, path, selection, saved masks, layers,
    // metadata. Later tests compute offsets into these bytes, so a field added or widened here
    // moves the positions they patch.
    ByteWriter w;
    w.U32(1);                        // metadata item count
    w.U8(0x01);                      // magic 01 08
    w.U8(0x08);
    w.U8(2);                         // layers
    w.U8(1);                         // saved masks
    w.U8(1);                         // has selection
    w.U8(1);                         // active layer
    w.U16(3);                        // canvas width
    w.U16(2);                        // canvas height
    w.FixedU16(u"/pics/old.jpg", 1024);
    MaskBuffer8 sel;
    sel.Create(3, 2);
    std::memset(sel.pixels, 200, sel.size);
    // A mask blob is a 16-bit width, a 16-bit height, a 32-bit compressed length and the
    // compressed bytes. The fixed part is thus 8 bytes, and the rest varies with what zlib
    // produces.
    WriteMaskData(sel, w);           // selection blob
    w.FixedU16(u"Saved", 32);        // saved mask: name, x, y, canvas size, name again, blob
    w.I32(1);
    w.I32(0);
    w.I32(3);
    w.I32(2);
    w.FixedU16(u"Saved", 32);
    MaskBuffer8 saved;
    saved.Create(2, 1);
    saved.pixels[0] = 10;
    saved.pixels[1] = 20;
    WriteMaskData(saved, w);
    // Layer 0: ordinary, at (-40, 5), has-mask 1 (ignored), opacity 200,
    // overlay, visible, background, id 700; 2 x 1 grey pixels, opaque.
    w.U32(0);
    // From here to the id the layer header takes 80 bytes: 2 for the mark, 4 for the position, 2
    // single bytes, 64 for the name, 4 single bytes and 4 for the id. The image size follows.
    w.U8(0x01);
    w.U8(0x4E);
    w.I16(-40);
    w.I16(5);
    w.U8(1);
    w.U8(0);
    w.FixedU16(u"Base", 32);
    w.U8(200);
    w.U8(7);
    w.U8(1);
    w.U8(0);
    w.U32(700);
    w.U16(2);
    w.U16(1);
    // Luma 0x800 unpacks to 0x800 * 16 = 0x8000, and 512 in both difference fields means no
    // colour. Each of blue, green and red therefore reads back as exactly 0x8000.
    const uint32_t grey = (0x800u << 20) | (512u << 10) | 512u;  // luma 0x8000
    w.U32(grey);
    w.U32(grey);
    w.U8(0);
    // Layer 1: a text layer with a 1 x 1 pixel whose alpha byte is 128.
    w.U32(1);
    w.U8(0x01);
    w.U8(0x4E);
    w.I16(0);
    w.I16(0);
    w.U8(0);
    w.U8(0);
    w.FixedU16(u"Text", 32);
    w.U8(255);
    w.U8(0);
    w.U8(1);
    w.U8(1);
    w.U32(701);
    w.U16(1);
    w.U16(1);
    w.U32(grey);
    w.U8(1);
    // The alpha plane: the single byte 128, zlib-compressed (taken from a
    // mask blob of that one byte, whose payload is the same compress() output).
    MaskBuffer8 one;
    one.Create(1, 1);
    one.pixels[0] = 128;
    ByteWriter blob;
    WriteMaskData(one, blob);
    // An alpha plane is stored as a length and compressed bytes without a size of its own. The
    // blob's length sits at offset 4 and its payload at offset 8, so copying from there skips the
    // mask's width and height.
    w.U32(LoadLE32(blob.Data().data() + 4));
    w.Bytes(blob.Data().data() + 8, blob.Size() - 8);
    w.FixedU16(u"Hello", 1025);      // text
    w.FixedU16(u"Serif", 64);        // attributes: face
    w.I32(30);                       // size
    w.U8(1);                         // bold
    w.U8(0);
    w.U8(1);                         // underline
    w.U8(2);                         // right aligned
    w.U16(1);                        // colour B, G, R, A
    w.U16(2);
    w.U16(3);
    w.U16(65535);
    w.I32(20);                       // line spacing
    w.U8(1);                         // antialias
    w.Zeros(3);
    w.I32(0);                        // charset
    // Completes the 224-byte attribute record: 128 for the face, 4 for the size, 4 single bytes, 8
    // for the colour, 4 for line spacing, 4 for antialias and padding, 4 for charset and these 68.
    w.Zeros(64 + 4);
    w.Bytes("META", 4);              // metadata items follow the document
    return w.Take();
}

TEST(ProjectFile, HandBuiltFixtureIsReadFieldByField)
{
    const std::vector<uint8_t> bytes = HandBuiltProject();
    CBVDoc doc;
    ProjectExtras extras;
    ASSERT_TRUE(ReadProjectBytes(bytes, &doc, &extras));
    EXPECT_EQ(extras.metadataCount, 1u);
    EXPECT_EQ(extras.metadataItems, (std::vector<uint8_t>{'M', 'E', 'T', 'A'}));
    EXPECT_EQ(doc.width, 3);
    EXPECT_EQ(doc.height, 2);
    EXPECT_EQ(doc.activeLayer, 1);
    EXPECT_EQ(doc.Path(), u"/pics/old.jpg");
    EXPECT_EQ(doc.pathFromProject, 1);
    ASSERT_TRUE(doc.selection.HasPixels());
    EXPECT_EQ(doc.selection.pixels[5], 200);
    ASSERT_EQ(doc.savedMasks.size(), 1u);
    EXPECT_EQ(std::u16string(doc.savedMasks[0]->name), u"Saved");
    EXPECT_EQ(doc.savedMasks[0]->x, 1);
    EXPECT_EQ(doc.savedMasks[0]->canvasWidth, 3);
    EXPECT_EQ(doc.savedMasks[0]->mask.pixels[1], 20);
    ASSERT_EQ(doc.LayerCount(), 2);
    const CBVLayer& base = *doc.layers[0];
    EXPECT_EQ(base.x, -40);
    EXPECT_EQ(base.y, 5);
    EXPECT_EQ(std::u16string(base.name), u"Base");
    EXPECT_EQ(base.opacity, 200);
    EXPECT_EQ(base.blendMode, 7);
    EXPECT_EQ(base.movable, 0);
    EXPECT_EQ(base.id, 700u);
    EXPECT_FALSE(base.mask.HasPixels());
    ASSERT_EQ(base.image.width, 2);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(base.image.pixels[c], 0x8000);
    EXPECT_EQ(base.image.pixels[3], 65535);
    const auto* text = dynamic_cast<const CTextLayer*>(doc.layers[1]);
    ASSERT_NE(text, nullptr);
    // The stored alpha byte 128 widens to 128 * 256 = 32768, which shows that the separate alpha
    // plane was inflated and applied to the text layer.
    EXPECT_EQ(text->image.pixels[3], 32768);
    EXPECT_EQ(std::u16string(text->text), u"Hello");
    EXPECT_EQ(std::u16string(text->attributes.face), u"Serif");
    EXPECT_EQ(text->attributes.size, 30);
    EXPECT_EQ(text->attributes.bold, 1);
    EXPECT_EQ(text->attributes.underline, 1);
    EXPECT_EQ(text->attributes.alignment, 2);
    EXPECT_EQ(text->attributes.color[0], 1);
    EXPECT_EQ(text->attributes.color[2], 3);
    EXPECT_EQ(text->attributes.lineSpacing, 20);
    EXPECT_EQ(text->attributes.antialias, 1);
    // Later layers never reuse a stored id.
    CBVLayer fresh;
    // The highest stored id is 701, so reading must move the id counter past it. The check is a
    // lower bound, since other layers may have taken ids in the same process.
    EXPECT_GE(fresh.id, 702u);
}

TEST(ProjectFile, EveryTruncationIsRefusedWhole)
{
    const std::vector<uint8_t> bytes = HandBuiltProject();
    // The document ends 4 bytes before the end (the metadata).
    for (size_t n = 0; n < bytes.size() - 4; ++n) {
        CBVDoc doc;
        // The target starts with a layer so that the checks below can tell a document emptied by
        // the failed read from one that was simply left alone.
        doc.AddLayerFromImage(Pattern(2, 2, 1, false), u"old");
        ASSERT_FALSE(ReadProjectBytes(std::span(bytes.data(), n), &doc, nullptr)) << n;
        EXPECT_EQ(doc.LayerCount(), 0) << n;
        EXPECT_TRUE(doc.savedMasks.empty());
        EXPECT_FALSE(doc.selection.HasPixels());
        EXPECT_EQ(doc.GetActiveLayerImage(), nullptr);
    }
}

TEST(ProjectFile, ADocumentCutAfterItsLastPixelsIsRefused)
{
    // An ordinary layer comes last here, so the document's final byte is its has-alpha flag. In
    // the hand-built project a text tail follows the last flag, and a cut there would be caught by
    // the missing tail instead.
    CBVDoc doc;
    doc.AddLayerFromImage(Pattern(4, 3, 1, false), u"bg");
    ByteWriter out;
    // Stands for the metadata count, which Serialize does not write but ReadProjectBytes expects
    // in front of the document.
    out.U32(0);
    DocArchive a(out, DocForm::Project);
    ASSERT_TRUE(doc.Serialize(a, 1));
    const std::vector<uint8_t> bytes = out.Take();
    CBVDoc back;
    ASSERT_TRUE(ReadProjectBytes(bytes, &back, nullptr));
    // Without the closing has-alpha byte.
    EXPECT_FALSE(ReadProjectBytes(std::span(bytes.data(), bytes.size() - 1), &back, nullptr));
    EXPECT_EQ(back.LayerCount(), 0);
}

TEST(ProjectFile, HostileFieldsAreRefused)
{
    const std::vector<uint8_t> good = HandBuiltProject();
    // The offsets follow the layout of HandBuiltProject. The metadata count takes 4 bytes, so the
    // head starts at 4 and the selection blob at 4 + 10 + 2048 = 2062. Compressed lengths are read
    // from the bytes, not assumed, because they depend on zlib.
    const size_t head = 4;
    const size_t selBlob = head + 10 + 2048;
    const size_t selLen = 8 + LoadLE32(good.data() + selBlob + 4);
    const size_t savedRec = selBlob + selLen;
    // A saved mask record is a 64-byte name, four 32-bit numbers and the name again, 144 bytes in
    // all, and then its blob: 8 fixed bytes and the compressed data.
    const size_t savedLen = 64 + 16 + 64 + 8 + LoadLE32(good.data() + savedRec + 144 + 4);
    const size_t layer0 = savedRec + savedLen;
    // Within the head, byte 2 counts layers, 4 flags the selection, 5 is the active index and 6
    // starts the canvas width. With two layers, index 2 is the first invalid one. A claimed third
    // layer would have to start at the metadata bytes. In a layer record the type takes 4 bytes
    // and the header 80, so the image size is at 84.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"wrong magic 01 07", [&](auto& b) { b[head + 1] = 0x07; }},
        {"active index past the layers", [&](auto& b) { b[head + 5] = 2; }},
        {"has-selection 2", [&](auto& b) { b[head + 4] = 2; }},
        {"more layers than stored", [&](auto& b) { b[head + 2] = 3; }},
        {"selection of another size", [&](auto& b) { b[head + 6] = 4; }},
        {"selection blob claims a huge mask", [&](auto& b) { StoreLE16(&b[selBlob], 65535); StoreLE16(&b[selBlob + 2], 65535); }},
        {"selection blob length past the end", [&](auto& b) { StoreLE32(&b[selBlob + 4], 0x7FFFFFFF); }},
        {"saved mask of width 0", [&](auto& b) { StoreLE16(&b[savedRec + 144], 0); }},
        {"unknown layer type", [&](auto& b) { StoreLE32(&b[layer0], 2); }},
        {"layer header not N", [&](auto& b) { b[layer0 + 5] = 'M'; }},
        {"layer pixels claim 65535 x 65535", [&](auto& b) { StoreLE16(&b[layer0 + 84], 65535); StoreLE16(&b[layer0 + 86], 65535); }},
    };
    for (const auto& c : cases) {
        // Each case patches a fresh copy, so a refusal can be traced to that one change and not to
        // damage left by an earlier case.
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        CBVDoc doc;
        EXPECT_FALSE(ReadProjectBytes(bytes, &doc, nullptr)) << c.what;
        EXPECT_EQ(doc.LayerCount(), 0) << c.what;
        EXPECT_TRUE(doc.savedMasks.empty()) << c.what;
    }
}

TEST(ProjectFile, ADocumentThatDoesNotFitIsRefusedAndTheOldFileStays)
{
    testsupport::ScopedTempDir dir;
    const std::string path = dir.File("keep.bvoc");
    CBVDoc good;
    BuildDocument(&good);
    ASSERT_TRUE(WriteProjectFile(path, good, 0, {}));
    const auto before = fsys::ReadFileBytes(path);
    ASSERT_TRUE(before);

    // Each change goes past the width of a project field: positions are signed 16-bit, the layer
    // count is one byte and so ends at 255, and the canvas width is unsigned 16-bit. Writing has
    // to fail, since a truncated value would read back as a different document.
    const struct {
        const char* what;
        std::function<void(CBVDoc&)> change;
    } cases[] = {
        {"layer beyond 16-bit position", [](CBVDoc& d) { d.layers[1]->x = 40000; }},
        {"layer above -32768", [](CBVDoc& d) { d.layers[1]->y = -32769; }},
        {"256 layers",
         [](CBVDoc& d) {
             while (d.LayerCount() < 256) d.AddLayerFromImage(Pattern(1, 1, 1, false), u"x");
         }},
        {"canvas wider than 65535", [](CBVDoc& d) { d.width = 70000; }},
    };
    for (const auto& c : cases) {
        CBVDoc doc;
        ASSERT_TRUE(doc.CopyFrom(good));
        c.change(doc);
        EXPECT_FALSE(WriteProjectFile(path, doc, 0, {})) << c.what;
        // Compares the whole content with the bytes saved earlier, so a write that truncated or
        // partly replaced the file before noticing the problem would fail here.
        EXPECT_EQ(fsys::ReadFileBytes(path), before) << c.what;
    }
}

TEST(DocArchive, InternalFormIsExactWithMasksAndWideFields)
{
    CBVDoc doc;
    BuildDocument(&doc);
    doc.layers[1]->x = 100000;  // beyond what the project form can hold
    while (doc.LayerCount() < 300) doc.AddLayerFromImage(Pattern(2, 3, doc.LayerCount(), true), u"many");
    // A layer without an image becomes the 301st, at index 300. It checks that missing pixels are
    // recorded as missing, which is why the loop below compares HasPixels before it compares
    // images.
    auto* empty = new CBVLayer();
    doc.layers.push_back(empty);
    // An index above 255 would not fit the one-byte field of the project form, so this shows that
    // the internal form has a wider one.
    doc.SetActiveLayer(299);
    doc.pathFromProject = 1;

    ByteWriter out;
    DocArchive w(out, DocForm::Internal);
    ASSERT_TRUE(doc.Serialize(w, 1));
    ByteReader in(out.Data());
    DocArchive r(in, DocForm::Internal);
    CBVDoc back;
    ASSERT_TRUE(back.Serialize(r, 1));
    // The reader must consume exactly what the writer produced. Bytes left over would mean that
    // the two sides disagree about the layout even if the fields happened to match.
    EXPECT_EQ(in.Remaining(), 0u);
    ASSERT_EQ(back.LayerCount(), doc.LayerCount());
    for (int i = 0; i < doc.LayerCount(); ++i) {
        ExpectSameLayerAttributes(*doc.layers[i], *back.layers[i]);
        EXPECT_EQ(back.layers[i]->image.HasPixels(), doc.layers[i]->image.HasPixels());
        if (doc.layers[i]->image.HasPixels()) {
            // Zero difference over four channels, alpha included: the internal form must not go
            // through the lossy packing.
            EXPECT_EQ(MaxDifference(doc.layers[i]->image, back.layers[i]->image), 0);
        }
    }
    EXPECT_TRUE(SameMask(doc.layers[1]->mask, back.layers[1]->mask));
    EXPECT_EQ(back.activeLayer, 299);
    EXPECT_EQ(back.pathFromProject, 1);
    EXPECT_TRUE(SameMask(doc.selection, back.selection));
    ExpectSameSavedMasks(doc, back);
}

TEST(DocArchive, WithoutSavedMasksTheOnesInMemoryStay)
{
    CBVDoc doc;
    BuildDocument(&doc);
    for (DocForm form : {DocForm::Project, DocForm::Internal}) {
        ByteWriter out;
        DocArchive w(out, form);
        // The second argument decides whether saved masks take part. With 0 the writer stores
        // none, and the reader further down, also given 0, must not touch the list its document
        // already has.
        ASSERT_TRUE(doc.Serialize(w, 0));
        EXPECT_EQ(out.Data()[3], 0);  // saved-mask count 0 in the project head

        CBVDoc target;
        FillMask(&target.selection, 24, 16, 1);
        // The target begins with one saved mask and one layer. Afterwards it must hold three
        // layers, not four, because layers are replaced, while its single mask remains although
        // the source document had two.
        target.savedMasks.push_back(new SavedMask());
        target.AddLayerFromImage(Pattern(2, 2, 1, false), u"gone");
        ByteReader in(out.Data());
        DocArchive r(in, form);
        ASSERT_TRUE(target.Serialize(r, 0));
        EXPECT_EQ(target.LayerCount(), 3);
        EXPECT_TRUE(target.selection.HasPixels());
        EXPECT_EQ(target.savedMasks.size(), 1u);
    }
}

}  // namespace

namespace {

TEST(DocumentSwapFile, LayerPositionsOutsideThe32BitRangeAreRefused)
{
    testsupport::ScopedTempDir dir;
    // The accepted band is narrower than the 32-bit field: 2^27 in either direction reads, -2^28
    // does not. At INT32_MAX - 5 even the layer's right edge, 10 pixels further on, could not be
    // represented as an int.
    const struct {
        int32_t x, y;
        bool reads;
    } cases[] = {
        {-5000, 70000, true},
        {1 << 27, -(1 << 27), true},
        {INT32_MAX - 5, 0, false},
        {0, INT32_MIN, false},
        {-(1 << 28), 0, false},
    };
    for (const auto& c : cases) {
        CBVDoc doc;
        BuildDocument(&doc);
        doc.layers[1]->x = c.x;
        doc.layers[1]->y = c.y;
        const std::string path = dir.File("far.bvtmp");
        // Writing is expected to succeed for the refused positions too. The range is enforced on
        // reading, so the bytes in the file carry the extreme values unchanged.
        ASSERT_TRUE(WriteDocumentSwapFile(path, doc));
        CBVDoc back;
        EXPECT_EQ(ReadDocumentSwapFile(path, &back) != 0, c.reads) << c.x << "," << c.y;
        if (c.reads) {
            EXPECT_EQ(back.layers[1]->x, c.x);
        }
    }
}

TEST(DocumentSwapFile, SavedMaskPlacesAndCanvasSizesOutsideThe32BitRangeAreRefused)
{
    testsupport::ScopedTempDir dir;
    // Far edges count as well as origins: the first mask is 4 high, so from 2^28 - 2 it reaches
    // 2^28 + 2 and is refused. The two canvas cases free the selection first, because its 24 x 16
    // size would no longer match and could cause the refusal by itself.
    const struct {
        const char* what;
        std::function<void(CBVDoc&)> change;
        bool reads;
    } cases[] = {
        {"mask far left but inside", [](CBVDoc& d) { d.savedMasks[1]->x = -(1 << 27); }, true},
        {"mask at the largest int", [](CBVDoc& d) { d.savedMasks[0]->x = INT32_MAX - 2; }, false},
        {"mask at the smallest int", [](CBVDoc& d) { d.savedMasks[1]->y = INT32_MIN; }, false},
        {"mask reaching past 2^28", [](CBVDoc& d) { d.savedMasks[0]->y = (1 << 28) - 2; }, false},
        {"mask saved on a huge canvas", [](CBVDoc& d) { d.savedMasks[0]->canvasWidth = INT32_MAX; }, false},
        {"mask saved on a negative canvas", [](CBVDoc& d) { d.savedMasks[1]->canvasHeight = -1; }, false},
        {"canvas wider than 2^28", [](CBVDoc& d) { d.width = (1 << 28) + 1; d.selection.Free(); }, false},
        {"canvas of the largest int", [](CBVDoc& d) { d.height = INT32_MAX; d.selection.Free(); }, false},
    };
    for (const auto& c : cases) {
        CBVDoc doc;
        BuildDocument(&doc);
        c.change(doc);
        const std::string path = dir.File("masks.bvtmp");
        ASSERT_TRUE(WriteDocumentSwapFile(path, doc)) << c.what;
        CBVDoc back;
        EXPECT_EQ(ReadDocumentSwapFile(path, &back) != 0, c.reads) << c.what;
        if (c.reads) {
            ExpectSameSavedMasks(doc, back);
        } else {
            // A bad value in a saved mask discards the whole document, layers included, and not
            // just the mask that carries it.
            EXPECT_TRUE(back.savedMasks.empty()) << c.what;
            EXPECT_EQ(back.LayerCount(), 0) << c.what;
        }
    }
}

TEST(DocumentSwapFile, PageSwapKeepsEverythingExactly)
{
    testsupport::ScopedTempDir dir;
    CBVDoc doc;
    BuildDocument(&doc);
    const std::string path = dir.File("pagemem.bvtmp");
    ASSERT_TRUE(WriteDocumentSwapFile(path, doc));
    CBVDoc back;
    ASSERT_TRUE(ReadDocumentSwapFile(path, &back));
    ASSERT_EQ(back.LayerCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MaxDifference(doc.layers[i]->image, back.layers[i]->image), 0);
    EXPECT_TRUE(SameMask(doc.layers[1]->mask, back.layers[1]->mask));
    // The flag was 0 when the document was written and must stay 0. A swap file restores the
    // document's state, unlike a project read, which sets the flag.
    EXPECT_EQ(back.pathFromProject, 0);
    ExpectSameSavedMasks(doc, back);
    // back still holds three layers from the good read, so this also shows that a file that cannot
    // be opened empties the target.
    EXPECT_FALSE(ReadDocumentSwapFile(dir.File("none"), &back));
    EXPECT_EQ(back.LayerCount(), 0);
}

TEST(DocumentSwapFile, StreamedFileHoldsTheInternalFormByteForByteAndRefusesLinks)
{
    testsupport::ScopedTempDir dir;
    CBVDoc doc;
    BuildDocument(&doc);
    // Serializes the document into memory first. The swap file is then held to these bytes, which
    // pins it to the internal form with no header or trailer of its own.
    ByteWriter expected;
    DocArchive archive(expected, DocForm::Internal);
    ASSERT_EQ(doc.Serialize(archive, 1), 1);
    // Written over an older, longer file that the caller made.
    const std::string path = dir.File("pagemem.bvtmp");
    // The old content is 999 bytes longer than the new one. If the file were overwritten without
    // being shortened, the leftover bytes of value 7 would break the comparison below.
    ASSERT_TRUE(fsys::WriteFileBytes(path, std::vector<uint8_t>(expected.Size() + 999, 7)));
    ASSERT_TRUE(WriteDocumentSwapFile(path, doc));
    EXPECT_EQ(fsys::ReadFileBytes(path).value_or(std::vector<uint8_t>{}), expected.Data());
    // Never through a link, for writing or reading.
    const std::string link = dir.File("link.bvtmp");
    ASSERT_EQ(0, symlink(path.c_str(), link.c_str()));
    // The link points at a valid swap file, so the refusals here and below come from the link
    // itself and not from bad content. The last comparison proves that the target was not written
    // through it.
    EXPECT_FALSE(WriteDocumentSwapFile(link, doc));
    CBVDoc back;
    EXPECT_FALSE(ReadDocumentSwapFile(link, &back));
    EXPECT_EQ(fsys::ReadFileBytes(path).value_or(std::vector<uint8_t>{}), expected.Data());
    // An empty file is no document.
    ASSERT_TRUE(fsys::WriteFileBytes(path, std::vector<uint8_t>{}));
    EXPECT_FALSE(ReadDocumentSwapFile(path, &back));
}

}  // namespace

// A text layer's tail from outside: a face that fills its field without an
// end, sizes and spacings far out of range and a wrong alignment are read
// into values the text can be drawn with.
TEST(ProjectFile, HostileTextLayerTailsAreReadSafely)
{
    // Size is limited to 1 to 256 and line spacing to -10 to 70, each taking the nearest end:
    // 100000 becomes 256 and 999 becomes 70. Alignment has no nearest value, so 7 falls back to 0,
    // while 1 and 2 are kept.
    struct Case {
        int32_t size, spacing;
        uint8_t alignment;
        int32_t wantSize, wantSpacing;
        uint8_t wantAlignment;
    };
    const Case cases[] = {
        {0, 999, 7, 1, 70, 0},
        {100000, -999, 2, 256, -10, 2},
        {-5, 40, 1, 1, 40, 1},
    };
    for (const Case& c : cases) {
        testsupport::ScopedTempDir dir;
        CBVDoc doc;
        doc.AddLayerFromImage(Pattern(8, 8, 1, false), u"bg");
        auto* text = static_cast<CTextLayer*>(CreateLayerOfType(1));
        text->image = Pattern(8, 8, 1, false);
        // Fills the fields to their last unit, leaving no terminator. Reading must put a zero in
        // the final unit, so 63 of the 64 face characters remain and later string operations stop
        // inside the array.
        std::fill(std::begin(text->attributes.face), std::end(text->attributes.face), u'W');
        std::fill(std::begin(text->text), std::end(text->text), u'x');
        text->attributes.size = c.size;
        text->attributes.lineSpacing = c.spacing;
        text->attributes.alignment = c.alignment;
        doc.layers.push_back(text);
        const std::string path = dir.File("t.bvoc");
        ASSERT_TRUE(WriteProjectFile(path, doc, 0, {}));
        CBVDoc back;
        ProjectExtras extras;
        ASSERT_TRUE(ReadProjectFile(path, &back, &extras));
        ASSERT_EQ(back.layers.size(), 2u);
        auto* t = dynamic_cast<CTextLayer*>(back.layers[1]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->attributes.face[63], 0);
        EXPECT_EQ(std::u16string(t->attributes.face).size(), 63u);
        EXPECT_EQ(t->text[kTextLayerUnits - 1], 0);
        EXPECT_EQ(t->attributes.size, c.wantSize);
        EXPECT_EQ(t->attributes.lineSpacing, c.wantSpacing);
        EXPECT_EQ(t->attributes.alignment, c.wantAlignment);
    }
}

// The bytes of a text layer's attribute record.
std::vector<uint8_t> AttributeBytes(const TextAttributes& a)
{
    // Comparing written records covers the fields that reach the file, the extra bytes included,
    // and does not depend on padding inside the struct.
    ByteWriter w;
    a.Write(w);
    return w.Data();
}

// `doc`: a background and one text layer of `size` px holding `length`
// units, written as a project file and read back into `back`.
void TextLayerThroughAProject(int32_t size, size_t length, CBVDoc& doc, CBVDoc& back)
{
    doc.AddLayerFromImage(Pattern(8, 8, 1, false), u"bg");
    auto* text = static_cast<CTextLayer*>(CreateLayerOfType(1));
    text->image = Pattern(8, 8, 1, true);
    // Sets just the first `length` units and counts on the rest being zero in a new layer. The
    // length must leave room for a terminator: the longest one used is 1024, in a field of 1025
    // units.
    std::fill(text->text, text->text + length, u'x');
    CopyStringTruncated(text->attributes.face, 64, u"Sans");
    text->attributes.size = size;
    text->attributes.antialias = 1;
    text->attributes.lineSpacing = 20;
    text->attributes.color[3] = 65535;
    text->attributes.extra[7] = 0x5A;
    doc.layers.push_back(text);
    testsupport::ScopedTempDir dir;
    const std::string path = dir.File("t.bvoc");
    ProjectExtras extras;
    ASSERT_TRUE(WriteProjectFile(path, doc, 0, {}));
    ASSERT_TRUE(ReadProjectFile(path, &back, &extras));
    ASSERT_EQ(back.layers.size(), 2u);
}

// Every size the text tool gives a layer comes back from a project file
// byte for byte: the smallest, the usual and the largest.
TEST(ProjectFile, TextSizesInRangeComeBackByteForByte)
{
    for (const int32_t size : {1, 20, 256}) {
        SCOPED_TRACE(std::to_string(size) + " px");
        CBVDoc doc, back;
        // A fatal failure inside the helper would otherwise return here and let the test index a
        // layer that may not exist. The macro ends the test at this point instead.
        ASSERT_NO_FATAL_FAILURE(TextLayerThroughAProject(size, 12, doc, back));
        const auto* written = static_cast<const CTextLayer*>(doc.layers[1]);
        const auto* t = dynamic_cast<const CTextLayer*>(back.layers[1]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->attributes.size, size);
        // Compares the records as bytes, so the face, colour and extra byte 7 are checked along
        // with the size.
        EXPECT_EQ(AttributeBytes(t->attributes), AttributeBytes(written->attributes));
    }
}

// A size out of range in a file reads as the nearest size in range,
// whatever the text's length: the signed 32-bit field below 1 as 1, above
// 256 as 256, the extremes of the field included (never wrapped).
TEST(ProjectFile, TextSizesOutOfRangeReadAsTheNearestInRange)
{
    struct Case {
        int32_t size;
        size_t length;
        int32_t wantSize;
    };
    // 257 and 0 lie just outside the range. INT32_MAX and INT32_MIN would reveal a limit applied
    // after narrowing or arithmetic, and the text lengths from 4 to 1024 show that the result does
    // not depend on the text.
    const Case cases[] = {
        {257, 4, 256},       {300, 1024, 256}, {1000, 16, 256}, {2048, 64, 256}, {100000, 4, 256},
        {INT32_MAX, 4, 256}, {0, 4, 1},        {-1, 4, 1},      {INT32_MIN, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " px, " + std::to_string(c.length) + " units");
        CBVDoc doc, back;
        ASSERT_NO_FATAL_FAILURE(TextLayerThroughAProject(c.size, c.length, doc, back));
        const auto* written = static_cast<const CTextLayer*>(doc.layers[1]);
        const auto* t = dynamic_cast<const CTextLayer*>(back.layers[1]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->attributes.size, c.wantSize);
        // The rest of the record and the text come back as written.
        TextAttributes rest = t->attributes;
        // Puts the original size back into a copy, so the two records can match only if the size
        // was the one field the reader changed.
        rest.size = c.size;
        EXPECT_EQ(AttributeBytes(rest), AttributeBytes(written->attributes));
        EXPECT_EQ(std::u16string(t->text), std::u16string(c.length, u'x'));
    }
}

}  // namespace projectfiletest
