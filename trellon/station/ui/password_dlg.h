// The password dialog (template 156): one password-style edit of at most 16
// characters. No command of the station opens it. The password is only
// handed to the owner: it is never traced or shown in the clear.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class CPasswordDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 156;
  static constexpr int IDC_PASSWORD = 1068;
  static constexpr int IDC_PASSWORD_LABEL = 1069;
  static constexpr int IDC_PASSWORD_PROMPT = 1070;
  static constexpr int kMaxPasswordLength = 16;

  explicit CPasswordDlg(QWidget* parent = nullptr);
  int DoModal() { return exec(); }

  // The password typed, after the dialog ended with OK.
  const std::string& Password() const { return m_Password; }

  QLineEdit* PasswordEdit() const { return m_edit; }
  QLabel* Prompt() const { return m_prompt; }
  QLabel* Label() const { return m_label; }
  QPushButton* CancelButton() const { return m_cancel; }

 protected:
  virtual bool OnInitDialog();
  void showEvent(QShowEvent* event) override;
  void accept() override;

 private:
  std::string m_Password;
  QLineEdit* m_edit;
  QLabel* m_prompt;
  QLabel* m_label;
  QPushButton* m_cancel;
  bool m_initDone = false;
};
