// Appends text lines to a file: the station's report file, the per-drive log
// lines and the eject batch file. Every append opens, writes, flushes and
// closes, so no handle stays open between lines.
#pragma once

#include <cstdint>
#include <string>

#include "platform/device/handle.h"

namespace trellon {

class CAppendFile {
 public:
  CAppendFile() = default;
  ~CAppendFile();
  CAppendFile(const CAppendFile&) = delete;
  CAppendFile& operator=(const CAppendFile&) = delete;

  // Adds `text` (its bytes as they stand, no line end added) at the end of
  // the file, creating it when needed. 0 on success and while disabled, -1
  // when the file cannot be opened, positioned or written.
  //
  // Slots of the station append to one report file at the same moment;
  // appends to the same file are serialised inside the process so that each
  // text lands whole and none overwrites another.
  int Append(const std::string& path, const std::string& text);
  // Adds `text` at the end of the file without flushing; write-through when
  // the writer's flag says so. While the writer is disabled only a file whose
  // name ends in "bat" (any letter case) is written; any other path returns
  // 0 and stays untouched. 0 written or skipped, -1 on failure. The writer's
  // handle field is not used.
  int AppendText(const std::string& path, const std::string& text) const;
  // Creates or empties the file and writes `text`; neither flag counts. 0 or
  // -1.
  int CreateWithText(const std::string& path, const std::string& text) const;
  void Close();

  // Only the low byte counts: 0 makes Append a no-op.
  uint32_t enabled = 1;
  plat::HANDLE handle = plat::kInvalidHandleValue;
  uint8_t writeThrough = 0;
};

}  // namespace trellon
