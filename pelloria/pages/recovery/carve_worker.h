// The full scan of the file recovery: every sector of the card is tested
// for the signatures of the known file types, each file found is followed
// to its end and listed as "%08d.%s"; and the copy of the ticked ones into
// a folder the user picks. Both report under tool code 0.
#pragma once

#include <cstdint>

#include "pelloria/pages/recovery/file_signatures.h"
#include "pelloria/pages/recovery/recovered_file.h"

namespace pelloria {

constexpr uint32_t kCarveWindowSectors = 64;

// Lists in `context.task->recoveryList` the files of the types in `mask`.
// Ends Finished with 0, or with kRecoveryLastReport after a stop request,
// or IoError with kIdsReadError when the card is gone.
void FullScanThreadProc(ToolContext& context, RecoveryTypeMask mask);

// Copies the ticked rows, each from its first sector, into a chosen folder.
void RecoverCarvedThreadProc(ToolContext& context, RecoveryFolderChooser& folders);

}  // namespace pelloria
