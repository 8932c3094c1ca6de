// The format dialog: what the system's format dialog offers for a card (file
// system FAT or FAT32, allocation unit, volume label, quick format). Start
// hands the choice back; Close leaves the card alone.
#pragma once

#include <QDialog>

#include "platform/device/volume.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CFormatDlg : public QDialog {
  Q_OBJECT

 public:
  // `capacityText` names the card ("Generic SD Reader (2 MB)").
  CFormatDlg(const QString& capacityText, QWidget* parent = nullptr);
  // QDialog::Accepted when Start was pressed.
  int DoModal() { return exec(); }
  plat::dev::FormatOptions options() const;

  QComboBox* fileSystemBox() const { return m_fileSystem; }
  QComboBox* unitBox() const { return m_unit; }
  QLineEdit* labelEdit() const { return m_label; }
  QCheckBox* quickBox() const { return m_quick; }
  QPushButton* startButton() const { return m_start; }

 private:
  QComboBox* m_fileSystem;
  QComboBox* m_unit;
  QLineEdit* m_label;
  QCheckBox* m_quick;
  QPushButton* m_start;
};
