// The operator dialog of the Report command (template 160): the folder of
// the operator report, the five operator items and the choice to reset the
// counters. OK insists on all five items; Escape ends it without reading
// the controls. There is no visible Cancel button and no system menu.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

class COperatorInfoDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 160;
  static constexpr const char* kCaption = "Operating Information";
  static constexpr const char* kFolderPrompt = "Please select the path to save report:";
  static constexpr const char* kFillInEachItem = "Please fill in each item";

  enum ControlId : int {
    IDC_OP_NUMBER = 1073,
    IDC_SUB_SLOT = 1074,
    IDC_MID = 1075,
    IDC_OID = 1076,
    IDC_SYSTEM_NUMBER = 1077,
    IDC_RESET_COUNTER = 1078,
    IDC_REPORT_FOLDER = 1079,
    IDC_CHANGE = 1080,
  };

  explicit COperatorInfoDlg(QWidget* parent = nullptr);
  // Shows the members in the controls and runs the dialog.
  int DoModal();

  // Members to controls (`save` false) or controls to members (`save` true).
  void UpdateData(bool save);

  std::string m_ReportFolder;
  std::string m_OpNumber;
  std::string m_SubSlot;
  std::string m_MID;
  std::string m_OID;
  std::string m_SystemNumber;
  int m_ResetCounter = 0;

  QLineEdit* Edit(int id) const;
  QCheckBox* ResetCounterBox() const { return m_resetBox; }
  QPushButton* ChangeButton() const { return m_change; }
  QPushButton* OkButton() const { return m_ok; }
  QPushButton* CancelButton() const { return m_cancel; }

 public slots:
  void OnChange();
  void OnResetCounter();
  void OnOK();

 protected:
  virtual bool OnInitDialog();
  void showEvent(QShowEvent* event) override;
  void accept() override;

 private:
  QLineEdit* m_folderEdit;
  QLineEdit* m_opEdit;
  QLineEdit* m_subSlotEdit;
  QLineEdit* m_midEdit;
  QLineEdit* m_oidEdit;
  QLineEdit* m_systemEdit;
  QCheckBox* m_resetBox;
  QPushButton* m_change;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  bool m_initDone = false;
};
