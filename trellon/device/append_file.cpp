/*
 * Puts text into a file by two routes that share one process-wide lock. AppendText and
 * CreateWithText go through writeOnce, which keeps its handle in a local; Append works through the
 * handle member and flushes before closing. On both routes the lock is taken before the file is
 * opened and released after it is closed, and a write succeeds only when the byte count matches
 * the text.
 */
#include "trellon/device/append_file.h"

#include "platform/base/letter_case.h"
#include "platform/base/sync.h"

namespace trellon {
namespace {

// One lock for every append of the process. Windows would let two writers
// that both moved to the end of the file write over each other; holding the
// lock from the open to the close makes each append atomic.
plat::CriticalSection& appendLock() {
  // C++ makes the first construction of a local static thread-safe, so the first appends may race
  // for it.
  static plat::CriticalSection cs;
  return cs;
}

bool endsInBat(const std::string& path) {
  // Without this test size() - 3 would wrap for a shorter path. The dot is not looked at: a path
  // that is just "bat" matches too.
  if (path.size() < 3) return false;
  return plat::SameIgnoringCase(std::string_view(path).substr(path.size() - 3), "bat");
}

// One open, an optional move to the end, one write and the close.
int writeOnce(const std::string& path, const std::string& text, uint32_t disposition,
              uint32_t flags, bool toEnd) {
  plat::ScopedLock lock(appendLock());
  const uint32_t access = plat::kGenericRead | plat::kGenericWrite;
  const uint32_t share = plat::kFileShareRead | plat::kFileShareWrite;
  plat::HANDLE h = plat::CreateFile(path.c_str(), access, share, disposition, flags);
  if (h == plat::kInvalidHandleValue) return -1;
  // A fresh handle stands at offset 0, so an append has to move first. CreateWithText skips this
  // because kCreateAlways leaves the file empty.
  if (toEnd &&
      plat::SetFilePointer(h, 0, nullptr, plat::kFileEnd) == plat::kInvalidSetFilePointer) {
    plat::CloseHandle(h);
    return -1;
  }
  uint32_t written = 0;
  // A short write is a failure too, but the bytes that landed stay in the file.
  const bool ok = plat::WriteFile(h, text.data(), static_cast<uint32_t>(text.size()), &written) &&
                  written == text.size();
  plat::CloseHandle(h);
  return ok ? 0 : -1;
}

}  // namespace

int CAppendFile::AppendText(const std::string& path, const std::string& text) const {
  // Decided before the open, so a skipped path is not even created.
  if ((enabled & 0xFF) == 0 && !endsInBat(path)) return 0;
  const uint32_t flags =
      plat::kFileAttributeNormal | (writeThrough ? plat::kFileFlagWriteThrough : 0u);
  return writeOnce(path, text, plat::kOpenAlways, flags, true);
}

int CAppendFile::CreateWithText(const std::string& path, const std::string& text) const {
  return writeOnce(path, text, plat::kCreateAlways, plat::kFileAttributeNormal, false);
}

CAppendFile::~CAppendFile() {
  Close();
}

void CAppendFile::Close() {
  if (handle != plat::kInvalidHandleValue) {
    plat::CloseHandle(handle);
    // The reset makes a second Close, such as the destructor's, do nothing.
    handle = plat::kInvalidHandleValue;
  }
}

int CAppendFile::Append(const std::string& path, const std::string& text) {
  if ((enabled & 0xFF) == 0) return 0;
  plat::ScopedLock lock(appendLock());
  const uint32_t access = plat::kGenericRead | plat::kGenericWrite;
  const uint32_t share = plat::kFileShareRead | plat::kFileShareWrite;
  handle = plat::CreateFile(path.c_str(), access, share, plat::kOpenExisting,
                            plat::kFileAttributeNormal);
  if (handle == plat::kInvalidHandleValue) {
    handle = plat::CreateFile(path.c_str(), access, share, plat::kOpenAlways,
                              plat::kFileAttributeNormal);
  }
  if (handle == plat::kInvalidHandleValue) return -1;
  if (plat::SetFilePointer(handle, 0, nullptr, plat::kFileEnd) == plat::kInvalidSetFilePointer) {
    Close();
    return -1;
  }
  uint32_t written = 0;
  bool ok = plat::WriteFile(handle, text.data(), static_cast<uint32_t>(text.size()), &written) &&
            written == text.size();
  if (ok) plat::FlushFileBuffers(handle);
  // Has to run before the lock leaves scope, so that the next appender opens the file only after
  // this handle is closed.
  Close();
  return ok ? 0 : -1;
}

}  // namespace trellon
