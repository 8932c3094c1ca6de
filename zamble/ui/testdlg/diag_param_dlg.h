// A dialog on the layout of the parameters dialog, with nothing of its own.
#pragma once

#include <QDialog>

class CDiagParamDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CDiagParamDlg(QWidget* parent = nullptr);
};
