// The drive scan of the station's commands: it runs on a worker thread while
// the UI thread goes on dispatching, so the window repaints and answers; the
// caller gets the drive count back on its own thread once the scan is over.
#include <memory>

#include "platform/base/thread.h"
#include "trellon/station/run/station_core.h"

namespace trellon {

int CStationCore::ScanDrivesWithMessages() {
  // The worker gets the mode by value: the QC box may change meanwhile.
  const int qc = m_QC;
  IDriveScanner* scanner = m_Scanner;
  if (!m_View) return scanner->ScanDrives(qc);
  int found = 0;
  m_ScanRunning = true;
  m_View->ShowScanRunning(true);
  std::unique_ptr<plat::Thread> worker =
      plat::Thread::Start([scanner, qc, &found] { found = scanner->ScanDrives(qc); });
  if (!worker) {
    // Without a thread the scan runs here, the window waiting for it.
    found = scanner->ScanDrives(qc);
  } else {
    // The scan's device commands are bounded by their timeouts, so this wait
    // ends; a quit request that came during it ends the run after its next
    // round, as it does during the rounds themselves.
    if (!m_View->PumpUntil([&worker] { return worker->IsFinished(); })) m_QuitRequested = true;
    worker->Join();
  }
  m_ScanRunning = false;
  m_View->ShowScanRunning(false);
  return found;
}

}  // namespace trellon
