// The card utility's main dialog: the drive list, the tool selector and the
// tool pages beside it. The program runs it for its whole life and ends when
// it closes.
#pragma once

#include <QDialog>

#include "platform/ui/dialog_units.h"

class CMainDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 102;
  // Template size in dialog units, and the template's caption.
  static constexpr int kWidthDlu = 433;
  static constexpr int kHeightDlu = 297;
  static constexpr const char* kCaption = "Pelloria - 1.11";

  explicit CMainDialog(QWidget* parent = nullptr);

  const plat::ui::DialogUnits& dialogUnits() const { return m_units; }

 private:
  plat::ui::DialogUnits m_units;
};
