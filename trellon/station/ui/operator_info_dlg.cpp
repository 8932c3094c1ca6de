/*
 * Builds the dialog's controls in code and moves their values to and from string members and a
 * reset flag. The first show fills the controls from the members, so callers set those before
 * DoModal. OK copies the controls back and closes the dialog only when the five required texts are
 * filled in. Choosing a folder updates its member and its edit at once, without waiting for OK.
 */
#include "trellon/station/ui/operator_info_dlg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/base/message_box.h"
#include "platform/ui/dialog_units.h"
#include "trellon/station/run/station_core.h"

namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

COperatorInfoDlg::COperatorInfoDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  using plat::ui::PlaceDialogItem;
  // Must precede the DialogUnits below, which are measured from font() and position every control.
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  plat::ui::DialogUnits u(font());
  resize(u.Size(222, 140));
  auto label = [&](const char* text, int y) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    // The 3 extra units roughly centre the 8-unit label on the 13-unit edit given the same y.
    PlaceDialogItem(l, u, 7, y + 3, 52, 8);
  };
  auto edit = [&](int id, int y, int width) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::number(id));
    PlaceDialogItem(e, u, 62, y, width, 13);
    return e;
  };
  label("Report:", 7);
  m_folderEdit = edit(IDC_REPORT_FOLDER, 7, 110);
  m_change = new QPushButton(QStringLiteral("Change"), this);
  m_change->setObjectName(QString::number(IDC_CHANGE));
  // Push buttons in a QDialog take over Enter while focused; switching that off here leaves Enter
  // to OK.
  m_change->setAutoDefault(false);
  PlaceDialogItem(m_change, u, 175, 7, 40, 13);
  label("OP Number:", 25);
  m_opEdit = edit(IDC_OP_NUMBER, 25, 153);
  label("Sub Slot:", 42);
  m_subSlotEdit = edit(IDC_SUB_SLOT, 42, 153);
  label("MID:", 59);
  m_midEdit = edit(IDC_MID, 59, 153);
  label("OID:", 76);
  m_oidEdit = edit(IDC_OID, 76, 153);
  label("System Number:", 93);
  m_systemEdit = edit(IDC_SYSTEM_NUMBER, 93, 153);
  m_resetBox = new QCheckBox(QStringLiteral("Reset counter"), this);
  m_resetBox->setObjectName(QString::number(IDC_RESET_COUNTER));
  PlaceDialogItem(m_resetBox, u, 62, 117, 80, 10);
  m_ok = new QPushButton(QStringLiteral("OK"), this);
  m_ok->setDefault(true);
  PlaceDialogItem(m_ok, u, 165, 115, 50, 14);
  m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  PlaceDialogItem(m_cancel, u, 110, 115, 50, 14);
  // Escape still reaches QDialog::reject while the button is hidden.
  m_cancel->hide();
  connect(m_change, &QPushButton::clicked, this, &COperatorInfoDlg::OnChange);
  // clicked is not emitted by setChecked, so filling the box in UpdateData does not run the
  // handler.
  connect(m_resetBox, &QCheckBox::clicked, this, &COperatorInfoDlg::OnResetCounter);
  connect(m_ok, &QPushButton::clicked, this, &COperatorInfoDlg::OnOK);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns null for an id that is not one of the six edits, including the check box.
QLineEdit* COperatorInfoDlg::Edit(int id) const {
  switch (id) {
    case IDC_REPORT_FOLDER:
      return m_folderEdit;
    case IDC_OP_NUMBER:
      return m_opEdit;
    case IDC_SUB_SLOT:
      return m_subSlotEdit;
    case IDC_MID:
      return m_midEdit;
    case IDC_OID:
      return m_oidEdit;
    case IDC_SYSTEM_NUMBER:
      return m_systemEdit;
    default:
      return nullptr;
  }
}

int COperatorInfoDlg::DoModal() {
  return exec();
}

void COperatorInfoDlg::UpdateData(bool save) {
  struct Field {
    QLineEdit* edit;
    std::string* member;
  };
  // A new text field needs a row here to be copied both ways, and a test in OnOK if it is
  // required.
  const Field fields[] = {{m_folderEdit, &m_ReportFolder},
                          {m_opEdit, &m_OpNumber},
                          {m_subSlotEdit, &m_SubSlot},
                          {m_midEdit, &m_MID},
                          {m_oidEdit, &m_OID},
                          {m_systemEdit, &m_SystemNumber}};
  for (const Field& f : fields) {
    if (save) {
      *f.member = f.edit->text().toStdString();
    } else {
      f.edit->setText(qs(*f.member));
    }
  }
  if (save) {
    m_ResetCounter = m_resetBox->isChecked() ? 1 : 0;
  } else {
    m_resetBox->setChecked(m_ResetCounter != 0);
  }
}

bool COperatorInfoDlg::OnInitDialog() {
  setWindowTitle(QString::fromLatin1(kCaption));
  UpdateData(false);
  return true;
}

void COperatorInfoDlg::showEvent(QShowEvent* event) {
  // Show events can come again, for instance after minimising; refilling then would overwrite what
  // the operator has typed.
  if (!m_initDone) {
    m_initDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void COperatorInfoDlg::OnChange() {
  QFileDialog browser(this, QString::fromLatin1(kFolderPrompt));
  browser.setFileMode(QFileDialog::Directory);
  browser.setOption(QFileDialog::ShowDirsOnly, true);
  browser.setAcceptMode(QFileDialog::AcceptOpen);
  // Cancelling or an empty choice leaves the folder as it was.
  if (browser.exec() != QDialog::Accepted) return;
  const QStringList chosen = browser.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return;
  m_ReportFolder = trellon::CStationCore::ReportFolderFromChoice(chosen.front().toStdString());
  m_folderEdit->setText(qs(m_ReportFolder));
}

void COperatorInfoDlg::OnResetCounter() {
  // The box has already changed; OK reads it again, so after OK the flag
  // equals the box.
  UpdateData(true);
  m_ResetCounter = m_ResetCounter ? 0 : 1;
}

void COperatorInfoDlg::OnOK() {
  UpdateData(true);
  // The members already hold the new texts when this refuses. Only empty texts are refused, so a
  // single space passes, and the report folder is not tested.
  if (m_OpNumber.empty() || m_SubSlot.empty() || m_MID.empty() || m_OID.empty() ||
      m_SystemNumber.empty()) {
    plat::MessageBox(kFillInEachItem);
    return;
  }
  // The qualified call is needed: plain accept() would run the override below, which calls OnOK
  // again without end.
  QDialog::accept();
}

// Sends accept() calls made through QDialog through the same check as the OK button.
void COperatorInfoDlg::accept() {
  OnOK();
}
