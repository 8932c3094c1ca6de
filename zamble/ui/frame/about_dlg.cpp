/*
 * Lays out the About box in dialog units and runs it modally, reporting OK however it was closed.
 */
#include "zamble/ui/frame/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "platform/base/message_box.h"
#include "platform/ui/dialog_units.h"
#include "zamble/ui/frame/frame_images.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  using plat::ui::PlaceDialogItem;
  setWindowTitle(QString::fromLatin1(kCaption));
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  // Taken from font() after setFont, because the units follow the font they are given; the
  // positions below would otherwise be scaled for the widget's previous font.
  plat::ui::DialogUnits u(font());
  setFixedSize(u.Size(235, 55));
  icon_ = new QLabel(this);
  icon_->setPixmap(AppIconImage().pixmap(32, 32));
  PlaceDialogItem(icon_, u, 11, 17, 20, 20);
  text_ = new QLabel(QString::fromLatin1(kVersionText), this);
  PlaceDialogItem(text_, u, 40, 10, 119, 8);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setDefault(true);
  PlaceDialogItem(ok_, u, 178, 7, 50, 14);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

int CAboutDlg::DoModal() {
  // Escape and closing the window end it like OK.
  exec();
  return plat::kIdOk;
}
