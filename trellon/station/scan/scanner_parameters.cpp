// The drive scan's reading of the selected parameter file into the work
// record, the station's PC number and the serial-number counter of the
// station file. Defaults are the station's own; the device layer reads the
// file again with its defaults when a job starts.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/device/handle.h"
#include "platform/profile/profile.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/parameter_check.h"
#include "trellon/device/station_context.h"
#include "trellon/station/scan/drive_scanner.h"

namespace trellon {

namespace {

// Default that marks a missing [PC Index] entry. It lies far above 255, so it cannot be mistaken
// for a valid PC number.
constexpr uint32_t kNoPcEntry = 0xBABBABE;
constexpr int kPcNumberOutOfRangeExit = -20;
// Stands in for QC texts the file does not give. It is stored in the record like a real text,
// padded where the field is padded.
constexpr char kScanNoCompare[] = "NOCMP";
constexpr char kScanNoLabel[] = "UNKNOW_X";

// A text key read with room for `n` characters.
std::string readText(const char* section, const char* key, const char* def, size_t n,
                     const char* file) {
  // One byte more than n for the terminator the profile call writes. The resize below drops the
  // unused zeros, so size() is the real text length.
  std::string buffer(n + 1, '\0');
  uint32_t got = plat::GetPrivateProfileString(section, key, def, buffer.data(),
                                               static_cast<uint32_t>(n + 1), file);
  buffer.resize(got < n ? got : n);
  return buffer;
}

// Copies `text` cut to n bytes on a character boundary and filled with
// blanks up to exactly n bytes.
template <size_t N>
void putPadded(char (&dst)[N], const std::string& text, size_t n) {
  static_assert(N > 1);
  // Keeps the last byte zero, so the field is still a C string. With n = 8, "ABC" becomes "ABC"
  // and five blanks; a character that would straddle the cut is dropped and its place filled with
  // blanks.
  if (n > N - 1) n = N - 1;
  const std::string cut = CutOnCharacter(text, n);
  std::memset(dst, 0, N);
  std::memset(dst, ' ', n);
  std::memcpy(dst, cut.data(), cut.size());
}

// Unlike putPadded this cuts by bytes and fills with zeros, so a short text keeps its own length.
template <size_t N>
void putCut(char (&dst)[N], const std::string& text) {
  std::memset(dst, 0, N);
  std::memcpy(dst, text.data(), text.size() < N - 1 ? text.size() : N - 1);
}

int readInt(const char* section, const char* key, int def, const char* file) {
  return static_cast<int>(plat::GetPrivateProfileInt(section, key, def, file));
}

// Compares calendar days and ignores the time: 23:59 yesterday is before 00:01 today, but two
// times of one day are not before each other.
bool dateBefore(const plat::LocalTime& a, const plat::LocalTime& b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  return a.day < b.day;
}

}  // namespace

// Needs workRecord to exist. It settles iniPath first, because every later read here and in
// LoadParameterFile goes through it, then the PC number, then the serial counter in the station
// file, and loads the parameters last.
void CDriveScanner::AssignPcNumberAndSerial() {
  DriveRecord& w = *workRecord;
  std::string path = paramFilePath;
  // A host path beginning with '/' is as absolute as one beginning with '\'.
  bool absolute = (!path.empty() && (path[0] == '\\' || path[0] == '/')) ||
                  path.rfind(".\\", 0) == 0 || (path.size() >= 2 && path[1] == ':');
  // Relative names are taken from the current folder.
  if (!absolute) path = ".\\" + path;
  putCut(w.iniPath, path);
  const char* ini = w.iniPath;

  // The key has the form WORKGROUP(COMPUTER), which lets one shared file number several stations.
  // Only when it is missing does the common "PC Number" count.
  std::string pcKey =
      plat::Format("%s(%s)", StationWorkgroupName().c_str(), StationComputerName().c_str());
  uint32_t pc =
      plat::GetPrivateProfileInt("PC Index", pcKey.c_str(), static_cast<int>(kNoPcEntry), ini);
  if (pc == kNoPcEntry) pc = plat::GetPrivateProfileInt("Customize Info", "PC Number", 0, ini);
  w.pcIndex = pc;
  // pc is unsigned, so this one test covers the range: 255 passes, 256 ends the program.
  if (pc > 255) {
    plat::MessageBox(plat::Format("PC value (0x%x) is out of range (0~0xff)", pc));
    exitProgram(kPcNumberOutOfRangeExit);
    // Reached when exitProgram has been replaced by a function that returns; the serial counter
    // and the parameters are then left untouched.
    return;
  }

  const std::string station = StationFilePath();
  // With the value 1 the counter restarts from the parameter file at most once per local day. A
  // second scan on the same day finds today's stamp and keeps the counter, so numbers already used
  // that day are not handed out again.
  if (readInt("Configuration", "Reset Serial Number", 0, ini) == 1) {
    int64_t stamp = readInt("Update", "timestamp", 0, station.c_str());
    const int64_t nowMs = plat::clock().UnixMs();
    // The stamp is in seconds and the clock in milliseconds, hence the factor 1000. A stamp of 0
    // means no reset was recorded yet.
    if (stamp == 0 || dateBefore(plat::ToLocalTime(stamp * 1000), plat::ToLocalTime(nowMs))) {
      uint32_t v = plat::GetPrivateProfileInt("Customize Info", "Serial Number", 0, ini) & 0xFFFF;
      plat::WritePrivateProfileString("Customize Info", "Serial Number",
                                      plat::Format("0x%x", v).c_str(), station.c_str());
      plat::WritePrivateProfileString("Update", "timestamp",
                                      plat::Format("%d", static_cast<int>(nowMs / 1000)).c_str(),
                                      station.c_str());
    }
  } else {
    // Writes the counter back in its 16-bit hex form: 70000 becomes 0x1170, and a missing key
    // becomes 0x0.
    uint32_t v =
        plat::GetPrivateProfileInt("Customize Info", "Serial Number", 0, station.c_str()) & 0xFFFF;
    plat::WritePrivateProfileString("Customize Info", "Serial Number",
                                    plat::Format("0x%x", v).c_str(), station.c_str());
  }
  w.paramFileMissing = LoadParameterFile() != 0 ? 1 : 0;
}

// Expects iniPath and qcFlag to be set. Returns 1 before touching the record or the flags when the
// file cannot be opened, else 0.
int CDriveScanner::LoadParameterFile() {
  DriveRecord& w = *workRecord;
  const char* ini = w.iniPath;
  // Profile reads give defaults for a missing file just as for a missing key, so only opening it
  // tells the two apart.
  plat::HANDLE probe =
      plat::CreateFile(ini, plat::kGenericRead, plat::kFileShareRead | plat::kFileShareWrite,
                       plat::kOpenExisting, plat::kFileAttributeNormal);
  if (probe == plat::kInvalidHandleValue) return 1;
  plat::CloseHandle(probe);

  w.expectedFlashSize = static_cast<uint32_t>(readInt("Configuration", "Flash", 0, ini));
  w.expectedFlashCount = static_cast<uint32_t>(readInt("Configuration", "Flash Pieces", 0, ini));
  // KB to sectors, rounded to the nearest multiple of 512 sectors.
  int64_t boundary = readInt("Configuration", "Partition Boundary", 2048, ini);
  // 2048 KB gives (4096 + 256) / 512 = 8, so 4096 sectors; 100 KB gives 456 / 512 = 0, so 0.
  // Halfway rounds up: 128 KB gives 512.
  int64_t sectors = (2 * boundary + 256) / 512 * 512;
  w.partitionBoundary = sectors < 0 ? 0 : static_cast<uint32_t>(sectors);

  uint64_t cluster = plat::GetPrivateProfileInt("Configuration", "Cluster Size", 0, ini);
  if (cluster == 0) {
    w.expectedClusterSize = 0;
  } else {
    std::string text = readText("Configuration", "Cluster Size", "", 10, ini);
    size_t i = 0;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == ' ')) ++i;
    // A K after the number means kilobytes, two sectors each: "4K" becomes 8, while a plain "4"
    // stays 4 sectors.
    if (i < text.size() && (text[i] == 'k' || text[i] == 'K')) cluster *= 2;
    // Rounds up to a power of two and stops at 128, which fits the byte: 12 gives 16, 200 gives
    // 128.
    uint32_t size = 1;
    while (size < cluster && size < 128) size *= 2;
    w.expectedClusterSize = static_cast<uint8_t>(size);
  }

  // A new drive list follows: fresh per-drive entries. The flags go to the
  // station's table and to the scanner's own record of them.
  SlotStatusTable& t = g_SlotStatusTable();
  t.ResetResults();
  ScanPhaseFlags& f = phaseFlags;
  f.hwLockTest = t.hwLockTest = readInt("TestItemOption", "Do HW Lock Test", 0, ini) == 1 ? 1 : 0;
  // Only 0 turns the report off, whereas the other switches here need exactly 1 to turn on.
  f.makeReportFlag = t.makeReportFlag = readInt("Misc", "Make Report", 1, ini) == 0 ? 0 : 1;
  // Raised but not cleared: a later file without the key leaves the flag of an earlier load
  // standing.
  if (readInt("Configuration", "F2 Merged", 0, ini) == 1) f.f2Merged = t.f2Merged = 1;

  // Each branch fills only its own fields; those of the other keep what they held.
  if (w.qcFlag) {
    f.preformatAll = t.stationPreformat = 0;
    w.qcVid = static_cast<uint16_t>(readInt("QC", "USB VID", controller::VID_A, ini));
    w.qcPid = static_cast<uint16_t>(readInt("QC", "USB PID", 0x1300, ini));
    putPadded(w.qcInquiryVendor, readText("QC", "Inquiry Vendor ID", kScanNoCompare, 64, ini), 8);
    putPadded(w.qcInquiryProduct, readText("QC", "Inquiry Product ID", kScanNoCompare, 64, ini),
              16);
    putCut(w.qcInquiryRevision, readText("QC", "Inquiry Version", kScanNoCompare, 4, ini));
    putPadded(w.qcManufacturer, readText("QC", "USB Manufacturer String", kScanNoCompare, 64, ini),
              8);
    putPadded(w.qcProduct, readText("QC", "USB Product String", kScanNoCompare, 64, ini), 16);
    std::string fw = readText("QC", "Firmware Version", kScanNoCompare, 9, ini);
    // Numbers the text does not give stay 0xFF: not compared.
    unsigned v[3] = {0xFF, 0xFF, 0xFF};
    // Dots become blanks because %x stops at a dot. The parts are read as hex: "1.2.10" gives 1, 2
    // and 16, and "1.5" leaves the third at 0xFF.
    if (fw.compare(0, 5, kScanNoCompare) != 0) {
      for (char& c : fw) {
        if (c == '.') c = ' ';
      }
      std::sscanf(fw.c_str(), "%x %x %x", &v[0], &v[1], &v[2]);
    }
    for (int i = 0; i < 3; ++i) w.qcVersion[i] = static_cast<uint8_t>(v[i]);
    w.qcVersion[3] = static_cast<uint8_t>(readInt("QC", "Year", 255, ini));
    w.qcVersion[4] = static_cast<uint8_t>(readInt("QC", "Month", 255, ini));
    w.qcVersion[5] = static_cast<uint8_t>(readInt("QC", "Day", 255, ini));
  } else {
    f.preformatAll = t.stationPreformat =
        readInt("TestItemOption", "Do Preformat Test", 0, ini) == 1 ? 1 : 0;
    putPadded(w.basicProductId,
              readText("Basic", "Inquiry Product ID", "USB DISK        ", 64, ini), 16);
    w.customVid =
        static_cast<uint16_t>(readInt("Customize Info", "USB VID", controller::VID_A, ini));
    w.customPid = static_cast<uint16_t>(readInt("Customize Info", "USB PID", 0x1300, ini));
    putPadded(w.manufacturerName,
              readText("Customize Info", "String Manufacturer Name", "        ", 64, ini), 8);
    putPadded(w.productName,
              readText("Customize Info", "String Product Name", "USB DISK 2.0    ", 64, ini), 16);
    putCut(w.inquiryVersion, readText("Customize Info", "Inquiry Version", "1.0E", 4, ini));
    w.iniMode = static_cast<uint8_t>(readInt("Extra", "Mode", 3, ini));
    // A mode outside these groups is treated like a missing key and becomes 3.
    if (!IsModeInGroups(w.iniMode, 0x1F)) w.iniMode = 3;
    w.pdSlot1 = static_cast<uint8_t>(readInt("Extra", "PD Onboard Slot1", 255, ini));
    w.pdSlot2 = static_cast<uint8_t>(readInt("Extra", "PD Onboard Slot2", 255, ini));
    w.pd2in1 = static_cast<uint8_t>(readInt("Extra", "PD 2in1 Connector", 255, ini));
  }
  for (auto [key, field] : {std::pair{"Volume Label", &w.volumeLabel},
                            std::pair{"Privacy Volume Label", &w.privacyLabel}}) {
    // A missing key returns the marker, which is stored as an empty label.
    std::string label = readText("Misc", key, kScanNoLabel, 11, ini);
    putCut(*field, label == kScanNoLabel ? std::string() : label);
  }
  // Twelve characters hold an 8.3 file name, which the default fills exactly.
  putCut(w.fddImage, readText("Misc", "FDD Image", "FDDImage.bin", 12, ini));
  w.totalSlots = readInt("Configuration", "Total Slots", 0, ini);
  return 0;
}

}  // namespace trellon
