// The Eject command of the main dialog ("S" key): hands the letters of the
// passed drives to the eject batch file.
#include "platform/base/clock.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "trellon/device/station_context.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/run/station_core.h"

namespace trellon {

void CStationCore::RunEject() {
  // "S" during a drive scan: the drive list is the scan's until it is over.
  if (m_ScanRunning) return;
  // While a Start is flagged the Start button is left as the Start keeps
  // it: disabled while its phases run (enabling it would let a second Start
  // run inside the first one's waits), enabled after an early end.
  const bool startFlagged = g_SlotStatusTable().startRunning != 0;
  // A Start that waits before its first scan has not flagged itself yet,
  // but its button stays off all the same.
  const bool keepStart = startFlagged || m_InStartProcedure;
  auto enableCommands = [this, keepStart] {
    if (!m_View) return;
    m_View->EnableEject(true);
    if (!keepStart) m_View->EnableStart(true);
  };
  if (m_View) {
    if (!keepStart) m_View->EnableStart(false);
    m_View->EnableEject(false);
  }
  m_LList.Add(plat::LoadString(sid::kStartEject));
  plat::Sleep(100);
  plat::Trace("Eject drives......\r\n");
  int count = 0;
  if (!startFlagged) {
    m_DriveCount = ScanDrivesWithMessages();
    if (m_DriveCount == 0) {
      plat::MessageBox(plat::LoadString(sid::kNoDriveFound));
      enableCommands();
      return;
    }
    count = m_DriveCount;
  } else {
    // Pressed while a Start pumps messages in one of its waits: the Start's
    // records are used as they are, with the drive count of its first scan.
    // The Start's own count stays, since its loops run over the drive list
    // of its latest scan, which may be shorter.
    count = m_StationDriveCount;
  }
  std::vector<char> letters;
  const std::vector<DriveRecord>& drives = vd();
  for (int j = 0; j < count && j < static_cast<int>(drives.size()); ++j) {
    if (drives[static_cast<size_t>(j)].error != 0) continue;
    letters.push_back(static_cast<char>('A' + drives[static_cast<size_t>(j)].head.letter));
  }
  // The outcome shown is the batch run's own: with nothing to eject nothing
  // is started, and a started run is waited for (dispatching messages) and
  // judged by its last console line.
  int outcome = sid::kNothingToEject;
  if (!letters.empty()) {
    bool ok = m_EjectRunner.Start(g_EjectBatchFile, EjectParameters(g_EjectResultFile, letters));
    if (ok) {
      if (m_View && !m_View->PumpUntil([this] { return !m_EjectRunner.Running(); })) {
        enableCommands();  // a quit request ended the wait
        return;
      }
      m_EjectRunner.Wait();
      std::vector<std::string> console = m_EjectRunner.Console();
      ok = !console.empty() && console.back() == "OK";
    }
    outcome = ok ? sid::kEjectFinished : sid::kEjectFailed;
  }
  plat::Trace("End Eject .....");
  const std::string text = plat::LoadString(outcome);
  m_LList.AddSelected(text);
  plat::MessageBox(text);
  enableCommands();
}

}  // namespace trellon
