// The parameters dialog: the folder into which the device tests write their
// log files, kept in the profile under "Param"/"Log Dest:".
#pragma once

#include <QDialog>
#include <QString>

#include "zamble/ui/testdlg/param_dlg_layout.h"

class CParamDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = ParamDlgLayout::IDD;
  static constexpr const char* kBrowseTitle = "Select the folder of the output data:";

  explicit CParamDlg(QWidget* parent = nullptr);

  // Initialises the dialog and runs it: kIdOk or kIdCancel.
  int DoModal();
  // Fills the controls; called by DoModal.
  bool OnInitDialog();
  void OnBrowse();
  void OnOK();

  QString LogFolder() const { return m_logFolder; }
  const ParamDlgLayout& Controls() const { return m_controls; }

 private:
  // Copies the member into the edit (toDialog) or the edit into the member.
  void DoDataExchange(bool toDialog);

  ParamDlgLayout m_controls;
  QString m_logFolder;
};
