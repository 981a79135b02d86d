// Writes the seed corpora of the fuzz targets whose formats are the
// program's own, each made by the program's own writer:
//     fuzz_seed_writer <corpus folder> <a JPEG with EXIF items> [regressions]
// (tests/fuzz/make-seeds.sh runs it and adds the ImageMagick seeds).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "algorithms/tone/CCurve.h"
#include "algorithms/tone/CHSBCurve.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/schemes/BatchScheme.h"
#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "core/document/MaskBlob.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/document/PackedPixelBlock.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/document/ProjectFile.h"
#include "platform/files/ByteStream.h"
#include "platform/clipboard/ClipboardCodecs.h"
#include "platform/clipboard/DibImage.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/catalog/GpsNameList.h"
#include "shell/catalog/PhotoDatabase.h"
#include "output/jpeg/JpegPresetList.h"
#include "output/print/PaperSizeList.h"
#include "ui/dialogs/RatioPresetList.h"

namespace {

// Builds small sample objects, lets the program's writers store them, and files the resulting
// bytes in one folder per fuzz target. main sets the two roots and makes the work folder first,
// because Documents, Pictures and Settings write scratch files there and Put takes its default
// root from here. Writers that produce files go through the work folder and FileBytes, while the
// others hand their bytes straight to Put. A seed is useful only if its folder, its prefix byte
// and its layout match what the target reads.
std::string g_root, g_regressions;

// With the default prefix of -1 the bytes are stored as they are. A prefix of 0 or more adds one
// selector byte in front, which the target reads as data[0] and strips. The default root is
// evaluated at each call, so it follows the value main assigned. A failed write ends the whole run
// with status 1.
void Put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes, int prefix = -1,
         const std::string& root = g_root)
{
    fsys::MakeDirectories(root + "/" + target);
    std::vector<uint8_t> out;
    if (prefix >= 0) out.push_back(uint8_t(prefix));
    out.insert(out.end(), bytes.begin(), bytes.end());
    if (!fsys::WriteFileBytes(root + "/" + target + "/" + name, out)) {
        std::fprintf(stderr, "cannot write %s/%s\n", target.c_str(), name.c_str());
        std::exit(1);
    }
}

// Returns the whole file or ends the run with status 1, so a failed read cannot turn into an empty
// seed.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    auto b = fsys::ReadFileBytes(path);
    if (!b) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return *b;
}

// Fills an image from a linear congruential generator, so the same arguments give the same pixels
// on each run. Each channel value is one generator step, four to a pixel.
PixelBuffer16 Pattern(int w, int h, uint32_t seed, bool alpha)
{
    PixelBuffer16 img;
    img.Create(w, h);
    uint32_t s = seed;
    for (size_t i = 0; i < img.count * 4; ++i) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, which the generator relies on. The
        // upper half is used because the low bits of such a generator repeat after short periods.
        s = s * 1664525u + 1013904223u;
        img.pixels[i] = static_cast<uint16_t>(s >> 16);
        // Every fourth value is alpha. Setting the low eight bits keeps a varying alpha between
        // 255 and 65535, so no pixel is fully transparent; without alpha it is fully opaque.
        if (i % 4 == 3) img.pixels[i] = alpha ? static_cast<uint16_t>((s >> 16) | 0xFF) : 65535;
    }
    return img;
}

void Documents(const std::string& tmp)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Pattern(12, 8, 1, false), u"Background");
    CBVLayer* top = doc.AddLayerFromImage(Pattern(5, 4, 2, true), u"Top");
    // The layer hangs over the canvas edge on purpose: 5 wide at x = -3, it covers columns -3 to
    // 1, of which only 0 and 1 lie on the 12 wide canvas.
    top->x = -3;
    top->y = 2;
    top->mask.Create(5, 4);
    std::memset(top->mask.pixels, 200, top->mask.size);
    doc.selection.Create(12, 8);
    std::memset(doc.selection.pixels, 255, doc.selection.size);
    const std::string project = tmp + "/seed.bvp", swap = tmp + "/seed.bvtmp";
    const uint8_t items[] = {1, 2, 3, 4};
    // The project target reads an odd first byte as a project file and an even one as a swap file,
    // hence prefix 1 here and 0 for the swap seed. Both project seeds use the same scratch path,
    // so each is read back before the next write.
    if (WriteProjectFile(project, doc, 0, {}) ) Put("project_file", "project", FileBytes(project), 1);
    if (WriteProjectFile(project, doc, 1, items)) Put("project_file", "project-items", FileBytes(project), 1);
    if (WriteDocumentSwapFile(swap, doc)) Put("project_file", "swap", FileBytes(swap), 0);
    // A layer placed near the end of the 32-bit range: flattening and
    // merging once overflowed their rectangles over it.
    if (!g_regressions.empty()) {
        top->x = 0x0ABCDEF1;  // a mark, replaced in the bytes after writing
        if (WriteDocumentSwapFile(swap, doc)) {
            std::vector<uint8_t> bytes = FileBytes(swap);
            // The mark as it lies in the file, lowest byte first. Should the swap format store x
            // in another byte order, nothing would match and the seed would keep the mark's
            // position.
            const uint8_t mark[4] = {0xF1, 0xDE, 0xBC, 0x0A};
            for (size_t i = 0; i + 4 <= bytes.size(); ++i)
                if (std::memcmp(bytes.data() + i, mark, 4) == 0) StoreLE32(bytes.data() + i, uint32_t(INT32_MAX - 3));
            // The patched x is 2147483644. Adding the layer's width of 5 gives 2147483649, two
            // past the largest 32-bit signed value.
            Put("project_file", "far-layer", bytes, 0, g_regressions);
        }
        top->x = -3;
    }

    ByteWriter packed, lossless, mask;
    WriteLayerImage(Pattern(7, 5, 3, true), packed);
    WriteLayerImageLossless(Pattern(7, 5, 4, false), lossless);
    WriteMaskData(top->mask, mask);
    // The prefixes 0, 1 and 2 are the cases of the pixel block target's switch.
    Put("pixel_block", "packed", packed.Data(), 0);
    Put("pixel_block", "lossless", lossless.Data(), 1);
    Put("pixel_block", "mask", mask.Data(), 2);

    // Both records go into one writer back to back, because the target keeps reading steps until
    // the bytes run out. The first has no parameters set, the second carries 24 bytes counting 0
    // to 23.
    ByteWriter steps;
    HistoryStep a;
    a.kind = 12;
    a.layerIndex = 1;
    a.layerId = 7;
    a.Write(steps);
    HistoryStep b;
    b.kind = 13;
    b.hasParameters = 1;
    b.stepId = 3;
    b.paramLength = 24;
    for (uint32_t i = 0; i < b.paramLength; ++i) b.params[i] = uint8_t(i);
    b.Write(steps);
    Put("history_record", "two-steps", steps.Data());
}

void Pictures(const std::string& tmp, const std::string& exifJpeg)
{
    PixelBuffer8 img;
    img.Create(6, 4);
    for (size_t i = 0; i < img.size; ++i) img.pixels[i] = uint8_t(i * 37);
    const std::string raw = tmp + "/seed.raw";
    img.SaveRawFile(FromUtf8(raw));
    Put("raw_image_file", "print", FileBytes(raw));

    ClipboardImage clip;
    clip.width = 3;
    clip.height = 2;
    // 3 x 2 pixels of 4 bytes each make the 24 bytes.
    clip.bgra.assign(24, 0x80);
    std::vector<uint8_t> png, dib;
    EncodePng(clip, png);
    EncodeDib32(clip, dib);
    Put("clipboard", "png", png, 0);
    Put("clipboard", "dib", dib, 1);
    // The space and the percent sign are there because a URI must carry both percent-encoded, as
    // %20 and %25.
    const std::string uris = EncodeUriList({"/home/u/a b.jpg", "/tmp/x%y"});
    Put("clipboard", "uri-list", std::vector<uint8_t>(uris.begin(), uris.end()), 2);
    const std::string copied = EncodeCopiedFiles({"/home/u/a.jpg"}, true);
    Put("clipboard", "copied", std::vector<uint8_t>(copied.begin(), copied.end()), 3);

    PhotoMetadata meta;
    if (meta.ReadFile(FromUtf8(exifJpeg))) {
        ByteWriter record;
        meta.Serialize(record);
        Put("metadata_record", "camera", record.Data());
    }
    std::vector<uint8_t> info;
    PhotoDatabase db;
    db.SetFolder(tmp + "/");
    if (ReadPhotoInfo(FromUtf8(exifJpeg), info)) db.Append(info.data(), info.size());
    db.Save();
    Put("photo_database", "one-record", FileBytes(db.FilePath()), 0);
    // The odd prefix sends the raw photo through the target's photo scan branch, while 0 above
    // selects the database file.
    Put("photo_database", "camera-photo", FileBytes(exifJpeg), 1);
}

void Settings(const std::string& tmp)
{
    // This must come before the first registry write, so that the values land in the work folder
    // and not in the user's own store.
    registry::SetStorePathsForTesting(tmp + "/registry.ini", tmp + "/machine.ini");
    WriteRegistryString(u"Program", u"Language", u"Deutsch");
    WriteRegistryDword(u"Album", u"Sort", 2);
    // The backslash, the line break and the text that looks like a section header would break a
    // line-based store if written unescaped.
    WriteRegistryString(u"Last Path", u"#SaveJPG", u"/home/u/a\\b\n[x]=y");
    Put("settings_store", "store", FileBytes(tmp + "/registry.ini"));

    ResetApplicationDataForTesting();
    const std::string config = tmp + "/config.dat";
    // Set after the reset and before the save, since FileBytes below expects the configuration at
    // this path.
    CopyStringTruncated(AppData().settingsFilePath, kPathUnits, std::u16string_view(FromUtf8(config)));
    AddFavoriteFolder(u"Beach", u"/home/u/Pictures/beach/");
    CopyStringTruncated(AppData().lastFolder, kPathUnits, u"/home/u/Pictures/");
    SaveAppConfig();
    Put("config_file", "config", FileBytes(config));

    RatioPresetList presets;
    presets.SetFoldersForTesting(tmp + "/", tmp + "/");
    RatioPreset p;
    CopyStringTruncated(p.name, 32, u"Postcard");
    p.width = 148;
    p.height = 105;
    presets.presets.push_back(p);
    presets.Save();
    Put("preset_file", "presets", FileBytes(tmp + "/lockratio.set"));

    JpegPresetList jpegPresets;
    jpegPresets.SetFoldersForTesting(tmp + "/", tmp + "/");
    JpegPreset web;
    web.SetName(u"Web 2048");
    web.settings.quality = 85;
    web.settings.highQualityChroma = 2;
    web.settings.exifPolicy = 1;
    web.settings.adaptiveQuantisation = 1;
    web.settings.sizeMode = 3;
    web.settings.imageSize = 2048;
    web.settings.sizePolicy = 2;
    web.settings.targetKB = 500;
    web.settings.operation = JPEG_OP_WRITE;
    web.settings.SetOutputPath(u"/home/u/Pictures/out.jpg");
    jpegPresets.Add(web);
    // The other settings stay as they were, so the second preset differs in its name, size mode
    // and size policy.
    web.SetName(u"Full");
    web.settings.sizeMode = 0;
    web.settings.sizePolicy = 0;
    jpegPresets.Add(web);
    jpegPresets.Save();
    const std::vector<uint8_t> jpegSet = FileBytes(tmp + "/jpgsave.set");
    Put("jpeg_presets", "two-presets", jpegSet);
    std::vector<uint8_t> older = {0xd0, 0x07};  // the older, shorter record (2000 bytes)
    // The first two bytes of the saved file are its record size and are skipped. The new header d0
    // 07 is 0x07D0, or 2000, and must equal the number of bytes copied from the first record.
    older.insert(older.end(), jpegSet.begin() + 2, jpegSet.begin() + 2 + 2000);
    Put("jpeg_presets", "short-record", older);

    PaperSizeList paperSizes;
    paperSizes.SetFoldersForTesting(tmp + "/", tmp + "/");
    // Only the first element names std::tuple; the type is deduced from it and the braced ones
    // convert to it. Dividing by 25.4 turns millimetres into inches, so A4 is about 8.27 by 11.69.
    for (auto [name, w, h] : {std::tuple{u"4 x 6 in", 4.0, 6.0}, {u"A4", 210 / 25.4, 297 / 25.4}, {u"Wide", 10.0, 8.0}}) {
        PaperSize s;
        s.SetName(name);
        s.width = w;
        s.height = h;
        paperSizes.sizes.push_back(s);
    }
    paperSizes.Save();
    const std::vector<uint8_t> paperSet = FileBytes(tmp + "/papersize.set");
    Put("paper_sizes", "three-sizes", paperSet);
    std::vector<uint8_t> shortPapers = {40, 0};  // records of 40 bytes
    // Full records are 80 bytes after a 2 byte header, and the first 40 of each are kept. Record
    // 1, for example, gives bytes 82 to 121. A change of the record size must be carried over
    // here.
    for (size_t i = 0; i < 3; ++i)
        shortPapers.insert(shortPapers.end(), paperSet.begin() + 2 + long(i) * 80, paperSet.begin() + 42 + long(i) * 80);
    Put("paper_sizes", "short-records", shortPapers);

    GpsNameList names;
    names.SetName(MakeGpsCriterion(48.1, kGpsAreaTolerance), MakeGpsCriterion(-11.5, kGpsAreaTolerance), u"Munich");
    names.SetName(MakeGpsCriterion(-33.86, kGpsSpotTolerance), MakeGpsCriterion(-151.21, kGpsSpotTolerance),
                  u"Harbour");
    const std::vector<uint8_t> two = names.Bytes();
    Put("gps_names", "two-names", two);
    std::vector<uint8_t> shortRecords = {200, 0};  // records read into the first 200 bytes
    // Steps by whole records past the 2 byte header and keeps the first 200 bytes of each, to
    // agree with the size in the new header. The condition stops before a partial record.
    for (size_t at = 2; at + GpsNameRecord::kBytes <= two.size(); at += GpsNameRecord::kBytes)
        shortRecords.insert(shortRecords.end(), two.begin() + long(at), two.begin() + long(at) + 200);
    Put("gps_names", "short-records", shortRecords);

    ToneTable tables[3];
    // A falling curve: entry 0 is 65535, entry 1 is 65534, and so on.
    for (auto& t : tables)
        for (size_t i = 0; i < t.size(); ++i) t[i] = uint16_t(65535 - i);
    // No prefix here: the target gives the curve readers the whole block, and its first byte also
    // picks the registered step.
    Put("param_block", "curve", CCurve::StoreStep(1, tables));
    Put("param_block", "hsb-curve", CHSBCurve::StoreStep(tables));

    // Scheme files: a brightness and contrast step with a blur, and a resize.
    std::vector<SchemeStep> steps(2);
    // Read as little-endian 32-bit numbers, the twelve bytes are 12, 20 and -10, so one value is
    // negative.
    steps[0] = {STEP_BRIGHTNESS_CONTRAST, {12, 0, 0, 0, 20, 0, 0, 0, 0xf6, 0xff, 0xff, 0xff}};
    steps[1] = {STEP_BLUR, {0, 0, 0, 0, 0, 0, 4, 64}};
    std::vector<uint8_t> scheme;
    EncodeSchemeFile(steps, &scheme);
    Put("scheme_file", "tone-and-blur", scheme);
    ImageSizeParams size;
    size.width = 4;
    size.height = 3;
    size.method = RESIZE_BILINEAR;
    size.batchRule = SIZE_RULE_LONGER_SIDE;
    // The turn has an empty block, which covers a step stored without parameters.
    steps = {{STEP_IMAGE_SIZE, WriteParamBlock(size)}, {STEP_ROTATE_RIGHT, {}}};
    EncodeSchemeFile(steps, &scheme);
    Put("scheme_file", "resize-and-turn", scheme);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <corpus folder> <jpeg with exif> [regressions folder]\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    // Without the third argument this stays empty and Documents skips the far-layer seed.
    if (argc == 4) g_regressions = argv[3];
    const std::string tmp = g_root + "/.work";
    fsys::MakeDirectories(tmp);
    Documents(tmp);
    Pictures(tmp, argv[2]);
    Settings(tmp);
    return 0;
}
