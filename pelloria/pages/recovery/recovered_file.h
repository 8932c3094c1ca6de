// One file the recovery found, the list it goes to, and what the recovery
// workers share: the report values, the folder choice and the target names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pelloria/pages/frame/card_paths.h"
#include "pelloria/pages/frame/tool_context.h"

namespace pelloria {

struct RecoveredFile {
  char name[16] = {};         // "%.8s.%.3s" of a directory entry, or "%08d.%s" when carved
  uint32_t deleted = 0;       // undelete: 1 for a deleted entry
  uint32_t firstCluster = 0;  // undelete: the entry's first cluster
  int32_t length = 0;         // bytes
  uint32_t startSector = 0;   // undelete: the entry's directory sector; carved: first sector
  uint32_t entryIndex = 0;    // undelete: entry 0..15 in that sector
  bool ticked = false;        // the row's check box, as the list hands it out
};

// The page's list of found files. Rows are added and read on the UI
// thread; the calls return once that has happened.
class RecoveryList {
 public:
  virtual ~RecoveryList() = default;
  // Appends a row: `text` in the "File" column, the length in "Length".
  virtual void AddFoundFile(const std::string& text, const RecoveredFile& record) = 0;
  // Every row's record in row order, with its tick.
  virtual std::vector<RecoveredFile> ListedFiles() = 0;
};

// Where recovered files go; asked on the UI thread.
class RecoveryFolderChooser {
 public:
  virtual ~RecoveryFolderChooser() = default;
  // A folder ending in '/'; false when the user cancelled.
  virtual bool ChooseFolder(std::string* folder) = 0;
};

// Report values of the recovery workers besides progress (per mille) and
// the message ids sent with IoError.
constexpr int64_t kRecoveryProgressDone = 1000;
// The last report of a worker that stopped on request.
constexpr int64_t kRecoveryLastReport = -1;

// Bytes moved per read and write of a copy.
constexpr uint32_t kRecoveryChunkSectors = 64;

// `name` as a file name that stays inside the folder it is put in: every
// character a file name cannot hold (path separators, a drive colon, the
// reserved characters, control characters, bytes outside ASCII) becomes
// '_', and a name of only dots, or an empty one, gets a leading '_'.
std::string SafeTargetName(const std::string& name);

// A directory entry's "%.8s.%.3s" name without the blanks that pad its two
// parts ("_ETTER  .DOC" is "_ETTER.DOC", "README  .   " is "README").
std::string TrimmedShortName(const std::string& name);

// One file to copy: its record and the card sector it starts at.
struct CopyItem {
  RecoveredFile file;
  uint32_t firstSector = 0;
};

// Sends a report of the file recovery to the page.
void SendRecoveryReport(ToolContext& context, int64_t value);
// Ends the task: Finished with 0, or with kRecoveryLastReport when a stop
// was requested meanwhile (the page waits for that report).
void FinishRecovery(ToolContext& context);
// Ends the task in IoError with the message `stringId`.
void FailRecovery(ToolContext& context, int64_t stringId);

// Copies `items` into `folder` (which ends in '/'), each as one run of
// consecutive card sectors from its first sector, in chunks of 64 sectors,
// with a progress report before every chunk; the progress climbs to 1000
// over the items. A target name that is taken in the folder is never
// replaced: the file gets the next free "NAME (n).EXT". Ends the task: Finished with 0, a stop
// request with kRecoveryLastReport, IoError with kIdsReadError when a target cannot be created or
// written or a sector cannot be read (the files copied before stay, the one being written is
// closed).
void CopyRecoveredFiles(ToolContext& context, const std::vector<CopyItem>& items,
                        const std::string& folder);

}  // namespace pelloria
