/*
 * Sizes the dialog from its template's dialog units, measured with the same font that the dialog
 * itself gets.
 */
#include "pelloria/pages/main_dialog.h"

#include "platform/ui/sim_marker.h"

CMainDialog::CMainDialog(QWidget* parent)
    : QDialog(parent), m_units(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8)) {
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  plat::ui::SetMarkedWindowTitle(this, QString::fromLatin1(kCaption));
  resize(m_units.Size(kWidthDlu, kHeightDlu));
}
