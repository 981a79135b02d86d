#pragma once
// The album's batch command and the batch of a photo's history: the batch
// dialog on the records, with the settings kept from the last run.
#include <memory>
#include <string>
#include <vector>

#include "core/history/EditHistory.h"

#include "core/metadata/BatchFileRecord.h"
#include "output/batch/BatchRun.h"

class BatchScheme;
class CSprite;
class PhotoMetadata;

class CBatchDlg;
// The dialog's settings kept between runs ("Batch" in the settings): format,
// naming, the preset's name, and (for the album's batch) the output folder
// and the scheme file, which is used only when it lies in a scheme folder.
void LoadBatchDialogSettings(CBatchDlg& dialog);
void StoreBatchDialogSettings(const CBatchDlg& dialog, bool withFolderAndScheme);

// The end-of-run text: one line per failed photo, then the files above
// their target size; empty when everything went well.
std::u16string BatchReportText(const BatchRun& run);

// Shows the batch dialog with the stored settings (the stored folder, else
// sourceFolder) and, on Go!, runs the records with what it says.  1 when the
// run took place (whatever its files' fates), 0 when it was not started.
int RunBatchDialog(CSprite* parent, std::vector<BatchFileRecord>& records, const std::u16string& sourceFolder);
// The batch dialog on the current photo with the scheme of a history's
// steps (shown by its name, used instead of the stored one and not stored),
// the output folder set to outputFolder when it is not empty: one record named `photoName` with the photo's path, its image (a
// copy of `image`) and its metadata set, marked as already processed.
// What RunBatchDialog returned, or -1 without an image.
int RunHistoryBatch(const std::vector<HistoryStep>& steps, const std::u16string& outputFolder,
                    const std::u16string& photoName, const std::u16string& photoPath, const PixelBuffer16* image,
                    const PhotoMetadata* metadata);
