// "Input Bulk Read/Write parameter": the number of iterations of a bulk test,
// 1 to 65535.
#pragma once

#include <QDialog>

class QLineEdit;

class CBulkRWCountDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 148;
  static constexpr int kCountEditId = 1060;
  static constexpr int kMinCount = 1;
  static constexpr int kMaxCount = 65535;

  explicit CBulkRWCountDlg(QWidget* parent = nullptr);

  // Shows the count, runs the dialog and returns QDialog::Accepted after an
  // OK with a valid count, which is then in m_count.
  int DoModal();
  // OK: a count outside 1 to 65535 shows the standard message and keeps the
  // dialog open.
  void OnOK();

  QLineEdit* CountEdit() const { return countEdit_; }

  int m_count = 0;

 private:
  QLineEdit* countEdit_;
};
