#include "pelloria/pages/benchmarks/raw_benchmark_worker.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "pelloria/device/card_timing.h"
#include "pelloria/device/sector_io.h"
#include "pelloria/device/volume_lock.h"
#include "platform/base/aligned_buffer.h"

namespace pelloria {

int32_t SegmentSpeed(uint64_t sectors, double seconds) {
  // A segment with no measurable time has no figure rather than an
  // endless one.
  if (!(seconds > 0)) return 0;
  double kb = static_cast<double>(sectors / 2) / seconds;
  if (kb >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(kb);
}

int32_t AverageOf200(const int32_t* speeds) {
  // Segments without a figure (0) are not averaged in as if they had
  // been infinitely slow.
  int64_t sum = 0, measured = 0;
  for (int i = 0; i < kBenchSegments; ++i) {
    if (speeds[i] <= 0) continue;
    sum += speeds[i];
    ++measured;
  }
  return measured ? static_cast<int32_t>(sum / measured) : 0;
}

namespace {

class RawBench {
 public:
  explicit RawBench(ToolContext& context)
      : card_(*context.device), task_(*context.task), types_(context.settings->testType) {}

  void Run() {
    // The read pass reads into a buffer of its own, so the write buffer
    // keeps what it was made with.
    plat::AlignedBuffer buffer(kBenchChunkSectors * 512);
    plat::AlignedBuffer readBuffer(kBenchChunkSectors * 512);
    if (!buffer.ok() || !readBuffer.ok()) return end(kIoError);
    segment_ = card_.sectorCount / kBenchSegments;
    std::memset(buffer.data(), 0, kBenchChunkSectors * 512);
    // The write pass writes this buffer everywhere: the card's first
    // sector, then zeros.
    ReadSectors(card_.volume, 0, 1, 512, buffer.data());
    task_.SetProgressState(kRunning);
    InitTiming();
    if (types_ & kBenchReadTest) {
      if (!pass(readBuffer.data(), false)) return sendLast();
    }
    if (types_ & kBenchWriteTest) {
      // No file system may stay mounted while the pass writes over the card.
      ScopedVolumeLock lock(card_.volume);
      if (!lock.ok()) return end(kVolumeInUse);
      bool ok = pass(buffer.data(), true);
      lock.Release();
      if (!ok) return sendLast();
    }
    task_.SetProgressState(kFinished);
    sendLast();
  }

 private:
  void send(int64_t value) { task_.page->SendTaskMessage(kToolRawBenchmark, value); }
  // A stop request that came before the end leaves the state at
  // StopRequested; its last report says so.
  void sendLast() { send(task_.IsStopRequested() ? kBenchLastReport : kBenchReadPoint); }
  void end(TaskState failure) {
    task_.SetState(failure);
    send(kBenchReadPoint);
  }

  // One pass over the 200 segments; false when it ended early (stop or
  // failure), and the caller sends the last report.
  bool pass(uint8_t* buffer, bool write) {
    int32_t* speeds = write ? card_.bench.writeSpeeds : card_.bench.readSpeeds;
    SeekSector(card_.volume, 0, 512);
    card_.bench.benchSegment = 0;
    for (int seg = 0; seg < kBenchSegments; ++seg) {
      StartTiming();
      for (uint32_t done = 0; done < segment_;) {
        uint32_t n = std::min(kBenchChunkSectors, segment_ - done);
        int ok = write ? WriteSequential(card_.volume, n, 512, buffer)
                       : ReadSequential(card_.volume, n, 512, buffer);
        if (ok != 1) {
          task_.SetState(kIoError);
          return false;
        }
        if (task_.IsStopRequested()) return false;
        done += n;
      }
      speeds[card_.bench.benchSegment] = SegmentSpeed(segment_, ElapsedSeconds());
      send(write ? kBenchWritePoint : kBenchReadPoint);
      ++card_.bench.benchSegment;
    }
    return true;
  }

  CardDevice& card_;
  TaskStatus& task_;
  uint32_t types_;
  uint32_t segment_ = 0;
};

}  // namespace

void RawBenchmarkThreadProc(ToolContext& context) {
  RawBench(context).Run();
}

}  // namespace pelloria
