// The "Please Wait ....." box the station shows while its start-up retries
// the computer-name lookup. Timer 200 closes it; the retry thread arms that
// timer when it is done.
#pragma once

#include <QDialog>

#include "platform/ui/window_timers.h"

class CPleaseWaitDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 155;
  static constexpr unsigned kCloseTimer = 200;

  explicit CPleaseWaitDlg(QWidget* parent = nullptr);
  int DoModal() { return exec(); }
  // Any thread: the box closes 50 ms later on its own thread.
  void RequestClose();
  void OnCancel() { reject(); }

 protected:
  void OnTimer(unsigned id);
  void closeEvent(QCloseEvent* event) override;

 private:
  plat::ui::WindowTimers m_timers;
};
