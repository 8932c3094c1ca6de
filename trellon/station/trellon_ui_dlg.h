// The station's main dialog: sixteen slots, the parameter-file choice and
// the command buttons. The program runs it for its whole life and ends when
// it closes.
#pragma once

#include <QDialog>

#include "platform/ui/dialog_units.h"

class CTrellonUIDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 102;
  // Template size in dialog units, and the template's caption.
  static constexpr int kWidthDlu = 544;
  static constexpr int kHeightDlu = 350;
  static constexpr const char* kCaption = "Trellon";

  explicit CTrellonUIDlg(QWidget* parent = nullptr);

  const plat::ui::DialogUnits& dialogUnits() const { return m_units; }

 private:
  plat::ui::DialogUnits m_units;
};
