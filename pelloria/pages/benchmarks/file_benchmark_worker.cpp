#include "pelloria/pages/benchmarks/file_benchmark_worker.h"

#include <cstdio>
#include <limits>

#include "pelloria/device/card_timing.h"
#include "platform/base/aligned_buffer.h"
#include "platform/base/clock.h"
#include "platform/base/file_constants.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/device/handle.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/file_types.h"
#include "platform/fs/volume_info.h"

namespace pelloria {
namespace {

constexpr uint32_t kMegabyte = 1u << 20;
constexpr int kMaxTestFileNumber = 999;

// Deletes the test file; a file that is not there counts as removed.
bool DeleteTestFile(const std::string& path) {
  if (plat::DeleteFile(path.c_str())) return true;
  uint32_t e = plat::GetLastError();
  return e == plat::kErrorFileNotFound || e == plat::kErrorPathNotFound;
}

class FileBench {
 public:
  explicit FileBench(ToolContext& context) : card_(*context.device), task_(*context.task) {}

  ~FileBench() { cleanUp(); }

  void Run() {
    std::string root = plat::Format("%c:\\", card_.Letter());
    uint64_t caller = 0, total = 0, free = 0;
    // A card whose file system cannot be reached (none, or no card) is an
    // error of its own, not a card without room.
    if (!plat::GetDiskFreeSpaceEx(root.c_str(), &caller, &total, &free)) {
      return fail(kFileBenchNoFileSystem);
    }
    // Never a file the user has: a name no file has yet, created new for
    // every size, so only what this run made is removed.
    path_ = FreeTestFilePath(card_);
    if (path_.empty()) return fail(kFileBenchNoFreeName);
    uint64_t freeMb = free >> 20;
    task_.SetProgressState(kRunning);
    InitTiming();
    for (uint32_t m = 1; m <= kFileBenchSizes; ++m) {
      if (freeMb < m) continue;
      file_ = plat::CreateFile(
          path_.c_str(), plat::kGenericRead | plat::kGenericWrite, 0, plat::kCreateNew,
          plat::kFileFlagWriteThrough | plat::kFileFlagNoBuffering | plat::kFileAttributeNormal);
      if (file_ == plat::kInvalidHandleValue) return fail();
      created_ = true;
      for (bool write : {true, false}) {
        StartTiming();
        bool ok = write ? writeTestFile(m) : readTestFile(m);
        plat::Sleep(kFileBenchPauseMs);
        if (!ok) return fail();
        if (task_.IsStopRequested()) return stop();
        int32_t speed = FileSpeed(m, kFileBenchPasses, ElapsedSeconds());
        (write ? card_.fileBench.fileWriteSpeeds : card_.fileBench.fileReadSpeeds)[m - 1] = speed;
        send((write ? 0 : kFileBenchReadReport) + m - 1);
      }
      if (!cleanUp()) return fail();
    }
    task_.SetProgressState(kFinished);
    // A stop request that came before the end leaves the state at
    // StopRequested; the last report says so.
    send(task_.IsStopRequested() ? kFileBenchLastReport : 0);
  }

 private:
  void send(int64_t value) { task_.page->SendTaskMessage(kToolFileBenchmark, value); }
  void fail(int64_t report = 0) {
    cleanUp();
    task_.SetState(kIoError);
    send(report);
  }
  void stop() {
    cleanUp();
    send(kFileBenchLastReport);
  }

  // Closes and removes the test file; false when it could not be removed,
  // which the card's record remembers so that it goes once the card is back.
  bool cleanUp() {
    if (file_ != plat::kInvalidHandleValue) plat::CloseHandle(file_);
    file_ = plat::kInvalidHandleValue;
    if (!created_) return true;
    created_ = false;
    bool removed = DeleteTestFile(path_);
    if (!removed) {
      card_.fileBench.testFileLeft = true;
      std::snprintf(card_.fileBench.testFileName, sizeof card_.fileBench.testFileName, "%s",
                    path_.substr(3).c_str());
    }
    return removed;
  }

  bool writeTestFile(uint32_t megabytes) {
    plat::AlignedBuffer buffer(kMegabyte);
    if (!buffer.ok()) return false;
    for (int pass = 0; pass < kFileBenchPasses; ++pass) {
      if (!plat::SetFilePointerEx(file_, 0, nullptr, plat::kFileBegin)) return false;
      for (uint32_t i = 0; i < megabytes; ++i) {
        uint32_t done = 0;
        if (!plat::WriteFile(file_, buffer.data(), kMegabyte, &done) || done != kMegabyte) {
          return false;
        }
      }
      if (pass == 0 && !plat::FlushFileBuffers(file_)) return false;
    }
    return plat::FlushFileBuffers(file_);
  }

  bool readTestFile(uint32_t megabytes) {
    plat::AlignedBuffer buffer(kMegabyte);
    if (!buffer.ok()) return false;
    for (int pass = 0; pass < kFileBenchPasses; ++pass) {
      if (!plat::SetFilePointerEx(file_, 0, nullptr, plat::kFileBegin)) return false;
      for (uint32_t i = 0; i < megabytes; ++i) {
        uint32_t done = 0;
        // A short read is a failure: the file holds what was written.
        if (!plat::ReadFile(file_, buffer.data(), kMegabyte, &done) || done != kMegabyte) {
          return false;
        }
      }
    }
    return true;
  }

  CardDevice& card_;
  TaskStatus& task_;
  std::string path_;
  plat::HANDLE file_ = plat::kInvalidHandleValue;
  bool created_ = false;
};

}  // namespace

std::string TestFilePath(const CardDevice& card) {
  return plat::Format("%c:\\TESTFILE.TMP", card.Letter());
}

std::string FreeTestFilePath(const CardDevice& card) {
  for (int n = 0; n <= kMaxTestFileNumber; ++n) {
    std::string path =
        n == 0 ? TestFilePath(card) : plat::Format("%c:\\TESTF%03d.TMP", card.Letter(), n);
    // A name that cannot be looked up (the card went) is taken too: the
    // create that follows fails on it.
    if (plat::GetFileAttributes(path.c_str()) == plat::kInvalidFileAttributes) return path;
  }
  return {};
}

int32_t FileSpeed(uint32_t megabytes, uint32_t passes, double seconds) {
  if (!(seconds > 0)) return 0;
  double kb = static_cast<double>(uint64_t{megabytes} * passes * 1024) / seconds;
  if (kb >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(kb);
}

bool RemoveLeftoverTestFile(CardDevice& card) {
  if (!card.fileBench.testFileLeft) return true;
  std::string path = plat::Format("%c:\\%s", card.Letter(), card.fileBench.testFileName);
  if (!DeleteTestFile(path)) return false;
  card.fileBench.testFileLeft = false;
  card.fileBench.testFileName[0] = 0;
  return true;
}

void FileBenchmarkThreadProc(ToolContext& context) {
  FileBench(context).Run();
}

}  // namespace pelloria
