/*
 * A modal dialog that asks for a read/write count. DoModal shows the current m_count and OnOK
 * stores the entered one, so the caller sets m_count before the call and reads it after
 * acceptance. Cancel goes straight to reject and leaves m_count as it was.
 */
#include "zamble/ui/testdlg/bulk_rw_count_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/ui/dialog_units.h"
#include "zamble/ui/testdlg/ddx_validation.h"

CBulkRWCountDlg::CBulkRWCountDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Input Bulk Read/Write parameter"));
  // The font has to be set before the dialog units are made, because they are derived from it and
  // scale every position below.
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  plat::ui::DialogUnits u(font());
  resize(u.Size(186, 62));
  auto* label = new QLabel(QStringLiteral("Read/Write times"), this);
  plat::ui::PlaceDialogItem(label, u, 12, 16, 60, 8);
  countEdit_ = new QLineEdit(this);
  plat::ui::PlaceDialogItem(countEdit_, u, 76, 14, 98, 14);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  plat::ui::PlaceDialogItem(ok, u, 36, 40, 50, 14);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  plat::ui::PlaceDialogItem(cancel, u, 100, 40, 50, 14);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CBulkRWCountDlg::DoModal() {
  countEdit_->setText(QString::fromStdString(plat::Format("%d", m_count)));
  countEdit_->setFocus();
  countEdit_->selectAll();
  return exec();
}

void CBulkRWCountDlg::OnOK() {
  std::string message;
  // An entry that is rejected keeps the dialog open, with the text selected so that typing
  // replaces it.
  if (!zamble::ReadIntField(countEdit_->text().toStdString(), kMinCount, kMaxCount, &m_count,
                            &message)) {
    plat::MessageBox(message, {}, plat::kMbOk | plat::kMbIconWarning);
    countEdit_->setFocus();
    countEdit_->selectAll();
    return;
  }
  accept();
}
