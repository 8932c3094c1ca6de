/*
 * Picks processes out of a snapshot by executable name and terminates them one after another; the
 * Windows 2000 entry point checks the system version before it starts that.
 */
#include "trellon/station/helpers/rundll_popups.h"

#include <strings.h>

#include "platform/base/clock.h"
#include "platform/base/os_info.h"
#include "platform/base/processes.h"
#include "platform/base/trace.h"

namespace trellon {

void KillRundllPopups() {
  for (const plat::ProcessEntry& p : plat::ProcessSnapshot()) {
    if (strcasecmp(p.exeFile.c_str(), "Rundll32.exe") != 0) continue;
    plat::TerminateProcess(p.processId, 0);
    plat::Sleep(10);
    plat::Trace("TerminateProcess..");
  }
}

void KillPopupsOnWindows2000() {
  const plat::OsVersion v = plat::GetVersionEx();
  // Windows XP is version 5.1, so the major number alone would let it through.
  if (v.major != 5 || v.minor != 0) return;
  plat::Trace("Close Remove dialog\r\n");
  KillRundllPopups();
  plat::Trace("End close Remove dialog\r\n");
}

}  // namespace trellon
