// The undelete kind of the file recovery: a walk of the FAT12/16 folders of
// the card for deleted file entries, and the copy of the ticked ones, each
// taken as one run of clusters from its first. Both report under tool code 0.
#pragma once

#include <cstdint>
#include <string>

#include "pelloria/pages/recovery/recovered_file.h"

namespace pelloria {

// Entries a folder walk looks at before it gives up (beyond the root,
// whose limit is its entry count).
constexpr uint32_t kFolderEntryLimit = 16777215;
// Folder levels the walk goes down at most.
constexpr int kMaxFolderDepth = 64;

// "%.8s.%.3s" of the name and extension fields of a 32-byte directory entry
// (a deleted entry's first character shows as '_').
std::string DirectoryEntryName(const uint8_t* entry);

// Lists every deleted file of the card's FAT12/16 volume in
// `context.task->recoveryList`. Ends Finished with 0; IoError with
// kIdsNoFatVolume when sector 0 holds no usable boot sector, kIdsFatDamaged
// when folders could not be walked (what was found stays listed),
// kIdsReadError when the card is gone or sector 0 cannot be read.
void UndeleteScanThreadProc(ToolContext& context);

// Copies the ticked deleted entries of the list into a folder the user
// picks (never one on the card itself).
void RecoverUndeletedThreadProc(ToolContext& context, RecoveryFolderChooser& folders);

}  // namespace pelloria
