/*
 * Lets the user view, type or browse for the log folder. DoModal loads the stored folder into
 * m_logFolder and the edit; DoDataExchange copies between those two, and only OnOK writes the
 * profile, so Cancel drops a browsed or typed folder.
 */
#include "zamble/ui/testdlg/param_dlg.h"

#include <QLineEdit>
#include <QPushButton>

#include "platform/base/message_box.h"
#include "zamble/ui/frame/folder_dialog.h"
#include "zamble/ui/frame/zamble_profile.h"
#include "zamble/ui/testdlg/log_folder.h"

CParamDlg::CParamDlg(QWidget* parent) : QDialog(parent), m_controls(BuildParamDlgLayout(this)) {
  connect(m_controls.browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(m_controls.ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_controls.cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CParamDlg::DoModal() {
  OnInitDialog();
  return exec() == QDialog::Accepted ? plat::kIdOk : plat::kIdCancel;
}

bool CParamDlg::OnInitDialog() {
  m_logFolder = QString::fromStdString(ReadStoredLogFolder(ZambleProfile()));
  if (m_logFolder.isEmpty()) m_logFolder = QString::fromStdString(DefaultLogFolder());
  DoDataExchange(true);
  return true;
}

void CParamDlg::DoDataExchange(bool toDialog) {
  if (toDialog) {
    m_controls.folder->setText(m_logFolder);
  } else {
    m_logFolder = m_controls.folder->text();
  }
}

void CParamDlg::OnBrowse() {
  CFolderDialog dlg(QString::fromLatin1(kBrowseTitle), &m_logFolder, this,
                    CFolderDialog::kReturnOnlyFsDirs);
  // A cancelled browser returns before the exchange, so text typed into the edit survives.
  if (dlg.DoModal() != 1) return;
  m_logFolder = dlg.GetFolderPath();
  DoDataExchange(true);
}

void CParamDlg::OnOK() {
  // Typed text reaches the member only here, so this must come before the write.
  DoDataExchange(false);
  WriteLogFolder(ZambleProfile(), m_logFolder.toStdString());
  accept();
}
