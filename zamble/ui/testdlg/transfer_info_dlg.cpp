/*
 * Lays out a frameless dialog in code, with a framed area above OK and Cancel; both constructors
 * go through Build, and Create can later turn the result into a modeless window.
 */
#include "zamble/ui/testdlg/transfer_info_dlg.h"

#include <QFrame>
#include <QPushButton>

#include "platform/ui/dialog_units.h"

CTransferInfoDlg::CTransferInfoDlg(QWidget* parent) : QDialog(parent) {
  Build();
}

CTransferInfoDlg::CTransferInfoDlg(int value) : QDialog(nullptr), value_(value) {
  Build();
}

void CTransferInfoDlg::Build() {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  // The units are measured from the dialog's font, so the font must be set before this line.
  plat::ui::DialogUnits u(font());
  resize(u.Size(260, 120));
  frame_ = new QFrame(this);
  frame_->setFrameStyle(QFrame::Box | QFrame::Plain);
  plat::ui::PlaceDialogItem(frame_, u, 7, 7, 246, 82);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  plat::ui::PlaceDialogItem(ok, u, 60, 98, 50, 14);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  plat::ui::PlaceDialogItem(cancel, u, 150, 98, 50, 14);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool CTransferInfoDlg::Create() {
  // Qt resets the window flags when setParent is given only a parent, so they are passed along to
  // keep the frameless hint. The call also hides the widget, hence show() after it.
  setParent(nullptr, windowFlags());
  setModal(false);
  show();
  return OnInitDialog();
}
