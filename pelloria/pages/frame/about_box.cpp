/*
 * Lays out a fixed set of child widgets in the constructor and paints a grey gradient behind them.
 * Positions and sizes are in dialog units taken from the dialog's font, so the font is set before
 * the units are built. The children have the dialog as parent, which deletes them.
 */
#include "pelloria/pages/frame/about_box.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "pelloria/pages/frame/page_common.h"
#include "pelloria/pages/frame/transparent_static.h"
#include "platform/ui/dialog_units.h"

CAboutBox::CAboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Pelloria"));
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  plat::ui::DialogUnits u(font());
  resize(u.Size(kWidthDlu, kHeightDlu));
  // Each text is a bold strip of 152 by 8 units at x 47; the calls choose only its words, y and
  // horizontal alignment.
  auto text = [&](const QString& t, int y, Qt::Alignment align) {
    auto* s = new CTransparentStatic(this);
    s->SetText(t);
    s->SetBold(true);
    s->setAlignment(align | Qt::AlignVCenter);
    plat::ui::PlaceDialogItem(s, u, 47, y, 152, 8);
    return s;
  };
  m_version = text(QStringLiteral("Pelloria Version 1.11"), 10, Qt::AlignHCenter);
  m_notice = text(QStringLiteral("Copyright (C) the Pelloria developers"), 25, Qt::AlignLeft);
  m_link = text(QStringLiteral("https://pelloria.example.org/"), 46, Qt::AlignHCenter);
  m_link->SetLinkMode(true);
  QPalette blue = m_link->palette();
  blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
  m_link->setPalette(blue);
  auto* icon = new QLabel(this);
  icon->setPixmap(pelloria::PelloriaIcon(128).pixmap(32, 32));
  plat::ui::PlaceDialogItem(icon, u, 20, 23, 21, 20);
  m_ok = new QPushButton(QStringLiteral("OK"), this);
  m_ok->setDefault(true);
  plat::ui::PlaceDialogItem(m_ok, u, 101, 61, 47, 14);
  // Ends the exec() inside DoModal() with Accepted.
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

void CAboutBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  pelloria::FillGradient(p, rect(), QColor(240, 240, 240), QColor(208, 208, 208), 1);
}
