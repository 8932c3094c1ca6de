/*
 * Keeps one log file open and appends text to it through the platform's handle calls. Open moves
 * to the end once, and each Write goes on from there. Opening another name first closes the file
 * before it.
 */
#include "zamble/ui/testdlg/test_log_file.h"

#include "platform/base/message_box.h"

namespace zamble {

bool TestLogFile::Open(const std::string& name) {
  if (name.empty()) return false;
  Close();
  handle_ = plat::CreateFile(name.c_str(), plat::kGenericWrite, plat::kFileShareRead,
                             plat::kOpenAlways, plat::kFileAttributeNormal);
  if (handle_ == plat::kInvalidHandleValue) {
    plat::MessageBox(kOpenFailedText, {}, plat::kMbOk);
    // True says only that a name was given; IsOpen tells whether the file really opened.
    return true;
  }
  if (!plat::SetFilePointerEx(handle_, 0, nullptr, plat::kFileEnd)) {
    // A file whose end cannot be reached would be written over from its start.
    plat::CloseHandle(handle_);
    handle_ = plat::kInvalidHandleValue;
    plat::MessageBox(kOpenFailedText, {}, plat::kMbOk);
  }
  return true;
}

void TestLogFile::Write(const std::string& text) {
  if (!IsOpen() || text.empty()) return;
  uint32_t done = 0;
  plat::WriteFile(handle_, text.data(), static_cast<uint32_t>(text.size()), &done);
}

void TestLogFile::Close() {
  if (IsOpen()) plat::CloseHandle(handle_);
  // Resetting the handle lets Close run again, as it does from the destructor.
  handle_ = plat::kInvalidHandleValue;
}

}  // namespace zamble
