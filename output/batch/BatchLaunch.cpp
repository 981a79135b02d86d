/*
 * Runs the batch dialog over a list of file records and keeps its settings in the registry between
 * runs. Two entry points, one for a caller's records and one for a single photo with its history
 * steps, meet in RunBatch: it loads the stored settings, lets a given scheme override them, shows
 * the dialog and stores the settings again only after a run. BatchReportText works apart from that
 * path and turns a run's problems and missed JPEG targets into text.
 */
#include "output/batch/BatchLaunch.h"

#include "output/batch/CBatchDlg.h"
#include "output/batch/CMakeBatchDlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "algorithms/schemes/BatchScheme.h"
#include "algorithms/schemes/SchemeFolders.h"
#include "output/jpeg/CJpegOptimize.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/UITextOr.h"
#include "ui/text/TextFormat.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

constexpr char16_t kSection[] = u"Batch";

void Trace(const std::string& line) { trace::Write(line); }

std::u16string StoredText(const char16_t* name, const char16_t* fallback)
{
    char16_t buffer[1024] = {};
    ReadRegistryString(kSection, name, fallback, buffer, 1024, 1);
    return buffer;
}

int StoredFlag(const char16_t* name, uint32_t fallback) { return ReadRegistryDword(kSection, name, fallback, 1) ? 1 : 0; }

}  // namespace

void LoadBatchDialogSettings(CBatchDlg& dialog)
{
    // Read as unsigned, so a stored -1 arrives as 4294967295, exceeds kPng and becomes JPEG. The
    // test relies on kPng being the highest format value.
    const uint32_t format = ReadRegistryDword(kSection, u"Format", CBatchDlg::kJpeg, 1);
    dialog.format = format <= CBatchDlg::kPng ? static_cast<int>(format) : CBatchDlg::kJpeg;
    dialog.namingPosition = ReadRegistryDword(kSection, u"NamePos", CBatchDlg::kSuffix, 1) == CBatchDlg::kPrefix
                                ? CBatchDlg::kPrefix
                                : CBatchDlg::kSuffix;
    dialog.keepSourceName = StoredFlag(u"KeepName", 1);
    dialog.numbering = StoredFlag(u"Number", 0);
    dialog.useSourceFolder = StoredFlag(u"SourceFolder", 0);
    dialog.overwriteSources = StoredFlag(u"Overwrite", 0);
    // Stored text may be longer than the dialog's limit, so it is cut here; substr from 0 is valid
    // for an empty string too.
    dialog.extraText = StoredText(u"Text", u"").substr(0, CBatchDlg::kExtraUnits);
    dialog.outputFolder = StoredText(u"Folder", u"").substr(0, CBatchDlg::kFolderUnits);
    dialog.presetName = StoredText(u"Preset", u"");
    // The stored scheme, taken only from the schemes' own folders.
    const std::u16string schemePath = StoredText(u"Scheme", u"");
    // Load gets the path the folder check hands back, not the stored text, and the && order keeps
    // it from running before that check has passed.
    std::string resolved;
    auto scheme = std::make_unique<BatchScheme>();
    if (!schemePath.empty() && SchemeFolders::IsSchemeFileInside(ToUtf8(schemePath), &resolved) &&
        scheme->Load(resolved)) {
        // A nameless scheme is called after its file without the extension: "Warm.dat" gives
        // "Warm".
        if (scheme->name.empty()) scheme->name = FromUtf8(std::filesystem::path(resolved).stem().string());
        dialog.scheme = std::move(scheme);
        dialog.schemePath = schemePath;
    } else if (!schemePath.empty()) {
        Trace(traceline::BatchSchemeUnusable(ToUtf8(schemePath)));
    }
}

void StoreBatchDialogSettings(const CBatchDlg& dialog, bool withFolderAndScheme)
{
    WriteRegistryDword(kSection, u"Format", static_cast<uint32_t>(dialog.format));
    WriteRegistryDword(kSection, u"NamePos", static_cast<uint32_t>(dialog.namingPosition));
    WriteRegistryDword(kSection, u"KeepName", dialog.keepSourceName ? 1 : 0);
    WriteRegistryDword(kSection, u"Number", dialog.numbering ? 1 : 0);
    WriteRegistryDword(kSection, u"SourceFolder", dialog.useSourceFolder ? 1 : 0);
    WriteRegistryDword(kSection, u"Overwrite", dialog.overwriteSources ? 1 : 0);
    WriteRegistryString(kSection, u"Text", dialog.extraText);
    // Kept by name, not by index. With no valid current preset the name stored earlier stays.
    if (dialog.currentPreset < dialog.presets.presets.size())
        WriteRegistryString(kSection, u"Preset", dialog.presets.presets[dialog.currentPreset].Name());
    if (!withFolderAndScheme) return;
    WriteRegistryString(kSection, u"Folder", dialog.outputFolder);
    WriteRegistryString(kSection, u"Scheme", dialog.schemePath);
}

// Problems come first, then missed targets, each ending in a newline; a run with neither gives an
// empty string.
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
        // Without a formatted message the bare path still names the file concerned.
        if (line.empty()) line = p.path;
        text += line + u"\n";
    }
    // Each JPEG above its preset's target, with the size it holds.
    for (const std::u16string& f : run.TargetMissed()) {
        // The error_code overload does not throw. On failure it returns the largest uintmax_t, so
        // 0 is passed on instead.
        std::error_code ec;
        const uintmax_t bytes = std::filesystem::file_size(std::filesystem::path(ToUtf8(f)), ec);
        text += f + u": " + JpegTargetMissedText(ec ? 0 : bytes) + u"\n";
    }
    return text;
}

namespace {

// Returns 1 when a run took place, even a cancelled one, and 0 for an empty list or a dialog left
// without running.
int RunBatch(std::vector<BatchFileRecord>& records, const std::u16string& sourceFolder,
             std::unique_ptr<BatchScheme> given)
{
    if (records.empty()) return 0;
    std::string names;
    for (const BatchFileRecord& r : records) names += (names.empty() ? "" : ", ") + ToUtf8(r.name);
    Trace(given ? traceline::BatchDialogFor(records.size(), names, ToUtf8(given->name))
                : traceline::BatchDialogFor(records.size()));
    CBatchDlg dialog;
    LoadBatchDialogSettings(dialog);
    // Noted before the move below, which leaves `given` null.
    const bool own = given != nullptr;
    if (own) {
        // The history's scheme and the photo's folder, neither of them kept.
        dialog.scheme = std::move(given);
        dialog.schemePath.clear();
        if (!sourceFolder.empty()) dialog.outputFolder = sourceFolder;
    }
    // With stored folder A and caller's folder B, a given scheme has already chosen B above;
    // otherwise A stays and B only fills an empty setting.
    if (dialog.outputFolder.empty()) dialog.outputFolder = sourceFolder;
    dialog.files = std::move(records);
    int result = 0;
    if (dialog.Create(CBatchDlg::kTemplateId)) result = dialog.DoModal();
    // The records go back to the caller on every outcome, including a failed Create, where result
    // stays 0.
    records = std::move(dialog.files);
    Trace(traceline::BatchDialogEnded(result));
    const bool ran = result == 1 || dialog.cancelled;
    // After a run with a given scheme, the stored folder and scheme stay untouched while the other
    // settings are updated.
    if (ran) StoreBatchDialogSettings(dialog, !own);
    return ran ? 1 : 0;
}

}  // namespace

int RunBatchDialog(CSprite* /*parent*/, std::vector<BatchFileRecord>& records, const std::u16string& sourceFolder)
{
    return RunBatch(records, sourceFolder, {});
}

// Returns -1 when there are no pixels or the copy fails, otherwise RunBatch's 0 or 1.
int RunHistoryBatch(const std::vector<HistoryStep>& steps, const std::u16string& outputFolder,
                    const std::u16string& photoName, const std::u16string& photoPath, const PixelBuffer16* image,
                    const PhotoMetadata* metadata)
{
    if (!image || !image->HasPixels()) return -1;
    std::unique_ptr<BatchScheme> scheme = BuildSchemeOfSteps(steps);
    std::vector<BatchFileRecord> records(1);
    BatchFileRecord& record = records.front();
    record.name = photoName.substr(0, BatchFileRecord::kNameUnits);
    record.path = photoPath;
    record.image = std::make_unique<PixelBuffer16>();
    if (!record.image->CopyFrom(*image)) return -1;
    // Only the pointer is kept, unlike the copied pixels, so the metadata must outlive this call.
    record.metadata = metadata;
    // The photo already carries the steps.
    record.noScheme = 1;
    return RunBatch(records, outputFolder, std::move(scheme));
}
