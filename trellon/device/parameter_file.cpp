// Loading a slot's parameter file and keeping the station file's serial
// counter in step with it.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/device/handle.h"
#include "platform/profile/profile.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/message_ids.h"
#include "trellon/device/parameter_check.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/station_counter.h"

namespace trellon {
namespace {

using namespace controller;

// Size must be at least 1, because one byte is kept for the terminator. Longer text is cut, and
// the rest of the field is zeroed so that nothing of an earlier, longer value remains.
void copyText(char* dst, size_t size, const std::string& src) {
  size_t n = src.size() < size - 1 ? src.size() : size - 1;
  std::memcpy(dst, src.data(), n);
  std::memset(dst + n, 0, size - n);
}

// Cut to `width` bytes on a character boundary, blank-padded to `width`.
void qcText(char* dst, size_t dstSize, const std::string& value, size_t width) {
  // The destination needs width + 1 bytes, or copyText drops the last one. ACME at width 8 becomes
  // ACME and four blanks, the form in which SCSI INQUIRY data holds its fixed-width texts.
  std::string v = CutOnCharacter(value, width);
  v.resize(width, ' ');
  copyText(dst, dstSize, v);
}

// Turns the kNoLabel marker into an empty label and drops trailing blanks, as checkLabels does
// before judging the text.
std::string label(const std::string& text) {
  if (text == kNoLabel) return {};
  std::string v = text;
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

// Compares calendar dates and ignores the time: 23:59 is an earlier day than 00:01 two minutes
// later, while two times on one date are not.
bool earlierDay(const plat::LocalTime& a, const plat::LocalTime& b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  return a.day < b.day;
}

}  // namespace

// Settles the path, brings the station's serial counter up to date and then reads the slot's
// parameters. The path text must be set first, because ReadParameterFile opens and checks the file
// through it.
void CSlotDevice::LoadParameters() {
  std::string path = m_ParamPath;
  // "/..." is this platform's form of an absolute path.
  bool anchored = (!path.empty() && (path[0] == '\\' || path[0] == '/')) ||
                  path.rfind(".\\", 0) == 0 || (path.size() > 1 && path[1] == ':');
  // Win32 profile calls look for a bare file name in the Windows folder, so slot.ini becomes
  // .\slot.ini to name the current folder.
  if (!anchored) path = ".\\" + path;
  copyText(m_ParamPathText, sizeof m_ParamPathText, path);
  plat::Trace("Using parameter file: %s\r\n", m_ParamPathText);

  const std::string station = StationFilePath();
  const char* stationFile = station.c_str();
  m_Params.resetSerial = paramInt("Configuration", "Reset Serial Number", 0);
  m_Params.stationTimestamp = plat::GetPrivateProfileInt("Update", "timestamp", 0, stationFile);
  {
    // The counter is read and written back in one step, so a slot that
    // advances it at the same moment never loses its update.
    plat::ScopedLock lock(StationCounterLock());
    uint32_t start = static_cast<uint32_t>(
        paramInt("Customize Info", "Start Serial Number", static_cast<int>(kNoStartSerial)));
    // With the reset on, the counter starts over at the first load of a local day. Otherwise it
    // carries on and can only be raised here.
    if (m_Params.resetSerial == 1) {
      int64_t nowSeconds = plat::clock().UnixMs() / 1000;
      // Read again under the lock: another slot may have reset the counter and stamped the file
      // since the read above, and the reset must not happen twice in a day.
      uint32_t stamp = plat::GetPrivateProfileInt("Update", "timestamp", 0, stationFile);
      bool due = stamp == 0 || earlierDay(plat::ToLocalTime(static_cast<int64_t>(stamp) * 1000),
                                          plat::ToLocalTime(nowSeconds * 1000));
      if (due) {
        uint32_t value =
            static_cast<uint32_t>(paramInt("Customize Info", "Serial Number", 0)) & 0xFFFF;
        // A start number wins over the Serial Number key. Both are kept to 16 bits, so 0x12345
        // counts as 0x2345.
        if (start != kNoStartSerial) value = start & 0xFFFF;
        WriteStationCounter(station, plat::Format("0x%x", value), value);
        // The stamp is written under the same lock as the counter. Later loads on the same day
        // find it and leave the counter alone.
        plat::WritePrivateProfileString("Update", "timestamp",
                                        plat::Format("%d", static_cast<int>(nowSeconds)).c_str(),
                                        stationFile);
      }
    } else {
      uint32_t value = ReadStationCounter(station, 0) & 0xFFFF;
      // A start number can move the counter forward but not back, so numbers already passed are
      // not given out again: with the counter at 0x30, a start of 0x20 changes nothing and 0x40
      // raises it.
      if (start != kNoStartSerial && (start & 0xFFFF) > value) value = start & 0xFFFF;
      WriteStationCounter(station, plat::Format("0x%x", value), value);
    }
  }
  m_ParamFileMissing = ReadParameterFile() != 0 ? 1 : 0;
}

// Returns 0 when the values were taken over and 1 when the file cannot be opened or is refused,
// with the reason recorded through SetError. A refused file leaves the fields filled below as they
// were.
int CSlotDevice::ReadParameterFile() {
  // Profile reads answer with defaults when there is no file, so a missing file would pass for one
  // without entries. Opening it first tells them apart, and the sharing flags let others keep it
  // open for reading or writing.
  plat::HANDLE probe = plat::CreateFile(m_ParamPathText, plat::kGenericRead,
                                        plat::kFileShareRead | plat::kFileShareWrite,
                                        plat::kOpenExisting, plat::kFileAttributeNormal);
  if (probe == plat::kInvalidHandleValue) {
    SetError(msg::kParameterFileNotFound,
             plat::Format("%s!!\r\n", plat::LoadString(msg::kParameterFileNotFound).c_str()));
    return 1;
  }
  plat::CloseHandle(probe);
  // A value that would wrap, be cut or name something that does not exist
  // refuses the whole file before any of it is used.
  const std::string refused = CheckParameterValues(m_ParamPathText, m_QcFlag != 0);
  if (!refused.empty()) {
    plat::Trace("%s\r\n", refused.c_str());
    SetError(msg::kParameterFileNotFound, refused + "\r\n");
    return 1;
  }

  SlotParameters& p = m_Params;
  const bool mp = m_QcFlag == 0;
  p.makeReport = paramInt("Misc", "Make Report", 1) != 0 ? 1 : 0;
  p.lateBadBlock = paramInt("Misc", "Check Late Bad Block", 0) != 0 ? 1 : 0;
  p.resetSerial = paramInt("Configuration", "Reset Serial Number", 0);
  // LoadParameters may have stamped the station file after it first filled this field, so it is
  // read again.
  p.stationTimestamp =
      plat::GetPrivateProfileInt("Update", "timestamp", 0, StationFilePath().c_str());
  p.expectedFlashSize = static_cast<uint32_t>(paramInt("Configuration", "Flash", 0));
  p.expectedFlashCount = static_cast<uint32_t>(paramInt("Configuration", "Flash Pieces", 0));
  p.hiddenSizeKB = static_cast<uint32_t>(paramInt("Configuration", "Hidden Size KB", 0));
  // The KB key comes first; the MB key counts only when the former is missing or 0. A hidden size
  // of 4 MB gives 4096 KB.
  if (p.hiddenSizeKB == 0) {
    p.hiddenSizeKB = static_cast<uint32_t>(paramInt("Configuration", "Hidden Size", 0)) * 1024u;
  }
  // The default is worked out in KB, like the key, so sectors are halved here and doubled again
  // below. With 8000000 sectors and 1024 KB hidden, 8000000 - 2048 - 2048 leaves 7995904 sectors,
  // or 3997952 KB.
  uint32_t boundaryDefault = (ident.totalSectors - 2048u - 2u * p.hiddenSizeKB) / 2u;
  uint32_t boundary = static_cast<uint32_t>(
      paramInt("Configuration", "Partition Boundary", static_cast<int>(boundaryDefault)));
  // The marker for an unset boundary must not be doubled, or it could no longer be recognized.
  // Anything that ends below 2048 sectors is raised to that: 500 KB is 1000 sectors and becomes
  // 2048.
  if (boundary != kBoundaryNotSet) boundary *= 2u;
  p.partitionBoundary = boundary < 2048u ? 2048u : boundary;

  int cluster = paramInt("Configuration", "Cluster Size", 0);
  if (cluster == 0) {
    p.expectedClusterSize = 0;
  } else {
    uint32_t n = static_cast<uint32_t>(cluster);
    // paramInt gives the number without its unit, so the text is read as well to look for a K
    // behind the digits.
    std::string text = paramText("Configuration", "Cluster Size", "", 11);
    size_t i = 0;
    while (i < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == ' ')) {
      ++i;
    }
    if (i < text.size() && (text[i] == 'k' || text[i] == 'K')) n *= 2u;
    // Sectors per cluster must be a power of two on a FAT volume, so the size is rounded up: 3K is
    // 6 sectors and becomes 8, while 32K is 64 and stays.
    uint32_t size = 1;
    while (size < n && size < 128) size *= 2;
    p.expectedClusterSize = static_cast<uint8_t>(size);
  }
  if (mp) {
    p.mbr = paramInt("Configuration", "MBR", 0);
    p.activatePartition = paramInt("Configuration", "activate partition", 0);
    p.bsVolumeLabel = paramInt("Configuration", "BS volume label", 1);
  }
  p.onePlane = paramInt("Configuration", "One Plane", 0);
  p.fileSystem1 = paramInt("Configuration", "File System 1", 0);
  p.fileSystem2 = paramInt("Configuration", "File System 2", 0);
  p.xceFlashClock = paramInt("Advanced Configuration", "xCE Flash Clock", 1) != 0 ? 1 : 0;

  copyText(p.pcIndexFile, sizeof p.pcIndexFile,
           paramText("Configuration", "PC Index file", "", 260));
  // The index file has a section per workgroup and a key per computer. Without an entry for this
  // station, m_PcIndex keeps the value it had.
  if (p.pcIndexFile[0]) {
    uint32_t index =
        plat::GetPrivateProfileInt(StationWorkgroupName().c_str(), StationComputerName().c_str(),
                                   static_cast<int>(kNoPcIndex), p.pcIndexFile);
    if (index != kNoPcIndex) m_PcIndex = index;
  }
  // Must come before the next test, which reads the quality-check values in a production run too
  // once this flag is set. The flag is only set here; a file without the key does not clear it.
  if (mp && paramInt("Configuration", "F2 Merged", 0) == 1) m_F2Merged = 1;

  if (!mp || m_F2Merged) {
    int vidDefault = m_SerialPrefixLength != 0 ? 0xFFFE : VID_B;
    p.qcVid = static_cast<uint16_t>(paramInt("QC", "USB VID", vidDefault));
    p.qcPid = static_cast<uint16_t>(paramInt("QC", "USB PID", 4864));
    qcText(p.qcInquiryVendor, sizeof p.qcInquiryVendor,
           paramText("QC", "Inquiry Vendor ID", kNoCompare, 65), 8);
    qcText(p.qcInquiryProduct, sizeof p.qcInquiryProduct,
           paramText("QC", "Inquiry Product ID", kNoCompare, 65), 16);
    qcText(p.qcInquiryRevision, sizeof p.qcInquiryRevision,
           paramText("QC", "Inquiry Version", kNoCompare, 65), 4);
    qcText(p.qcManufacturer, sizeof p.qcManufacturer,
           paramText("QC", "USB Manufacturer String", kNoCompare, 65), 8);
    qcText(p.qcProduct, sizeof p.qcProduct, paramText("QC", "USB Product String", kNoCompare, 65),
           16);
    m_QcVersion[3] = static_cast<uint8_t>(paramInt("QC", "Year", 255));
    m_QcVersion[4] = static_cast<uint8_t>(paramInt("QC", "Month", 255));
    m_QcVersion[5] = static_cast<uint8_t>(paramInt("QC", "Day", 255));
    ident.configuredMode = static_cast<uint8_t>(paramInt("Extra", "Mode", 0));
    std::string fw = paramText("QC", "Firmware Version", kNoCompare, 10);
    m_QcVersion[0] = m_QcVersion[1] = m_QcVersion[2] = 0xFF;
    if (fw.compare(0, 5, kNoCompare) != 0) {
      for (char& c : fw) {
        // With dots turned into blanks, sscanf can read three numbers. They are hexadecimal:
        // 1.10.3 gives 0x01, 0x10 and 0x03, and 1.10 leaves the third byte at 0xFF.
        if (c == '.') c = ' ';
      }
      // Bytes the text does not name keep 0xFF: not compared.
      unsigned v[3] = {0xFF, 0xFF, 0xFF};
      std::sscanf(fw.c_str(), "%x %x %x", &v[0], &v[1], &v[2]);
      for (int i = 0; i < 3; ++i) m_QcVersion[i] = static_cast<uint8_t>(v[i]);
    }
  }
  if (mp) {
    copyText(p.burnerFile, sizeof p.burnerFile, paramText("Firmware", "Burner File", "", 258));
    copyText(p.firmwareName, sizeof p.firmwareName,
             paramText("Firmware", "Firmware Name", "", 258));
    copyText(p.verifyImage, sizeof p.verifyImage, paramText("Firmware", "Firmware Name", "", 258));
    std::string prefix = paramText("Customize Info", "Prefix", "", 16);
    size_t n = 0;
    // The prefix ends at the first character that is not a hexadecimal digit or after 12 digits,
    // and letters become capitals: 12abXY is kept as 12AB with length 4. The unsigned cast is
    // needed because isxdigit is undefined for negative values.
    while (n < prefix.size() && n < 12 && std::isxdigit(static_cast<unsigned char>(prefix[n]))) {
      prefix[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(prefix[n])));
      ++n;
    }
    prefix.resize(n);
    copyText(m_SerialPrefix, sizeof m_SerialPrefix, prefix);
    m_SerialPrefixLength = static_cast<int32_t>(n);
    uint8_t mode = static_cast<uint8_t>(paramInt("Extra", "Mode", 3));
    // A mode outside the groups asked for turns into 3, the value a missing key gives, without an
    // error.
    p.iniMode = IsModeInGroups(mode, 31) ? mode : 3;
  }
  copyText(p.volumeLabel, sizeof p.volumeLabel,
           label(paramText("Misc", "Volume Label", kNoLabel, 12)));
  copyText(p.privacyLabel, sizeof p.privacyLabel,
           label(paramText("Misc", "Privacy Volume Label", kNoLabel, 12)));
  copyText(p.fddImage, sizeof p.fddImage, paramText("Misc", "FDD Image", "", 258));
  copyText(p.cdromImage, sizeof p.cdromImage, paramText("Misc", "CDROM Image", "", 258));
  copyText(p.sourceImage, sizeof p.sourceImage, paramText("Misc", "Source Image", "", 258));
  copyText(p.privacyImage, sizeof p.privacyImage, paramText("Misc", "Privacy Image", "", 258));
  // Source Image 2 is a second key for the same field and is read only when Privacy Image is
  // empty. The privacy folder below works the same way.
  if (!p.privacyImage[0]) {
    copyText(p.privacyImage, sizeof p.privacyImage, paramText("Misc", "Source Image 2", "", 258));
  }
  copyText(p.sourceFolder, sizeof p.sourceFolder, paramText("Misc", "Source Folder", "", 258));
  copyText(p.privacyFolder, sizeof p.privacyFolder, paramText("Misc", "Privacy Folder", "", 258));
  if (!p.privacyFolder[0]) {
    copyText(p.privacyFolder, sizeof p.privacyFolder,
             paramText("Misc", "Source Folder 2", "", 258));
  }
  // Only the exact text 1 switches the check on; 01 or yes leaves it off.
  p.agAndCheck = paramText("Extra", "Check AG-And Spec B", kCheckOff, 10) == "1" ? 1 : 0;
  p.minCapacityLun0 =
      static_cast<uint32_t>(paramInt("Configuration", "Minimum capacity of LUN 0", 0));
  p.maxCapacityLun0 =
      static_cast<uint32_t>(paramInt("Configuration", "Maximum capacity of LUN 0", 0));
  p.minCapacityLun1 =
      static_cast<uint32_t>(paramInt("Configuration", "Minimum capacity of LUN 1", 0));
  p.maxCapacityLun1 =
      static_cast<uint32_t>(paramInt("Configuration", "Maximum capacity of LUN 1", 0));
  return 0;
}

// Puts the fingerprint sensor setting into bytes 278 and 279 of the block, which must therefore
// hold at least 280 bytes. Returns -258, with the block untouched, when the file has a setting but
// the drive cannot take it.
int CSlotDevice::ReadFingerprintSensorSetting(uint8_t* block) {
  uint32_t v = plat::GetPrivateProfileInt("Configuration", "FingerPrint Sensor",
                                          static_cast<int>(kNoSensorSetting), m_ParamPath.c_str());
  if (v != kNoSensorSetting) {
    // The firmware must be later than 1.9: major 1 with minor 9 fails, while major 1 with minor 10
    // or any major above 1 passes. Without the key the drive is not tested at all.
    bool capable = IsModel(W15) && ident.idPage[154] == 0xFF && ident.idPage[155] == 1 &&
                   (m_Firmware[0] > 1 || (m_Firmware[0] == 1 && m_Firmware[1] > 9));
    if (!capable) return -258;
  }
  // Settings 0 to 3 are stored behind the marker byte 0xFD. A larger number clears both bytes, and
  // so does a negative one, which is large once unsigned.
  if (v <= 3) {
    block[278] = 0xFD;
    block[279] = static_cast<uint8_t>(v);
  } else {
    block[278] = 0;
    block[279] = 0;
  }
  return 0;
}

}  // namespace trellon
