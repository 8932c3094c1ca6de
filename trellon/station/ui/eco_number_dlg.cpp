/*
 * Lays out the ECO number dialog in dialog units and, on OK, turns the typed text into the result
 * its owner reads after the dialog closes.
 */
#include "trellon/station/ui/eco_number_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/dialog_units.h"
#include "trellon/station/files/eco_number_list.h"

CEcoNumberDlg::CEcoNumberDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("ECO Number"));
  // The dialog units are made from font(), so the font has to be set before them.
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  plat::ui::DialogUnits u(font());
  resize(u.Size(186, 62));
  auto* label = new QLabel(QStringLiteral("ECO Number:"), this);
  plat::ui::PlaceDialogItem(label, u, 7, 9, 50, 8);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QString::number(IDC_ECO_NUMBER));
  plat::ui::PlaceDialogItem(m_edit, u, 60, 7, 119, 14);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  plat::ui::PlaceDialogItem(ok, u, 36, 38, 50, 14);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  plat::ui::PlaceDialogItem(cancel, u, 100, 38, 50, 14);
  connect(ok, &QPushButton::clicked, this, &CEcoNumberDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &CEcoNumberDlg::OnCancel);
}

void CEcoNumberDlg::OnOK() {
  m_Result.clear();
  m_EcoNumber = m_edit->text().toStdString();
  m_FoundNumber.clear();
  m_Result = trellon::LookUpEcoNumber(m_bMpList ? trellon::kEcoMpList : trellon::kEcoQcList,
                                      m_EcoNumber, &m_FoundNumber);
  // Closes as accepted whatever the lookup returned; the owner has to test m_Result for empty.
  accept();
}

void CEcoNumberDlg::OnCancel() {
  m_Result.clear();
  // The qualified call matters: reject() is overridden to call OnCancel(), so a virtual call would
  // recurse without end.
  QDialog::reject();
}
