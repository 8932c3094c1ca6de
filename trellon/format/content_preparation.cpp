// CSlotDevice's content preparation: raw images and FAT volumes filled from
// source folders, laid onto the drive by its mode.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/fs/file_handle.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/file_types.h"
#include "platform/profile/profile.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/slot_device.h"
#include "trellon/format/format_messages.h"

namespace trellon {

using namespace controller;
namespace {

// Both codes share the value -256, so a caller can't tell them apart by the result. The message
// passed to SetError shows which failure occurred.
constexpr int kPathTooLong = -256;
constexpr int kImageMissing = -256;
// A path buffer is two characters larger, 260. The longest result MakeAbsolute can form is 258
// characters plus one separator, which with the closing zero fills exactly 260.
constexpr size_t kMaxPath = 258;

// Null and empty paths count as missing, so an unset image parameter can be passed straight in. A
// directory of that name is not a file.
bool FileExists(const char* path) {
  if (path == nullptr || path[0] == 0) return false;
  uint32_t a = plat::GetFileAttributes(path);
  return a != plat::kInvalidFileAttributes && (a & plat::kFileAttributeDirectory) == 0;
}

bool IsDirectory(const char* path) {
  uint32_t a = plat::GetFileAttributes(path);
  return a != plat::kInvalidFileAttributes && (a & plat::kFileAttributeDirectory) != 0;
}

// Sectors of a file, rounded up; 0 when it cannot be opened.
uint64_t FileSectors(const char* path) {
  auto f = plat::FileHandle::Create(path, plat::kGenericRead, plat::kFileShareRead,
                                    plat::kOpenExisting, 0);
  // A limit test would accept this 0, so callers check FileExists before they trust the size.
  if (!f) return 0;
  uint32_t high = 0;
  uint32_t low = f->GetFileSize(&high);
  // A file of 513 bytes gives (513 + 511) / 512 = 2 sectors, and an empty file gives 0.
  return ((uint64_t{high} << 32 | low) + 511) / 512;
}

bool IsRelative(const char* path) {
  if (path[0] == '/') return false;  // a host path of the station
  // A colon or backslash as the second character marks a path that is left as given. An empty path
  // would count as relative, so MakeAbsolute tests for it first.
  return !(path[0] != 0 && (path[1] == ':' || path[1] == '\\'));
}

// Makes `path` (kMaxPath characters at most) absolute against the current
// directory; false when the result would be too long.
bool MakeAbsolute(char* path, size_t capacity) {
  // An empty folder means that none was configured. It must stay empty, because the layouts test
  // its first character to decide whether to copy.
  if (path[0] == 0 || !IsRelative(path)) return true;
  std::error_code ec;
  // With the error code the call doesn't throw. On failure the directory is empty, and the path is
  // then kept unchanged.
  std::string current = std::filesystem::current_path(ec).string();
  if (current.size() + std::strlen(path) > kMaxPath) return false;
  if (!current.empty() && current.back() != '\\' && current.back() != '/') current += '/';
  current += path;
  // Equality is refused too, since the closing zero needs a place of its own.
  if (current.size() >= capacity) return false;
  std::memcpy(path, current.c_str(), current.size() + 1);
  return true;
}

// Records a failed step of the content with its message and result; the
// drive fails with it.
int StepFailed(CSlotDevice& dev, int message, int result) {
  // The text goes both to the drive's message and to its error. The result is handed back so that
  // a layout can report and return in one statement.
  dev.m_MessageText =
      plat::Format("%c: %s %d\r\n", dev.Letter(), plat::LoadString(message).c_str(), result);
  dev.SetError(message, dev.m_MessageText);
  return result;
}

// An image the layout needs is missing, or a source path cannot be formed.
int ImageMissing(CSlotDevice& dev, int result) {
  dev.m_MessageText = dev.LetterMessage(msg::kBinaryCodeNotFound, "\r\n");
  dev.SetError(msg::kBinaryCodeNotFound, dev.m_MessageText);
  return result;
}
int PathTooLong(CSlotDevice& dev) {
  dev.m_MessageText = dev.LetterMessage(msg::kCopySourceFailed, "\r\n");
  dev.SetError(msg::kCopySourceFailed, dev.m_MessageText);
  return kPathTooLong;
}

}  // namespace

int CSlotDevice::CheckFormat(int slotIndex) {
  // Drives that don't meet this version check must answer a mode sense before anything is written.
  // Its reply lands in m_DataBuffer, which WriteImageFile later overwrites.
  if (!IsVersionAtLeast267(ident.idPage[151], ident.idPage[152], ident.idPage[153])) {
    if (ModeSense10(Letter(), m_DataBuffer) != 0) {
      // No content is laid down: the drive fails.
      m_MessageText = LetterMessage(msg::kModeSenseError, "!! \r\n");
      SetError(msg::kModeSenseError, m_MessageText);
      return -1;
    }
  }
  int r = PrepareContent(static_cast<uint8_t>(slotIndex));
  return r != 0 ? r : 0;
}

int CSlotDevice::PrepareContent(uint8_t slotIndex) {
  // The configured mode picks the layout and the first matching group wins. The device mode then
  // decides whether that layout applies now.
  const uint8_t im = ident.configuredMode;
  const uint8_t dm = ident.deviceMode;
  if (IsModeInGroups(im, kG0)) {
    // This combination is a success with nothing written, so a result of 0 does not prove that
    // content was laid down.
    if (IsModeInGroups(dm, kG1 | kG2) && ident.secondLunPass == 0) return 0;
    return PrepareSingleVolume(slotIndex);
  }
  if (IsModeInGroups(im, 0x2E)) return PreparePublicAndPrivacyVolumes(slotIndex);
  if (IsModeInGroups(im, kG4)) {
    // The HDD image layout accepts only these two device modes. The others get a message box and a
    // recorded error, and the drive fails with 1.
    if (dm == 3 || dm == 255) return PrepareHddImageLayout(slotIndex);
    plat::MessageBox(plat::LoadString(msg::kNotSupportedMode14));
    m_MessageText = LetterMessage(msg::kNotSupportedMode14, "\r\n");
    SetError(msg::kNotSupportedMode14, m_MessageText);
    return 1;
  }
  // A mode without a layout leaves the drive without its content.
  m_MessageText = LetterMessage(msg::kIncorrectMode, "!!\r\n");
  SetError(msg::kIncorrectMode, m_MessageText);
  return 1;
}

// Copies the file to the drive from sector `start` in pieces of at most 64 sectors, or 32768
// bytes, which m_DataBuffer must hold. An empty file writes nothing and returns 0. Errors are only
// returned, so the caller records them on the drive.
int CSlotDevice::WriteImageFile(uint8_t slotIndex, const char* path, uint32_t start) {
  (void)slotIndex;
  // The flag lasts for this image only. Both exits set it back to 0, and a new early return would
  // have to do the same.
  if (m_F2Merged) m_WriteVerify = 1;
  auto file = FileExists(path)
                  ? plat::FileHandle::Create(path, plat::kGenericRead, plat::kFileShareRead,
                                             plat::kOpenExisting, 0)
                  : nullptr;
  if (!file) {
    m_WriteVerify = 0;
    plat::MessageBox(plat::LoadString(msg::kBinaryCodeNotFound), {},
                     plat::kMbOk | plat::kMbIconError);
    return kImageMissing;
  }
  uint32_t high = 0;
  uint32_t low = file->GetFileSize(&high);
  uint64_t size = uint64_t{high} << 32 | low;
  uint64_t sectors = (size + 511) / 512;
  int result = 0;
  for (uint64_t done = 0; done < sectors && result == 0;) {
    // An image of 100 sectors goes out as 64 and then 36.
    uint32_t n = sectors - done < 64 ? static_cast<uint32_t>(sectors - done) : 64;
    std::memset(m_DataBuffer, 0, n * 512);  // the tail of the last sector reads as zeros
    uint32_t got = 0;
    if (!file->ReadFile(m_DataBuffer, n * 512, &got)) got = 0;
    // The last piece may be shorter than its sectors. For a 513-byte file n is 2, and 513 bytes
    // are required rather than 1024.
    if (got < std::min<uint64_t>(n * 512ull, size - done * 512)) {
      result = -1;  // the image changed or cannot be read: nothing short is written
      break;
    }
    if (ReadWrite10(Letter(), static_cast<uint32_t>(start + done), static_cast<uint16_t>(n),
                    m_DataBuffer, false) != 0) {
      result = -1;
    }
    // This also advances after a failed write; the loop ends because `result` is no longer 0.
    done += n;
  }
  m_WriteVerify = 0;
  return result;
}

// Lays one visible volume from sector 0 and, when a hidden size is set, a hidden one behind it.
// Each comes from a raw image if one exists, otherwise from a format with an optional folder copy.
int CSlotDevice::PrepareSingleVolume(uint8_t slotIndex) {
  const uint32_t H = m_HiddenSize;
  const uint32_t U = static_cast<uint32_t>(ident.sectorUnit);
  // The visible volume ends where the hidden one starts. With X_Size 1000000, H 100 and U 2048, S
  // is 1000000 - 204800 = 795200. The arithmetic is unsigned, so H * U must not exceed X_Size.
  const uint32_t S = X_Size - H * U;
  // With 15, files are copied 32 sectors behind the start of the volume; with 14, right at its
  // start.
  const int F = m_Params.mbr != 0 ? 15 : 14;
  int r;
  // A source image replaces both the format and the folder copy, so a configured source folder is
  // ignored here.
  if (FileExists(m_Params.sourceImage)) {
    r = WriteImageFile(slotIndex, m_Params.sourceImage, 0);
    if (r != 0) {
      m_MessageText =
          plat::Format("%c: %s %d\r\n", Letter(), plat::LoadString(msg::kDumpImage).c_str(), r);
      SetError(msg::kDumpImage, m_MessageText);
      return r;
    }
  } else {
    r = FormatVolume(Letter(), 0, S, F, m_Params.volumeLabel);
    if (r != 0) {
      m_MessageText = plat::Format("%c: %s %d\r\n", Letter(),
                                   plat::LoadString(msg::kFormatFileSystemError).c_str(), r);
      SetError(msg::kFormatFileSystemError, m_MessageText);
      return r;
    }
    if (m_Params.sourceFolder[0] != 0) {
      // The parameter itself is rewritten. A later call finds it absolute and leaves it alone.
      if (!MakeAbsolute(m_Params.sourceFolder, sizeof m_Params.sourceFolder)) {
        return PathTooLong(*this);
      }
      r = CopySourceToVolume(Letter(), F == 15 ? 32 : 0, m_Params.sourceFolder);
      if (r != 0) {
        SetError(msg::kCopySourceFailed, plat::LoadString(msg::kCopySourceFailed));
        return r;
      }
    }
  }
  if (H == 0) return 0;
  // This is the start for copied files only. Formatting and raw images use S itself.
  const uint32_t hiddenStart = F == 15 ? S + 32 : S;
  // In mode 23 these models get an empty hidden volume, and the "Hidden Source" entry is not read.
  // W08 belongs to them only when firmware byte 6 is 1.
  bool direct =
      (IsModel(W05) || IsModel(W09) || IsModel(W12) || IsModel(W13) || IsModel(W14) ||
       IsModel(W15) || IsModel(W16) || IsModel(W17) || (IsModel(W08) && m_Firmware[6] == 1)) &&
      ident.configuredMode == 23;
  // Every way of laying down the hidden volume fails the drive when it fails.
  auto formatHidden = [&] {
    int f = FormatVolume(Letter(), S, H, F, m_Params.privacyLabel);
    return f != 0 ? StepFailed(*this, msg::kFormatFileSystemError, f) : 0;
  };
  if (direct) return formatHidden();
  std::string hiddenSource(kMaxPath + 2, '\0');
  plat::GetPrivateProfileString("Configuration", "Hidden Source", "", hiddenSource.data(),
                                static_cast<uint32_t>(hiddenSource.size()), m_ParamPathText);
  // The string was created with 260 zero characters, so without this cut it would never be empty
  // and the next test would fail.
  hiddenSource.resize(std::strlen(hiddenSource.c_str()));
  if (hiddenSource.empty()) return formatHidden();
  // A folder is copied into a freshly formatted volume, while a file further down is written raw
  // in place of the format.
  if (IsDirectory(hiddenSource.c_str())) {
    r = formatHidden();
    if (r != 0) return r;
    r = CopySourceToVolume(Letter(), hiddenStart, hiddenSource.c_str());
    if (r != 0) SetError(msg::kCopySourceFailed, plat::LoadString(msg::kCopySourceFailed));
    return r;
  }
  // A source that is named but not found is no error: the hidden volume is formatted and stays
  // empty.
  if (!FileExists(hiddenSource.c_str())) return formatHidden();
  r = WriteImageFile(slotIndex, hiddenSource.c_str(), S);
  if (r != 0) return StepFailed(*this, msg::kDumpHiddenImage, r);
  return r;
}

int CSlotDevice::PreparePublicAndPrivacyVolumes(uint8_t slotIndex) {
  // Both paths are settled before the first write, so one that is too long fails the drive with
  // its content untouched.
  if (!MakeAbsolute(m_Params.sourceFolder, sizeof m_Params.sourceFolder) ||
      !MakeAbsolute(m_Params.privacyFolder, sizeof m_Params.privacyFolder)) {
    return PathTooLong(*this);
  }
  const uint32_t C = m_SectorCount, T = X_Size, H = m_HiddenSize;
  const uint32_t U = static_cast<uint32_t>(ident.sectorUnit);
  const uint32_t B = m_Params.partitionBoundary;
  const uint8_t L = ident.secondLunPass, DM = ident.deviceMode, IM = ident.configuredMode;
  const int F = m_Params.mbr != 0 ? 15 : 14;
  const uint32_t volumeOffset = F == 15 ? 32 : 0;
  const bool w07or10 = IsModel(W07) || IsModel(W10);
  const bool dmG12 = IsModeInGroups(DM, kG1 | kG2);
  const bool dmG3 = IsModeInGroups(DM, kG3);
  uint32_t P = C;
  // In these cases P is derived from the sectors outside C. With T 10000, C 4000, H 0 and U 2 it
  // is 6000 / 2 = 3000. A unit of 0 divides by 1 instead.
  if ((L == 0 && dmG12) || (w07or10 && L == 0 && dmG3) || (!w07or10 && L == 1 && dmG3)) {
    P = (T - C - H) / (U == 0 ? 1 : U);
  }
  // Q is the sector where the public part ends and the privacy part begins. One case counts the
  // boundary in units back from the end of T.
  uint32_t Q = (w07or10 && L == 1 && dmG3) ? T - B * U : B;
  // Unsigned wraparound makes adding R the same as subtracting B. With T 10000 and B 1000, T + R
  // comes out as 9000.
  uint32_t R = (IsModel(W08) && FwIs(1, 7) && m_Firmware[6] == 1) ? 0u - B : 0u;
  // The length of the privacy volume: with T 10000, R 0, Q 4000, H 100 and U 2 it is 5800 sectors.
  const uint32_t V = T + R - Q - H * U;
  const char* privacyImage = m_Params.privacyImage;
  auto dumpFailed = [&](int r) {
    m_MessageText =
        plat::Format("%c: %s %d\r\n", Letter(), plat::LoadString(msg::kDumpImage).c_str(), r);
    SetError(msg::kDumpImage, m_MessageText);
    return r;
  };
  auto formatFailed = [&](int r) { return StepFailed(*this, msg::kFormatFileSystemError, r); };
  // Callers pass the start of the volume, and the 32-sector offset is added here. Adding it at the
  // call as well would misplace the files.
  auto copy = [&](uint32_t start, const char* folder) {
    int r = CopySourceToVolume(Letter(), start + volumeOffset, folder);
    if (r != 0) SetError(msg::kCopySourceFailed, plat::LoadString(msg::kCopySourceFailed));
    return r;
  };
  // An image that is absent or too large is passed over without an error, and the caller formats
  // the volume instead.
  auto fits = [&](const char* path, uint64_t sectors) {
    return FileExists(path) && FileSectors(path) <= sectors;
  };
  int r;
  // With P beyond the boundary, one call lays the public part at 0 and the privacy part at Q.
  // Every path in this block returns, so the code below can rely on P <= Q.
  if (P > Q) {
    bool go = (L == 0 && IsModeInGroups(DM, kG0)) || (w07or10 && L == 1 && dmG3) ||
              (!w07or10 && L == 0 && dmG3) || (L == 1 && dmG12);
    // The remaining combinations succeed with nothing written.
    if (!go) return 0;
    if (IsModeInGroups(IM, kG1)) {
      r = WriteImageFile(slotIndex, m_Params.fddImage, 0);
      if (r != 0) return dumpFailed(r);
    } else if (IM == 21) {
      // Testing first records the missing image as an error of its own and avoids the message box
      // that WriteImageFile would show.
      if (!FileExists(m_Params.cdromImage)) return ImageMissing(*this, -1);
      r = WriteImageFile(slotIndex, m_Params.cdromImage, 0);
      if (r != 0) return dumpFailed(r);
    } else if (FileExists(m_Params.sourceImage)) {
      r = WriteImageFile(slotIndex, m_Params.sourceImage, 0);
      if (r != 0) return dumpFailed(r);
    } else {
      r = FormatVolume(Letter(), 0, Q, F, m_Params.volumeLabel);
      if (r != 0) return formatFailed(r);
      // Only these modes get the source folder copied here. Others keep an empty volume even when
      // a folder is configured.
      static const uint8_t kCopyModes[] = {3, 7, 8, 12, 15, 16, 26};
      bool copyMode = false;
      for (uint8_t m : kCopyModes) copyMode |= IM == m;
      if (copyMode && m_Params.sourceFolder[0] != 0) {
        r = copy(0, m_Params.sourceFolder);
        if (r != 0) return r;
      }
    }
    if (Q < C) {
      // With C 10000, Q 4000, H 100 and U 2 the limit is 5800 sectors; an image of 5801 leads to a
      // format instead.
      if (fits(privacyImage, uint64_t{C} - Q - H * U)) {
        r = WriteImageFile(slotIndex, privacyImage, Q);
        return r == 0 ? 0 : dumpFailed(r);
      }
      r = FormatVolume(Letter(), Q, V, F, m_Params.privacyLabel);
      if (r != 0) return formatFailed(r);
      if (m_Params.privacyFolder[0] != 0) return copy(Q, m_Params.privacyFolder);
    }
    return 0;
  }
  if ((L == 0 && dmG12) || (L == 1 && dmG3)) {
    // Only the privacy part is written here. Its start is the distance from P to the boundary, for
    // example 5000 - 3000 = 2000, and cannot wrap because P <= Q.
    uint32_t s = CanRepartition(slotIndex) ? Q - P : 0;
    if (FileExists(privacyImage)) {
      r = WriteImageFile(slotIndex, privacyImage, s);
      return r == 0 ? 0 : dumpFailed(r);
    }
    r = FormatVolume(Letter(), s, V, F, m_Params.privacyLabel);
    if (r != 0) return formatFailed(r);
    if (m_Params.privacyFolder[0] != 0) return copy(s, m_Params.privacyFolder);
    return 0;
  }
  if (!((L == 1 && dmG12) || (L == 0 && dmG3))) return 0;
  if (IsModeInGroups(IM, kG1)) {
    r = WriteImageFile(slotIndex, m_Params.fddImage, 0);
    if (r != 0) return dumpFailed(r);
  } else if (IM == 21) {
    if (!FileExists(m_Params.cdromImage)) return ImageMissing(*this, -1);
    r = WriteImageFile(slotIndex, m_Params.cdromImage, 0);
    if (r != 0) return dumpFailed(r);
  } else if (fits(m_Params.sourceImage, uint64_t{Q} - H * U)) {
    r = WriteImageFile(slotIndex, m_Params.sourceImage, 0);
    if (r != 0) return dumpFailed(r);
  } else {
    r = FormatVolume(Letter(), 0, Q - H * U, F, m_Params.volumeLabel);
    if (r != 0) return formatFailed(r);
    // The folder copy doesn't depend on the mode list used in the first block.
    if (m_Params.sourceFolder[0] != 0) {
      r = copy(0, m_Params.sourceFolder);
      if (r != 0) return r;
    }
  }
  if (Q < C) {
    uint32_t s = CanRepartition(slotIndex) ? Q : 0;
    if (fits(privacyImage, uint64_t{C} - Q - H * U)) {
      r = WriteImageFile(slotIndex, privacyImage, s);
      if (r != 0) return dumpFailed(r);
    } else {
      r = FormatVolume(Letter(), s, V, F, m_Params.privacyLabel);
      if (r != 0) return formatFailed(r);
      if (m_Params.privacyFolder[0] != 0) {
        r = copy(s, m_Params.privacyFolder);
        if (r != 0) return r;
      }
    }
  }
  return 0;
}

// Lays the CD-ROM image at 0, the HDD image at M and a FAT volume at 2 * M. Both images must exist
// before the first write, so a missing one leaves the drive as it was.
int CSlotDevice::PrepareHddImageLayout(uint8_t slotIndex) {
  if (!FileExists(m_Params.cdromImage)) return ImageMissing(*this, -1);
  // 2049 sectors become 4096, while 2048 stay 2048.
  auto roundUp2048 = [](uint64_t sectors) { return (sectors + 2047) / 2048 * 2048; };
  uint64_t scd = roundUp2048(FileSectors(m_Params.cdromImage));
  plat::GetPrivateProfileString("Misc", "HDD Image", "", m_HddImage, kMaxPath, m_ParamPathText);
  if (!FileExists(m_HddImage)) return ImageMissing(*this, -1);
  uint64_t shdd = roundUp2048(FileSectors(m_HddImage));
  // Both images get a slot of the larger size. CD-ROM 5000 and HDD 3000 sectors round to 6144 and
  // 4096, so M is 6144 and the volume starts at 12288.
  uint32_t M = static_cast<uint32_t>(scd > shdd ? scd : shdd);
  // "Privacy Folder" as the file gives it (without the "Source Folder 2"
  // stand-in of the parameter reader), else "Source Folder".
  char privacy[kMaxPath + 2] = {};
  plat::GetPrivateProfileString("Misc", "Privacy Folder", "", privacy, kMaxPath, m_ParamPathText);
  // The text just read only shows whether the entry is set. The folder used is the one in
  // m_Params.
  char* folder = privacy[0] != 0 ? m_Params.privacyFolder : m_Params.sourceFolder;
  if (!MakeAbsolute(folder, sizeof m_Params.privacyFolder)) return PathTooLong(*this);
  auto dumpFailed = [&](int r) {
    m_MessageText =
        plat::Format("%c: %s %d\r\n", Letter(), plat::LoadString(msg::kDumpImage).c_str(), r);
    SetError(msg::kDumpImage, m_MessageText);
    return r;
  };
  int r = WriteImageFile(slotIndex, m_Params.cdromImage, 0);
  if (r != 0) return dumpFailed(r);
  r = WriteImageFile(slotIndex, m_HddImage, M);
  if (r != 0) return dumpFailed(r);
  // The configured boundary is overwritten for this drive, and it must be set before B and R are
  // taken from it.
  m_Params.partitionBoundary = 2 * M;
  const uint32_t B = m_Params.partitionBoundary;
  uint32_t R = (IsModel(W08) && FwIs(1, 7) && m_Firmware[6] == 1) ? 0u - B : 0u;
  const int F = m_Params.mbr != 0 ? 15 : 14;
  r = FormatVolume(Letter(), 2 * M, X_Size + R - 2 * M - m_HiddenSize * ident.sectorUnit, F,
                   m_Params.privacyLabel);
  if (r != 0) return StepFailed(*this, msg::kFormatFileSystemError, r);
  // Without a folder the formatted volume stays empty, which is a success.
  if (folder[0] == 0) return 0;
  r = CopySourceToVolume(Letter(), 2 * M + (F == 15 ? 32 : 0), folder);
  if (r != 0) SetError(msg::kCopySourceFailed, plat::LoadString(msg::kCopySourceFailed));
  return r;
}

}  // namespace trellon
