// A caption-less dialog with its own histogram over a framed area, OK and
// Cancel. The device test dialog holds one but never shows it.
#pragma once

#include <QDialog>

#include "zamble/ui/testdlg/histogram_ctrl.h"

class QFrame;

class CTransferInfoDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 150;
  static constexpr int kFrameId = 1061;

  explicit CTransferInfoDlg(QWidget* parent = nullptr);
  explicit CTransferInfoDlg(int value);

  // Makes the dialog a modeless window without a parent.
  bool Create();
  bool OnInitDialog() { return true; }

  int Value() const { return value_; }
  CHistogramCtrl& Histogram() { return histogram_; }

 private:
  void Build();

  CHistogramCtrl histogram_;
  int value_ = 0;
  QFrame* frame_ = nullptr;
};
