// "Input Isochronous Test": the number of isochronous transfers and the
// frames of each, with the size of one transfer and of the whole test in KB
// worked out every 500 ms from what is typed.
#pragma once

#include <QDialog>
#include <cstdint>

#include "platform/ui/window_timers.h"

class QLineEdit;

class CIsoVariableDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 149;
  static constexpr int kCountEditId = 1060;
  static constexpr int kFramesEditId = 1061;
  static constexpr int kSizeEditId = 1062;
  static constexpr int kTotalEditId = 1063;
  static constexpr uint32_t kRecomputeMs = 500;

  explicit CIsoVariableDlg(QWidget* parent = nullptr);

  // Shows the members, starts the 500 ms timer and runs the dialog;
  // QDialog::Accepted after an OK with both counts 1 and up.
  int DoModal();
  // Every tick: with both counts typed, the sizes are worked out from the
  // numbers at the start of the two texts and all four fields are shown
  // again from the members.
  void OnTimer();
  void OnOK();

  QLineEdit* CountEdit() const { return countEdit_; }
  QLineEdit* FramesEdit() const { return framesEdit_; }
  QLineEdit* SizeEdit() const { return sizeEdit_; }
  QLineEdit* TotalEdit() const { return totalEdit_; }

  uint32_t m_transferCount = 0;
  uint32_t m_framesPerTransfer = 0;
  float m_transferSizeKb = 0;
  double m_totalSizeKb = 0;
  int32_t m_maxPacketSize = 0;  // set by the caller before DoModal

 protected:
  void done(int result) override;

 private:
  void ShowMembers();

  QLineEdit* countEdit_;
  QLineEdit* framesEdit_;
  QLineEdit* sizeEdit_;
  QLineEdit* totalEdit_;
  plat::ui::WindowTimers timers_;
};
