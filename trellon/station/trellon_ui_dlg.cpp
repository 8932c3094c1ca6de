#include "trellon/station/trellon_ui_dlg.h"

#include "platform/ui/sim_marker.h"

CTrellonUIDlg::CTrellonUIDlg(QWidget* parent)
    : QDialog(parent), m_units(plat::ui::DialogFont(QStringLiteral("Times New Roman"), 8)) {
  setFont(plat::ui::DialogFont(QStringLiteral("Times New Roman"), 8));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  plat::ui::SetMarkedWindowTitle(this, QString::fromLatin1(kCaption));
  resize(m_units.Size(kWidthDlu, kHeightDlu));
  // The template places the dialog at the screen's origin, not centred.
  move(0, 0);
}
