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
  void Close();

  // Only the low byte counts: 0 makes Append a no-op.
  uint32_t enabled = 1;
  plat::HANDLE handle = plat::kInvalidHandleValue;
  uint8_t writeThrough = 0;
};

}  // namespace trellon
