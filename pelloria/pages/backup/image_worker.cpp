/*
 * Copies a card to an image file or such a file back onto the card, chunk by chunk through one
 * aligned buffer. Both directions first ask for the file and check it, and only then enter the
 * copy loop. A report carries just a number whose meaning depends on the task state, so the state
 * is set before the send. Early exits also go through a send, so the page hears of each ending.
 */
#include "pelloria/pages/backup/image_worker.h"

#include <algorithm>

#include "pelloria/device/card_timing.h"
#include "pelloria/device/sector_io.h"
#include "pelloria/device/volume_lock.h"
#include "pelloria/pages/frame/card_paths.h"
#include "platform/base/aligned_buffer.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/device/handle.h"

namespace pelloria {
namespace {

constexpr uint32_t kChunkBytes = kImageChunkSectors * 512;

const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};

// Closes the image file when the copy ends, however it ends.
class ImageFile {
 public:
  explicit ImageFile(plat::HANDLE h) : h_(h) {}
  ~ImageFile() { Close(); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  bool ok() const { return h_ != plat::kInvalidHandleValue; }
  plat::HANDLE handle() const { return h_; }
  // False when what was written could not be made durable.
  bool Close(bool flush = false) {
    // A file that was not opened or is already closed counts as closed well. This lets the
    // destructor run after an explicit Close without closing the handle twice.
    if (!ok()) return true;
    bool flushed = !flush || plat::FlushFileBuffers(h_);
    // The handle is closed even when the flush failed, and either failure makes the result false.
    bool closed = plat::CloseHandle(h_);
    h_ = plat::kInvalidHandleValue;
    return flushed && closed;
  }

 private:
  plat::HANDLE h_;
};

}  // namespace

std::string DefaultImageName(const CardDevice& card) {
  plat::LocalTime t = plat::GetLocalTime();
  // A month outside 1 to 12 gives an empty name instead of an index outside the table.
  const char* month = t.month >= 1 && t.month <= 12 ? kMonths[t.month - 1] : "";
  // The product text comes from the device: a separator in it ("SD/MMC")
  // would turn the name into a path into some other folder.
  std::string product = card.productText;
  for (char& c : product) {
    // The cast keeps bytes from 0x80 up out of the control character test: as a signed char they
    // would be negative and so below 0x20.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  return plat::Format("%s_%02d-%s-%04d", product.c_str(), t.day, month, t.year);
}

void BackupThreadProc(ToolContext& context, ImageFileChooser& files) {
  CardDevice& card = *context.device;
  TaskStatus& task = *context.task;
  auto send = [&](int64_t value) { task.page->SendTaskMessage(kToolBackup, value); };

  uint32_t total = card.sectorCount;
  // Rounds up without adding to total first, which could overflow near the 32-bit limit. 200
  // sectors give 1 + 1 = 2 chunks.
  uint32_t chunks = total / kImageChunkSectors + (total % kImageChunkSectors ? 1 : 0);
  std::string path;
  if (!files.ChooseSaveFile(DefaultImageName(card), &path)) {
    task.SetState(kStopRequested);
    return send(kImageDialogCancelled);
  }
  // An image on the card it copies would fill the card with itself and end
  // in a write error: refused before anything is written.
  if (PathIsOnCard(card, path)) {
    task.SetState(kIoError);
    return send(kImageTargetOnCard);
  }
  ImageFile file(plat::CreateFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite, 0,
                                  plat::kCreateAlways, 0));
  plat::AlignedBuffer buffer(kChunkBytes);
  if (!file.ok() || !buffer.ok()) {
    task.SetState(kIoError);
    return send(0);
  }
  task.SetProgressState(kStarting);
  send(0);
  task.SetProgressState(kRunning);
  InitTiming();
  for (uint32_t k = 0; k < chunks; ++k) {
    uint32_t s = k * kImageChunkSectors;
    // The last chunk may be short: with 200 sectors, chunk 1 starts at 128 and takes 72.
    uint32_t n = std::min(kImageChunkSectors, total - s);
    uint32_t bytes = n * 512;
    uint32_t written = 0;
    // A short write counts as a failure too, even when the call itself succeeds.
    if (ReadSectors(card.volume, s, n, 512, buffer.data()) != 1 ||
        !plat::WriteFile(file.handle(), buffer.data(), bytes, &written) || written != bytes) {
      file.Close();
      task.SetState(kIoError);
      return send(0);
    }
    // Looked at only after the chunk is in the file, so a stopped backup leaves whole chunks
    // behind.
    if (task.IsStopRequested()) {
      file.Close();
      return send(0);
    }
    if (k % 16 == 0 || k == chunks - 1) send(s);
  }
  // Finished is reported only once the flush and the close have both succeeded; data still in a
  // cache could otherwise be lost after a good report.
  if (!file.Close(true)) {
    task.SetState(kIoError);
    return send(0);
  }
  task.SetProgressState(kFinished);
  send(0);
}

void RestoreThreadProc(ToolContext& context, ImageFileChooser& files) {
  CardDevice& card = *context.device;
  TaskStatus& task = *context.task;
  auto send = [&](int64_t value) { task.page->SendTaskMessage(kToolRestore, value); };

  std::string path;
  if (!files.ChooseOpenFile(&path)) {
    task.SetState(kStopRequested);
    return send(kImageDialogCancelled);
  }
  ImageFile file(plat::CreateFile(path.c_str(), plat::kGenericRead, plat::kFileShareRead,
                                  plat::kOpenExisting, 0));
  uint64_t size = 0;
  if (!file.ok() || !plat::GetFileSizeEx(file.handle(), &size)) {
    task.SetState(kIoError);
    return send(0);
  }
  // A trailing part of a sector is not part of the image.
  uint64_t sectors = size / 512;
  // Compared in 64 bits and before the volume is locked, so an image that is too large leaves the
  // card untouched. It also makes the later narrowing to 32 bits lossless.
  if (sectors > card.sectorCount) {
    task.SetState(kSourceTooLarge);
    send(0);
    return;
  }
  plat::AlignedBuffer buffer(kChunkBytes);
  if (!buffer.ok()) {
    task.SetState(kIoError);
    return send(0);
  }
  // No file system may stay mounted while the image goes over the card.
  ScopedVolumeLock lock(card.volume);
  if (!lock.ok()) {
    task.SetState(kVolumeInUse);
    return send(0);
  }
  task.SetProgressState(kStarting);
  send(0);
  task.SetProgressState(kRunning);
  InitTiming();
  uint32_t total = static_cast<uint32_t>(sectors);
  uint32_t chunks = total / kImageChunkSectors + (total % kImageChunkSectors ? 1 : 0);
  for (uint32_t k = 0; k < chunks; ++k) {
    uint32_t s = k * kImageChunkSectors;
    uint32_t n = std::min(kImageChunkSectors, total - s);
    uint32_t bytes = n * 512;
    uint32_t got = 0;
    // A chunk reaches the card only when the file delivered it in full, so stale buffer contents
    // are not written.
    bool ok = plat::ReadFile(file.handle(), buffer.data(), bytes, &got) && got == bytes &&
              WriteSectors(card.volume, s, n, 512, buffer.data()) == 1;
    if (!ok) {
      file.Close();
      // The lock is given up before the report goes out, so the receiver does not find the volume
      // still held by this thread.
      lock.Release();
      task.SetState(kIoError);
      return send(0);
    }
    if (task.IsStopRequested()) {
      file.Close();
      lock.Release();
      return send(0);
    }
    if (k % 16 == 0 || k == chunks - 1) send(s);
  }
  file.Close();
  // Flushed while the lock is still held, so the image is handed to the card before others can use
  // the volume again.
  plat::FlushFileBuffers(card.volume);
  lock.Release();
  task.SetProgressState(kFinished);
  send(0);
}

}  // namespace pelloria
