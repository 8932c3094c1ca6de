/*
 * Copies found files from card sectors into new files in a folder. CopyRecoveredFiles takes the
 * items in turn and copyOne moves each one in chunks through a single shared buffer, asking for a
 * stop request before every chunk. Names are trimmed, made valid and, if taken, numbered before a
 * file is created. Each way out sends one closing report, with the task state set beforehand
 * because the page reads the state to interpret the value.
 */
#include "pelloria/pages/recovery/recovered_file.h"

#include <algorithm>

#include "pelloria/device/sector_io.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/aligned_buffer.h"
#include "platform/base/last_error.h"
#include "platform/base/win_types.h"

namespace pelloria {
namespace {

// 64 sectors of 512 bytes, 32768 in all: the size of the copy buffer and the most that one read
// may ask for.
constexpr uint32_t kChunkBytes = kRecoveryChunkSectors * 512;

bool forbidden(unsigned char c) {
  if (c < 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

// Once this many names are taken, the target stays unopened and the copy fails.
constexpr int kMaxTargetNumber = 9999;

// "NAME (n).EXT" for the n-th try of `name` ("NAME.EXT"); the name itself
// for the first.
std::string numberedName(const std::string& name, int n) {
  if (n <= 1) return name;
  size_t dot = name.rfind('.');
  // Without a dot, or with only a leading one, the number goes at the end: ".DOC" becomes ".DOC
  // (2)", while "A.B.TXT" becomes "A.B (2).TXT".
  if (dot == std::string::npos || dot == 0) dot = name.size();
  return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

// Closes the target file however the copy of it ends. The file is always a
// new one: a name that is taken (the user's file, or a recovered file of
// the same name from another folder) gets the next free number.
class TargetFile {
 public:
  // Create-new makes the test for a taken name and the creation one step. Only a taken name leads
  // to the next number; any other error, such as a missing folder, leaves ok() false at once.
  TargetFile(const std::string& folder, const std::string& name) {
    for (int n = 1; n <= kMaxTargetNumber; ++n) {
      std::string path = folder + numberedName(name, n);
      h_ = plat::CreateFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite,
                            plat::kFileShareRead, plat::kCreateNew, 0);
      if (h_ != plat::kInvalidHandleValue) return;
      uint32_t e = plat::GetLastError();
      if (e != plat::kErrorFileExists && e != plat::kErrorAlreadyExists) return;
    }
  }
  ~TargetFile() {
    if (ok()) plat::CloseHandle(h_);
  }
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;
  bool ok() const { return h_ != plat::kInvalidHandleValue; }
  bool Write(const void* data, uint32_t bytes) {
    uint32_t done = 0;
    // A short write counts as a failure, too.
    return plat::WriteFile(h_, data, bytes, &done) && done == bytes;
  }

 private:
  plat::HANDLE h_ = plat::kInvalidHandleValue;
};

enum class CopyResult { kCopied, kStopped, kFailed };

// A file of 40000 bytes takes 79 sectors in 2 chunks: 64 sectors with 32768 bytes, then 15 sectors
// with 7232 bytes. A length of zero or less gives no chunks, so an empty file is created and
// counts as copied.
CopyResult copyOne(ToolContext& context, const CopyItem& item, const std::string& folder,
                   double share, uint32_t filesDone, uint8_t* buffer) {
  TaskStatus& task = *context.task;
  // Trimming comes first, so a name of nothing but blanks is empty by the time SafeTargetName
  // gives it a '_'.
  TargetFile target(folder, SafeTargetName(TrimmedShortName(item.file.name)));
  if (!target.ok()) return CopyResult::kFailed;
  uint32_t length = item.file.length > 0 ? static_cast<uint32_t>(item.file.length) : 0;
  uint32_t sectors = static_cast<uint32_t>((uint64_t{length} + 511) / 512);
  uint32_t chunks = sectors / kRecoveryChunkSectors + (sectors % kRecoveryChunkSectors ? 1 : 0);
  uint32_t sector = item.firstSector;
  for (uint32_t k = 0; k < chunks; ++k) {
    if (task.IsStopRequested()) return CopyResult::kStopped;
    // With 4 items the share is 250; chunk 1 of 2 in the third file reports 125 + 500 = 625.
    SendRecoveryReport(context, static_cast<int64_t>(k * share / chunks + share * filesDone));
    bool last = k == chunks - 1;
    uint32_t n = last && sectors % kRecoveryChunkSectors ? sectors % kRecoveryChunkSectors
                                                         : kRecoveryChunkSectors;
    // Only the file's own bytes are written, not the rest of its last sector. The test is separate
    // from the one for sectors because 32700 bytes fill 64 sectors but not the whole chunk.
    uint32_t bytes = last && length % kChunkBytes ? length % kChunkBytes : kChunkBytes;
    if (ReadSectors(context.device->volume, sector, n, 512, buffer) != 1) {
      return CopyResult::kFailed;
    }
    if (!target.Write(buffer, bytes)) return CopyResult::kFailed;
    sector += n;
  }
  return CopyResult::kCopied;
}

}  // namespace

std::string SafeTargetName(const std::string& name) {
  std::string out;
  for (char c : name) out += forbidden(static_cast<unsigned char>(c)) ? '_' : c;
  // For an empty name the search finds nothing either, so it becomes "_"; ".." becomes "_..".
  if (out.find_first_not_of('.') == std::string::npos) out.insert(out.begin(), '_');
  return out;
}

void SendRecoveryReport(ToolContext& context, int64_t value) {
  context.task->page->SendTaskMessage(kToolFileRecovery, value);
}

void FinishRecovery(ToolContext& context) {
  TaskStatus& task = *context.task;
  task.SetProgressState(kFinished);
  SendRecoveryReport(context, task.IsStopRequested() ? kRecoveryLastReport : 0);
}

std::string TrimmedShortName(const std::string& name) {
  auto trimmed = [](std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  // The last dot separates the two parts. Only blanks at the end of each part go, and the dot goes
  // with an empty extension.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return trimmed(name);
  std::string base = trimmed(name.substr(0, dot));
  std::string ext = trimmed(name.substr(dot + 1));
  return ext.empty() ? base : base + "." + ext;
}

void FailRecovery(ToolContext& context, int64_t stringId) {
  context.task->SetState(kIoError);
  SendRecoveryReport(context, stringId);
}

void CopyRecoveredFiles(ToolContext& context, const std::vector<CopyItem>& items,
                        const std::string& folder) {
  TaskStatus& task = *context.task;
  plat::AlignedBuffer buffer(kChunkBytes);
  if (!buffer.ok()) return FailRecovery(context, kIdsReadError);
  // The maximum avoids a division by zero; an empty list goes straight to FinishRecovery.
  double share = 1000.0 / static_cast<double>(std::max<size_t>(items.size(), 1));
  // The page shows progress only in kRunning, so this comes before the first report.
  task.SetProgressState(kRunning);
  for (size_t f = 0; f < items.size(); ++f) {
    switch (copyOne(context, items[f], folder, share, static_cast<uint32_t>(f), buffer.data())) {
      case CopyResult::kCopied:
        break;
      case CopyResult::kStopped:
        return SendRecoveryReport(context, kRecoveryLastReport);
      case CopyResult::kFailed:
        // One failed file ends the whole copy, and the items after it are not tried.
        return FailRecovery(context, kIdsReadError);
    }
  }
  FinishRecovery(context);
}

}  // namespace pelloria
