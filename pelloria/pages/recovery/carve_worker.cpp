#include "pelloria/pages/recovery/carve_worker.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pelloria/device/sector_io.h"
#include "pelloria/pages/recovery/carved_length.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/aligned_buffer.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"

namespace pelloria {
namespace {

class FullScan {
 public:
  FullScan(ToolContext& context, RecoveryTypeMask mask)
      : ctx_(context), card_(*context.device), task_(*context.task), mask_(mask) {}

  void Run() {
    RecoveryResults& r = card_.recovery;
    r = RecoveryResults{};
    task_.SetProgressState(kRunning);
    plat::AlignedBuffer window(kCarveWindowSectors * 512);
    if (!window.ok()) return FailRecovery(ctx_, kIdsReadError);
    uint32_t count = card_.sectorCount;
    uint32_t windowStart = 0;
    bool refill = true;
    uint8_t previousLast = 0;
    for (uint32_t i = 0; i < count;) {
      if (refill || i >= windowStart + kCarveWindowSectors) {
        windowStart = i;
        refill = false;
        uint32_t n = std::min(kCarveWindowSectors, count - i);
        if (ReadSectors(card_.volume, i, n, 512, window.data()) != 1) {
          if (IsMediumGone(plat::GetLastError())) return FailRecovery(ctx_, kIdsReadError);
          ++r.recoveryReadErrors;
          // Nothing is recognised in what could not be read.
          std::memset(window.data(), 0, size_t{n} * 512);
        }
      }
      if (task_.IsStopRequested()) return SendRecoveryReport(ctx_, kRecoveryLastReport);
      const uint8_t* sector = window.data() + size_t{i - windowStart} * 512;

      uint32_t t = DetectFileType(sector, mask_);
      if (t != kTypeNone) {
        if (type_ != kTypeNone) List(int64_t{i - first_} * 512);
        type_ = t;
        first_ = i;
      }
      int64_t length = 0;
      if (type_ == kTypeJpeg) {
        length = JpegEnd(sector, i, previousLast);
      } else if (type_ != kTypeNone) {
        length = GetCarvedFileLength(card_, first_, &type_, &r.recoveryReadErrors,
                                     [this](uint32_t s) { return ReportScanProgress(s); });
        if (task_.IsStopRequested()) return SendRecoveryReport(ctx_, kRecoveryLastReport);
        if (length < 2 || type_ == kTypeNone) {
          type_ = kTypeNone;
          length = 0;
        }
      }
      previousLast = sector[511];
      if (length != 0 && MaskHas(mask_, type_)) {
        uint32_t first = first_;
        // The file's own sectors are not looked at again.
        uint64_t last = first + (static_cast<uint64_t>(length) + 511) / 512 - 1;
        if (List(length) && last > i) {
          i = static_cast<uint32_t>(std::min<uint64_t>(last, count - 1));
          refill = true;
        }
      }
      ++i;
      ReportScanProgress(i);
    }
    FinishRecovery(ctx_);
  }

 private:
  // The end of a JPEG in sector `i`: the marker 0xFF 0xD9 followed by zeros
  // to the end of the sector, or split over the sector boundary; 0 when the
  // file goes on.
  int64_t JpegEnd(const uint8_t* s, uint32_t i, uint8_t previousLast) const {
    int64_t before = int64_t{i - first_} * 512;
    if (i > first_ && previousLast == 0xFF && s[0] == 0xD9) return before + 1;
    for (int j = 0; j <= 510; ++j) {
      if (s[j] != 0xFF || s[j + 1] != 0xD9) continue;
      for (int z = j + 2; z < 512; ++z) {
        if (s[z] != 0) return 0;
      }
      return before + j + 2;
    }
    return 0;
  }

  // Lists the followed file with `length` bytes and stops following it.
  // A file longer than a listed length can hold is no file, as with the
  // parsers' lengths: it is neither listed nor counted; false then.
  bool List(int64_t length) {
    if (length < 0 || length > INT32_MAX) {
      type_ = kTypeNone;
      return false;
    }
    RecoveredFile f;
    ++fileNumber_;
    std::snprintf(f.name, sizeof f.name, "%08u.%s", fileNumber_, GetFileTypeExtension(type_));
    f.length = static_cast<int32_t>(length);
    f.startSector = first_;
    task_.recoveryList->AddFoundFile(f.name, f);
    ++card_.recovery.filesFound;
    card_.recovery.totalLength += static_cast<uint64_t>(length);
    type_ = kTypeNone;
    return true;
  }

  // The progress report of sector `s`; false when a stop was requested.
  // A report goes out when the per-mille figure or the counters changed.
  bool ReportScanProgress(uint32_t s) {
    if (task_.IsStopRequested()) return false;
    const RecoveryResults& r = card_.recovery;
    int64_t value = card_.sectorCount ? int64_t(uint64_t{s} * 1000 / card_.sectorCount) : 0;
    if (value != lastValue_ || r.filesFound != lastFiles_ || r.recoveryReadErrors != lastErrors_) {
      lastValue_ = value;
      lastFiles_ = r.filesFound;
      lastErrors_ = r.recoveryReadErrors;
      SendRecoveryReport(ctx_, value);
    }
    return true;
  }

  ToolContext& ctx_;
  CardDevice& card_;
  TaskStatus& task_;
  RecoveryTypeMask mask_;
  uint32_t type_ = kTypeNone;  // the type of the file followed, 0 for none
  uint32_t first_ = 0;         // its first sector
  uint32_t fileNumber_ = 0;
  int64_t lastValue_ = -1;
  uint32_t lastFiles_ = 0;
  uint32_t lastErrors_ = 0;
};

}  // namespace

void FullScanThreadProc(ToolContext& context, RecoveryTypeMask mask) {
  FullScan(context, mask).Run();
}

void RecoverCarvedThreadProc(ToolContext& context, RecoveryFolderChooser& folders) {
  TaskStatus& task = *context.task;
  std::vector<CopyItem> items;
  for (const RecoveredFile& f : task.recoveryList->ListedFiles()) {
    if (f.ticked) items.push_back({f, f.startSector});
  }
  if (items.empty()) return FailRecovery(context, kIdsNoFilesSelected);
  std::string folder;
  if (!folders.ChooseFolder(&folder)) {
    task.SetState(kStopRequested);
    return SendRecoveryReport(context, kRecoveryLastReport);
  }
  if (FolderIsOnCard(*context.device, folder)) return FailRecovery(context, kIdsTargetOnCard);
  task.SetProgressState(kRunning);
  CopyRecoveredFiles(context, items, folder);
}

}  // namespace pelloria
