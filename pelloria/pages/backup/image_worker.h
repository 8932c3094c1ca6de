// Backup and restore of a card's volume as a raw image: sectors 0 to N - 1,
// 512 bytes each, no header. Both copy in 128-sector chunks and report under
// tool codes 5 and 6: the first sector of every 16th chunk and of the last
// while running, 0 with the Starting state and at the end, 1 when the file
// dialog was cancelled, 2 with IoError when the backup's file was chosen on
// the card itself.
#pragma once

#include <cstdint>
#include <string>

#include "pelloria/pages/frame/tool_context.h"

namespace pelloria {

constexpr uint32_t kImageChunkSectors = 128;
constexpr int64_t kImageDialogCancelled = 1;
constexpr int64_t kImageTargetOnCard = 2;

// The file dialogs, which the worker runs (on the UI thread, waiting).
class ImageFileChooser {
 public:
  virtual ~ImageFileChooser() = default;
  // False when the user cancelled.
  virtual bool ChooseSaveFile(const std::string& defaultName, std::string* path) = 0;
  virtual bool ChooseOpenFile(std::string* path) = 0;
};

// "<product>_<dd>-<Month>-<yyyy>", the backup's default file name.
std::string DefaultImageName(const CardDevice& card);

void BackupThreadProc(ToolContext& context, ImageFileChooser& files);
void RestoreThreadProc(ToolContext& context, ImageFileChooser& files);

}  // namespace pelloria
