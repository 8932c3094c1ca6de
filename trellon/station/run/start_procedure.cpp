// The Start command: prepare the run, scan and map the drives, then one
// pool round per phase that the parameter file and the drives call for.
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/thread.h"
#include "platform/base/trace.h"
#include "platform/device/backend.h"
#include "platform/device/host_file.h"
#include "platform/profile/profile.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/station_context.h"
#include "trellon/station/files/result_counters.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/helpers/rundll_popups.h"
#include "trellon/station/run/slot_display.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/scan/drive_holder_lookup.h"

namespace trellon {
namespace {

// A drive passes both with 0 (a finished success) and with kNoResult (nothing has run yet), so a
// fresh drive is not kept out of its first phase.
bool noErrorYet(int32_t code) {
  return code == 0 || code == kNoResult;
}

}  // namespace

// Reads two bytes of the identify page with the low byte first: 0x34 at `offset` and 0x12 after it
// give 0x1234. The caller must keep offset + 1 inside the page.
uint16_t PageWord(const DriveRecord& r, int offset) {
  return static_cast<uint16_t>(r.head.idPage[offset] | r.head.idPage[offset + 1] << 8);
}

CStationCore::CStationCore(IStationView* view, IDriveScanner* scanner)
    : m_View(view), m_Scanner(scanner) {}

std::string CStationCore::paramText(const char* section, const char* key, const char* def,
                                    uint32_t size) const {
  // The buffer is made at full size for the call to write into, then cut to the returned count;
  // otherwise the text would carry trailing zeros into comparisons and joined strings.
  std::string buffer(size, '\0');
  uint32_t n = plat::GetPrivateProfileString(section, key, def, buffer.data(), size,
                                             parameterFile().c_str());
  buffer.resize(n);
  return buffer;
}

int CStationCore::paramInt(const char* section, const char* key, int def) const {
  return static_cast<int>(plat::GetPrivateProfileInt(section, key, def, parameterFile().c_str()));
}

// The number comes from the station file, not the parameter file. It is read once after the start
// of a run and again at its end, so m_SerialStart and m_SerialEnd bracket the run.
uint32_t CStationCore::stationSerial() const {
  return plat::GetPrivateProfileInt("Customize Info", "Serial Number", 0,
                                    StationFilePath().c_str());
}

// Adds one letter, or two for a drive with a second LUN, and stops at 26. The size is checked
// again before the second letter because the first may have filled the last place.
void CStationCore::addLetters(const DriveRecord& r, std::string* letters) {
  if (letters->size() < 26) *letters += LetterChar(r.head.letter);
  if (r.head.secondLunLetter != kNoLetter && letters->size() < 26) {
    *letters += LetterChar(r.head.secondLunLetter);
  }
}

// Shows the low 16 bits of the mapped code as two hex bytes: a code of 0x0107 becomes "01 07".
std::string CStationCore::errorCodeText(int32_t error) const {
  int code = m_ErrorCodes.GetErrorCode(error);
  return plat::Format("%02X %02X", (code >> 8) & 0xFF, code & 0xFF);
}

// Multiplies the size of one chip by the chip count in page byte 173. With `deviceTypeException`,
// a page whose byte 455 is 19 counts as one chip. A chip of 4096 and a count of 2 give "8192" and
// "MB"; an unknown size leaves both the text and the unit empty.
std::string CStationCore::sizeText(const DriveRecord& r, bool deviceTypeException,
                                   std::string* unit) {
  const uint8_t* page = r.head.idPage;
  uint32_t count = deviceTypeException && page[455] == 19 ? 1 : page[173];
  // An unknown chip is 0. A scanner's -1 for an unknown device code that
  // reached this interface unmapped reads 0xFFFFFFFF: no chip is that
  // large, so it is shown as unknown too, never as a size.
  const uint32_t chip = m_Scanner->GetFlashSizeMB(r.head.letter, page[172]);
  // The signed cast turns 0xFFFFFFFF into -1, so one test rejects it together with 0. The product
  // is 64 bits wide because a large chip times a count of up to 255 can pass 32 bits.
  const uint64_t size = static_cast<int32_t>(chip) > 0 ? uint64_t{chip} * count : 0;
  *unit = size ? "MB" : "";
  return size ? plat::Format("%llu", static_cast<unsigned long long>(size)) : std::string();
}

// Draws drive `i` in the slot its mapping gave it, which need not be slot `i`. A drive that
// already has an error shows its code on red whatever the phase, so a later phase does not paint
// over a failure. The ISP form shows no size, and the erase form counts the chips without the
// device type exception.
void CStationCore::showPhaseSlot(int i, PhaseForm form) {
  DriveRecord& r = vd()[i];
  if (!r.hasSlot || !m_View) return;
  // RecordLetters gives a blank for a missing second LUN, so letters[1] can be read for every
  // drive.
  std::string letters = RecordLetters(r);
  std::string unit;
  std::string size =
      form == PhaseForm::kIsp ? std::string() : sizeText(r, form != PhaseForm::kErase, &unit);
  if (!noErrorYet(r.error)) {
    std::string text =
        plat::Format("Drive: %c%c\r\n %s%s", letters[0], letters[1], size.c_str(), unit.c_str());
    text += "\r\n" + errorCodeText(r.error);
    plat::Trace("(%X)R %s", static_cast<unsigned>(i), text.c_str());
    m_View->SetSlotText(r.slotIndex, text, colour::kBlack, colour::kRed);
    return;
  }
  std::string shown;
  switch (form) {
    case PhaseForm::kIsp:
      shown = plat::Format("Drive: %c%c ISP\r\n %s%s", letters[0], letters[1], "", "");
      break;
    case PhaseForm::kErase:
      shown = plat::Format("Drive: %c%c detected\r\n %s%s", letters[0], letters[1], size.c_str(),
                           unit.c_str());
      break;
    case PhaseForm::kPreformat:
      shown = plat::Format("Drive: %c%c preformatting...\r\n %s%s", letters[0], letters[1],
                           size.c_str(), unit.c_str());
      break;
    case PhaseForm::kTest:
      shown = plat::Format("Drive: %c%c testing...\r\n %s%s", letters[0], letters[1], size.c_str(),
                           unit.c_str());
      break;
  }
  m_View->SetSlotText(r.slotIndex, shown, colour::kBlack, colour::kYellow);
}

// Makes a job for drive `i` and hands it to the current round's pool. True means that the pool has
// taken the job; after false nothing is queued and nothing is left to free. The pool must have
// been created for this round before the call.
bool CStationCore::queueJob(int kind, int i, bool writeProtectFollows) {
  DriveRecord& r = vd()[i];
  if (!m_Pool.IsCreated()) {
    // The round's pool could not be made: the drive gets no job and shows
    // an application error instead of a silent "no result".
    plat::Trace("insert work #%d failed\r\n", i);
    // The error goes into the record and the table because later steps look at both: the slot text
    // reads the record, while the preformat loop tests the table first.
    r.error = sid::kApplicationError;
    g_SlotStatusTable().results[i] = sid::kApplicationError;
    return false;
  }
  SlotJobContext context{m_View, &m_QC, &m_CS, &m_LList, &ADEL, SRC};
  context.writeProtectFollows = writeProtectFollows;
  CSlotJob* job = nullptr;
  try {
    job = new CSlotJob(kind, context, &r, i, m_Scanner->BusySlot(i));
    // The flag has to be set before AddJob: from then on a worker may run the job, and the job
    // deletes itself at its end.
    job->SetUnplugWaitEnd(&m_EndUnplugWaits);
  } catch (const std::bad_alloc&) {
    r.error = sid::kApplicationError;
    plat::Trace("insert work #%d failed\r\n", i);
    return false;
  }
  // The second AddJob is a retry that runs only when the first was refused. Once the pool has
  // accepted the job, `job` may already be gone, so it is touched here only after both tries
  // failed.
  if (!m_Pool.AddJob(job) && !m_Pool.AddJob(job)) {
    job->Delete();
    return false;
  }
  return true;
}

// Compares the expected number of drives with the number found. An expected total of 0 turns the
// check off; a difference adds a line to the report but does not stop the run.
void CStationCore::totalSlotsCheck() {
  uint32_t total = m_Scanner->DefaultTotalSlots();
  if (total == 0 || static_cast<int>(total) == m_DriveCount) return;
  // The message holds one "%s" for the parameter file.
  std::string text = plat::LoadString(sid::kTotalSlotError);
  // The name is put in by replacing the text, not by using the message as a format string, so a
  // percent sign in the message or in the path stays as it is.
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, parameterFile());
  m_ReportWriter.Append(StationReportPath(), text + "\r\n");
}

bool CStationCore::anyDriveCarries(uint16_t model) const {
  for (const DriveRecord& r : m_Scanner->Drives()) {
    if (PageWord(r, 382) == model) return true;
  }
  return false;
}

// Waits, in at most `times` turns, until the system's drive letters equal the mask taken after the
// first mapping. The match must be exact, so an additional drive letter keeps it waiting just as a
// missing one does. The mask is read once more at the end to count a drive that came back during
// the last turn.
bool CStationCore::waitForLetterMask(int times) {
  for (int n = 0; n < times && plat::dev::GetLogicalDrives() != m_LetterMask; ++n) {
    WaitWithRounds(4000, 1000);
  }
  return plat::dev::GetLogicalDrives() == m_LetterMask;
}

// Gives the scanned drives their slots and looks up the holder of each. It has to run again after
// every scan whose drives go on to a phase with slot displays. False means that at least one drive
// fell outside the slots and that the operator has been told; an empty drive list returns true.
bool CStationCore::mapSlots() {
  SRC = 0;
  m_Scanner->MapSlots(m_PortMapping, static_cast<uint32_t>(m_StartTime / 1000));
  std::string outside;
  for (DriveRecord& r : vd()) {
    // The holder is looked up by the first letter, and by the second LUN's letter only when that
    // finds nothing.
    if (!FindDriveHolder(r.head.letter, &r.holder) && r.head.secondLunLetter != kNoLetter) {
      FindDriveHolder(r.head.secondLunLetter, &r.holder);
    }
    if (r.outsideSlots) {
      // slotIndex counts from 0 and the operator's slots from 1, so index 16 is reported as slot
      // 17.
      outside += plat::Format("\r\nDrive %c: slot %d", LetterChar(r.head.letter), r.slotIndex + 1);
    }
  }
  if (outside.empty()) return true;
  // A drive without a slot would be produced, shown nowhere and counted
  // nowhere: the run does not go on with this mapping.
  plat::Trace("Slot mapping leaves the slots:%s\r\n", outside.c_str());
  plat::MessageBox(
      plat::Format("The slot mapping puts drives beyond the station's %d slots:%s\r\n"
                   "Check the hubs and the parameter file's \"USB port mapping\", then start "
                   "again.",
                   kSlotCount, outside.c_str()));
  return false;
}

// Ends a pool round: Destroy blocks until the jobs are over, so it runs on a helper thread while
// this one keeps dispatching messages. On return the pool is gone and the next phase may create
// it. Callers must look at m_QuitRequested afterwards, since a quit does not cut the round short.
void CStationCore::WaitForPoolWithMessages() {
  std::unique_ptr<plat::Thread> helper = plat::Thread::Start([this] { m_Pool.Destroy(); });
  if (!helper) {
    // Without the helper the UI thread ends the round itself, but it still
    // dispatches until the workers have ended: a job may be waiting for it
    // (a message box), and a Destroy that joined them at once would never
    // return. Destroy then only joins ended threads.
    m_Pool.Stop();
    if (m_View && !m_View->PumpUntil([this] { return m_Pool.WorkersEnded(); })) {
      m_QuitRequested = true;
    }
    m_Pool.Destroy();
    return;
  }
  // Without a view there are no messages to dispatch, so the Join below does all the waiting.
  bool finished = m_View ? m_View->PumpUntil([&] { return helper->IsFinished(); }) : true;
  if (!finished) {
    // A quit request came during the wait: the procedure stops after this
    // round, which must be over before anything creates the pool again.
    m_QuitRequested = true;
  }
  helper->Join();
}

// Closes a run that stops before its test phase: it gives the commands back to the operator and
// records the end time and serial. `resetSlots` also clears the displays, for exits where a phase
// may already have drawn in them.
void CStationCore::endEarly(bool resetSlots) {
  if (m_View) m_View->EnableRunCommands(true);
  m_EndTime = plat::clock().UnixMs();
  m_SerialEnd = stationSerial();
  if (resetSlots && m_View) m_View->ResetSlotDisplays();
  if (m_View) m_View->EnableStart(true);
}

void CStationCore::endOfStart() {
  m_EndTime = plat::clock().UnixMs();
  m_SerialEnd = stationSerial();
  if (m_View) m_View->EnableRunCommands(true);
  g_SlotStatusTable().startRunning = 0;
  plat::Trace("Finish\r\n");
}

// Runs the whole Start on the calling thread. Each job phase is one round: create the pool for the
// current drive count, queue the jobs, wait for the pool. Firmware, erase and preformat are left
// out in QC mode, which goes from the first mapping straight to the test. Phases that move or
// change drives are followed by a new scan and mapping, because later steps index the drive list
// by position.
void CStationCore::RunStartProcedure() {
  // The destructor clears m_InStartProcedure on every way out, including the many early returns.
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(m_InStartProcedure);
  SlotStatusTable& t = g_SlotStatusTable();
  m_QuitRequested = false;
  // Every job gets a pointer to this flag. A 1 left from an earlier run would make the jobs stop
  // waiting for their drives to be pulled.
  m_EndUnplugWaits = 0;
  // 1-3: lock the parameter choice, forget the last report.
  m_QC = m_QcChoice;
  // Kept so that the exit for an unwritable report can put the lock back as it was.
  const int lockBefore = m_Lock;
  m_Lock = 1;
  if (m_View) {
    m_View->EnableParameterChoice(false);
    m_View->EnableStart(false);
  }
  plat::Trace("Start procedure\r\n");
  std::error_code ec;
  // The error code is ignored on purpose of the call form: a report that does not exist yet is no
  // reason to stop, and this overload does not throw.
  std::filesystem::remove(plat::HostPath(StationReportPath()), ec);
  const int makeReport = paramInt("Misc", "Make Report", 1);
  m_ReportWriter.enabled = makeReport != 0 ? 1 : 0;
  if (m_View) m_View->ResetSlotDisplays();
  KillPopupsOnWindows2000();
  // 4-6
  ADEL = 0;
  // Initialize empties logFolder and clears startRunning, so both must be set after it.
  t.Initialize();
  t.logFolder = m_ReportPath;
  int wait = paramInt("Misc", "Wait before start", 0);
  if (wait > 0) WaitBeforeFindDevice(wait);
  plat::Trace("Scan devices....\r\n");
  SRC = 0;
  t.startRunning = 1;
  // 7-8: the report file and the parameter file. The report folder is
  // made with the folders above it; when it cannot be, the operator is told
  // why and gets the parameter choice back as it was.
  if (makeReport != 0) {
    const std::filesystem::path report(plat::HostPath(StationReportPath()));
    if (report.has_parent_path()) std::filesystem::create_directories(report.parent_path(), ec);
    // Appending an empty text tests whether the report can be written before any drive is touched.
    if (m_ReportWriter.Append(StationReportPath(), "") != 0) {
      std::string folder = StationReportPath();
      // Cuts the file name off for the message: "out\\day\\r.txt" gives "out\\day", and a name
      // without a separator gives ".".
      size_t slash = folder.find_last_of("\\/");
      folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
      plat::Trace("Report file cannot be written\r\n");
      plat::MessageBox(plat::LoadString(sid::kReportFolderNotCreated) + ": " + folder);
      t.startRunning = 0;
      m_Lock = lockBefore;
      if (m_View) {
        m_View->EnableParameterChoice(m_Lock == 0);
        m_View->EnableStart(true);
      }
      return;
    }
  }
  if (!CheckParameterAndSourceFolders()) {
    if (m_View) m_View->EnableStart(true);
    return;
  }
  // 9-14: scan and map.
  m_StartTime = plat::clock().UnixMs();
  m_SerialStart = stationSerial();
  if (m_View) m_View->EnableRunCommands(false);
  // A 1 in the parameter file turns port mapping on; any other value leaves m_PortMapping as it
  // already was.
  if (paramInt("Configuration", "USB port mapping", 0) == 1) m_PortMapping = true;
  m_DriveCount = ScanDrivesWithMessages();
  // The expected total wins over the number found, so the wait after the firmware jump can hold
  // out for drives that the first scan missed.
  dCount = m_Scanner->DefaultTotalSlots() != 0 ? static_cast<int>(m_Scanner->DefaultTotalSlots())
                                               : m_DriveCount;
  m_StationDriveCount = m_DriveCount;
  if (m_DriveCount == 0) {
    plat::Trace("No drive found!\r\n");
    plat::MessageBox(plat::LoadString(sid::kNoDriveFound));
    endEarly(false);
    return;
  }
  // The result is kept so that the slots are reset whether or not the mapping worked.
  const bool mapped = mapSlots();
  if (m_View) m_View->ResetSlotDisplays();
  if (!mapped) {
    endEarly(false);
    return;
  }
  if (m_Scanner->DefaultParameterFileMissing()) {
    plat::MessageBox(plat::LoadString(sid::kParameterFileNotFound));
    endEarly(false);
    return;
  }
  // 15: engineering samples stop production.
  if (m_QC == 0) {
    bool sample = false;
    // The loop goes on after the first sample, so that each one is marked in its slot before the
    // run stops.
    for (DriveRecord& r : vd()) {
      if (PageWord(r, 146) != controller::kSampleMarker) continue;
      sample = true;
      std::string text = plat::Format("Drive: %c\r\n ", LetterChar(r.head.letter)) +
                         errorCodeText(sid::kSampleNotAllowed) + "\r\n " +
                         plat::LoadString(sid::kSampleNotAllowed);
      if (m_View && r.hasSlot) {
        m_View->SetSlotText(r.slotIndex, text, colour::kRed, colour::kWhite);
      }
    }
    if (sample) {
      if (m_View) {
        m_View->EnableRunCommands(true);
        m_View->EnableStart(true);
      }
      return;
    }
  }
  m_LetterMask = plat::dev::GetLogicalDrives();

  // 17: firmware download.
  if (m_QC == 0) {
    // One drive with this controller is enough to start the firmware phase for the run, unless the
    // parameter file sets "ISP" to 0; a missing key counts as 1.
    bool isp = anyDriveCarries(controller::kQX7140) && paramInt("Firmware", "ISP", 1) != 0;
    if (isp && !CheckIspFiles()) {
      plat::MessageBox(plat::LoadString(sid::kInvalidIspFiles));
      if (m_View) {
        m_View->EnableRunCommands(true);
        m_View->EnableStart(true);
      }
      return;
    }
    if (isp) {
      for (int i = 0; i < m_DriveCount; ++i) {
        plat::Trace("UID: %d\r\n", vd()[i].slotIndex);
        showPhaseSlot(i, PhaseForm::kIsp);
      }
      plat::Sleep(500);
      JumpDrivesToIsp();
      if (m_QuitRequested) return;
      WaitForDeviceArrivals(6000, 1000);
      int n = WaitForDiskCount(10);
      // Looks again until the expected number of disks is there or that many extra tries are used
      // up. With dCount 8 and 6 disks found, it makes at most 8 more tries and ends sooner once n
      // reaches 8.
      for (int k = 0; (dCount & 0xFF) > n && (dCount & 0xFF) > k; ++k) {
        plat::Trace("(%i)%d device(s) found\r\n", k, n);
        n = WaitForDiskCount(2);
      }
      KillPopupsOnWindows2000();
      // The drives have left and come back, so they are scanned again first; the new count sizes
      // the pool made on the next line.
      m_DriveCount = ScanDrivesWithMessages();
      m_Pool.Create(static_cast<unsigned>(m_DriveCount), nullptr);
      ScheduleIspJobs();
      if (m_QuitRequested) return;
      SwitchDrivesIspMode();
      if (m_QuitRequested) return;
      if (!t.stationPreformat) {
        if (m_View) m_View->WaitForArrivals(400000, 0, 10000);
      } else {
        WaitForDeviceArrivals(6000, 2000);
      }
      WaitWithRounds(1500, 500);
      KillPopupsOnWindows2000();
      m_DriveCount = ScanDrivesWithMessages();
      if (m_View) m_View->ResetSlotDisplays();
      if (!mapSlots()) {
        endEarly(true);
        return;
      }
      plat::Trace("ISP finished.\r\n");
    }
    // An empty first scan has already returned, so this catches drives that did not come back
    // after the firmware phase.
    if (m_DriveCount == 0) {
      plat::Trace("No drive found!\r\n");
      plat::MessageBox(plat::LoadString(sid::kNoDriveFound));
      endEarly(true);
      return;
    }
  }

  // 19: erase.
  if (m_QC == 0 && t.eraseBlocks) {
    plat::Trace("Begin erase procedure....\r\n");
    for (int i = 0; i < m_DriveCount; ++i) showPhaseSlot(i, PhaseForm::kErase);
    RunErasePhase();
    if (m_QuitRequested) return;
    bool erased = false;
    // One erased drive is enough to ask for the replug; when none was erased, the prompt and the
    // wait are skipped.
    for (const DriveRecord& r : vd()) erased = erased || r.erased;
    if (erased) {
      ReplugPrompt(1500, "Erase completed. ");
      KillPopupsOnWindows2000();
      // The result is not used: if the letters do not come back in time, the run still goes on.
      waitForLetterMask(20);
    }
    plat::Trace("Erase finished.\r\n");
  }

  // 20-21: preformat and information block, then a fresh scan.
  if (m_QC == 0) {
    bool drivePreformat = false;
    for (const DriveRecord& r : vd()) drivePreformat = drivePreformat || r.head.drivePreformat;
    // The phase runs when the station's flags ask for it or when a single drive does through its
    // own record.
    const bool preformat = t.stationPreformat || t.infoUpdateA || t.infoUpdateB ||
                           t.preformatExtraA || t.preformatExtraB || drivePreformat;
    bool replug = false;
    if (preformat) {
      plat::Trace("Begin preformat procedure...\r\n");
      m_Pool.Create(static_cast<unsigned>(m_DriveCount), nullptr);
      for (int i = 0; i < m_DriveCount; ++i) showPhaseSlot(i, PhaseForm::kPreformat);
      std::string letters;
      for (int i = 0; i < m_DriveCount; ++i) {
        // A drive with an error in the table is left out of the letters as well. One whose error
        // is only in its record is still listed but gets no job.
        if (!noErrorYet(t.results[i])) continue;
        addLetters(vd()[i], &letters);
        if (noErrorYet(vd()[i].error)) queueJob(kJobPreformat, i);
      }
      MakeSlotSummary(letters);
      totalSlotsCheck();
      WaitForPoolWithMessages();
      if (m_QuitRequested) return;
      // Not every preformat round needs a replug: infoUpdateA alone never asks for one, and
      // infoUpdateB alone asks only when the first drive is not a QX7140. The list is not empty
      // here, so vd()[0] exists.
      replug = t.stationPreformat || t.preformatExtraA || t.preformatExtraB || drivePreformat ||
               (t.infoUpdateB && PageWord(vd()[0], 382) != controller::kQX7140);
    }
    if (t.stationPreformat) {
      for (int i = 0; i < m_DriveCount; ++i) {
        DriveRecord& r = vd()[i];
        // The late bad block state may be in the record or in the table, and either is enough. It
        // is tested before other errors, so such a drive shows orange even when its record holds a
        // different error.
        const bool late =
            r.error == sid::kLateBadBlock || t.lateBadBlockResults[i] == sid::kLateBadBlock;
        if ((!late && noErrorYet(r.error)) || !r.hasSlot || !m_View) continue;
        std::string unit;
        std::string size = sizeText(r, true, &unit);
        std::string letters = RecordLetters(r);
        std::string text = plat::Format("Drive: %c%c\r\n %s%s", letters[0], letters[1],
                                        size.c_str(), unit.c_str());
        if (late) {
          text += "\r\n" + errorCodeText(sid::kLateBadBlock) + " " +
                  plat::LoadString(sid::kLateBadBlock);
          m_View->SetSlotText(r.slotIndex, text, colour::kBlack, colour::kOrange);
        } else {
          text += "\r\n" + errorCodeText(r.error);
          m_View->SetSlotText(r.slotIndex, text, colour::kBlack, colour::kRed);
        }
      }
      plat::Trace("Preformat finished.\r\n");
    }
    if (replug) {
      bool someOther = false;
      for (const DriveRecord& r : vd()) {
        uint8_t b390 = r.head.idPage[390];
        // The prompt is skipped only when every drive is a QX7140 whose byte 390 is 3 or 0xFF; a
        // single QX7140 with a 1 there brings it up.
        someOther =
            someOther || PageWord(r, 382) != controller::kQX7140 || (b390 != 3 && b390 != 0xFF);
      }
      if (someOther) {
        plat::Trace("Replug....\r\n");
        ReplugPrompt(1500, t.stationPreformat ? "Preformat completed. " : "");
        KillPopupsOnWindows2000();
        waitForLetterMask(4);
      }
    }
    // This scan runs in every run outside QC mode, even when no preformat was needed, so the test
    // starts from fresh records.
    m_DriveCount = ScanDrivesWithMessages();
    if (!mapSlots()) {
      endEarly(true);
      return;
    }
    if (m_DriveCount == 0) {
      plat::Trace("No drive found!\r\n");
      plat::MessageBox(plat::LoadString(sid::kNoDriveFound));
      endEarly(true);
      return;
    }
    // A pull noted during the earlier phases must not count as a pull in the test.
    ADEL = 0;
    if ((t.stationPreformat || t.preformatExtraB) && m_Scanner->DefaultParameterFileMissing()) {
      plat::MessageBox(plat::LoadString(sid::kParameterFileNotFound));
      if (m_View) m_View->EnableStart(true);
      endOfStart();
      return;
    }
  }

  // 22: the test.
  t.stationPreformat = 0;
  // Both preformat flags are cleared only here, because the waits, the replug text and the check
  // above still read them.
  t.preformatExtraB = 0;
  m_Pool.Create(static_cast<unsigned>(m_DriveCount), nullptr);
  // All slots are drawn before the first job is queued; a job can start at once, and a later
  // "testing..." would cover its result.
  for (int i = 0; i < m_DriveCount; ++i) showPhaseSlot(i, PhaseForm::kTest);
  std::string letters;
  for (int i = 0; i < m_DriveCount; ++i) {
    DriveRecord& r = vd()[i];
    plat::Trace("UI #%d(%d)\r\n", r.slotIndex, i);
    // The letter is added before the error check, so the summary also names drives that get no
    // test job.
    addLetters(r, &letters);
    if (!noErrorYet(r.error)) {
      plat::Trace("device #%d error\r\n", i);
      continue;
    }
    plat::Trace("begin insert work\r\n");
    if (queueJob(kJobTest, i)) plat::Trace("insert work #%d done\r\n", i);
  }
  MakeSlotSummary(letters);
  totalSlotsCheck();
  WaitForPoolWithMessages();
  KillPopupsOnWindows2000();
  if (m_QuitRequested) return;

  // 23: the lock test.
  if (t.hwLockTest) {
    plat::MessageBox(plat::LoadString(sid::kSwitchToLock));
    plat::Sleep(500);
    // The write-protect round follows when the first drive is a QX7140 or a
    // QX7170; it then shows every drive's one outcome.
    uint16_t first = PageWord(vd()[0], 382);
    // Decided before the lock jobs are queued, because each of them must know whether to show the
    // outcome itself or leave it to the write-protect job.
    const bool writeProtect = first == controller::kQX7140 || first == controller::kQX7170;
    m_Pool.Create(static_cast<unsigned>(m_DriveCount), nullptr);
    for (int i = 0; i < m_DriveCount; ++i) queueJob(kJobLockSwitch, i, writeProtect);
    WaitForPoolWithMessages();
    if (m_QuitRequested) return;
    if (writeProtect) {
      plat::MessageBox(plat::LoadString(sid::kSwitchToUnlock));
      plat::Sleep(500);
      m_Pool.Create(static_cast<unsigned>(m_DriveCount), nullptr);
      for (int i = 0; i < m_DriveCount; ++i) queueJob(kJobWriteProtect, i);
      WaitForPoolWithMessages();
      if (m_QuitRequested) return;
    }
  }

  // 24-25: the day's Bad total, then the end.
  {
    // The list and this lock are the pair that every job receives, so the list is changed here
    // under the same lock.
    plat::ScopedLock lock(m_CS);
    std::string prefix = plat::LoadString(sid::kBad) + ":";
    PutTestInfoLine(&m_LList, prefix, true);
    // QC runs keep their counters in a file of their own. With the prefix "Bad:" and a counter of
    // 3, the line reads "Bad: 3".
    int n = ReadCardCounter(m_QC ? QcResultFilePath() : ResultFilePath(), "Bad");
    PutTestInfoLine(&m_LList, plat::Format("%s %d", prefix.c_str(), n), false);
  }
  endOfStart();
}

}  // namespace trellon
