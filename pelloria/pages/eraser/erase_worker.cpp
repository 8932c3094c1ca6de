/*
 * Writes zeros chunk by chunk over the chosen range while holding the volume lock, and reports
 * through the task's page. The task state is set before the last report, because the page picks
 * its reaction from the state it finds. Once taken, the lock is released before that report, so
 * the page can work on the volume.
 */
#include "pelloria/pages/eraser/erase_worker.h"

#include <algorithm>

#include "pelloria/device/sector_io.h"
#include "pelloria/device/volume_lock.h"
#include "platform/base/aligned_buffer.h"
#include "platform/base/last_error.h"

namespace pelloria {

uint32_t EraseRange(const CardDevice& card, uint32_t eraseType) {
  // A quick erase never reaches past a card smaller than its range.
  return eraseType != 0 ? card.sectorCount : std::min(kQuickEraseSectors, card.sectorCount);
}

void EraseThreadProc(ToolContext& context) {
  CardDevice& card = *context.device;
  TaskStatus& task = *context.task;
  auto send = [&](int64_t value) { task.page->SendTaskMessage(kToolEraser, value); };
  card.eraseFailedChunks = 0;

  uint32_t total = EraseRange(card, context.settings->eraseType);
  // Rounds up without adding first, which could overflow near the 32-bit limit: 2000 sectors give
  // 15 full chunks and one of 80.
  uint32_t chunks = total / kEraseChunkSectors + (total % kEraseChunkSectors ? 1 : 0);
  plat::AlignedBuffer zeros(kEraseChunkSectors * 512);
  if (!zeros.ok()) {
    task.SetState(kIoError);
    return send(kEraseLastReport);
  }
  ScopedVolumeLock lock(card.volume);
  if (!lock.ok()) {
    task.SetState(kVolumeInUse);
    return send(kEraseLastReport);
  }
  task.SetProgressState(kRunning);
  uint32_t done = 0;
  for (uint32_t i = 0; i < chunks; ++i) {
    uint32_t n = std::min(kEraseChunkSectors, total - done);
    if (WriteSectors(card.volume, done, n, 512, zeros.data()) != 1) {
      ++card.eraseFailedChunks;
      // A card that is gone fails every chunk: end now.
      if (IsMediumGone(plat::GetLastError())) {
        lock.Release();
        task.SetState(kIoError);
        return send(kEraseAbortedReport);
      }
    }
    if (task.IsStopRequested()) {
      lock.Release();
      return send(kEraseLastReport);
    }
    // Sent before `done` grows, so the value is the sectors in front of this chunk: 0, 2048, 4096
    // and so on.
    if (i % 16 == 0 || i == chunks - 1) send(done);
    done += n;
  }
  lock.Release();
  if (card.eraseFailedChunks > 0) {
    task.SetState(kIoError);
    return send(kEraseLastReport);
  }
  task.SetProgressState(kFinished);
  send(0);
}

}  // namespace pelloria
