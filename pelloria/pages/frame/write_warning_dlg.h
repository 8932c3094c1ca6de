// The warning before a task writes over the card: OK is offered only once
// "Enable write function" is ticked.
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

class CWriteWarningDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 134;
  explicit CWriteWarningDlg(QWidget* parent = nullptr);
  // QDialog::Accepted only when the box was ticked and OK pressed.
  int DoModal() { return exec(); }

  QCheckBox* enableBox() const { return m_enable; }
  QPushButton* okButton() const { return m_ok; }

 private:
  void OnEnableWrite();

  QCheckBox* m_enable;
  QPushButton* m_ok;
};
