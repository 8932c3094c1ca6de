/*
 * Has BuildParamDlgLayout fill the dialog, then lets the ok button accept it and cancel reject it.
 */
#include "zamble/ui/diag_param_dlg.h"

#include <QPushButton>

#include "zamble/ui/param_dlg_layout.h"

CDiagParamDlg::CDiagParamDlg(QWidget* parent) : QDialog(parent) {
  ParamDlgLayout l = BuildParamDlgLayout(this);
  connect(l.ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(l.cancel, &QPushButton::clicked, this, &QDialog::reject);
}
