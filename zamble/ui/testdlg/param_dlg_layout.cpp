/*
 * Creates the dialog's widgets at fixed places given in dialog units and hands back pointers to
 * those the dialog works with. The widgets are children of the dialog, which deletes them, so the
 * struct owns nothing.
 */
#include "zamble/ui/testdlg/param_dlg_layout.h"

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/dialog_units.h"

ParamDlgLayout BuildParamDlgLayout(QDialog* dialog) {
  using plat::ui::PlaceDialogItem;
  dialog->setWindowTitle(QStringLiteral("Parameters"));
  dialog->setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  // The units are derived from the font, so the font must be set on the dialog first.
  plat::ui::DialogUnits u(dialog->font());
  dialog->resize(u.Size(262, 78));
  auto* group = new QGroupBox(QStringLiteral("Log File Folder location"), dialog);
  PlaceDialogItem(group, u, 7, 7, 248, 40);
  ParamDlgLayout l{};
  l.folder = new QLineEdit(dialog);
  PlaceDialogItem(l.folder, u, 15, 22, 182, 14);
  l.browse = new QPushButton(QStringLiteral("Browse"), dialog);
  PlaceDialogItem(l.browse, u, 202, 22, 45, 14);
  l.ok = new QPushButton(QStringLiteral("OK"), dialog);
  l.ok->setDefault(true);
  PlaceDialogItem(l.ok, u, 145, 56, 50, 14);
  l.cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  PlaceDialogItem(l.cancel, u, 205, 56, 50, 14);
  return l;
}
