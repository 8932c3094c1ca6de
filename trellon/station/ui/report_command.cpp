/*
 * Takes the operator's data from the core through a modal dialog and back, then has the core send
 * the report.
 */
#include "trellon/station/ui/report_command.h"

#include "trellon/station/run/station_core.h"
#include "trellon/station/ui/operator_info_dlg.h"

namespace trellon {

bool RunReportSetup(QWidget* parent, CStationCore& core) {
  if (core.OperatorKnown()) return false;
  OperatorInfo info = core.ReadOperatorInfo();
  COperatorInfoDlg dlg(parent);
  dlg.m_OpNumber = info.opNumber;
  dlg.m_SubSlot = info.subSlot;
  dlg.m_MID = info.mid;
  dlg.m_OID = info.oid;
  dlg.m_SystemNumber = info.systemNumber;
  dlg.DoModal();
  // The dialog was given no folder, so this is empty unless one was chosen there, whatever
  // ReadOperatorInfo returned.
  info.reportFolder = dlg.m_ReportFolder;
  info.opNumber = dlg.m_OpNumber;
  info.subSlot = dlg.m_SubSlot;
  info.mid = dlg.m_MID;
  info.oid = dlg.m_OID;
  info.systemNumber = dlg.m_SystemNumber;
  info.resetCounter = dlg.m_ResetCounter != 0;
  core.SetUpOperatorReport(info);
  return true;
}

void RunReportCommand(QWidget* parent, CStationCore& core) {
  // The result is not needed: the report is sent whether or not the dialog was shown.
  RunReportSetup(parent, core);
  core.SendOperatorReport();
}

}  // namespace trellon
