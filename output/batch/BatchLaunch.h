#pragma once
// The album's batch command: shows the batch dialog, runs the batch in
// the progress box (cancel stops it between photos) and tells, in one
// message at the end, every photo that failed and every JPEG that stayed
// above its target size.
#include <string>
#include <vector>

#include "core/BatchFileRecord.h"
#include "output/batch/BatchRun.h"

class CSprite;

// The settings the batch keeps between runs ("Batch" in the settings).
BatchSettings StoredBatchSettings();
void StoreBatchSettings(const BatchSettings& settings);

// The end-of-run text: one line per failed photo, then the files above
// their target size; empty when everything went well.
std::u16string BatchReportText(const BatchRun& run);

// Shows the batch dialog with the stored settings (the stored folder, else
// sourceFolder) and, on Go!, runs the records with what it says.  1 when the
// run took place (whatever its files' fates), 0 when it was not started.
int RunBatchDialog(CSprite* parent, std::vector<BatchFileRecord>& records, const std::u16string& sourceFolder);
