/*
 * Fills a dialog from a ready-made layout and lets its two buttons end it as accepted or rejected.
 */
#include "zamble/ui/testdlg/diag_param_dlg.h"

#include <QPushButton>

#include "zamble/ui/testdlg/param_dlg_layout.h"

CDiagParamDlg::CDiagParamDlg(QWidget* parent) : QDialog(parent) {
  ParamDlgLayout l = BuildParamDlgLayout(this);
  connect(l.ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(l.cancel, &QPushButton::clicked, this, &QDialog::reject);
}
