// The ECO number dialog (template 103): the operator types an engineering
// change number, and OK looks it up in the ECO list file and leaves the
// parameter file it names in the result. No command of the station opens it.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

class CEcoNumberDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 103;
  static constexpr int IDC_ECO_NUMBER = 1040;

  explicit CEcoNumberDlg(QWidget* parent = nullptr);
  int DoModal() { return exec(); }

  // 1 selects the production list ".\KV9-MP.ini", 0 the QC list
  // ".\KV9-QC.ini"; set by the owner before the dialog runs.
  unsigned char m_bMpList = 0;
  std::string m_EcoNumber;    // the edit's text after data exchange
  std::string m_FoundNumber;  // the number part of the matching line
  std::string m_Result;       // ".\" and the file name, or empty

  QLineEdit* NumberEdit() const { return m_edit; }

 public slots:
  void OnOK();
  void OnCancel();

 protected:
  void reject() override { OnCancel(); }

 private:
  QLineEdit* m_edit;
};
