// The text file that the device test log appends its lines to: opened for
// writing at its end (created when missing, kept when present), or closed.
#pragma once

#include <string>

#include "platform/device/handle.h"

namespace zamble {

class TestLogFile {
 public:
  static constexpr const char* kOpenFailedText = "Can't open log file";

  TestLogFile() = default;
  ~TestLogFile() { Close(); }
  TestLogFile(const TestLogFile&) = delete;
  TestLogFile& operator=(const TestLogFile&) = delete;

  // With a name: opens the file and moves to its end; a failure shows the
  // message box "Can't open log file" and leaves the file closed. Returns
  // whether a name was given; an empty name does nothing.
  bool Open(const std::string& name);
  // Appends `text` when the file is open; a failed write is not reported.
  void Write(const std::string& text);
  void Close();
  bool IsOpen() const { return handle_ != plat::kInvalidHandleValue && handle_ != 0; }

 private:
  plat::HANDLE handle_ = plat::kInvalidHandleValue;
};

}  // namespace zamble
