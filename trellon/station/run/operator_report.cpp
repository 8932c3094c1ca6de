// What the station tells the operator: the phase summary of the
// test-information list with the day's counters, the report file that the
// Result command shows, and the operator report of a run.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/base/aligned_buffer.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/device/host_file.h"
#include "platform/profile/profile.h"
#include "trellon/device/message_ids.h"
#include "trellon/device/station_context.h"
#include "trellon/station/files/result_counters.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/run/station_core.h"

namespace trellon {
namespace {

// The returned count cuts the buffer down to the characters copied, so the padding zeros never
// reach the text. A missing key gives `def`.
std::string profileText(const char* section, const char* key, const char* def, uint32_t size,
                        const std::string& file) {
  std::string buffer(size, '\0');
  uint32_t n = plat::GetPrivateProfileString(section, key, def, buffer.data(), size, file.c_str());
  buffer.resize(n);
  return buffer;
}

// An unknown maker gives an empty string, never null, so SendOperatorReport can format the result
// with %s. The names are literals and need no owner.
const char* flashMakerName(uint8_t maker) {
  switch (maker) {
    case 0x07:
      return "Renesas";
    case 0x20:
      return "ST";
    case 0x2C:
      return "Micron";
    case 0x98:
      return "Toshiba";
    case 0xAD:
      return "Hynix";
    case 0xEC:
      return "Samsung";
    default:
      return "";
  }
}

// kNothing covers a file that cannot be opened as well as an empty one, and OnResult stays silent
// for both; only a failed allocation gets a message.
enum class ReportRead { kNothing, kText, kNoMemory };

// The report file read into a zero-filled block of its length plus one,
// rounded up to whole pages, so a terminating zero always follows its
// bytes; the text ends at the first zero byte. `blockBytes` receives the
// block's length.
ReportRead readReportFile(const std::string& path, std::string* text, size_t* blockBytes) {
  std::ifstream in(plat::HostPath(path), std::ios::binary | std::ios::ate);
  if (!in) return ReportRead::kNothing;
  const std::streamoff length = in.tellg();
  if (length <= 0) return ReportRead::kNothing;
  // With a page of 4096 bytes, a 4095-byte file gives 4096 and a 4096-byte file gives 8192, since
  // the terminating zero needs a place too. The size is stored before the allocation, so OnResult
  // can name it when that fails.
  const size_t bytes = static_cast<size_t>(length);
  *blockBytes = (bytes + 1 + plat::kPageSize - 1) / plat::kPageSize * plat::kPageSize;
  plat::AlignedBuffer block;
  if (!block.Reset(*blockBytes)) return ReportRead::kNoMemory;
  in.seekg(0);
  in.read(reinterpret_cast<char*>(block.data()), length);
  const size_t got = static_cast<size_t>(in.gcount());
  const char* begin = reinterpret_cast<const char*>(block.data());
  text->assign(begin, std::find(begin, begin + got, '\0'));
  return ReportRead::kText;
}

}  // namespace

void CStationCore::line(const std::string& text) {
  m_strInfo = text;
  PutTestInfoLine(&m_LList, m_strInfo, false);
}

// Rebuilds the list from empty, so a caller that works drive by drive passes the letters gathered
// so far, not just the new one. The phases call it after queueing their jobs, so workers may
// already be running while the lock is held for the whole rebuild.
void CStationCore::MakeSlotSummary(const std::string& drives) {
  plat::ScopedLock lock(m_CS);
  const std::string param = parameterFile();
  const std::string good = plat::LoadString(sid::kGood);
  const std::string bad = plat::LoadString(sid::kBad);
  // 0xFFFF stands for no ID: a missing key yields it as the default, and no line is written. Only
  // the low 16 bits count, so 0x1FFFF is dropped as well.
  auto vidPid = [&](const char* section) {
    uint32_t vid = plat::GetPrivateProfileInt(section, "USB VID", 0xFFFF, param.c_str());
    uint32_t pid = plat::GetPrivateProfileInt(section, "USB PID", 0xFFFF, param.c_str());
    if ((vid & 0xFFFF) != 0xFFFF) line(plat::Format("VID: 0x%04X", vid & 0xFFFF));
    if ((pid & 0xFFFF) != 0xFFFF) line(plat::Format("PID: 0x%04X", pid & 0xFFFF));
  };
  m_LList.Clear();
  line(plat::Format("====%s( %d )=====", plat::LoadString(sid::kStart).c_str(), m_DriveCount));
  const std::string drive = plat::LoadString(sid::kDrive);
  const plat::LocalTime today = plat::GetLocalTime();
  if (m_QC == 0) {
    const std::string result = ResultFilePath();
    line(plat::Format("%s: %2s", drive.c_str(), drives.c_str()));
    line(plat::Format(
        "S/N: %s",
        profileText("Customize Info", "Serial Number", "0x0000", 255, StationFilePath()).c_str()));
    std::string volume = profileText("Misc", "Volume Serial Number", "", 255, param);
    if (!volume.empty()) {
      line(plat::Format("%s %s", plat::LoadString(sid::kVolumeSerial).c_str(), volume.c_str()));
    }
    vidPid("Customize Info");
    const std::vector<DriveRecord>& records = m_Scanner->Drives();
    // The first record decides for the whole batch, and the empty test must come before it is
    // indexed. The reset precedes the two reads below, so they show the counters as it leaves
    // them.
    if (!records.empty() && records[0].makeReport) ResetCountersForNewDay(result, today, true);
    line(plat::Format("%s: %d", good.c_str(), ReadCardCounter(result, "Good")));
    line(plat::Format("%s: %d", bad.c_str(), ReadCardCounter(result, "Bad")));
  } else {
    const std::string result = QcResultFilePath();
    line(plat::Format("%s: %d", good.c_str(), ReadCardCounter(result, "Good")));
    line(plat::Format("%s: %d", bad.c_str(), ReadCardCounter(result, "Bad")));
    line(plat::Format("%s: %2s", drive.c_str(), drives.c_str()));
    line(plat::Format("%s %s", plat::LoadString(sid::kManufacturer).c_str(),
                      profileText("QC", "Inquiry Vendor ID", "", 260, param).c_str()));
    line(plat::Format("%s %s", plat::LoadString(sid::kProduct).c_str(),
                      profileText("QC", "Inquiry Product ID", "", 260, param).c_str()));
    line(plat::Format("%s: %s", plat::LoadString(sid::kFirmwareVersion).c_str(),
                      profileText("QC", "Firmware Version", "", 260, param).c_str()));
    // The year is stored as an offset from 2000: the defaults 4, 11 and 4 print as 2004-11-04.
    // Only the day is padded to two digits.
    line(plat::Format(
        "%s: %d-%d-%02d", plat::LoadString(sid::kFirmwareDate).c_str(),
        static_cast<int>(plat::GetPrivateProfileInt("QC", "Year", 4, param.c_str())) + 2000,
        static_cast<int>(plat::GetPrivateProfileInt("QC", "Month", 11, param.c_str())),
        static_cast<int>(plat::GetPrivateProfileInt("QC", "Day", 4, param.c_str()))));
    vidPid("QC");
    ResetCountersForNewDay(result, today, true);
  }
}

// Gives an empty string for a missing file, an empty file and a failed allocation alike; OnResult
// tells the last one apart.
std::string CStationCore::ResultText() const {
  std::string text;
  size_t block = 0;
  if (readReportFile(StationReportPath(), &text, &block) != ReportRead::kText) return std::string();
  return text;
}

void CStationCore::OnResult() const {
  std::string text;
  size_t block = 0;
  switch (readReportFile(StationReportPath(), &text, &block)) {
    case ReportRead::kNothing:
      return;
    case ReportRead::kNoMemory:
      plat::MessageBox(plat::Format("%d: %s (%d)", 4725,
                                    plat::LoadString(msg::kAllocateMemoryFailed).c_str(),
                                    static_cast<int>(block)));
      return;
    case ReportRead::kText:
      plat::MessageBox(text, {}, plat::kMbOk);
      return;
  }
}

std::string CStationCore::OperatorReportPath(const std::string& folder,
                                             const std::string& subSlot) {
  if (folder.empty()) return plat::Format(".\\%s.txt", subSlot.c_str());
  if (folder.back() == '\\') return plat::Format("%s%s.txt", folder.c_str(), subSlot.c_str());
  return plat::Format("%s\\%s.txt", folder.c_str(), subSlot.c_str());
}

// Turns D:/rep into D:\rep\, which OperatorReportPath then takes without adding a second
// backslash. An empty choice becomes a single backslash, not an empty folder.
std::string CStationCore::ReportFolderFromChoice(const std::string& chosen) {
  std::string folder = chosen;
  std::replace(folder.begin(), folder.end(), '/', '\\');
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

// Reads back what SetUpOperatorReport stored, an absent key giving an empty text. The report
// folder and the reset flag are not read, so these two keep the values OperatorInfo starts with.
OperatorInfo CStationCore::ReadOperatorInfo() const {
  const std::string result = ResultFilePath();
  OperatorInfo info;
  info.opNumber = profileText("Operator", "OP Number", "", 258, result);
  info.subSlot = profileText("Operator", "Slot", "", 258, result);
  info.mid = profileText("Operator", "MID", "", 258, result);
  info.oid = profileText("Operator", "OID", "", 258, result);
  info.systemNumber = profileText("Operator", "System Number", "", 258, result);
  return info;
}

// Stores the operator's data twice: in the members, from which SendOperatorReport prints them, and
// in the result file, from which ReadOperatorInfo gets them back. The report path is fixed here;
// SendOperatorReport reads it from the file and does not build it anew.
void CStationCore::SetUpOperatorReport(const OperatorInfo& info) {
  m_OpNumber = info.opNumber;
  m_SubSlot = info.subSlot;
  m_MID = info.mid;
  m_OID = info.oid;
  m_SystemNumber = info.systemNumber;
  const char* f = nullptr;
  const std::string result = ResultFilePath();
  // f points into `result`, which must stay alive and unchanged until the last write.
  f = result.c_str();
  plat::WritePrivateProfileString("Operator", "OP Number", m_OpNumber.c_str(), f);
  plat::WritePrivateProfileString("Operator", "Slot", m_SubSlot.c_str(), f);
  plat::WritePrivateProfileString("Operator", "MID", m_MID.c_str(), f);
  plat::WritePrivateProfileString("Operator", "OID", m_OID.c_str(), f);
  plat::WritePrivateProfileString("Operator", "System Number", m_SystemNumber.c_str(), f);
  plat::WritePrivateProfileString("Operator", "Report File",
                                  OperatorReportPath(info.reportFolder, m_SubSlot).c_str(), f);
  if (info.resetCounter) {
    plat::WritePrivateProfileString("Card Status", "Bad", "0", f);
    plat::WritePrivateProfileString("Card Status", "Good", "0", f);
  }
  plat::Trace("Report set-up\r\n");
}

// Returns false, leaving the report file and the counters alone, when no card was counted, no
// report file is set or it cannot be opened. After that point false means the text was not written
// whole.
bool CStationCore::SendOperatorReport() {
  const std::string result = ResultFilePath();
  int bad = ReadCardCounter(result, "Bad");
  int good = ReadCardCounter(result, "Good");
  if (bad == 0 && good == 0) return false;
  const std::string path = profileText("Operator", "Report File", "", 260, result);
  if (path.empty()) return false;
  // Append mode keeps the earlier reports, and binary mode leaves the \r\n pairs as they are.
  FILE* f = std::fopen(plat::HostPath(path).c_str(), "ab");
  if (!f) return false;
  plat::Trace("send report to %s\r\n", path.c_str());

  const DriveRecord* work = m_Scanner->WorkRecord();
  // Without a work record the bytes are 0 and the report shows QX0000 and no flash name; bytes
  // 0x71 and 0x40 show as QX7140.
  const uint8_t model[2] = {work ? work->head.idPage[382] : uint8_t{0},
                            work ? work->head.idPage[383] : uint8_t{0}};
  const char* flash = work ? flashMakerName(work->head.flashId.maker) : "";
  const int64_t now = plat::clock().UnixMs();
  // A time still at zero was not recorded and becomes the present moment. It is written back to
  // the member, so a later report finds the same time unless it is set anew.
  if (m_StartTime == 0) m_StartTime = now;
  if (m_EndTime == 0) m_EndTime = now;
  const plat::LocalTime s = plat::ToLocalTime(m_StartTime);
  const plat::LocalTime e = plat::ToLocalTime(m_EndTime);
  uint32_t serial = stationSerial();
  // The end serial is one below the value just read: 0x105 gives 000104. The test for 0 keeps the
  // unsigned value from wrapping round to FFFFFFFF.
  m_SerialEnd = serial != 0 ? serial - 1 : 0;

  std::string text(72, '-');
  text += plat::Format(
      "\r\nApplication version: %s\r\nDatabase : %s (list)\r\nOP_NUM : %s\r\nSUB_SLOT : "
      "%s\r\nMID : %s\r\nOID : %s\r\nSYSTEM_NUM : %s\r\n",
      TitleText().c_str(), parameterFile().c_str(), m_OpNumber.c_str(), m_SubSlot.c_str(),
      m_MID.c_str(), m_OID.c_str(), m_SystemNumber.c_str());
  text += plat::Format(
      "Controller\t: QX%02X%02X\r\nFlash\t:%s\r\nStart Time\t: %d/%2d/%02d "
      "%02d:%02d:%02d\r\nEnd Time\t: %d/%2d/%02d %02d:%02d:%02d\r\nSerial Number (Start)\t: "
      "%06X (H)\r\nSerial Number (End)\t: %06X (H)\r\n",
      model[0], model[1], flash, s.year, s.month, s.day, s.hour, s.minute, s.second, e.year,
      e.month, e.day, e.hour, e.minute, e.second, m_SerialStart, m_SerialEnd);
  text += std::string(72, '=');
  // Read again for the totals, so cards counted since the test at the top are included.
  bad = ReadCardCounter(result, "Bad");
  good = ReadCardCounter(result, "Good");
  text += plat::Format("\r\nTotal : %8d Pass : %8d Fail : %d\r\n\r\n", bad + good, good, bad);
  text += std::string(72, '=');
  text += "\r\n" + std::string(72, '<') + "\r\n";
  bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  std::fclose(f);
  plat::Trace("Report built.\r\n");
  // A null value removes the key instead of emptying it.
  plat::WritePrivateProfileString("Operator", "Begin Slot", nullptr, result.c_str());
  plat::WritePrivateProfileString("Card Status", "Bad", "0", result.c_str());
  plat::WritePrivateProfileString("Card Status", "Good", "0", result.c_str());
  return written;
}

}  // namespace trellon
