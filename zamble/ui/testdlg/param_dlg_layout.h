// The layout of dialog 138, "Parameters": the log folder's edit with its
// Browse button in a group box, OK and Cancel.
#pragma once

class QDialog;
class QLineEdit;
class QPushButton;

struct ParamDlgLayout {
  static constexpr int IDD = 138;
  static constexpr int kIdcFolder = 1016;
  static constexpr int kIdcBrowse = 1015;

  QLineEdit* folder;
  QPushButton* browse;
  QPushButton* ok;
  QPushButton* cancel;
};

// Builds the controls of dialog 138 on `dialog` and sets its caption.
ParamDlgLayout BuildParamDlgLayout(QDialog* dialog);
