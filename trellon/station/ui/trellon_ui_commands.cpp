// The smaller commands of the main dialog: Get Info, Result, the Lock, On Top
// and QC boxes, Settings, the title and captions, and the slot clearing and USB
// topology refresh the slot mapping runs.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>

#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/ui/sim_marker.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/scan/station_scanner.h"
#include "trellon/station/scan/usb_topology.h"
#include "trellon/station/ui/color_edit.h"
#include "trellon/station/ui/drive_info_text.h"
#include "trellon/station/ui/image_button.h"
#include "trellon/station/ui/report_command.h"
#include "trellon/station/ui/trellon_ui_dlg.h"

namespace sid = trellon::sid;

void CTrellonUIDlg::OnGetInfo() {
  // A scan that runs already owns the drive list.
  if (m_core->ScanRunning()) return;
  RunCommand([this] {
    EnableCommandButtons(false);
    trellon::CStationCore& core = *m_core;
    core.m_DriveCount = core.ScanDrivesWithMessages();
    if (core.m_DriveCount == 0) {
      plat::MessageBox(plat::LoadString(sid::kNoDriveFound), {}, plat::kMbOk);
      EnableCommandButtons(true);
      return;
    }
    core.m_strInfo.clear();
    core.m_LList.Clear();
    for (int j = 0; j < core.m_DriveCount; ++j) {
      core.m_strInfo = trellon::DriveInfoText(m_pSD->vd[static_cast<size_t>(j)]);
      trellon::AddTestInfoLines(&core.m_LList, core.m_strInfo);
      core.m_strInfo.clear();
      EnableCommandButtons(true);
    }
  });
}

// Shows the report file: the failures since the start-up or the last
// parameter-file change.
void CTrellonUIDlg::OnResult() {
  m_core->OnResult();
}

// Sends the operator report; the first time in a run it asks for the
// operator's data.
void CTrellonUIDlg::OnReport() {
  // The report names the controller of the drive list a scan is rebuilding.
  if (m_core->ScanRunning()) return;
  UpdateData(true);
  trellon::RunReportCommand(this, *m_core);
}

void CTrellonUIDlg::OnLock() {
  if (m_core->ScanRunning()) {
    // The box is held off during a scan; the parameter choice stays as the
    // scan found it.
    UpdateData(false);
    return;
  }
  if (m_core->m_InStartProcedure) {
    // A running Start keeps its parameter file: another choice would delete
    // the run's report and send its counters to another result file.
    m_core->m_Lock = 1;
    UpdateData(false);
    m_ParamCombo->setEnabled(false);
    return;
  }
  UpdateData(true);
  m_ParamCombo->setEnabled(m_core->m_Lock == 0);
}

void CTrellonUIDlg::OnOnTop() {
  UpdateData(true);
  const QRect place = geometry();
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, m_OnTop != 0);
  // Changing the flags hides the window; it comes back where it was.
  if (shown) {
    setGeometry(place);
    show();
  }
}

void CTrellonUIDlg::OnQC() {
  UpdateData(true);
}

void CTrellonUIDlg::OnSettings() {}

void CTrellonUIDlg::SetTitleAndCaptions() {
  const std::string title = plat::Format("Trellon(REL-%02X)-v1.89.00", 0x90);
  trellon::SetTitleText(title);
  plat::ui::SetMarkedWindowTitle(this, QString::fromStdString(title));
  auto caption = [](int id) { return QString::fromStdString(plat::LoadString(id)); };
  static_cast<QGroupBox*>(Control(IDC_GROUP))->setTitle(caption(sid::kTestInformations));
  m_btnStart->setText(caption(sid::kStart));
  m_btnSettings->setText(caption(sid::kSettings));
  m_btnEject->setText(caption(sid::kEject));
  m_btnResult->setText(caption(sid::kResult));
  m_btnGetInfo->setText(caption(sid::kGetInfo));
}

void CTrellonUIDlg::ClearSlotDisplays() {
  const QColor face = QApplication::palette().color(QPalette::Button);
  const trellon::ColorRef buttonFace = trellon::Rgb(face.red(), face.green(), face.blue());
  for (int k = 0; k < trellon::kSlotCount; ++k) {
    m_TH[k]->SetDisabledColors(trellon::kSlotBlack, buttonFace);
    m_TH[k]->SetWindowText(QString());
  }
}

void CTrellonUIDlg::RefreshUsbTopology() {
  ClearSlotDisplays();
  trellon::RefreshUsbTopology();
}

void CTrellonUIDlg::QuietMessage(int /*id*/) {}
