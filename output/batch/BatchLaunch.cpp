#include "output/batch/BatchLaunch.h"

#include "output/batch/CBatchDlg.h"
#include "output/batch/CMakeBatchDlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "algorithms/schemes/BatchScheme.h"
#include "algorithms/schemes/SchemeFolders.h"
#include "core/CAlgorithm.h"
#include "platform/Registry.h"
#include "platform/WideString.h"
#include "ui/dialogs/CProgDlg.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/UITextOr.h"
#include "ui/text/TextFormat.h"

namespace {

constexpr char16_t kSection[] = u"Batch";

// The batch on the algorithm thread: cancel is looked at between photos,
// progress is the share of photos done.
class BatchRunAlgorithm : public CAlgorithm {
public:
    explicit BatchRunAlgorithm(BatchRun& run) : m_run(run) {}
    int Run() override
    {
        m_run.cancelRequested = [this] { return CheckCancel() != 0; };
        m_run.progress = [this](size_t, int32_t percent) { SetProgress(percent); };
        m_run.Run();
        m_run.cancelRequested = nullptr;
        m_run.progress = nullptr;
        return m_run.WasCancelled() ? 0 : 1;
    }

private:
    BatchRun& m_run;
};

void Trace(const std::string& line)
{
    if (const char* trace = std::getenv("BRISVANE_TRACE"); trace && std::strcmp(trace, "1") == 0) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}

std::u16string StoredText(const char16_t* name, const char16_t* fallback)
{
    char16_t buffer[1024] = {};
    ReadRegistryString(kSection, name, fallback, buffer, 1024, 1);
    return buffer;
}

}  // namespace

BatchSettings StoredBatchSettings()
{
    BatchSettings s;
    const uint32_t format = ReadRegistryDword(kSection, u"Format", kBatchJpeg, 1);
    s.format = format <= kBatchBmp ? static_cast<BatchOutputFormat>(format) : kBatchJpeg;
    s.jpeg.quality = static_cast<int32_t>(ReadRegistryDword(kSection, u"Quality", 90, 1));
    s.jpeg.exifPolicy = static_cast<uint8_t>(ReadRegistryDword(kSection, u"Exif", 2, 1));
    s.jpeg.sizeMode = static_cast<uint8_t>(ReadRegistryDword(kSection, u"SizeMode", 0, 1));
    s.jpeg.imageSize = static_cast<int32_t>(ReadRegistryDword(kSection, u"Size", 0, 1));
    s.jpeg.BringIntoRange();
    s.folder = StoredText(u"Folder", u"");
    s.prefix = StoredText(u"Prefix", u"");
    s.suffix = StoredText(u"Suffix", u"");
    return s;
}

void StoreBatchSettings(const BatchSettings& s)
{
    WriteRegistryDword(kSection, u"Format", static_cast<uint32_t>(s.format));
    WriteRegistryDword(kSection, u"Quality", static_cast<uint32_t>(s.jpeg.quality));
    WriteRegistryDword(kSection, u"Exif", s.jpeg.exifPolicy);
    WriteRegistryDword(kSection, u"SizeMode", s.jpeg.sizeMode);
    WriteRegistryDword(kSection, u"Size", static_cast<uint32_t>(s.jpeg.imageSize));
    WriteRegistryString(kSection, u"Folder", s.folder);
    WriteRegistryString(kSection, u"Prefix", s.prefix);
    WriteRegistryString(kSection, u"Suffix", s.suffix);
}

std::u16string BatchReportText(const BatchRun& run)
{
    std::u16string text;
    for (const BatchProblem& p : run.Problems()) {
        const char16_t* key = u"ErrBatSave";
        switch (p.kind) {
        case BatchProblemKind::kOpen: key = u"ErrOpeninbat"; break;
        case BatchProblemKind::kScheme: key = u"Errinbat"; break;
        case BatchProblemKind::kSave: key = u"ErrBatSave"; break;
        case BatchProblemKind::kSameDestination: key = u"ErrBatSameDest"; break;
        case BatchProblemKind::kLaterSource: key = u"ErrBatLaterSource"; break;
        case BatchProblemKind::kNotReplaced: key = u"ErrBatNotReplaced"; break;
        case BatchProblemKind::kNoName: key = u"ErrBatNoName"; break;
        }
        std::u16string line = FormatUIText(key, {p.path});
        if (line.empty()) line = p.path;
        text += line + u"\n";
    }
    if (!run.TargetMissed().empty()) {
        std::u16string names;
        for (const std::u16string& f : run.TargetMissed()) names += u"\n" + f;
        std::u16string line = FormatUIText(u"BatTargetMissed", {names});
        text += line.empty() ? names : line;
    }
    return text;
}

namespace {

int RunBatch(std::vector<BatchFileRecord>& records, const std::u16string& sourceFolder, const BatchScheme* given)
{
    if (records.empty()) return 0;
    BatchSettings settings = StoredBatchSettings();
    const std::u16string storedFolder = settings.folder;
    if (given && !sourceFolder.empty()) settings.folder = sourceFolder;
    std::string names;
    for (const BatchFileRecord& r : records) names += (names.empty() ? "" : ", ") + ToUtf8(r.name);
    Trace("batch: dialog for " + std::to_string(records.size()) + " photos" +
          (given ? " (" + names + ") scheme " + ToUtf8(given->name) : std::string()));
    CBatchDlg dialog;
    dialog.settings = settings;
    dialog.fileCount = records.size();
    dialog.sourceFolder = sourceFolder;
    if (given) {
        const std::u16string schemeLabel = UITextOr(u"batScheme", u"Scheme:");
        dialog.summary = FromUtf8(names) + u"\n" + schemeLabel + u" " + given->name;
    }
    if (!dialog.Create(CBatchDlg::kTemplateId)) return 0;
    if (CDialogControl* go = dialog.GetDlgItem(1)) {
        // Go!'s centre from the dialog's top left corner.
        const SPoint origin = dialog.PointToWindow(SPoint{0, 0});
        const SPoint p = go->PointToWindow(SPoint{go->Width() / 2, go->Height() / 2});
        Trace("batch: go=" + std::to_string(p.x - origin.x) + "," + std::to_string(p.y - origin.y));
    }
    if (dialog.DoModal() != 1) return 0;
    settings = dialog.settings;
    {
        // A folder of the photo's own is not kept as the album's batch folder.
        BatchSettings stored = settings;
        if (given) stored.folder = storedFolder;
        StoreBatchSettings(stored);
    }

    // The stored scheme, taken only from the schemes' own folders.
    BatchScheme scheme;
    const std::u16string schemePath = given ? std::u16string() : StoredText(u"Scheme", u"");
    std::string resolved;
    if (given)
        settings.scheme = given;
    else if (!schemePath.empty() && SchemeFolders::IsSchemeFileInside(ToUtf8(schemePath), &resolved) &&
             scheme.Load(resolved))
        settings.scheme = &scheme;
    else if (!schemePath.empty())
        Trace("batch: the scheme " + ToUtf8(schemePath) + " cannot be used");
    BatchRun run(records, settings);
    bool replace = false;
    if (run.AnyDestinationExists()) {
        // Asked once for the whole run.
        replace = ShowMessageBox(UITextOr(u"Askoverwrite", u"The file already exists. Replace it?").c_str(),
                                 kMessageIconQuestion, kMessageButtonsYesNo) == kMessageYes;
    }
    run.askOverwrite = [replace] { return replace; };
    BatchRunAlgorithm algorithm(run);
    const std::u16string caption = UITextOr(u"Batch", u"Batch");
    RunAlgorithmWithProgress(&algorithm, nullptr, caption.c_str(), nullptr, nullptr, ProgressTarget::kNone);
    size_t done = 0;
    for (const BatchFileRecord& r : records) done += r.status == BatchFileRecord::kDone ? 1 : 0;
    Trace("batch run: " + std::to_string(done) + " of " + std::to_string(records.size()) + " written into " +
          ToUtf8(settings.folder) + (run.WasCancelled() ? " (cancelled)" : ""));
    const std::u16string report = BatchReportText(run);
    if (!report.empty()) ShowMessageBox(report.c_str(), kMessageIconWarning, kMessageButtonsOK);
    return 1;
}

}  // namespace

int RunBatchDialog(CSprite* /*parent*/, std::vector<BatchFileRecord>& records, const std::u16string& sourceFolder)
{
    return RunBatch(records, sourceFolder, nullptr);
}

int RunHistoryBatch(const std::vector<HistoryStep>& steps, const std::u16string& outputFolder,
                    const std::u16string& photoName, const std::u16string& photoPath, const PixelBuffer16* image,
                    const PhotoMetadata* metadata)
{
    if (!image || !image->HasPixels()) return -1;
    const std::unique_ptr<BatchScheme> scheme = BuildSchemeOfSteps(steps);
    std::vector<BatchFileRecord> records(1);
    BatchFileRecord& record = records.front();
    record.name = photoName.substr(0, BatchFileRecord::kNameUnits);
    record.path = photoPath;
    record.image = std::make_unique<PixelBuffer16>();
    if (!record.image->CopyFrom(*image)) return -1;
    record.metadata = metadata;
    // The photo already carries the steps.
    record.noScheme = 1;
    return RunBatch(records, outputFolder, scheme.get());
}
