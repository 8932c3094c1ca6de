// What the main dialog shows for the start procedure and its slot jobs: the
// slot boxes and labels, the command buttons and the test-information list,
// and the waits that keep the UI thread dispatching while the station waits.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <thread>

#include "platform/ui/local_event_loop.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/run/wait_flags.h"
#include "trellon/station/ui/color_edit.h"
#include "trellon/station/ui/image_button.h"
#include "trellon/station/ui/status_label.h"
#include "trellon/station/ui/trellon_ui_dlg.h"

namespace {

bool validSlot(int slot) {
  return slot >= 0 && slot < trellon::kSlotCount;
}

}  // namespace

// A slot number without a box of the dialog reaches no control: its
// colours go to a spare pair, its text and show calls are dropped.
trellon::CtlColorPair& CTrellonUIDlg::SlotColors(int slot) {
  return validSlot(slot) ? *m_TH[slot] : m_noSlotColors;
}

void CTrellonUIDlg::SetSlotText(int slot, const std::string& text) {
  if (validSlot(slot)) m_TH[slot]->SetWindowText(QString::fromStdString(text));
}

std::string CTrellonUIDlg::SlotText(int slot) const {
  return validSlot(slot) ? m_TH[slot]->WindowText().toStdString() : std::string();
}

void CTrellonUIDlg::ShowSlot(int slot, bool show) {
  if (validSlot(slot)) m_TH[slot]->ShowWindow(show);
}

void CTrellonUIDlg::ResetSlotDisplays() {
  for (int k = 0; k < trellon::kSlotCount; ++k) {
    m_st_label[k]->hide();
    m_TH[k]->ShowWindow(true);
    m_TH[k]->SetDisabledColors(trellon::kSlotBlack, trellon::kSlotIdleBack);
    m_TH[k]->SetNormalTextColor(trellon::kSlotBlack);
    m_TH[k]->SetNormalBackColor(trellon::kSlotIdleBack);
    m_TH[k]->SetWindowText(QString::fromLatin1(trellon::kSlotIdleText));
  }
}

void CTrellonUIDlg::SetSlotText(int uiSlot, const std::string& text, uint32_t textColour,
                                uint32_t backColour) {
  // A drive without a slot of the dialog shows nowhere.
  if (!validSlot(uiSlot)) return;
  CColorEdit* edit = m_TH[uiSlot];
  const QString shown = QString::fromStdString(text);
  if (QThread::currentThread() != thread()) {
    // From a job: colours and text change together on the UI thread, so the
    // box never shows the new colours with the old text; the call returns
    // at once, as the UI thread may be waiting for this job.
    QMetaObject::invokeMethod(
        edit,
        [edit, shown, textColour, backColour] {
          edit->SetDisabledColors(textColour, backColour);
          edit->SetWindowText(shown);
        },
        Qt::QueuedConnection);
    return;
  }
  // Colours first; the text repaints.
  edit->SetDisabledColors(textColour, backColour);
  edit->SetWindowText(shown);
}

void CTrellonUIDlg::ShowSlotEdit(int uiSlot) {
  if (!validSlot(uiSlot)) return;
  CStatusLabel* label = m_st_label[uiSlot];
  if (QThread::currentThread() == thread()) {
    label->hide();
  } else {
    QMetaObject::invokeMethod(
        label, [label] { label->hide(); }, Qt::QueuedConnection);
  }
  m_TH[uiSlot]->ShowWindow(true);
}

void CTrellonUIDlg::EnableStart(bool enable) {
  m_btnStart->setEnabled(enable);
}

void CTrellonUIDlg::EnableEject(bool enable) {
  m_btnEject->setEnabled(enable);
}

void CTrellonUIDlg::EnableParameterChoice(bool enable) {
  m_ParamCombo->setEnabled(enable);
  static_cast<QCheckBox*>(Control(IDC_LOCK))->setChecked(m_core->m_Lock != 0);
}

void CTrellonUIDlg::ShowScanRunning(bool running) {
  if (running) {
    // Every command that scans, reads the drive list or changes the
    // parameter file; the window itself keeps repainting and answering.
    QWidget* held[] = {m_btnStart,  m_btnGetInfo, m_btnSettings,    m_btnEject,
                       m_btnReport, m_ParamCombo, Control(IDC_LOCK)};
    m_heldForScan.clear();
    for (QWidget* w : held) {
      m_heldForScan.push_back({w, w->isEnabled()});
      w->setEnabled(false);
    }
    return;
  }
  for (const auto& [w, enabled] : m_heldForScan) w->setEnabled(enabled);
  m_heldForScan.clear();
}

void CTrellonUIDlg::EnableCommandButtons(bool enable) {
  m_btnStart->setEnabled(enable);
  m_btnGetInfo->setEnabled(enable);
  m_btnSettings->setEnabled(enable);
}

bool CTrellonUIDlg::PumpUntil(const std::function<bool()>& done) {
  plat::ui::RunUntil(done);
  // The local loop ends before `done` holds only when the application is
  // quitting, and from then on no event loop runs at all. What is waited
  // for (a pool's workers) may still need this thread for a message box, so
  // the wait keeps dispatching by hand until it is over, then reports the
  // quit.
  bool quit = false;
  while (!done()) {
    // Nothing waits for the drives to be pulled any more.
    if (!quit) m_core->EndUnplugWaits();
    quit = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // What the workers queued before they ended reaches the slots now, before
  // the caller writes them again.
  plat::ui::PumpPendingMessages();
  return !quit;
}

void CTrellonUIDlg::PumpFor(uint32_t ms) {
  trellon::gbWaitFlag = 1;
  m_timers.SetTimer(kTimerWaitSlice, ms);
  plat::ui::RunUntil([] { return trellon::gbWaitFlag == 0; });
  m_timers.KillTimer(kTimerWaitSlice);
}

void CTrellonUIDlg::WaitForArrivals(uint32_t initialMs, uint32_t limitMs, uint32_t quietMs) {
  (void)quietMs;  // an arrival restarts the wait with the dialog's own delay
  using trellon::gbDelayDone;
  using trellon::gbIgnoreArrival;
  gbDelayDone = 0;
  gbIgnoreArrival = 0;
  m_timers.KillTimer(kTimerArrival);
  m_timers.KillTimer(kTimerArrivalLimit);
  m_timers.SetTimer(kTimerArrival, initialMs);
  if (limitMs) m_timers.SetTimer(kTimerArrivalLimit, limitMs);
  plat::ui::RunUntil([limitMs] { return gbDelayDone || (limitMs && gbIgnoreArrival); });
  m_timers.KillTimer(kTimerWaitSlice);
  m_timers.KillTimer(kTimerArrivalLimit);
  m_timers.KillTimer(kTimerArrival);
  gbIgnoreArrival = 1;
}

void CTrellonUIDlg::RefreshInfoList() {
  m_listRefreshQueued = false;
  const std::vector<std::string> lines = m_core->m_LList.Lines();
  m_LList->clear();
  for (const std::string& line : lines) m_LList->addItem(QString::fromStdString(line));
  const int selected = m_core->m_LList.Selected();
  if (selected >= 0 && selected < m_LList->count()) {
    m_LList->setCurrentRow(selected);
    m_LList->scrollToItem(m_LList->item(selected));
  }
}
