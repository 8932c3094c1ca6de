/*
 * Carries out one scan pass on the worker's thread. Run takes the volume lock when it will write,
 * runs the write phase, then the read phase, zeroes the front of the card and releases the lock
 * before the closing report. Both phases walk the card in chunks through one shared buffer, and
 * leave the position and error counts in the card's scan figures before each report, so the page
 * finds them there. Cell marks go to the map sink just ahead of the report. A phase that stops
 * early has already sent the last report, so nothing may be sent after it.
 */
#include "pelloria/pages/errorscan/error_scan_worker.h"

#include <algorithm>

#include "pelloria/device/sector_io.h"
#include "pelloria/device/sector_stream.h"
#include "pelloria/device/volume_lock.h"
#include "pelloria/pages/errorscan/test_pattern.h"
#include "platform/base/aligned_buffer.h"
#include "platform/base/last_error.h"

namespace pelloria {
namespace {

constexpr uint32_t kChunkBytes = kScanChunkSectors * 512;
// Zeroing reuses the chunk buffer, so this must not exceed kScanChunkSectors.
constexpr uint32_t kZeroSectorsPerWrite = 64;

class ScanPass {
 public:
  ScanPass(ToolContext& context, BlockMapSink& maps)
      : ctx_(context), maps_(maps), card_(*context.device), task_(*context.task) {}

  void Run() {
    plat::AlignedBuffer data(kChunkBytes);
    if (!data.ok()) return end(kIoError);
    uint32_t types = ctx_.settings->scanTestType;
    bool writeTest = types & kScanWriteTest;
    bool readTest = types & kScanReadTest;
    start_ = GetScanStartSector(card_.volume);
    // A start at or past the end gives 0 rather than an unsigned wrap, and the phase loops then do
    // nothing.
    count_ = card_.sectorCount > start_ ? card_.sectorCount - start_ : 0;

    // No file system may stay mounted while the pass writes over the card.
    ScopedVolumeLock lock(writeTest ? card_.volume : plat::kInvalidHandleValue);
    if (writeTest && !lock.ok()) {
      lock_ = nullptr;
      return end(kVolumeInUse);
    }
    // Points at a local of Run, so it is valid only until Run returns. It stays null for a pass
    // that only reads, and end() then has nothing to release.
    lock_ = writeTest ? &lock : nullptr;

    task_.SetProgressState(kRunning);
    if (writeTest) {
      if (!writePhase(data.data())) return;
      // The same report value serves chunks and the phase end; only the state, Running or
      // Finished, tells them apart.
      task_.SetProgressState(kFinished);
      send(kScanWriteChunk);
    }
    task_.SetProgressState(kRunning);
    if (readTest) {
      if (!readPhase(data.data(), writeTest)) return;
      task_.SetProgressState(kFinished);
      send(kScanReadChunk);
    }
    if (writeTest) {
      std::fill(data.data(), data.data() + kChunkBytes, 0);
      // Zeros over the front of the card, never past its end; failures
      // do not matter here.
      uint32_t zeroEnd = std::min(kScanZeroSectors, card_.sectorCount);
      // On a card of 300 sectors the writes start at 0, 64, 128, 192 and 256, the last one 44
      // sectors long.
      for (uint32_t s = 0; s < zeroEnd; s += kZeroSectorsPerWrite) {
        WriteSectors(card_.volume, s, std::min(kZeroSectorsPerWrite, zeroEnd - s), 512,
                     data.data());
      }
    }
    if (lock_) lock_->Release();
    task_.SetProgressState(kFinished);
    send(kScanPassDone);
  }

 private:
  // The worker's last report after a stop or a failure; the lock goes first.
  void end(TaskState failure) {
    if (lock_) lock_->Release();
    // A stop request is already the task's state, so only failures are stored here.
    if (failure != kStopRequested) task_.SetState(failure);
    send(kScanLastReport);
  }

  void send(int64_t value) { task_.page->SendTaskMessage(kToolErrorScan, value); }

  // Callers keep done below count_, so the result is at least 1: 300 sectors give 128, 128 and 44.
  uint32_t chunkAt(uint32_t done) const { return std::min(kScanChunkSectors, count_ - done); }

  bool writePhase(uint8_t* data) {
    SectorStream io(card_.volume, 512);
    for (uint32_t done = 0; done < count_;) {
      uint32_t n = chunkAt(done);
      uint32_t current = start_ + done;
      card_.scan.scanSector = current;
      // The patterns differ only in their numbers: after the first chunk,
      // only those are written again.
      if (done == 0) {
        FillTestPatterns(data, current, n);
      } else {
        RenumberTestPatterns(data, current, n);
      }
      bool ok = io.Write(current, n, data) == 1;
      // Fetched straight after the write, before another call can replace it.
      uint32_t error = ok ? 0 : plat::GetLastError();
      // Checked before counting and marking, so the chunk in progress when a stop arrives leaves
      // no trace in the figures or the map.
      if (task_.IsStopRequested()) return end(kStopRequested), false;
      if (!ok) ++card_.scan.writeErrors;
      maps_.MarkBlocks(kScanWriteMap, current + n - 1, ok ? kCellGood : kCellError);
      // Other write errors let the scan go on with the next chunk. A missing medium ends it, after
      // the failed chunk has been counted and marked.
      if (!ok && IsMediumGone(error)) return end(kIoError), false;
      send(kScanWriteChunk);
      done += n;
    }
    return true;
  }

  bool readPhase(uint8_t* data, bool verify) {
    SectorStream io(card_.volume, 512);
    for (uint32_t done = 0; done < count_;) {
      uint32_t n = chunkAt(done);
      uint32_t current = start_ + done;
      card_.scan.scanSector = current;
      bool ok = io.Read(current, n, data) == 1;
      uint32_t error = ok ? 0 : plat::GetLastError();
      size_t differing = 0;
      // Only data that was read can be compared; a failed read is an error
      // of its own.
      if (ok && verify) {
        differing = CountPatternDifferences(data, current, n);
        // Counts differing bytes, whereas readErrors and writeErrors count chunks.
        card_.scan.verifyErrors += differing;
      }
      if (task_.IsStopRequested()) return end(kStopRequested), false;
      CellState result = !ok ? kCellError : differing ? kCellVerifyError : kCellGood;
      if (!ok) ++card_.scan.readErrors;
      maps_.MarkBlocks(kScanReadMap, current + n - 1, result);
      if (!ok && IsMediumGone(error)) return end(kIoError), false;
      send(kScanReadChunk);
      done += n;
    }
    return true;
  }

  ToolContext& ctx_;
  BlockMapSink& maps_;
  CardDevice& card_;
  TaskStatus& task_;
  ScopedVolumeLock* lock_ = nullptr;
  uint32_t start_ = 0;
  uint32_t count_ = 0;
};

}  // namespace

void ErrorScanThreadProc(ToolContext& context, BlockMapSink& maps) {
  ScanPass(context, maps).Run();
}

}  // namespace pelloria
