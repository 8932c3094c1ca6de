/*
 * Carries one drive through one job on a pool worker: the job kind picks the branch of Run, which
 * loads the drive's record into the device object, calls its routines and stores the outcome. The
 * slot status table links the jobs of a slot, since later ones start from the result, serial
 * number or text left there. Branches that leave the switch go on to finishRun, which shows, logs
 * and ejects the drive and waits for its removal; the others finish without ejecting. Each path
 * ends with Delete, so nothing may follow it.
 */
#include "trellon/station/run/slot_job.h"

#include <cstring>
#include <new>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/station_context.h"
#include "trellon/station/files/result_counters.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/scan/drive_holder_lookup.h"

namespace trellon {
namespace {

bool noErrorYet(int32_t code) {
  return code == 0 || code == kNoResult;
}

// A passed drive is looked for twice a second, a failed one every 20 ms.
constexpr uint32_t kPassPollMs = 500;
constexpr uint32_t kFailPollMs = 20;

}  // namespace

// Index 0 is A and 2 is C. kNoLetter gives a space, which keeps RecordLetters at two characters,
// as the box texts index both.
char LetterChar(uint8_t index) {
  return index == kNoLetter ? ' ' : static_cast<char>('A' + index);
}

std::string RecordLetters(const DriveRecord& record) {
  std::string s(1, LetterChar(record.head.letter));
  s += LetterChar(record.head.secondLunLetter);
  return s;
}

// The record and `busySlot` are kept as plain pointers, so both must outlive the job; `busySlot`
// may be null.
CSlotJob::CSlotJob(int kind, const SlotJobContext& context, DriveRecord* record, int di,
                   int32_t* busySlot)
    : m_Kind(kind), m_Context(context), m_Record(record), m_Di(di), m_BusySlot(busySlot) {
  m_Device = std::make_unique<CSlotDevice>();
  m_LogWriter = std::make_unique<CAppendFile>();
}

CSlotJob::~CSlotJob() = default;

// The letter alone proves nothing, as another drive can take it after an unplug; the holder saved
// in the record tells them apart.
bool CSlotJob::heldByOwnDrive(uint8_t letter) const {
  return LetterHeldBy(letter, m_Record->holder);
}

// One letter still held is enough, so a drive with two letters counts as gone only when both are
// lost.
bool CSlotJob::ownDrivePresent() const {
  const DriveRecord& r = *m_Record;
  return heldByOwnDrive(r.head.letter) ||
         (r.head.secondLunLetter != kNoLetter && heldByOwnDrive(r.head.secondLunLetter));
}

bool CSlotJob::unplugWaitEnded() const {
  return m_UnplugWaitEnd && m_UnplugWaitEnd->load() != 0;
}

// The QC flag is read through the pointer when the job starts, not when it was made. The record is
// loaded last, after its option flag is set.
void CSlotJob::commonStart() {
  m_Device->m_QcFlag = m_Context.qc ? *m_Context.qc : 0;
  m_Device->m_SlotIndex = m_Di;
  m_Record->optionFlag = 1;
  if (m_BusySlot) *m_BusySlot = static_cast<int32_t>(m_Record->optionFlag);
  m_Device->LoadDriveRecord(*m_Record);
}

// Keeps record and table in step, because the phases that queue the next jobs filter by one or the
// other.
void CSlotJob::commonStore() {
  m_Record->error = m_Device->m_Error;
  m_Record->erased = m_Device->m_ErasedFlag;
  g_SlotStatusTable().results[m_Di] = m_Device->m_Error;
}

void CSlotJob::Run(PoolThreadParam* param) {
  SlotStatusTable& t = g_SlotStatusTable();
  CSlotDevice& dev = *m_Device;
  const int di = m_Di;
  plat::Trace("Job kind %d on worker %d: Index=%d\r\n", m_Kind, param ? param->index : -1, di);
  switch (m_Kind) {
    case kJobTest: {
      commonStart();
      plat::Trace("#%d: previous error code: %d\n", di, m_Record->error);
      dev.m_Error = t.results[di];
      // Only a slot still without a result is tested; any other code, an error or 0, is carried on
      // as it is.
      if (dev.m_Error == kNoResult) dev.RunStart(m_Context.cs);
      m_Record->error = dev.m_Error;
      t.results[di] = dev.m_Error;
      plat::Trace("Noral Test: Index=%d errorNo=%d\r\n", di, t.results[di]);
      if (noErrorYet(dev.m_Error) && dev.ident.deviceMode != 8 &&
          m_Record->head.secondLunLetter != kNoLetter) {
        m_Record->optionFlag = 1;
        if (m_BusySlot) *m_BusySlot = 1;
        // The second LUN goes through the same test under swapped letters: E and F with pass 0
        // become F and E with pass 1. This is reached only when the first run had no error, so the
        // second result may replace the first without hiding a failure.
        std::swap(m_Record->head.letter, m_Record->head.secondLunLetter);
        m_Record->head.secondLunPass = static_cast<uint8_t>(1 - m_Record->head.secondLunPass);
        dev.LoadDriveRecord(*m_Record);
        dev.RunStart(m_Context.cs);
        m_Record->error = dev.m_Error;
        t.results[di] = dev.m_Error;
        plat::Trace("Noral Test: Index=%d errorNo=%d\r\n", di, t.results[di]);
        // Undone so that the box text, the log line and the eject find the letters in their own
        // order.
        std::swap(m_Record->head.letter, m_Record->head.secondLunLetter);
        m_Record->head.secondLunPass = static_cast<uint8_t>(1 - m_Record->head.secondLunPass);
      }
      plat::Sleep(1000);
      // The lock job goes on from here and loads the serial and the text from the table, so the
      // drive is not shown, counted or ejected yet.
      if (t.hwLockTest == 1) {
        t.StoreSerial(di, dev.ident.usbSerial);
        t.driveTexts[di] = dev.m_SlotText;
        Delete();
        return;
      }
      break;
    }
    case kJobWaitUnplug: {
      dev.m_SlotIndex = di;
      int r = 0;
      do {
        dev.LoadDriveRecord(*m_Record);
        // The holder is tested before the read, so no read goes to a drive that took over the
        // letter.
        if (unplugWaitEnded() || !heldByOwnDrive(m_Record->head.letter)) break;
        r = dev.CheckUnpluggedByRead(di);
      } while (r == 0);
      if (m_Context.view && m_Record->hasSlot) {
        m_Context.view->SetSlotText(m_Record->slotIndex, "Default", colour::kBlack, colour::kWhite);
      }
      Delete();
      return;
    }
    case kJobLockSwitch:
      commonStart();
      dev.m_Error = t.results[di];
      dev.TestLockSwitch();
      t.lockResults[di] = dev.m_Error;
      t.LoadSerial(di, dev.ident.usbSerial);
      dev.m_SlotText = t.driveTexts[di];
      plat::Trace("Lock Test: Index=%d errorNo=%d TotalR=%d\r\n", di, t.lockResults[di],
                  dev.m_Error);
      // Each drive is counted and ejected once: by the write-protect job
      // when one follows.
      if (m_Record->head.modelWord == controller::kQX7140 || m_Context.writeProtectFollows) {
        Delete();
        return;
      }
      break;
    case kJobPreformat:
      commonStart();
      dev.m_Error = t.results[di];
      // An earlier failure skips both steps, and a failed preformat skips the info update, since
      // both look at the same m_Error.
      if (noErrorYet(dev.m_Error) && (t.stationPreformat || t.preformatExtraA ||
                                      t.preformatExtraB || m_Record->head.drivePreformat)) {
        dev.LockVolumeForPreformat();
        t.results[di] = dev.m_Error;
        t.StoreSerial(di, dev.ident.usbSerial);
        plat::Trace("Preformat Test Finish: Index=%d errorNo=%d\n", di, dev.m_Error);
      }
      if (noErrorYet(dev.m_Error) && (t.infoUpdateA || t.infoUpdateB)) {
        dev.GetDeviceInfo(0, 1);
        dev.PrepareInfoData(0, 0, m_Context.cs, 0);
        plat::Trace("Update Info Block: Index=%d errorNo=%d\r\n", di, t.results[di]);
      }
      m_Record->error = dev.m_Error;
      t.results[di] = dev.m_Error;
      plat::Sleep(1000);
      Delete();
      return;
    case kJobErase:
      commonStart();
      dev.m_Error = t.results[di];
      if (t.eraseBlocks) {
        dev.EraseBlocksIfNeeded();
        t.StoreSerial(di, dev.ident.usbSerial);
        plat::Trace("Preformat Test Finish: Index=%d errorNo=%d\n", di, dev.m_Error);
      }
      commonStore();
      plat::Sleep(800);
      Delete();
      return;
    case kJobIsp:
      commonStart();
      dev.m_Error = t.results[di];
      plat::Trace("#%d: previous error code: %d\n", di, dev.m_Error);
      dev.RunIsp();
      plat::Trace("ISP Finish: Index=%d errorNo=%d\n", di, dev.m_Error);
      commonStore();
      break;
    case kJobJumpToIsp:
      commonStart();
      // JumpDrivesToIsp queues failed drives too, so the earlier code is dropped here and this
      // job's own outcome replaces it.
      dev.m_Error = kNoResult;
      dev.JumpToIsp(m_Context.cs);
      plat::Trace("Jump ISP Finish: Index=%d errorNo=%d\n", di, dev.m_Error);
      commonStore();
      plat::Sleep(800);
      Delete();
      return;
    case kJobSwitchBootRom:
      commonStart();
      plat::Trace("#%d: previous error code: %d\n", di, t.results[di]);
      dev.m_Error = t.results[di];
      dev.SwitchToBootRom();
      plat::Trace("Switch BootROM Finish: Index=%d errorNo=%d\n", di, dev.m_Error);
      commonStore();
      plat::Sleep(800);
      Delete();
      return;
    case kJobWriteProtect:
      commonStart();
      dev.m_Error = t.lockResults[di];
      dev.CheckWriteProtect();
      t.lockResults[di] = dev.m_Error;
      // The combined value is zero only when the lock checks and the earlier test both gave 0.
      // lockResults is stored before this, so it keeps the lock part alone.
      dev.m_Error = dev.m_Error | t.results[di];
      t.LoadSerial(di, dev.ident.usbSerial);
      dev.m_SlotText = t.driveTexts[di];
      plat::Trace("Lock Test: Index=%d errorNo=%d TotalR=%d\r\n", di, t.lockResults[di],
                  dev.m_Error);
      break;
    case kJobLateBadBlocks:
      commonStart();
      dev.m_Error = t.results[di];
      dev.RunLateBadBlockCheck();
      t.StoreSerial(di, dev.ident.usbSerial);
      plat::Trace("Check LBB Finish: Index=%d errorNo=%d\n", di, dev.m_Error);
      commonStore();
      break;
    case kJobEraseAll:
      commonStart();
      dev.m_Error = t.results[di];
      if (t.eraseAllBlocks) {
        dev.EraseAllBlocks();
        t.StoreSerial(di, dev.ident.usbSerial);
        plat::Trace("Erase Finish: Index=%d errorNo=%d\n", di, dev.m_Error);
      }
      commonStore();
      break;
    default:
      break;
  }
  finishRun();
}

// Text, counter and log come before the eject and the wait, because the wait can last until the
// operator pulls the drive.
void CSlotJob::finishRun() {
  CSlotDevice& dev = *m_Device;
  DriveRecord& rec = *m_Record;
  const bool isp = m_Kind == kJobIsp;
  plat::Trace("Done work: UI #%d, SN: %s, err: %d\r\n", rec.slotIndex, dev.m_SlotText.c_str(),
              dev.m_Error);
  if (!isp) {
    // Only 0 is a pass here; kNoResult goes to the failure box, though without code bytes.
    if (dev.m_Error == 0) {
      ShowSlotPass();
    } else {
      ShowSlotFailure();
    }
  } else if (!noErrorYet(dev.m_Error)) {
    ShowSlotFailure();
  }
  // An ISP job without error ends here: the drive is not logged, ejected or waited for, so it
  // stays connected for the next phase.
  if (isp && noErrorYet(dev.m_Error)) {
    Delete();
    return;
  }
  if (rec.makeReport) {
    WriteSlotLogLine(rec, dev.m_FlashCount, dev.ident.flashId.chipMB, dev.m_MessageText);
  }
  plat::Trace("Check unplugged start...: UI Num=%d Index=%d errorNo=%d\r\n", rec.slotIndex, m_Di,
              g_SlotStatusTable().results[m_Di]);

  const bool qx7120 = rec.head.modelWord == controller::kQX7120;
  const uint8_t direction = qx7120 ? 0 : 1;
  // SCSI START STOP UNIT with the eject bit set and the start bit clear.
  uint8_t eject[16] = {0x1B, 0, 0, 0, 0x02};
  // A letter that another drive took meanwhile is not the job's to eject.
  if (heldByOwnDrive(rec.head.letter)) {
    dev.SendCommand(LetterChar(rec.head.letter), eject, direction, nullptr, 0);
  }
  if (rec.head.secondLunLetter != 0 && rec.head.secondLunLetter != kNoLetter &&
      heldByOwnDrive(rec.head.secondLunLetter)) {
    dev.SendCommand(LetterChar(rec.head.secondLunLetter), eject, direction, nullptr, 0);
  }

  if (dev.m_Error == 0) {
    dev.LoadDriveRecord(rec);
    bool byRead = false;
    uint32_t length = 0;
    if (qx7120) {
      // Firmware bytes 1 and 5 give 1 * 256 + 5 = 0x0105, and only then do 512 zero bytes go with
      // the LED command; otherwise it carries no data.
      if (rec.firmware[0] * 256 + rec.firmware[1] == 0x0105) length = 512;
      // This also picks the way of waiting: by read, each round reads the drive; otherwise the LED
      // command is sent once and only the letters are watched.
      byRead = rec.firmware[6] != 1;
    }
    if (!byRead) {
      uint8_t led[16] = {0x06, 0x0D, 0x01};
      std::memcpy(led + 8, controller::kLedGuard, 3);
      uint8_t zeros[512] = {};
      if (heldByOwnDrive(rec.head.letter)) {
        dev.SendCommand(LetterChar(rec.head.letter), led, direction, zeros, length);
      }
      plat::Trace("flash LED by send command to drive %c:\r\n", LetterChar(rec.head.letter));
      while (!unplugWaitEnded() && ownDrivePresent()) plat::Sleep(kPassPollMs);
    } else {
      plat::Trace("flash LED by read\r\n");
      // The order of the tests matters: the read is tried only while the letter still belongs to
      // this drive.
      while (!unplugWaitEnded() && heldByOwnDrive(rec.head.letter) &&
             dev.CheckUnpluggedByRead(m_Di) == 0) {
        plat::Sleep(kPassPollMs);
      }
    }
    // Set only when the wait for a passed drive ended by itself, not when the station ended it.
    if (m_Context.adel && !unplugWaitEnded()) *m_Context.adel = 1;
  } else if (!isp) {
    while (!unplugWaitEnded() && ownDrivePresent()) plat::Sleep(kFailPollMs);
  }
  if (unplugWaitEnded() && ownDrivePresent()) {
    plat::Trace("Unplug wait ended by the station: UI #%d Index=%d\r\n", rec.slotIndex, m_Di);
  }
  plat::Trace("Check unplugged end...: UI number=%d Index=%d errorNo=%d\r\n", rec.slotIndex, m_Di,
              g_SlotStatusTable().results[m_Di]);
  // A failed ISP job did not wait above, so its failure text is left on the box instead of being
  // wiped at once.
  if (!isp && m_Context.view && rec.hasSlot) {
    m_Context.view->ShowSlotEdit(rec.slotIndex);
    m_Context.view->SetSlotText(rec.slotIndex, "Default", colour::kBlack, colour::kWhite);
  }
  Delete();
}

// Size of one chip times the number of chips: 1024 MB and 2 give 2048. A value of 19 in byte 455
// counts as one chip, whatever byte 173 holds.
uint32_t CSlotJob::slotSizeMB() {
  CSlotDevice& dev = *m_Device;
  uint32_t chip = dev.GetFlashSizeMB(dev.ident.idPage[172]);
  uint32_t count = dev.ident.idPage[455] == 19 ? 1 : dev.ident.idPage[173];
  return chip * count;
}

void CSlotJob::ShowSlotFailure() {
  CSlotDevice& dev = *m_Device;
  DriveRecord& rec = *m_Record;
  plat::Trace("Drive %c: error\r\n", LetterChar(rec.head.letter));
  uint32_t size = slotSizeMB();
  // Without a slot the drive is neither shown nor counted, as the counter is advanced at the very
  // end.
  if (!rec.hasSlot) return;
  std::string letters = RecordLetters(rec);
  std::string text =
      plat::Format("%s: %c%c\r\n %d MB\r\n %s", plat::LoadString(sid::kDrive).c_str(), letters[0],
                   letters[1], static_cast<int>(size), dev.m_SlotText.c_str());
  // A code of 0x0123 shows as 01 23 on a line of its own; kNoResult adds no such line.
  if (!noErrorYet(dev.m_Error)) {
    int code = m_ErrorCodes.GetErrorCode(dev.m_Error);
    text += "\r\n";
    text += plat::Format("%02X", (code >> 8) & 0xFF);
    text += plat::Format(" %02X", code & 0xFF);
  }
  uint32_t back = colour::kRed;
  // The error value doubles as the id of its text in the string table.
  if (dev.m_Error == sid::kLateBadBlock) {
    text += ' ';
    text += plat::LoadString(sid::kLateBadBlock);
    back = colour::kOrange;
  } else {
    plat::Trace("(%X)R%s", static_cast<unsigned>(__LINE__), text.c_str());
  }
  if (m_Context.view) m_Context.view->SetSlotText(rec.slotIndex, text, colour::kBlack, back);
  AdvanceCardCounter(m_Context.cs, m_Context.list, dev.m_QcFlag != 0, false, rec.makeReport != 0);
}

void CSlotJob::ShowSlotPass() {
  CSlotDevice& dev = *m_Device;
  DriveRecord& rec = *m_Record;
  const char letter = LetterChar(rec.head.letter);
  plat::Trace("Drive %c: PASS\r\n", letter);
  uint32_t size = slotSizeMB();
  if (!rec.hasSlot) return;
  plat::Trace("Drive %c: update UI\r\n", letter);
  std::string letters = RecordLetters(rec);
  // A size of 0 leaves out both the number and the unit, so the box never says 0MB.
  std::string sizeText = size ? plat::Format("%u", size) : std::string();
  std::string unit = size ? "MB" : "";
  std::string text =
      plat::Format("%s: %c%c\r\n %s%s\r\n %s", plat::LoadString(sid::kDrive).c_str(), letters[0],
                   letters[1], sizeText.c_str(), unit.c_str(), dev.m_SlotText.c_str());
  if (m_Context.view)
    m_Context.view->SetSlotText(rec.slotIndex, text, colour::kBlack, colour::kGreen);
  if (rec.head.secondLunLetter == kNoLetter) {
    plat::Trace("Drive %c: single\r\n", letter);
  } else if (rec.head.secondLunPass == 0) {
    plat::Trace("Drive %c: do not skip and first LUN\r\n", letter);
  } else {
    plat::Trace("Drive %c: others\r\n", letter);
  }
  AdvanceCardCounter(m_Context.cs, m_Context.list, dev.m_QcFlag != 0, true, rec.makeReport != 0);
}

// One file per computer and day, with QC runs kept apart; month 3 and day 7 give a name ending in
// -03-07.txt. Without a log folder the name is relative.
std::string CSlotJob::LogFileName(bool qc, const plat::LocalTime& today) {
  const std::string folder = g_SlotStatusTable().logFolder;
  std::string name = qc ? "QCLOGFILE" : "LOGFILE";
  if (!folder.empty()) name = folder + "\\" + name;
  name += plat::Format("-%s-%04d-%02d-%02d", StationComputerName().c_str(), today.year, today.month,
                       today.day);
  return name + ".txt";
}

// The message is taken by value because it is edited below. The duration is in whole seconds:
// 61900 ms and a start at 50 give 61 - 50, printed as 11.0.
void CSlotJob::WriteSlotLogLine(const DriveRecord& record, int chipCount, uint32_t capacityMB,
                                std::string message) {
  // One reading of the clock serves the file name, the time stamp and the duration, so they agree
  // even at midnight.
  const int64_t nowMs = plat::clock().UnixMs();
  const plat::LocalTime now = plat::ToLocalTime(nowMs);
  m_EndTimeMs = nowMs;
  const std::string file = LogFileName(record.qcFlag != 0, now);
  // The start time is a time stamp in whole seconds.
  const double seconds = static_cast<double>(nowMs / 1000 - static_cast<int64_t>(record.startTime));
  const std::string serial = m_Device->m_SlotText.empty() ? "Unknown" : m_Device->m_SlotText;
  std::string line = plat::Format(
      "%d-%d-%d %2d:%02d:%02ds, Drive: %c%c, Time taken: %4.1f seconds, Capacity: %4d, "
      "Serial Number: %2s, Flash Number: %d, Firmware Version: %2X.%02X.%02X, Status: ",
      now.year, now.month, now.day, now.hour, now.minute, now.second,
      LetterChar(record.head.letter), LetterChar(record.head.secondLunLetter), seconds,
      static_cast<int>(capacityMB), serial.c_str(), chipCount, record.head.idPage[148],
      record.head.idPage[149], record.head.idPage[150]);
  // The status comes from the record, not from the device object, and kNoResult reads as Running.
  const bool fail = !noErrorYet(record.error);
  line += fail ? "Fail" : record.error == 0 ? "PASS" : "Running";
  if (fail && !message.empty()) {
    // Takes out the first line break, which would split the entry; a message that begins with one
    // is left as it is.
    size_t crlf = message.find("\r\n");
    if (crlf != std::string::npos && crlf != 0) message.erase(crlf, 2);
    line += "  " + message;
  }
  line += "\r\n";
  m_LogWriter->Append(file, line);
}

}  // namespace trellon
