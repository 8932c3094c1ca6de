/*
 * Builds the modal question asked before a card is written to. The tick box drives OK: each toggle
 * runs OnEnableWrite, which copies the tick to the button's enabled state. Cancel rejects, and
 * accepting needs the tick as well as the press.
 */
#include "pelloria/pages/frame/write_warning_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "platform/ui/dialog_units.h"

CWriteWarningDlg::CWriteWarningDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Warning!"));
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  plat::ui::DialogUnits u(font());
  resize(u.Size(239, 86));
  auto* frame = new QGroupBox(this);
  plat::ui::PlaceDialogItem(frame, u, 35, 0, 170, 39);
  auto* text =
      new QLabel(QStringLiteral("WARNING!\n This test will erase data on the memory card!\n "
                                "Are you sure you want to continue?"),
                 this);
  text->setAlignment(Qt::AlignCenter);
  plat::ui::PlaceDialogItem(text, u, 43, 7, 154, 30);
  QPixmap warning = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32);
  // The same icon on both sides of the frame, which spans units 35 to 205.
  for (int x : {7, 211}) {
    auto* icon = new QLabel(this);
    icon->setPixmap(warning);
    plat::ui::PlaceDialogItem(icon, u, x, 7, 20, 20);
  }
  m_enable = new QCheckBox(QStringLiteral("Enable write function"), this);
  plat::ui::PlaceDialogItem(m_enable, u, 87, 45, 82, 10);
  m_ok = new QPushButton(QStringLiteral("OK"), this);
  m_ok->setDefault(true);
  // Matches the unticked box at the start: toggled fires on a change, so nothing else would
  // disable OK before the first tick.
  m_ok->setEnabled(false);
  plat::ui::PlaceDialogItem(m_ok, u, 53, 65, 50, 14);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  plat::ui::PlaceDialogItem(cancel, u, 136, 65, 50, 14);
  connect(m_enable, &QCheckBox::toggled, this, [this] { OnEnableWrite(); });
  connect(m_ok, &QPushButton::clicked, this, [this] {
    // Tests the tick once more, so acceptance rests on the box itself and not on the button's
    // state.
    if (m_enable->isChecked()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CWriteWarningDlg::OnEnableWrite() {
  m_ok->setEnabled(m_enable->isChecked());
}
