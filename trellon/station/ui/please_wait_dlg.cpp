/*
 * Shows a box without buttons that ends through reject, either from the timer armed by
 * RequestClose or when its window is closed, so DoModal gives Rejected both ways.
 */
#include "trellon/station/ui/please_wait_dlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/base/trace.h"

CPleaseWaitDlg::CPleaseWaitDlg(QWidget* parent)
    : QDialog(parent), m_timers(this, [this](unsigned id) { OnTimer(id); }) {
  setWindowTitle(QStringLiteral("Initial"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Please Wait ....."), this));
}

void CPleaseWaitDlg::RequestClose() {
  m_timers.SetTimer(kCloseTimer, 50);
}

void CPleaseWaitDlg::OnTimer(unsigned id) {
  if (id != kCloseTimer) return;
  plat::TraceString("ThreadFun1 : OnTime close win");
  // Stopped before the box closes, so no further tick can reject it again.
  m_timers.KillTimer(kCloseTimer);
  OnCancel();
}

void CPleaseWaitDlg::closeEvent(QCloseEvent* event) {
  OnCancel();
  event->accept();
}
