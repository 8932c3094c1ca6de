/*
 * Builds the form in the constructor and turns its state into format options on request; nothing
 * is formatted here. Start and Close only end the dialog with Accepted or Rejected, so the caller
 * checks that result before it uses options(). The choices are not checked against each other or
 * the card's size: a unit that does not fit has to be refused by the format itself.
 */
#include "pelloria/pages/frame/format_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "platform/ui/dialog_units.h"

CFormatDlg::CFormatDlg(const QString& capacityText, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Format"));
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  plat::ui::DialogUnits u(font());
  resize(u.Size(180, 196));
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) {
    plat::ui::PlaceDialogItem(w, u, x, y, cx, cy);
  };
  place(new QLabel(QStringLiteral("Capacity:"), this), 7, 7, 166, 8);
  auto* capacity = new QLabel(capacityText, this);
  place(capacity, 7, 17, 166, 8);
  place(new QLabel(QStringLiteral("&File system"), this), 7, 33, 166, 8);
  m_fileSystem = new QComboBox(this);
  // The item data carries the file system's value, which options() reads back, so the texts and
  // their order can change freely. The preset index 1 below, FAT32, does depend on the order.
  m_fileSystem->addItem(QStringLiteral("FAT"), plat::dev::FormatOptions::kFat);
  m_fileSystem->addItem(QStringLiteral("FAT32"), plat::dev::FormatOptions::kFat32);
  m_fileSystem->setCurrentIndex(1);
  place(m_fileSystem, 7, 43, 166, 14);
  place(new QLabel(QStringLiteral("&Allocation unit size"), this), 7, 63, 166, 8);
  m_unit = new QComboBox(this);
  // A size of 0 stands for the default choice.
  m_unit->addItem(QStringLiteral("Default allocation size"), 0u);
  // Doubles from 512 to 65536, which gives eight sizes; 512 is shown in bytes, 1024 and up in
  // kilobytes.
  for (uint32_t bytes = 512; bytes <= 65536; bytes *= 2) {
    QString text = bytes < 1024 ? QStringLiteral("%1 bytes").arg(bytes)
                                : QStringLiteral("%1 kilobytes").arg(bytes / 1024);
    m_unit->addItem(text, bytes);
  }
  place(m_unit, 7, 73, 166, 14);
  place(new QLabel(QStringLiteral("Volume &label"), this), 7, 93, 166, 8);
  m_label = new QLineEdit(this);
  // What a FAT label holds: 11 characters, no characters a label may not have.
  m_label->setMaxLength(11);
  // Lower case is accepted here because options() raises it. The hyphen comes last in the brackets
  // so that it stands for itself and not for a range.
  m_label->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[A-Za-z0-9 _!#$%&()@^`{}~-]{0,11}")), m_label));
  place(m_label, 7, 103, 166, 14);
  auto* group = new QGroupBox(QStringLiteral("Format &options"), this);
  place(group, 7, 123, 166, 30);
  m_quick = new QCheckBox(QStringLiteral("&Quick Format"), this);
  m_quick->setChecked(true);
  place(m_quick, 15, 136, 150, 10);
  m_start = new QPushButton(QStringLiteral("&Start"), this);
  m_start->setDefault(true);
  place(m_start, 67, 175, 50, 14);
  auto* close = new QPushButton(QStringLiteral("&Close"), this);
  place(close, 123, 175, 50, 14);
  connect(m_start, &QPushButton::clicked, this, &QDialog::accept);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads the widgets as they are now, so it also works after DoModal() has returned, as long as the
// dialog object lives.
plat::dev::FormatOptions CFormatDlg::options() const {
  plat::dev::FormatOptions o;
  o.fileSystem =
      static_cast<plat::dev::FormatOptions::FileSystem>(m_fileSystem->currentData().toInt());
  o.clusterBytes = m_unit->currentData().toUInt();
  // FAT keeps its labels in upper case.
  o.label = m_label->text().toUpper().toStdString();
  o.quick = m_quick->isChecked();
  return o;
}
