/*
 * Builds the password dialog from template units, fetches its captions when it is first shown, and
 * copies the typed text to the owner's side on OK only. Cancel and Escape go through reject and
 * leave the stored password as it was. The station's strings must be registered before the first
 * show.
 */
#include "trellon/station/ui/password_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/base/string_table.h"
#include "platform/ui/dialog_units.h"
#include "trellon/station/files/station_strings.h"

namespace {

QString text(int id) {
  return QString::fromStdString(plat::LoadString(id));
}

}  // namespace

CPasswordDlg::CPasswordDlg(QWidget* parent) : QDialog(parent) {
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  // The units are measured from the dialog's font, so the font has to be set first.
  plat::ui::DialogUnits u(font());
  resize(u.Size(186, 74));
  m_prompt = new QLabel(this);
  m_prompt->setObjectName(QString::number(IDC_PASSWORD_PROMPT));
  plat::ui::PlaceDialogItem(m_prompt, u, 7, 7, 172, 8);
  m_label = new QLabel(this);
  m_label->setObjectName(QString::number(IDC_PASSWORD_LABEL));
  plat::ui::PlaceDialogItem(m_label, u, 7, 25, 40, 8);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QString::number(IDC_PASSWORD));
  m_edit->setEchoMode(QLineEdit::Password);
  m_edit->setMaxLength(kMaxPasswordLength);
  plat::ui::PlaceDialogItem(m_edit, u, 50, 23, 129, 14);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  // As the default button, OK also answers Return pressed in the edit.
  ok->setDefault(true);
  plat::ui::PlaceDialogItem(ok, u, 36, 50, 50, 14);
  m_cancel = new QPushButton(this);
  plat::ui::PlaceDialogItem(m_cancel, u, 100, 50, 50, 14);
  connect(ok, &QPushButton::clicked, this, &CPasswordDlg::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool CPasswordDlg::OnInitDialog() {
  setWindowTitle(text(trellon::sid::kPasswordCaption));
  m_prompt->setText(text(trellon::sid::kPleaseInputPassword));
  m_label->setText(text(trellon::sid::kPasswordLabel));
  m_cancel->setText(text(trellon::sid::kCancel));
  return true;
}

void CPasswordDlg::showEvent(QShowEvent* event) {
  // A dialog can be shown more than once, but the captions are loaded just the first time, before
  // the base class handles the event.
  if (!m_initDone) {
    m_initDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CPasswordDlg::accept() {
  // Copied before the base call ends the dialog, so Password() is ready when DoModal returns.
  m_Password = m_edit->text().toStdString();
  QDialog::accept();
}
