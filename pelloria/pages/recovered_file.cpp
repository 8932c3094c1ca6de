/*
 * Copies recovered files from the card's raw sectors into a folder, one after another through a
 * single shared buffer. Each file is read as one contiguous run of sectors and cut to its length
 * in bytes. The outcome reaches the page as a report whose meaning depends on the task state:
 * progress while running, a string id after an error. The state is therefore set before the report
 * that goes with it.
 */
#include "pelloria/pages/recovered_file.h"

#include <algorithm>
#include <filesystem>

#include "pelloria/device/sector_io.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/aligned_buffer.h"
#include "platform/device/backend.h"
#include "platform/fs/drive_root.h"

namespace pelloria {
namespace {

constexpr uint32_t kChunkBytes = kRecoveryChunkSectors * 512;

// Works on single bytes and refuses everything outside printable ASCII, so a two-byte UTF-8 letter
// turns into two underscores.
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

// Closes the target file however the copy of it ends.
class TargetFile {
 public:
  explicit TargetFile(const std::string& path)
      : h_(plat::CreateFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite,
                            plat::kFileShareRead, plat::kCreateAlways, 0)) {}
  ~TargetFile() {
    if (ok()) plat::CloseHandle(h_);
  }
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;
  bool ok() const { return h_ != plat::kInvalidHandleValue; }
  bool Write(const void* data, uint32_t bytes) {
    uint32_t done = 0;
    // A short write counts as a failure, even when the call itself reports success.
    return plat::WriteFile(h_, data, bytes, &done) && done == bytes;
  }

 private:
  plat::HANDLE h_;
};

enum class CopyResult { kCopied, kStopped, kFailed };

// Reads whole sectors but writes only the file's bytes. If a chunk were 64 sectors, 70000 bytes
// would be 137 sectors in three chunks, the last reading 9 sectors and writing 4464 bytes.
CopyResult copyOne(ToolContext& context, const CopyItem& item, const std::string& path,
                   double share, uint32_t filesDone, uint8_t* buffer) {
  TaskStatus& task = *context.task;
  TargetFile target(path);
  if (!target.ok()) return CopyResult::kFailed;
  // A negative length counts as zero, which gives no chunks and an empty file.
  uint32_t length = item.file.length > 0 ? static_cast<uint32_t>(item.file.length) : 0;
  uint32_t sectors = static_cast<uint32_t>((uint64_t{length} + 511) / 512);
  uint32_t chunks = sectors / kRecoveryChunkSectors + (sectors % kRecoveryChunkSectors ? 1 : 0);
  uint32_t sector = item.firstSector;
  for (uint32_t k = 0; k < chunks; ++k) {
    if (task.IsStopRequested()) return CopyResult::kStopped;
    // Each file owns an equal share of 1000 whatever its size. With four files the share is 250,
    // so chunk 2 of 5 in the second file reports 2 * 250 / 5 + 250 = 350.
    SendRecoveryReport(context, static_cast<int64_t>(k * share / chunks + share * filesDone));
    bool last = k == chunks - 1;
    uint32_t n = last && sectors % kRecoveryChunkSectors ? sectors % kRecoveryChunkSectors
                                                         : kRecoveryChunkSectors;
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
  // An empty name becomes "_" and ".." becomes "_..", so the result can't refer to a directory.
  if (out.find_first_not_of('.') == std::string::npos) out.insert(out.begin(), '_');
  return out;
}

bool FolderIsOnCard(const CardDevice& card, const std::string& folder) {
  namespace fs = std::filesystem;
  auto backend = plat::dev::backend();
  plat::fs::DriveRoot root;
  if (!backend || !backend->ResolveDriveRoot(card.Letter(), root) || root.mountPath.empty()) {
    return false;
  }
  std::error_code ec;
  fs::path target = fs::weakly_canonical(fs::path(folder), ec);
  if (ec) return false;
  fs::path mount = fs::weakly_canonical(fs::path(root.mountPath), ec);
  if (ec) return false;
  auto m = mount.begin(), t = target.begin();
  // Compares whole path components, so "/mnt/cardigan" is not taken to lie under "/mnt/card".
  for (; m != mount.end() && t != target.end(); ++m, ++t) {
    if (m->empty()) break;  // a trailing separator of the mount point
    if (*m != *t) return false;
  }
  return m == mount.end() || m->empty();
}

void SendRecoveryReport(ToolContext& context, int64_t value) {
  context.task->page->SendTaskMessage(kToolFileRecovery, value);
}

void FinishRecovery(ToolContext& context) {
  TaskStatus& task = *context.task;
  task.SetProgressState(kFinished);
  // A stop request survives the line above, so one that came after the last step is still answered
  // with the last report.
  SendRecoveryReport(context, task.IsStopRequested() ? kRecoveryLastReport : 0);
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
  // The lower bound of one avoids dividing by zero for an empty list.
  double share = 1000.0 / static_cast<double>(std::max<size_t>(items.size(), 1));
  task.SetProgressState(kRunning);
  for (size_t f = 0; f < items.size(); ++f) {
    // The name is appended directly, so the folder must already end in a separator.
    std::string path = folder + SafeTargetName(items[f].file.name);
    switch (copyOne(context, items[f], path, share, static_cast<uint32_t>(f), buffer.data())) {
      case CopyResult::kCopied:
        break;
      case CopyResult::kStopped:
        return SendRecoveryReport(context, kRecoveryLastReport);
      case CopyResult::kFailed:
        return FailRecovery(context, kIdsReadError);
    }
  }
  FinishRecovery(context);
}

}  // namespace pelloria
