#include "output/batch/BatchRun.h"

#include <filesystem>
#include <set>
#include <system_error>

#include <sys/stat.h>

#include "algorithms/schemes/BatchScheme.h"
#include "algorithms/schemes/CAutomationScheme.h"
#include "core/document/CBVDoc.h"
#include "core/codec/ImageFile.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "output/jpeg/CJpegOptimize.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"

namespace fs = std::filesystem;

namespace {

fs::path PathOf(std::u16string_view text) { return fs::path(ToUtf8(text)); }


std::u16string Numbered(int64_t n, int32_t digits)
{
    std::string s = std::to_string(n < 0 ? -n : n);
    const int32_t width = digits < 1 ? 1 : (digits > 9 ? 9 : digits);
    if (static_cast<int32_t>(s.size()) < width) s.insert(0, size_t(width) - s.size(), '0');
    if (n < 0) s.insert(0, 1, '-');
    return FromUtf8(s);
}

// Every byte that cannot stand in a file name.
bool UsableName(const std::u16string& name)
{
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c == u'/' || c == 0) return false;
    return true;
}

// The picture as a PNG with alpha and the metadata set, in `dest`: the file
// is made complete beside it and then takes its name.
bool WritePng(PixelBuffer8& picture, const PhotoMetadata& metadata, const fs::path& dest)
{
    const std::string temp = fsys::CreateUniqueFileIn(dest.parent_path().string(),
                                                      "." + dest.stem().string() + ".new-", ".png");
    if (temp.empty()) return false;
    const std::u16string temp16 = FromUtf8(temp);
    std::error_code ec;
    if (picture.SaveFile(temp16, true) != 1 || !metadata.WriteToFile(temp16)) {
        fs::remove(temp, ec);
        return false;
    }
    fs::rename(temp, dest, ec);
    if (!ec) return true;
    fs::remove(temp, ec);
    return false;
}

}  // namespace

std::u16string BatchExtension(BatchOutputFormat format)
{
    switch (format) {
    case kBatchPng: return u".png";
    case kBatchBmp: return u".bmp";
    default: return u".jpg";
    }
}

BatchRun::BatchRun(std::vector<BatchFileRecord>& records, const BatchSettings& settings)
    : m_records(records), m_settings(settings)
{
}

std::u16string BatchRun::Destination(size_t index) const
{
    if (index >= m_records.size()) return {};
    const fs::path source = PathOf(m_records[index].path);
    const std::u16string stem = FromUtf8(source.stem().string());
    std::u16string name;
    fs::path folder;
    if (m_settings.overwriteSources) {
        // Named after the source, beside it; the format picks the extension
        // (a GIF, TIFF, TGA, PCX or RAW source thus gets a new file).
        folder = source.parent_path();
        name = stem;
    } else {
        folder = m_settings.useSourceFolder ? source.parent_path() : PathOf(m_settings.folder);
        auto join = [this, &name](const std::u16string& part) {
            if (part.empty()) return;
            if (!name.empty()) name += m_settings.separator;
            name += part;
        };
        join(m_settings.prefix);
        if (m_settings.keepName) join(stem);
        if (m_settings.numbered) join(Numbered(int64_t(m_settings.firstNumber) + int64_t(index), m_settings.digits));
        join(m_settings.suffix);
    }
    if (!UsableName(name) || folder.empty()) return {};
    return FromUtf8((folder / ToUtf8(name + BatchExtension(m_settings.format))).string());
}

bool BatchRun::AnyDestinationExists() const
{
    std::error_code ec;
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i].status == BatchFileRecord::kDone) continue;
        const std::u16string dest = Destination(i);
        if (!dest.empty() && fs::exists(PathOf(dest), ec)) return true;
    }
    return false;
}

BatchRun::FileKey BatchRun::KeyOf(const std::u16string& path)
{
    FileKey k;
    const fs::path p = PathOf(path);
    std::error_code ec;
    k.normal = fs::absolute(p, ec).lexically_normal().string();
    struct stat st {};
    if (!p.empty() && stat(p.c_str(), &st) == 0) {
        k.onDisk = true;
        k.device = uint64_t(st.st_dev);
        k.inode = uint64_t(st.st_ino);
    }
    return k;
}

// Two paths name one file: the same file on disk when both exist, else the
// same normalised absolute path.  Each path is read once per run, not once
// per pair: a run of n files costs n look-ups, not n squared.
bool BatchRun::SameFile(const FileKey& a, const FileKey& b)
{
    if (a.onDisk && b.onDisk) return a.device == b.device && a.inode == b.inode;
    return a.normal == b.normal;
}

size_t BatchRun::Run()
{
    m_problems.clear();
    m_targetMissed.clear();
    m_cancelled = false;
    m_replaceAnswer = -1;
    size_t written = 0;
    const size_t count = m_records.size();
    std::vector<FileKey> writtenKeys;
    m_sourceKeys.clear();
    for (const BatchFileRecord& r : m_records) m_sourceKeys.push_back(KeyOf(r.path));
    for (size_t i = 0; i < count; ++i) {
        if (cancelRequested && cancelRequested()) {
            m_cancelled = true;
            break;
        }
        BatchFileRecord& rec = m_records[i];
        if (rec.status == BatchFileRecord::kDone) continue;
        rec.status = BatchFileRecord::kWorking;
        if (stage) stage(i, 0);
        std::u16string dest;
        bool ok = false;
        // Two records of one run never meet in one destination.
        const std::u16string planned = Destination(i);
        bool clash = false;
        if (!planned.empty()) {
            const FileKey plannedKey = KeyOf(planned);
            for (const FileKey& w : writtenKeys)
                if (SameFile(w, plannedKey)) clash = true;
        }
        if (clash) {
            m_problems.push_back({i, BatchProblemKind::kSameDestination, planned});
        } else {
            ok = RunOne(i, &dest);
        }
        // A record releases its picture once its turn is over.
        rec.image.reset();
        // A record stopped by a cancel waits for the next run.
        rec.status = ok ? BatchFileRecord::kDone : m_cancelled ? BatchFileRecord::kWaiting : BatchFileRecord::kFailed;
        if (ok) {
            ++written;
            writtenKeys.push_back(KeyOf(dest));
        }
        if (progress) progress(i, count ? int32_t((i + 1) * 100 / count) : 100);
        if (m_cancelled) break;
    }
    return written;
}

void BatchRun::ReducedDecodeSize(int32_t w, int32_t h, int32_t outW, int32_t outH, int32_t* minW, int32_t* minH,
                                 bool exact)
{
    // The decoder's 1/2 keeps the picture's detail up to its own sampling
    // limit: the area average then needs 1.25x the output behind it.  The
    // 1/4 and 1/8 reductions are little more than block averages and need
    // twice the output.  Past half the output decodes whole.
    if (int64_t(outW) * 2 > w || int64_t(outH) * 2 > h) return;
    for (const int64_t num : {1, 2, 4}) {
        if (exact && ((int64_t(w) * num) % 8 != 0 || (int64_t(h) * num) % 8 != 0)) continue;
        const int64_t sw = (int64_t(w) * num + 7) / 8, sh = (int64_t(h) * num + 7) / 8;
        const int64_t room = num == 4 ? 5 : 8;  // in quarters of the output
        if (sw * 4 >= int64_t(outW) * room && sh * 4 >= int64_t(outH) * room) {
            *minW = int32_t(sw);
            *minH = int32_t(sh);
            return;
        }
    }
}

bool BatchRun::SchemeRuns(const BatchFileRecord& rec) const
{
    return m_settings.scheme && !rec.noScheme && !m_settings.scheme->steps.empty();
}

JpegMinimumSize BatchRun::ReducedDecode(const BatchFileRecord& rec, int32_t* fullW, int32_t* fullH) const
{
    // A scheme that works on pixels before any resize needs the whole
    // picture; one that starts with a resize to half or less takes it
    // reduced.  With no scheme, only a JPEG write applies the size rules.
    if (SchemeRuns(rec)) {
        const BatchScheme* scheme = m_settings.scheme;
        return [scheme, fullW, fullH](int32_t w, int32_t h, int32_t* minW, int32_t* minH) {
            *fullW = w;
            *fullH = h;
            int32_t nw = 0, nh = 0;
            // The scheme's resize averages by the picture's own size, so
            // each reduced pixel must cover whole pixels of it.
            if (CAutomationScheme::LeadingResize(*scheme, w, h, &nw, &nh))
                ReducedDecodeSize(w, h, nw, nh, minW, minH, true);
        };
    }
    if (m_settings.format != kBatchJpeg) return {};
    JpegSaveSettings rules = m_settings.jpeg;
    rules.BringIntoRange();
    if (rules.sizeMode == 0) return {};
    return [rules, fullW, fullH](int32_t w, int32_t h, int32_t* minW, int32_t* minH) {
        *fullW = w;
        *fullH = h;
        int32_t nw = 0, nh = 0;
        if (!CJpegOptimize::ModeSize(rules.sizeMode, rules.imageSize, w, h, &nw, &nh)) return;
        ReducedDecodeSize(w, h, nw, nh, minW, minH);
    };
}

bool BatchRun::RunOne(size_t index, std::u16string* written)
{
    BatchFileRecord& rec = m_records[index];
    const std::u16string dest = Destination(index);
    if (dest.empty()) {
        m_problems.push_back({index, BatchProblemKind::kNoName, rec.path});
        return false;
    }
    const fs::path destPath = PathOf(dest);
    // Never over a file a later record must still read (a source missing
    // as the run started is looked at again: an earlier record may have
    // made it).
    const FileKey destKey = KeyOf(dest);
    if (m_sourceKeys.size() != m_records.size()) {
        m_sourceKeys.clear();
        for (const BatchFileRecord& r : m_records) m_sourceKeys.push_back(KeyOf(r.path));
    }
    for (size_t j = index + 1; j < m_records.size(); ++j) {
        if (m_records[j].status == BatchFileRecord::kDone) continue;
        if (!m_sourceKeys[j].onDisk) m_sourceKeys[j] = KeyOf(m_records[j].path);
        if (SameFile(destKey, m_sourceKeys[j])) {
            m_problems.push_back({index, BatchProblemKind::kLaterSource, dest});
            return false;
        }
    }
    std::error_code ec;
    if (fs::exists(destPath, ec)) {
        if (m_replaceAnswer < 0) m_replaceAnswer = (askOverwrite && askOverwrite()) ? 1 : 0;
        if (m_replaceAnswer == 0) {
            m_problems.push_back({index, BatchProblemKind::kNotReplaced, dest});
            return false;
        }
    }

    // Load: each record into a picture of its own; the metadata set starts
    // empty for every file, so that nothing of one photo reaches the next.
    PhotoMetadata metadata;
    metadata.ResetFields();
    metadata.ClearItems();
    std::unique_ptr<PixelBuffer16> image = std::move(rec.image);
    int32_t fullW = 0, fullH = 0;
    JpegMinimumSize reduce;
    const bool schemeRuns = SchemeRuns(rec);
    // The picture as decoded, kept where nothing runs on it before the
    // write: an sRGB one then goes to the writer as it is.
    OpenedPicture decoded;
    // The file's metadata comes with its decode (it is parsed once).
    bool metadataRead = false;
    if (!image) {
        // As the editor opens it: a camera RAW file is developed.  A JPEG
        // that is only reduced to half or less before any other work (by
        // the size rules with no scheme, or by a scheme's leading resize)
        // is decoded DCT-reduced, with room left for the area average.
        reduce = ReducedDecode(rec, &fullW, &fullH);
        CBVDoc doc;
        const PixelBuffer16* opened =
            doc.OpenImage(rec.path, reduce && !schemeRuns ? &decoded : nullptr, reduce,
                          rec.metadata ? nullptr : &metadata)
                ? doc.GetActiveLayerImage()
                : nullptr;
        image = std::make_unique<PixelBuffer16>();
        if (!opened || !image->CopyFrom(*opened)) {
            m_problems.push_back({index, BatchProblemKind::kOpen, rec.path});
            return false;
        }
        metadataRead = !rec.metadata;
    }
    if (loaded) loaded(index, *image);
    if (stage) stage(index, 20);
    const PhotoMetadata* carried = rec.metadata;
    if (!carried && !metadataRead) metadata.ReadFile(rec.path);

    if (schemeRuns) {
        auto result = std::make_unique<PixelBuffer16>();
        CAutomationScheme runner;
        // A picture decoded reduced: the scheme's leading resize goes by the
        // file's own size.
        if (reduce && fullW > 0 && fullH > 0) runner.SetPictureSize(fullW, fullH);
        runner.SetImages(image.get(), result.get(), const_cast<BatchScheme*>(m_settings.scheme));
        const int ran = runner.Run();
        if (!ran) {
            if (runner.WasCancelled() || (cancelRequested && cancelRequested())) {
                m_cancelled = true;
                return false;
            }
            m_problems.push_back({index, BatchProblemKind::kScheme, rec.path});
            return false;
        }
        image = std::move(result);
    }
    if (stage) stage(index, 80);

    PixelBuffer8 picture;
    const bool direct = decoded.colorSpace == 1 && decoded.picture.HasPixels() &&
                        decoded.picture.width == image->width && decoded.picture.height == image->height;
    if (direct) {
        picture.Swap(decoded.picture);
    } else if (!image->ConvertTo8Dithered(&picture)) {
        m_problems.push_back({index, BatchProblemKind::kOpen, rec.path});
        return false;
    }
    // A picture that goes as decoded keeps its 16-bit form for the resize.
    if (!direct) image.reset();

    bool saved = false;
    if (m_settings.format == kBatchJpeg) {
        JpegOptimizeJob job;
        job.settings = m_settings.jpeg;
        job.settings.operation = JPEG_OP_WRITE;
        job.settings.SetOutputPath(dest);
        PixelBuffer8 work;
        job.source = &picture;
        job.work = &work;
        job.metadata = carried ? carried : &metadata;
        // After a scheme the size rules go by its result.
        job.fullWidth = schemeRuns ? 0 : fullW;
        job.fullHeight = schemeRuns ? 0 : fullH;
        job.source16 = direct ? image.get() : nullptr;
        CJpegOptimize optimiser;
        optimiser.SetParameters(&job);
        saved = optimiser.Run() == 1;
        if (saved && optimiser.TargetMissed()) m_targetMissed.push_back(dest);
    } else if (m_settings.format == kBatchBmp) {
        // A BMP carries no metadata; written at the picture's own size (the
        // size rules belong to the JPEG presets).
        saved = picture.SaveFile(dest, false) == 1;
    } else {
        // A PNG with its alpha and the source's metadata, written whole under
        // a temporary name beside the destination, then renamed over it.
        saved = WritePng(picture, carried ? *carried : metadata, destPath);
    }
    if (!saved) {
        m_problems.push_back({index, BatchProblemKind::kSave, dest});
        return false;
    }
    if (stage) stage(index, 100);
    *written = dest;
    return true;
}
